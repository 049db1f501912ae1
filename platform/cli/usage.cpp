/*
 * Builds a command's usage and help texts as plain strings and leaves printing to the caller. A
 * flags block is laid out in two passes: the first makes the left parts and finds the widest, the
 * second writes the padded lines. The usage text sets such blocks under headings and takes off
 * their last line end, because each section brings its own line breaks in front.
 */
#include "platform/cli/usage.h"

#include <algorithm>

#include "platform/cli/quote.h"

namespace platform::cli {

namespace {

std::string LeftPart(const Flag& flag) {
  // The six spaces take the place of "  -h, ", so long names line up with or without a shorthand.
  std::string left = flag.shorthand == '\0' ? "      --" : std::string("  -") + flag.shorthand + ", --";
  left += flag.name;
  const std::string_view word = flag.KindWord();
  if (!word.empty()) {
    left += ' ';
    left += word;
  }
  return left;
}

std::string DefaultAnnotation(const Flag& flag) {
  if (flag.DefaultIsZero()) return "";
  if (flag.kind == FlagKind::Text) return " (default " + QuoteText(flag.defaultText) + ")";
  return " (default " + flag.defaultText + ")";
}

std::string_view WithoutLastLineEnd(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string FlagsBlock(const FlagList& flags) {
  const FlagList sorted = SortedByName(flags);
  std::vector<std::string> lefts;
  size_t width = 0;
  for (const Flag* flag : sorted) {
    lefts.push_back(LeftPart(*flag));
    width = std::max(width, lefts.back().size());
  }
  std::string block;
  for (size_t i = 0; i < sorted.size(); ++i) {
    block += lefts[i];
    // No left part is wider than `width`, so the subtraction cannot wrap. With a width of 22, a
    // left part of 12 gets 13 spaces.
    block.append(width - lefts[i].size() + 3, ' ');
    block += sorted[i]->usage;
    block += DefaultAnnotation(*sorted[i]);
    block += '\n';
  }
  return block;
}

std::string UsageText(const UsageParts& parts) {
  std::string text = "Usage:";
  if (!parts.useLine.empty()) text += "\n  " + parts.useLine;
  if (!parts.aliases.empty()) {
    text += "\n\nAliases:\n  ";
    for (size_t i = 0; i < parts.aliases.size(); ++i) {
      if (i > 0) text += ", ";
      text += parts.aliases[i];
    }
  }
  if (!parts.localFlags.empty()) {
    text += "\n\nFlags:\n";
    // The view points into the temporary block, which lives until the end of this statement, after
    // the append has copied it.
    text += WithoutLastLineEnd(FlagsBlock(parts.localFlags));
  }
  if (!parts.inheritedFlags.empty()) {
    text += "\n\nGlobal Flags:\n";
    text += WithoutLastLineEnd(FlagsBlock(parts.inheritedFlags));
  }
  // Ends whichever section came last; with no section at all the text is "Usage:\n".
  text += '\n';
  return text;
}

std::string HelpText(std::string_view longDescription, std::string_view usageText) {
  while (!longDescription.empty() && IsWhiteSpace(longDescription.back())) longDescription.remove_suffix(1);
  std::string text(longDescription);
  text += "\n\n";
  text += usageText;
  return text;
}

}  // namespace platform::cli
