/*
 * Reads the words of a command line once, sets the flags they name and collects the rest as
 * positionals. A single cursor is shared by the main loop and the two flag handlers, so a handler
 * that needs a value takes the next word simply by advancing it. The first error stops the
 * reading, and values already stored are not rolled back.
 */
#include "platform/cli/parse.h"

#include <string_view>

#include "platform/cli/quote.h"

namespace platform::cli {

namespace {

// Adds the flag and the refused text to the converter's message. A flag with a shorthand shows
// both forms, as in "-p, --port".
Status SetValue(Flag& flag, std::string_view value) {
  Status status = flag.Set(value);
  if (status.ok()) return status;
  return Error("invalid argument " + QuoteText(value) + " for " + QuoteText(flag.DisplayName()) +
               " flag: " + status.error().message());
}

// Good for one Run(), which moves the result out. The flag list and the words are not copied and
// must outlive the parser.
class LineParser {
 public:
  LineParser(const FlagList& flags, std::span<const std::string> words) : flags_(flags), words_(words) {}

  Result<ParsedLine> Run() {
    while (next_ < words_.size()) {
      // The cursor moves on before the word is handled, so it already points at a possible value.
      const std::string& word = words_[next_++];
      if (word.size() < 2 || word[0] != '-') {
        line_.positionals.push_back(word);
        continue;
      }
      // Tested before LongFlag, which reads the first character after the dashes and relies on
      // there being one.
      if (word == "--") {
        line_.endedFlags = true;
        line_.positionals.insert(line_.positionals.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_),
                                 words_.end());
        break;
      }
      Status status = word[1] == '-' ? LongFlag(word) : ShorthandGroup(word);
      if (!status.ok()) return status.error();
    }
    return std::move(line_);
  }

 private:
  Status LongFlag(const std::string& word) {
    const std::string_view rest = std::string_view(word).substr(2);
    if (rest[0] == '-' || rest[0] == '=') return Error("bad flag syntax: " + word);
    const size_t equals = rest.find('=');
    // Only the first "=" separates: "--filter=a=b" gives the value "a=b", and "--filter=" gives an
    // empty one.
    const std::string_view name = rest.substr(0, equals);
    Flag* flag = FindFlag(flags_, name);
    if (flag == nullptr) return Error("unknown flag: --" + std::string(name));
    if (equals != std::string_view::npos) return SetValue(*flag, rest.substr(equals + 1));
    if (flag->impliedValue) return SetValue(*flag, *flag->impliedValue);
    if (next_ >= words_.size()) return Error("flag needs an argument: " + word);
    // Takes even "--" or "--other" as the value, so such a word neither ends the flags nor sets
    // one.
    return SetValue(*flag, words_[next_++]);
  }

  Status ShorthandGroup(const std::string& word) {
    const std::string_view group(word);
    for (size_t i = 1; i < group.size(); ++i) {
      const std::string_view rest = group.substr(i);
      // Shorthands earlier in the group have already been set by then and stay set.
      if (rest.starts_with("test.")) return Ok();
      const char shorthand = group[i];
      Flag* flag = FindShorthand(flags_, shorthand);
      if (flag == nullptr) {
        return Error("unknown shorthand flag: " + QuoteByte(static_cast<unsigned char>(shorthand)) + " in -" +
                     std::string(rest));
      }
      // Comes before the implied value, so "-v=false" can switch a yes/no flag off. The size check
      // leaves out "-v=" with nothing after it.
      if (rest.size() > 2 && rest[1] == '=') return SetValue(*flag, rest.substr(2));
      if (flag->impliedValue) {
        Status status = SetValue(*flag, *flag->impliedValue);
        if (!status.ok()) return status;
        // Goes on to the next byte: with a yes/no "v", "-vp80" sets v and then gives p the value
        // "80".
        continue;
      }
      // A shorthand that needs a value takes the rest of the group, or else
      // the next word.
      if (rest.size() > 1) return SetValue(*flag, rest.substr(rest[1] == '=' ? 2 : 1));
      if (next_ >= words_.size()) {
        return Error("flag needs an argument: " + QuoteByte(static_cast<unsigned char>(shorthand)) + " in -" +
                     std::string(rest));
      }
      return SetValue(*flag, words_[next_++]);
    }
    // Reached when every shorthand in the group took its implied value.
    return Ok();
  }

  const FlagList& flags_;
  std::span<const std::string> words_;
  size_t next_ = 0;
  ParsedLine line_;
};

}  // namespace

Result<ParsedLine> ParseWords(const FlagList& flags, std::span<const std::string> words) {
  return LineParser(flags, words).Run();
}

}  // namespace platform::cli
