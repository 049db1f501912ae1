// Where a command writes its output: a small interface, so that the real
// process writes straight to its descriptors and tests collect text.
#pragma once

#include <string>
#include <string_view>

namespace platform::cli {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view text) = 0;
};

// Writes everything to a file descriptor at once, without buffering; a
// failed write is dropped, as there is nowhere left to report it.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;

 private:
  int fd_;
};

// Collects everything written, for tests.
class StringWriter final : public Writer {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace platform::cli
