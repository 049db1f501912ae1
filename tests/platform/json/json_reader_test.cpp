#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {
namespace {

using namespace std::string_literals;

// Hands out the input in pieces of `size` bytes (the last may be shorter),
// each copied into a buffer that is scribbled over before the next piece, so
// that a reader holding on to an old piece sees garbage. With `hint`, it
// tells how many bytes are left, as a body with a Content-Length does.
class PieceSource final : public Source {
 public:
  PieceSource(std::string_view input, size_t size, bool hint = false) : input_(input), size_(size), hint_(hint) {}
  explicit PieceSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

  // The view returned points into `buffer_` and holds good only until the next call. An empty view
  // marks the end of the input.
  Result<std::string_view> Next() override {
    std::fill(buffer_.begin(), buffer_.end(), '#');
    // The call that reports the end is counted too, so a test can tell whether the reader asked
    // for more than it needed.
    ++calls_;
    if (!pieces_.empty()) {
      if (next_piece_ == pieces_.size()) return std::string_view();
      buffer_ = pieces_[next_piece_++];
    } else {
      // substr stops at the end of the text, so 10 bytes with a size of 4 come out as 4, 4 and 2,
      // and then as an empty view. Removing what the buffer really holds, rather than `size_`,
      // keeps the short last piece from running past the end.
      buffer_.assign(input_.substr(0, size_));
      input_.remove_prefix(buffer_.size());
    }
    return std::string_view(buffer_);
  }

  // Next has already taken its piece off `input_`, so this counts the bytes still to come, without
  // the piece the reader is working on.
  size_t RemainingHint() const override { return hint_ ? input_.size() : 0; }

  int calls() const { return calls_; }

 private:
  std::string_view input_;
  size_t size_ = 0;
  bool hint_ = false;
  std::vector<std::string> pieces_;
  size_t next_piece_ = 0;
  std::string buffer_;
  int calls_ = 0;
};

// What decoding a create request gives: the error text (empty on success)
// and the two fields, which start out as "F0" and "C0" to show whether they
// were touched.
struct Outcome {
  std::string error;
  std::string filename = "F0";
  std::string content = "C0";
  // Compares the error and both fields, so an expected failure also states what the fields must
  // hold afterwards.
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "{error=\"" << outcome.error << "\" filename=\"" << outcome.filename << "\" content=\""
             << outcome.content << "\"}";
}

// Takes either JSON text or a PieceSource or FailingSource; the type of `input` selects the way
// DecodeFields reads it.
template <typename Input>
Outcome DecodeCreate(Input&& input) {
  Outcome outcome;
  // The targets point into `outcome`, so whatever the decoder stores shows up directly in the
  // result, also when it fails.
  const StringField fields[] = {{"filename", &outcome.filename}, {"content", &outcome.content}};
  const Status status = DecodeFields(input, fields);
  if (!status.ok()) outcome.error = status.error().message();
  return outcome;
}

// Decodes `input` whole, one byte at a time and split in two at every
// position; all must agree, and the whole result is returned.
Outcome DecodeEveryWay(std::string_view input) {
  const Outcome whole = DecodeCreate(input);
  PieceSource bytes(input, 1);
  EXPECT_EQ(DecodeCreate(bytes), whole) << "one byte at a time: " << input;
  // Starts at 1 and ends before the size so that neither half is empty, as an empty piece would
  // end the input early. A text of n bytes gets n - 1 splits, and one of a single byte gets none.
  for (size_t split = 1; split < input.size(); ++split) {
    PieceSource two({std::string(input.substr(0, split)), std::string(input.substr(split))});
    EXPECT_EQ(DecodeCreate(two), whole) << "split at " << split << ": " << input;
  }
  return whole;
}

struct Case {
  std::string input;
  Outcome expected;
  const char* what;
};

// Only the whole decoding is held against the expected outcome here; DecodeEveryWay has by then
// compared the other ways with it.
void RunCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeEveryWay(c.input), c.expected) << c.what << ": " << c.input;
  }
}

Outcome Fields(std::string filename, std::string content) { return {"", filename, content}; }
// A failure must leave both fields at their starting values, even those whose members were read
// before the error. So {"filename":"a","content":5} expects "F0", not "a": nothing may be stored
// until the whole object has been accepted.
Outcome Failure(std::string error) { return {error, "F0", "C0"}; }
// Success that stored nothing, as for null, an empty object or members that match no field.
const Outcome kUntouched = Fields("F0", "C0");
const std::string kFffd = "\xef\xbf\xbd";  // U+FFFD

TEST(JsonReaderTest, TopLevel) {
  const Case cases[] = {
      {"", Failure("EOF"), "empty input"},
      {" \t\r\n ", Failure("EOF"), "white space only"},
      {"{}", kUntouched, "empty object"},
      {" \n\t{\"filename\":\"a\"}", Fields("a", "C0"), "white space before the value"},
      {"null", kUntouched, "null fills nothing"},
      {"null garbage", kUntouched, "null then garbage"},
      {"nullx", kUntouched, "null directly followed by garbage"},
      {R"({"filename":"a"}xyz)", Fields("a", "C0"), "garbage after the object not read"},
      {R"({"filename":"a"} {"filename":"b"})", Fields("a", "C0"), "second value not read"},
      {R"({"filename":"a"}})", Fields("a", "C0"), "stray brace after the object"},
      {R"("text")", Failure("expected an object or null, found a string"), "string"},
      {"12", Failure("expected an object or null, found a number"), "number"},
      {"-0.5e3", Failure("expected an object or null, found a number"), "number with all parts"},
      {"true", Failure("expected an object or null, found a boolean"), "true"},
      {"false", Failure("expected an object or null, found a boolean"), "false"},
      {"[]", Failure("expected an object or null, found an array"), "empty array"},
      {R"([{"filename":"a"}])", Failure("expected an object or null, found an array"), "object inside an array"},
      {"[1,", Failure("unexpected EOF"), "cut-off array: the grammar comes first"},
      {"[1,x]", Failure("invalid character 'x' looking for beginning of value"), "bad array: the grammar comes first"},
      {"nul", Failure("unexpected EOF"), "cut-off null"},
      {"nulL", Failure("invalid character 'L' in literal null (expecting 'l')"), "misspelt null"},
      {"x", Failure("invalid character 'x' looking for beginning of value"), "not JSON"},
      {"\xef\xbb\xbf{}", Failure("invalid character '\\xef' looking for beginning of value"), "byte order mark"},
      {"\f{}", Failure("invalid character '\\f' looking for beginning of value"), "form feed is not white space"},
      {"'a'", Failure("invalid character '\\'' looking for beginning of value"), "single quotes"},
      {"\\", Failure("invalid character '\\\\' looking for beginning of value"), "backslash"},
  };
  RunCases(cases);
}

TEST(JsonReaderTest, CutOff) {
  // Every place where an object can break off gives the same error, and the fields stay untouched
  // although a complete "filename" may already have been read. A number inside an object cannot
  // end with the input either: after 12 a comma or a brace must still come.
  const Case cases[] = {
      {"{", Failure("unexpected EOF"), "after the brace"},
      {"{ ", Failure("unexpected EOF"), "after white space"},
      {R"({"filen)", Failure("unexpected EOF"), "inside a key"},
      {R"({"filename")", Failure("unexpected EOF"), "after a key"},
      {R"({"filename":)", Failure("unexpected EOF"), "after the colon"},
      {R"({"filename":"a)", Failure("unexpected EOF"), "inside a matching value"},
      {R"({"filename":"a")", Failure("unexpected EOF"), "after a value"},
      {R"({"filename":"a",)", Failure("unexpected EOF"), "after a comma"},
      {R"({"filename":"a\)", Failure("unexpected EOF"), "inside an escape"},
      {R"({"filename":"\u00)", Failure("unexpected EOF"), "inside a \\u escape"},
      {"{\"filename\":\"\xe2\x82", Failure("unexpected EOF"), "inside a UTF-8 sequence"},
      {R"({"extra":[1,{"a":[)", Failure("unexpected EOF"), "inside skipped containers"},
      {R"({"extra":-)", Failure("unexpected EOF"), "after a minus"},
      {R"({"extra":1.)", Failure("unexpected EOF"), "after a decimal point"},
      {R"({"extra":1e+)", Failure("unexpected EOF"), "inside an exponent"},
      {R"({"extra":12)", Failure("unexpected EOF"), "after a number"},
      {R"({"extra":tr)", Failure("unexpected EOF"), "inside a literal"},
  };
  RunCases(cases);
}

TEST(JsonReaderTest, Members) {
  const Case cases[] = {
      {R"({"filename":"a","content":"b"})", Fields("a", "b"), "both fields"},
      {R"({"content":"b"})", Fields("F0", "b"), "a field not supplied is left alone"},
      {R"({"FILENAME":"a","Content":"b"})", Fields("a", "b"), "case-folded keys"},
      {R"({"file\u004eame":"a"})", Fields("a", "C0"), "keys are unescaped before matching"},
      {R"({"filename ":"a","file":"b","filenames":"c"})", kUntouched, "near misses"},
      {R"({"content":"a","content":"b"})", Fields("F0", "b"), "later member wins"},
      {R"({"content":"a","CONTENT":"b"})", Fields("F0", "b"), "later folded member wins"},
      {R"({"CONTENT":"a","content":"b"})", Fields("F0", "b"), "later exact member wins"},
      {R"({"content":"long text","content":"b"})", Fields("F0", "b"), "later replaces, not appends"},
      {R"({"content":null})", kUntouched, "null member leaves the field"},
      {R"({"content":"a","content":null})", Fields("F0", "a"), "null after a string"},
      {R"({"content":"a","content":""})", Fields("F0", ""), "empty string after a string"},
      {R"({"filename":123})", Failure("member \"filename\" must be a string or null, found a number"), "number"},
      {R"({"filename":true})", Failure("member \"filename\" must be a string or null, found a boolean"), "boolean"},
      {R"({"FileName":[]})", Failure("member \"filename\" must be a string or null, found an array"), "array"},
      {R"({"filename":{"a":"b"}})", Failure("member \"filename\" must be a string or null, found an object"), "object"},
      {R"({"filename":"a","content":5})", Failure("member \"content\" must be a string or null, found a number"),
       "second member"},
      {R"({"filename":1,"content":true})", Failure("member \"filename\" must be a string or null, found a number"),
       "first type error"},
      {R"({"filename":1,})", Failure("invalid character '}' looking for beginning of object key string"),
       "a grammar error after a type error wins"},
      {R"({"filename":[1,)", Failure("unexpected EOF"), "cut off after a type error"},
      {R"({"FILENAME":"a","extra":[1,2]})", Fields("a", "C0"), "other members skipped"},
  };
  RunCases(cases);
}

TEST(JsonReaderTest, SkippedMembersAreChecked) {
  const Case cases[] = {
      {R"({"x":[0,-0,1,-2.5,3e7,4E-2,5.0e+10,-0.0E0,12345678901234567890],"filename":"a"})", Fields("a", "C0"),
       "numbers"},
      {R"({"x":true,"y":false,"z":null,"filename":"a"})", Fields("a", "C0"), "literals"},
      {R"({"x":"s\"\\\/\b\f\n\r\t\u00e9\ud800\uZZZZ"})",
       Failure("invalid character 'Z' in \\u hexadecimal character escape"), "escapes checked"},
      {"{\"x\":\"\xff\xc0\",\"filename\":\"a\"}", Fields("a", "C0"), "invalid UTF-8 is no error"},
      {R"({"x":{"a":{"b":[{},[],{"c":null}]}},"filename":"a"})", Fields("a", "C0"), "nested"},
      {R"({ "x" : [ 1 , { "a" : 2 } ] , "filename" : "a" })", Fields("a", "C0"), "white space"},
      {R"({"x":01})", Failure("invalid character '1' after object key:value pair"), "leading zero"},
      {R"({"x":[01]})", Failure("invalid character '1' after array element"), "leading zero in array"},
      {R"({"x":+1})", Failure("invalid character '+' looking for beginning of value"), "plus sign"},
      {R"({"x":.5})", Failure("invalid character '.' looking for beginning of value"), "bare fraction"},
      {R"({"x":-a})", Failure("invalid character 'a' in numeric literal"), "minus alone"},
      {R"({"x":1.e3})", Failure("invalid character 'e' after decimal point in numeric literal"), "empty fraction"},
      {R"({"x":1e})", Failure("invalid character '}' in exponent of numeric literal"), "empty exponent"},
      {R"({"x":1e+})", Failure("invalid character '}' in exponent of numeric literal"), "signed empty exponent"},
      {R"({"x":0x1})", Failure("invalid character 'x' after object key:value pair"), "hex number"},
      {R"({"x":tru})", Failure("invalid character '}' in literal true (expecting 'e')"), "true"},
      {R"({"x":fa1se})", Failure("invalid character '1' in literal false (expecting 'l')"), "false"},
      {R"({"x":nil})", Failure("invalid character 'i' in literal null (expecting 'u')"), "null"},
      {R"({"x":True})", Failure("invalid character 'T' looking for beginning of value"), "True"},
      {R"({"x":[1 2]})", Failure("invalid character '2' after array element"), "missing comma"},
      {R"({"x":[1,]})", Failure("invalid character ']' looking for beginning of value"), "trailing comma in array"},
      {R"({"x":[,1]})", Failure("invalid character ',' looking for beginning of value"), "leading comma in array"},
      {R"({"x":[}})", Failure("invalid character '}' looking for beginning of value"), "wrong closer"},
      {R"({"x":{"a" 1}})", Failure("invalid character '1' after object key"), "missing colon"},
      {R"({"x":{1:2}})", Failure("invalid character '1' looking for beginning of object key string"), "number as key"},
      {R"({"x":{"a":1,}})", Failure("invalid character '}' looking for beginning of object key string"),
       "trailing comma in object"},
      {R"({"x":{"a":1]})", Failure("invalid character ']' after object key:value pair"), "object closed by a bracket"},
      {R"({"x":"a\qb"})", Failure("invalid character 'q' in string escape code"), "bad escape"},
      {R"({"x":"\u12G4"})", Failure("invalid character 'G' in \\u hexadecimal character escape"), "bad hex digit"},
      {"{\"x\":\"a\tb\"}", Failure("invalid character '\\t' in string literal"), "raw tab"},
      {"{\"x\":\"a\x01\"}", Failure("invalid character '\\x01' in string literal"), "raw control"},
      {R"({"x":'a'})", Failure("invalid character '\\'' looking for beginning of value"), "quote"},
      {R"({"a":1 "b":2})", Failure("invalid character '\"' after object key:value pair"),
       "missing comma between members"},
      {R"({,})", Failure("invalid character ',' looking for beginning of object key string"), "comma first"},
      {R"({"a"})", Failure("invalid character '}' after object key"), "key without value"},
      {R"({"a":})", Failure("invalid character '}' looking for beginning of value"), "no value"},
      {"{\"a\x0a\":1}", Failure("invalid character '\\n' in string literal"), "raw line feed in key"},
      {R"({"filename":"a\x"})", Failure("invalid character 'x' in string escape code"),
       "bad escape in a matching value"},
  };
  RunCases(cases);
}

TEST(JsonReaderTest, StringUnescaping) {
  const auto content = [](std::string text) { return Fields("F0", text); };
  const Case cases[] = {
      {R"({"content":"\"\\\/\b\f\n\r\t"})", content("\"\\/\b\f\n\r\t"), "short escapes"},
      {R"({"content":"\u0041\u00e9\u20AC\uFFFF"})", content("Aé€\xef\xbf\xbf"), "\\u escapes"},
      {R"({"content":"a\u0000b"})", content("a\0b"s), "escaped NUL"},
      {R"({"content":"\ud83d\ude00"})", content("😀"), "surrogate pair"},
      {R"({"content":"\uD83D\uDE00!"})", content("😀!"), "upper-case surrogate pair"},
      {R"({"content":"\ud83d"})", content(kFffd), "lone high surrogate"},
      {R"({"content":"\ud83dx"})", content(kFffd + "x"), "high surrogate then a letter"},
      {R"({"content":"\ude00"})", content(kFffd), "lone low surrogate"},
      {R"({"content":"\ude00\ud83d"})", content(kFffd + kFffd), "reversed pair"},
      {R"({"content":"\ud83d\ud83d\ude00"})", content(kFffd + "😀"), "high, then a pair"},
      {R"({"content":"\ud83d\u0041"})", content(kFffd + "A"), "high, then another escape"},
      {R"({"content":"\ud83d\n"})", content(kFffd + "\n"), "high, then a short escape"},
      {R"({"content":"\ud83d\u00"})", Failure("invalid character '\"' in \\u hexadecimal character escape"),
       "high, then a broken escape"},
      {"{\"content\":\"é€😀\x7f\"}", content("é€😀\x7f"), "valid UTF-8 unchanged"},
      {"{\"content\":\"\xff\"}", content(kFffd), "invalid byte"},
      {"{\"content\":\"\x80\xc1\xbf\xf5\x80z\"}", content(kFffd + kFffd + kFffd + kFffd + kFffd + "z"),
       "lone continuation, C1 overlong, lead above F4: each byte"},
      {"{\"content\":\"\342\202a\"}", content(kFffd + kFffd + "a"), "truncated sequence: each byte"},
      {"{\"content\":\"\xe2\x82\"}", content(kFffd + kFffd), "truncated sequence before the quote"},
      {"{\"content\":\"\xc0\xaf\"}", content(kFffd + kFffd), "overlong"},
      {"{\"content\":\"\xe0\x80\xaf\"}", content(kFffd + kFffd + kFffd), "three-byte overlong"},
      {"{\"content\":\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\"}",
       content("\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"),
       "edges of the valid forms unchanged"},
      {"{\"content\":\"\xed\xa0\x80\"}", content(kFffd + kFffd + kFffd), "encoded surrogate"},
      {"{\"content\":\"\xf4\x90\x80\x80\"}", content(kFffd + kFffd + kFffd + kFffd), "above U+10FFFF"},
      {"{\"content\":\"\xf0\x9f\x98\\n\"}", content(kFffd + kFffd + kFffd + "\n"),
       "truncated sequence before an escape"},
      {"{\"cont\377ent\":\"a\"}", kUntouched, "invalid UTF-8 in a key matches nothing"},
  };
  RunCases(cases);
}

TEST(JsonReaderTest, KeyFolding) {
  struct FoldCase {
    std::string field;
    std::string member;  // as written in JSON
    bool matches;
    const char* what;
  };
  // Keys match if they are equal after folding single characters, including the few non-ASCII ones
  // that fold to ASCII letters. The bracket rows guard against folding by bit 0x20 alone: [ is
  // 0x5b and { is 0x7b, and @ and ` differ by the same bit. Mappings that would change the number
  // of characters do not count.
  const FoldCase cases[] = {
      {"filename", "FileName", true, "ASCII letters"},
      {"FileName", "filename", true, "both sides folded"},
      {"filename", R"(f\u0130lename)", true, "capital I with dot lower-cases to i"},
      {"filename", "f\xc4\xb1lename", true, "dotless i upper-cases to I"},
      {"mask", "ma\xc5\xbfk", true, "long s upper-cases to S"},
      {"mask", R"(mas\u212a)", true, "Kelvin sign lower-cases to k"},
      {"ma\xc5\xbfk", "MASK", true, "non-ASCII in the field key"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true, "accented letters"},
      {"a[", "A{", false, "only ASCII letters fold"},
      {"a@", "A`", false, "only ASCII letters fold"},
      {"filename", R"(\ufb01lename)", false, "no ligature expansion"},
      {"strasse", "STRA\303\237E", false, "no multi-character mappings"},
      {"filename", "filenam", false, "prefix"},
      {"filename", "filename\\u0000", false, "trailing NUL"},
  };
  for (const FoldCase& c : cases) {
    // A key that matches nothing is no error, so only the unchanged target shows that the member
    // was passed over.
    std::string target = "unset";
    const StringField fields[] = {{c.field, &target}};
    const std::string input = "{\"" + c.member + "\":\"hit\"}";
    const Status status = DecodeFields(input, fields);
    // The text after the check is evaluated only when it fails, so error() is not called on a
    // successful status.
    ASSERT_TRUE(status.ok()) << c.what << ": " << status.error().message();
    EXPECT_EQ(target, c.matches ? "hit" : "unset") << c.what << ": " << input;
  }
}

TEST(JsonReaderTest, ExactMatchBeforeFolding) {
  std::string lower = "unset";
  std::string upper = "unset";
  // The order matters: both keys fold alike, and `lower` comes first. If folding were tried before
  // an exact match, "NAME" would land in `lower`.
  const StringField fields[] = {{"name", &lower}, {"NAME", &upper}};
  ASSERT_TRUE(DecodeFields(R"({"NAME":"exact"})", fields).ok());
  EXPECT_EQ(lower, "unset");
  EXPECT_EQ(upper, "exact");
  // "Name" equals neither key exactly, so it goes to the first that folds to it. `upper` keeps its
  // text from the decoding before, since no member supplies it this time.
  ASSERT_TRUE(DecodeFields(R"({"Name":"folded"})", fields).ok());
  EXPECT_EQ(lower, "folded") << "the first field whose folded key matches";
  EXPECT_EQ(upper, "exact");
}

// Nested(3) gives [[[]]].
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReaderTest, NestingDepth) {
  // The enclosing object takes one level itself, so kMaxDepth - 1 arrays inside it reach the limit
  // exactly.
  const std::string deepest_allowed = "{\"x\":" + Nested(kMaxDepth - 1) + ",\"filename\":\"a\"}";
  EXPECT_EQ(DecodeCreate(deepest_allowed), Fields("a", "C0"));
  // One array more is refused, although the text is well formed and every bracket is closed.
  const std::string one_too_deep = "{\"x\":" + Nested(kMaxDepth) + "}";
  EXPECT_EQ(DecodeCreate(one_too_deep), Failure("exceeded max depth"));

  struct DeepCase {
    std::string input;
    const char* what;
  };
  // The depth has to be checked as each container opens: the cut-off rows would otherwise report
  // "unexpected EOF", and the rows with a wrong type would report that type. Parsing by unbounded
  // recursion could exhaust the stack on inputs like these.
  const DeepCase cases[] = {
      {"{\"x\":" + std::string(100000, '['), "arrays inside a member, cut off"},
      {"{\"x\":" + Nested(100000) + "}", "arrays inside a member, closed"},
      {"{\"filename\":" + std::string(100000, '['), "arrays inside a matching member"},
      {std::string(100000, '['), "arrays at the top"},
      {[] {
         // Opens 100001 objects, each the value of "a" in the one around it, and closes none.
         std::string objects = "{";
         for (int i = 0; i < 100000; ++i) objects += "\"a\":{";
         return objects;
       }(),
       "objects"},
  };
  for (const DeepCase& c : cases) {
    // Decoded whole and byte by byte only, as DecodeEveryWay would decode these texts of 100000
    // bytes and more once for every split position.
    EXPECT_EQ(DecodeCreate(c.input), Failure("exceeded max depth")) << c.what;
    PieceSource bytes(c.input, 1);
    EXPECT_EQ(DecodeCreate(bytes), Failure("exceeded max depth")) << c.what << ", byte by byte";
  }
}

TEST(JsonReaderTest, StopsReadingAfterTheValue) {
  struct StopCase {
    std::vector<std::string> pieces;  // the last one is never to be read
    Outcome expected;
    const char* what;
  };
  const StopCase cases[] = {
      {{R"({"filename":"a"})", "never read"}, Fields("a", "C0"), "object"},
      {{" nu", "ll", "never read"}, kUntouched, "null"},
      {{R"({"content":"\ud83d"})", "never read"}, Fields("F0", kFffd), "high surrogate escape last in a string"},
      {{"{\"content\":\"\xf0\"}", "never read"}, Fields("F0", kFffd), "four-byte lead last in a string"},
      {{"{\"x\":\"\xf0\"}", "never read"}, kUntouched, "four-byte lead last in a skipped string"},
      {{R"({"content":"\u1"})", "never read"},
       Failure("invalid character '\"' in \\u hexadecimal character escape"),
       "short \\u escape: refused at the quote"},
  };
  for (const StopCase& c : cases) {
    PieceSource source(c.pieces);
    EXPECT_EQ(DecodeCreate(source), c.expected) << c.what;
    EXPECT_EQ(source.calls(), static_cast<int>(c.pieces.size()) - 1) << c.what;
  }
}

// Fails on the first read after `good` pieces.
class FailingSource final : public Source {
 public:
  explicit FailingSource(std::vector<std::string> good) : good_(std::move(good)) {}
  Result<std::string_view> Next() override {
    // `next_` stays where it is, so every later read fails as well. With no good pieces the very
    // first read fails.
    if (next_ == good_.size()) return Error("read body: connection reset by peer");
    // Points into `good_`, which is never changed, so these views stay valid as long as the source
    // does.
    return std::string_view(good_[next_++]);
  }

 private:
  std::vector<std::string> good_;
  size_t next_ = 0;
};

TEST(JsonReaderTest, ReadErrorsReported) {
  const Outcome kReset = Failure("read body: connection reset by peer");
  struct ErrorCase {
    std::vector<std::string> good;  // the pieces before the failing read
    Outcome expected;
    const char* what;
  };
  // The source's own error must come through unchanged, where a plain end of input at the same
  // place would give "EOF" or "unexpected EOF". The "ab" read before the failure must not show up
  // in the field. In the last row the object is complete before the failing read, so decoding
  // succeeds.
  const ErrorCase cases[] = {
      {{}, kReset, "at the start"},
      {{"  "}, kReset, "after white space"},
      {{R"({"content":"ab)"}, kReset, "inside a string"},
      {{R"({"content":"\u00)"}, kReset, "inside a \\u escape"},
      {{R"({"content":"\ud83d)"}, kReset, "after a high surrogate escape"},
      {{"{\"content\":\"\xe2\x82"}, kReset, "inside a UTF-8 sequence"},
      {{R"({"extra":12)"}, kReset, "inside a number"},
      {{R"({"content":"a"})"}, Fields("F0", "a"), "after the value: never read"},
  };
  for (const ErrorCase& c : cases) {
    FailingSource source(c.good);
    EXPECT_EQ(DecodeCreate(source), c.expected) << c.what;
  }
}

TEST(JsonReaderTest, LongStringAcrossPieces) {
  // A long value with every kind of character, cut into pieces of sizes that
  // land the boundaries inside escapes and UTF-8 sequences.
  std::string raw;
  std::string expected;
  for (int i = 0; i < 4000; ++i) {
    raw += R"(text é😀\n\u00e9\ud83d\ude00)" + "\xff"s;
    expected += "text é😀\né😀\xef\xbf\xbd";
  }
  const std::string input = "{\"content\":\"" + raw + "\",\"filename\":\"a\"}";
  for (size_t size : {size_t{1}, size_t{7}, size_t{4096}, input.size()}) {
    // The hint may affect how memory is set aside, but never the result.
    for (bool hint : {false, true}) {
      PieceSource source(input, size, hint);
      const Outcome outcome = DecodeCreate(source);
      EXPECT_EQ(outcome.error, "") << size;
      // Compared with EXPECT_TRUE so that a failure does not print both texts, 84000 bytes each.
      EXPECT_TRUE(outcome.content == expected) << "pieces of " << size << ", hint " << hint;
      EXPECT_EQ(outcome.filename, "a");
    }
  }
}

TEST(JsonReaderTest, LongTextAllocatedOnceWithAHint) {
  const std::string text(4 << 20, 'x');
  const std::string input = "{\"content\":\"" + text + "\"}";
  // The input is a little over 64 full pieces, so the value has to be gathered from many reads.
  PieceSource source(input, 64 * 1024, /*hint=*/true);
  const Outcome outcome = DecodeCreate(source);
  // Stops here if the text is incomplete, as a small capacity would then prove nothing.
  ASSERT_EQ(outcome.content.size(), text.size());
  // The input is only 14 bytes longer than the text: 12 before it and 2 after. A string grown by
  // repeated doubling could end far above that, so the room has to be taken from the hint.
  EXPECT_LE(outcome.content.capacity(), input.size()) << "room for the rest of the body, no more";
}

}  // namespace
// A streamed field gets, in order, the text a target field would hold: each
// member's text after a Restart, so that the later member wins; null leaves
// it as it is. Fed whole, a byte at a time and in pieces larger than one
// handed-over part.
TEST(JsonReaderTest, StreamedFieldsGetTheSameText) {
  class Recording final : public TextSink {
   public:
    void Restart() override {
      text.clear();
      ++restarts;
    }
    void Append(std::string_view part) override {
      EXPECT_FALSE(part.empty());
      text.append(part);
    }
    std::string text;
    int restarts = 0;
  };
  const std::string longText(600 * 1024, 'x');
  struct Case {
    const char* what;
    std::string input;
    int restarts;
  };
  const Case cases[] = {
      {"plain", R"({"content":"# Hi"})", 1},
      {"escapes", R"({"content":"a\n\u00e9\ud83d\ude00\"<"})", 1},
      {"invalid bytes", "{\"content\":\"a\xff\xc3\"}", 1},
      {"the later member wins", R"({"content":"first","CONTENT":"second"})", 2},
      {"null leaves it", R"({"content":"kept","content":null})", 1},
      {"none", R"({"other":"x"})", 0},
      {"longer than a part", "{\"content\":\"" + longText + "\\n" + longText + "\"}", 1},
  };
  for (const Case& c : cases) {
    std::string expected;
    const StringField held[] = {{"content", &expected}};
    ASSERT_TRUE(DecodeFields(c.input, held).ok()) << c.what;
    for (const size_t piece : {c.input.size(), size_t{1}, size_t{300 * 1024}}) {
      Recording recording;
      const StringField streamed[] = {{"content", nullptr, &recording}};
      PieceSource source(c.input, piece);
      ASSERT_TRUE(DecodeFields(source, streamed).ok()) << c.what;
      EXPECT_EQ(recording.text, expected) << c.what << " in pieces of " << piece;
      EXPECT_EQ(recording.restarts, c.restarts) << c.what;
    }
  }
}

}  // namespace platform::json
