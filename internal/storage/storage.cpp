#include "internal/storage/storage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace inkrove::storage {

namespace {

// A document's bytes held whole.
class HeldDocument final : public OpenedDocument {
 public:
  explicit HeldDocument(std::string content) : content_(std::move(content)) {}

  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) override {
    if (offset >= content_.size()) return size_t{0};
    // The check above keeps this subtraction from wrapping: with 10 bytes held, offset 8 and a
    // 4-byte buffer, 2 bytes are copied.
    const size_t count = std::min(buffer.size(), content_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer.data(), content_.data() + offset, count);
    return count;
  }

  std::optional<uint64_t> SizeAtOpen() const override { return content_.size(); }

 private:
  std::string content_;
};

// A document's new content held whole, saved by WriteFile at Commit.
class HeldWrite final : public DocumentWrite {
 public:
  HeldWrite(Storage& storage, std::string_view filename) : storage_(storage), filename_(filename) {}

  Status Append(std::string_view piece) override {
    content_.append(piece);
    return platform::Ok();
  }
  Status Restart() override {
    content_.clear();
    return platform::Ok();
  }
  Status Commit() override { return storage_.WriteFile(filename_, content_); }

 private:
  Storage& storage_;
  std::string filename_;
  std::string content_;
};

}  // namespace

Result<std::unique_ptr<DocumentWrite>> Storage::BeginWrite(std::string_view filename) {
  return std::unique_ptr<DocumentWrite>(std::make_unique<HeldWrite>(*this, filename));
}

Result<std::unique_ptr<OpenedDocument>> Storage::OpenFile(std::string_view filename) {
  Result<std::string> content = ReadFile(filename);
  if (!content.ok()) return content.error();
  return std::unique_ptr<OpenedDocument>(std::make_unique<HeldDocument>(std::move(*content)));
}

}  // namespace inkrove::storage
