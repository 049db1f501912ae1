#include "platform/json/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::json {
namespace {

using namespace std::string_literals;

std::string EncodeText(std::string_view text) { return Encode(Value::String(text)); }

TEST(JsonWriterTest, StringEscaping) {
  struct Case {
    std::string input;
    std::string written;  // without the final newline
    const char* what;
  };
  const Case cases[] = {
      {"", R"("")", "empty"},
      {"plain text 123", R"("plain text 123")", "plain ASCII unchanged"},
      {"\"\\", R"("\"\\")", "quote and backslash"},
      {"\n\r\t", R"("\n\r\t")", "line feed, carriage return, tab"},
      {"\b\f", R"("\b\f")", "backspace and form feed"},
      {"\x00\x01\x1b\x1f\x0b"s, R"("\u0000\u0001\u001b\u001f\u000b")", "other controls, lower-case hex"},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")", "HTML characters"},
      {"\x7f/'", "\"\x7f/'\"", "DEL, slash and apostrophe unchanged"},
      {"é€😀", "\"é€😀\"", "valid non-ASCII unchanged"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")", "line and paragraph separators"},
      {"\u2027\u202a", "\"\u2027\u202a\"", "neighbours of the separators unchanged"},
      {"\xff", R"("\ufffd")", "byte that never appears in UTF-8"},
      {"\200a", R"("\ufffda")", "lone continuation byte"},
      {"\342\202a", R"("\ufffd\ufffda")", "truncated sequence: each byte replaced"},
      {"a\xe2\x82", R"("a\ufffd\ufffd")", "truncated sequence at the end"},
      {"\xc0\xaf", R"("\ufffd\ufffd")", "overlong encoding"},
      {"\xc1\xbf\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")", "more overlongs"},
      {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
       "\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\"",
       "edges of the valid two- and three-byte forms unchanged"},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
       "edges of the valid four-byte form unchanged"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", "encoded surrogate"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", "above U+10FFFF"},
      {"\xf0\x9f\x98<", R"("\ufffd\ufffd\ufffd\u003c")", "truncated before an escaped byte"},
      {"\xe2\x80\xa8\xe2\x80", R"("\u2028\ufffd\ufffd")", "separator then truncated sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeText(c.input), c.written + "\n") << c.what;
    // The same bytes appended after what the string already holds.
    std::string appended = "[1,";
    AppendString(appended, c.input);
    EXPECT_EQ(appended, "[1," + c.written) << c.what << " (appended)";
  }
}

TEST(JsonWriterTest, EveryByteValue) {
  // Each single byte is written as itself, a short escape, \u00xx or \ufffd.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string encoded = EncodeText(std::string(1, static_cast<char>(byte)));
    if (byte >= 0x80) {
      EXPECT_EQ(encoded, "\"\\ufffd\"\n") << byte;
    } else if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != '<' && byte != '>' && byte != '&') {
      EXPECT_EQ(encoded, "\""s + static_cast<char>(byte) + "\"\n") << byte;
    } else {
      EXPECT_EQ(encoded[1], '\\') << byte;
    }
  }
}

TEST(JsonWriterTest, Values) {
  struct Case {
    Value value;
    std::string written;  // without the final newline
    const char* what;
  };
  const Case cases[] = {
      {Value::Null(), "null", "null"},
      {Value::Object({}), "{}", "empty object"},
      {Value::Object({{"", Value::String(std::string_view())}}), R"({"":""})", "views without data"},
      {Value::Array({}), "[]", "empty array"},
      {Value::Object({{"files", Value::Null()}}), R"({"files":null})", "no list is null"},
      {Value::Object({{"files", Value::Array({})}}), R"({"files":[]})", "empty list is []"},
      {Value::Object({{"files", Value::Array({Value::String("a.md"), Value::String("b.md")})}}),
       R"({"files":["a.md","b.md"]})", "list of names"},
      {Value::Object({{"filename", Value::String("a.md")}, {"content", Value::String("# Hi\n")}}),
       R"({"content":"# Hi\n","filename":"a.md"})", "keys sorted"},
      {Value::Object({{"b", Value::Null()},
                      {"a", Value::Null()},
                      {"B", Value::Null()},
                      {"", Value::Null()},
                      {"\xc3\xa9", Value::Null()},
                      {"z", Value::Null()},
                      {"ab", Value::Null()}}),
       "{\"\":null,\"B\":null,\"a\":null,\"ab\":null,\"b\":null,\"z\":null,\"\xc3\xa9\":null}",
       "ascending byte order: upper case first, prefixes first, non-ASCII last"},
      {Value::Object({{"k", Value::String("1")}, {"a", Value::Null()}, {"k", Value::String("2")}}),
       R"({"a":null,"k":"1","k":"2"})", "equal keys keep their order"},
      {Value::Object({{"<&\"\n\xff", Value::Null()}}), R"({"\u003c\u0026\"\n\ufffd":null})",
       "keys escaped like strings"},
      {Value::Array(
           {Value::Object({{"y", Value::Array({Value::Null(), Value::Object({})})}, {"x", Value::String("v")}}),
            Value::Array({Value::Array({})})}),
       R"([{"x":"v","y":[null,{}]},[[]]])", "nested"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.value), c.written + "\n") << c.what;
  }
}

TEST(JsonWriterTest, LargeMixedText) {
  // Long runs of plain text between escapes: the output is exactly the
  // concatenation of the parts.
  std::string input;
  std::string expected = "\"";
  for (int i = 0; i < 10000; ++i) {
    input += "some text é <\xff\n";
    expected += "some text é \\u003c\\ufffd\\n";
  }
  expected += "\"\n";
  EXPECT_EQ(EncodeText(input), expected);
}

// Escapes written inside a wide stride: one or two at every place of texts
// around the stride sizes, some with a non-ASCII character right after.
TEST(JsonWriterTest, EscapesAtEveryPlaceOfAStride) {
  const std::pair<char, std::string_view> escapes[] = {
      {'\n', "\\n"}, {'<', "\\u003c"}, {'"', "\\\""}, {'\x01', "\\u0001"}};
  for (size_t size = 30; size <= 70; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (const auto& [byte, escape] : escapes) {
        for (const bool second : {false, true}) {
          for (const bool nonAscii : {false, true}) {
            std::string text(size, 'a');
            text[at] = byte;
            const size_t other = (at * 7 + 5) % size;
            if (second && other != at) text[other] = '&';
            if (nonAscii && at + 3 < size) text.replace(at + 1, 2, "\xc3\xa9");
            std::string expected = "\"";
            for (const char c : text) {
              if (c == byte)
                expected += escape;
              else if (c == '&')
                expected += "\\u0026";
              else
                expected += c;
            }
            expected += "\"\n";
            ASSERT_EQ(EncodeText(text), expected) << size << " " << at << " " << second << nonAscii;
          }
        }
      }
    }
  }
}

// The whole text through StringMeasure and StringEncoder, cut at `cuts`.
struct Pieces {
  std::string written;
  size_t measured;
};

// The cuts must be in ascending order and no greater than the size of the text. No cuts give one
// piece, and a cut at 0 or at the end gives an empty piece.
Pieces InPieces(std::string_view text, const std::vector<size_t>& cuts) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (const size_t cut : cuts) {
    pieces.push_back(text.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(text.substr(from));
  StringMeasure measure;
  for (const std::string_view piece : pieces) measure.Add(piece);
  StringEncoder encoder;
  std::string written;
  for (const std::string_view piece : pieces) {
    // Room for the most this piece can need; Append returns how much it really wrote, and only
    // that much is kept. A sequence split between pieces is settled only once its remaining bytes
    // arrive, so the output of one call need not match its own piece.
    std::string room(StringEncoder::MaxAppendSize(piece.size()), '\0');
    written.append(room.data(), encoder.Append(piece, room.data()));
  }
  // Only now is it known that no more bytes follow, so Finish writes the closing quote, after the
  // replacements for a sequence left incomplete, such as \xe0\xa0 at the end.
  std::string room(StringEncoder::kMaxFinishSize, '\0');
  written.append(room.data(), encoder.Finish(room.data()));
  return {written, measure.Finish()};
}

TEST(JsonWriterTest, StringInPiecesIsWrittenAsWhole) {
  const std::string texts[] = {
      "",
      "plain",
      "a\xc3\xa9"
      "b",                             // two-byte sequence
      "\xe2\x82\xac\xf0\x9f\x98\x80",  // three and four bytes
      "x\xe2\x80\xa8y\xe2\x80\xa9",    // the separators, escaped
      "\xe2\x80\xa7\xe2\x80\xaa",      // their neighbours, not
      "\xe2\x82"
      "A\xf0\x9f\x98<",                                // cut-off sequences before ASCII
      "\xff\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",  // never valid
      "\xe0\x80\x80\xe0\xa0",                          // overlong, then cut off at the end
      "<&>\"\\\n\x01\x7f",                             // ASCII escapes
  };
  for (const std::string& text : texts) {
    std::string whole;
    AppendString(whole, text);
    const Pieces once = InPieces(text, {});
    EXPECT_EQ(once.written, whole) << text;
    EXPECT_EQ(once.measured, whole.size()) << text;
    // Cut once at every place, and into single bytes.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const Pieces twice = InPieces(text, {cut});
      EXPECT_EQ(twice.written, whole) << text << " cut at " << cut;
      EXPECT_EQ(twice.measured, whole.size()) << text << " cut at " << cut;
    }
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < text.size(); ++cut) everyByte.push_back(cut);
    const Pieces bytes = InPieces(text, everyByte);
    EXPECT_EQ(bytes.written, whole) << text << " in single bytes";
    EXPECT_EQ(bytes.measured, whole.size()) << text << " in single bytes";
  }
}

}  // namespace
}  // namespace platform::json
