/*
 * Stores flag definitions and converts the text of the command line into the variables they are
 * bound to. Registration writes the default into the variable at once and keeps the same default
 * as text for the usage output. Later a value arrives through Set, which picks the conversion from
 * the type of the bound pointer. Sets own their flags, while lists hold plain pointers to them and
 * are searched front to back.
 */
#include "platform/cli/flag.h"

#include <algorithm>

#include "platform/cli/value.h"

namespace platform::cli {

// The flag is marked as given before conversion, so a refused value leaves it marked while the
// variable keeps its former content. Text is accepted as it is, including an empty value.
Status Flag::Set(std::string_view value) {
  given = true;
  if (auto* text = std::get_if<std::string*>(&target)) {
    **text = std::string(value);
    return Ok();
  }
  if (auto* number = std::get_if<int64_t*>(&target)) {
    Result<int64_t> parsed = ParseNumber(value);
    if (!parsed.ok()) return parsed.error();
    **number = *parsed;
    return Ok();
  }
  // Only the yes/no pointer is left at this point, so the std::get below cannot throw.
  Result<bool> parsed = ParseYesNo(value);
  if (!parsed.ok()) return parsed.error();
  *std::get<bool*>(target) = *parsed;
  return Ok();
}

std::string Flag::DisplayName() const {
  if (shorthand == '\0') return "--" + name;
  return std::string("-") + shorthand + ", --" + name;
}

std::string_view Flag::KindWord() const {
  switch (kind) {
    case FlagKind::Text: return "string";
    case FlagKind::Number: return "int";
    case FlagKind::YesNo: return "";
  }
  return "";
}

// Compares the text written at registration, which is why "0" and "false" must match what
// NumberVar and YesNoVar store.
bool Flag::DefaultIsZero() const {
  switch (kind) {
    case FlagKind::Text: return defaultText.empty();
    case FlagKind::Number: return defaultText == "0";
    case FlagKind::YesNo: return defaultText == "false";
  }
  return false;
}

// Does not look for duplicate names or shorthands. The target is still a null pointer on return,
// so each caller must bind it before the flag can be set.
Flag& FlagSet::Add(std::string_view name, char shorthand, FlagKind kind, std::string_view usage,
                   std::string defaultText) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::string(name);
  flag->shorthand = shorthand;
  flag->kind = kind;
  flag->usage = std::string(usage);
  flag->defaultText = std::move(defaultText);
  // Each flag is allocated separately, so the returned reference survives later growth of the
  // vector.
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

// The caller's variable must outlive the flag, as Set writes through the stored pointer.
Flag& FlagSet::TextVar(std::string* target, std::string_view name, std::string_view defaultValue,
                       std::string_view usage, char shorthand) {
  *target = std::string(defaultValue);
  Flag& flag = Add(name, shorthand, FlagKind::Text, usage, std::string(defaultValue));
  flag.target = target;
  return flag;
}

Flag& FlagSet::NumberVar(int64_t* target, std::string_view name, int64_t defaultValue, std::string_view usage,
                         char shorthand) {
  *target = defaultValue;
  Flag& flag = Add(name, shorthand, FlagKind::Number, usage, std::to_string(defaultValue));
  flag.target = target;
  return flag;
}

Flag& FlagSet::YesNoVar(bool* target, std::string_view name, bool defaultValue, std::string_view usage,
                        char shorthand) {
  *target = defaultValue;
  Flag& flag = Add(name, shorthand, FlagKind::YesNo, usage, defaultValue ? "true" : "false");
  flag.target = target;
  // With an implied value the parser leaves the next word alone: in "--verbose false" the flag
  // becomes true and "false" is a positional word.
  flag.impliedValue = "true";
  return flag;
}

Flag& FlagSet::YesNo(std::string_view name, bool defaultValue, std::string_view usage, char shorthand) {
  // A deque does not move its elements on push_back, so pointers bound to earlier flags stay
  // valid. A std::vector<bool> could not provide a bool* at all.
  ownedYesNo_.push_back(defaultValue);
  return YesNoVar(&ownedYesNo_.back(), name, defaultValue, usage, shorthand);
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

// The first match wins, so the order in which a list was put together decides between flags of the
// same name.
Flag* FindFlag(const FlagList& flags, std::string_view name) {
  for (Flag* flag : flags) {
    if (flag->name == name) return flag;
  }
  return nullptr;
}

Flag* FindShorthand(const FlagList& flags, char shorthand) {
  // '\0' marks a flag without a shorthand. Without this check it would match the first such flag.
  if (shorthand == '\0') return nullptr;
  for (Flag* flag : flags) {
    if (flag->shorthand == shorthand) return flag;
  }
  return nullptr;
}

// Works on its own copy, so the caller's order is kept.
FlagList SortedByName(FlagList flags) {
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return flags;
}

}  // namespace platform::cli
