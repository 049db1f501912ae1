// Flags and sets of flags.
//
// A flag has a long name, an optional one-byte shorthand, a kind (text,
// whole number, yes/no), a usage text, the default written as text, an
// optional implied value taken when the flag is written without one, and
// whether the command line has set it. Each flag writes its value into a
// variable it is bound to; the variable holds the default from registration.
//
//   FlagSet flags;
//   std::string dataDir;
//   flags.TextVar(&dataDir, "data-dir", "./data", "Storage path for markdown files");
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"

namespace platform::cli {

enum class FlagKind { Text, Number, YesNo };

struct Flag {
  std::string name;
  char shorthand = '\0';  // '\0' when the flag has none
  FlagKind kind = FlagKind::Text;
  std::string usage;
  std::string defaultText;
  std::optional<std::string> impliedValue;
  bool given = false;
  std::variant<std::string*, int64_t*, bool*> target;

  // Converts and stores a value, and marks the flag as given. A refused
  // value gives the converter's text ("number: parsing ...").
  Status Set(std::string_view value);

  // "--name", or "-s, --name" for a flag with a shorthand.
  std::string DisplayName() const;

  // The word shown after the name in the flags block: "string", "int", or
  // nothing for yes/no.
  std::string_view KindWord() const;

  // Whether the default is the zero of the kind: "", 0 or false.
  bool DefaultIsZero() const;
};

// The flags of one command in registration order. Flags are never removed,
// so pointers to them stay valid.
class FlagSet {
 public:
  Flag& TextVar(std::string* target, std::string_view name, std::string_view defaultValue, std::string_view usage,
                char shorthand = '\0');
  Flag& NumberVar(int64_t* target, std::string_view name, int64_t defaultValue, std::string_view usage,
                  char shorthand = '\0');
  Flag& YesNoVar(bool* target, std::string_view name, bool defaultValue, std::string_view usage, char shorthand = '\0');
  // A yes/no flag whose variable the set owns; written alone it means yes.
  Flag& YesNo(std::string_view name, bool defaultValue, std::string_view usage, char shorthand = '\0');

  Flag* Lookup(std::string_view name) const;
  bool empty() const { return flags_.empty(); }
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }

 private:
  Flag& Add(std::string_view name, char shorthand, FlagKind kind, std::string_view usage, std::string defaultText);

  std::vector<std::unique_ptr<Flag>> flags_;
  std::deque<bool> ownedYesNo_;
};

// All flags a command line is read against, in no particular order.
using FlagList = std::vector<Flag*>;

Flag* FindFlag(const FlagList& flags, std::string_view name);
Flag* FindShorthand(const FlagList& flags, char shorthand);

// The flags sorted by name, byte by byte.
FlagList SortedByName(FlagList flags);

}  // namespace platform::cli
