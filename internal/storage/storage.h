// The documents: plain files in one data directory.
//
// Storage is what the HTTP handlers see; FileStorage is its one
// implementation. Every call goes to the file system (no cache), so changes
// made by other programs are seen at once. Errors reaching clients are
// either "file not found" or "<op> <path>: <reason>".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"
#include "platform/base/error.h"

namespace inkrove::storage {

using platform::Error;
using platform::Result;
using platform::Status;

class Storage {
 public:
  virtual ~Storage() = default;
  virtual Status DeleteFile(std::string_view filename) = 0;
  virtual bool FileExists(std::string_view filename) = 0;
  // The ".md" names in byte order, or no list when none qualifies.
  virtual Result<std::optional<std::vector<std::string>>> ListFiles() = 0;
  virtual Result<std::string> ReadFile(std::string_view filename) = 0;
  virtual Status WriteFile(std::string_view filename, std::string_view content) = 0;
};

}  // namespace inkrove::storage
