// The "content" of a PUT body, taken as the JSON reader decodes it: a short
// one is held in memory and saved whole, as WriteFile saves; one that grows
// past kHeldUpTo goes to the document's replacement file as it arrives
// (Storage::BeginWrite), so that a save's memory does not grow with the
// document.
//
//   ContentSpool spool(storage, filename);
//   const json::StringField fields[] = {{"content", nullptr, &spool}};
//   if (!DecodeFields(body, fields).ok()) return 400;   // the spool is dropped: nothing saved
//   Status saved = spool.Save();                        // WriteFile's outcome
//
// The body is decoded to its end whatever the storage says, so that a body
// that cannot be decoded is refused as such, as when the content is decoded
// before it is saved; the first storage error is the outcome of Save.
// Storage calls run off the event loop (platform/http/blocking.h).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/storage/storage.h"
#include "platform/base/error.h"
#include "platform/json/json_reader.h"

namespace inkrove::handlers {

class ContentSpool final : public platform::json::TextSink {
 public:
  // Held in memory up to this, then written in pieces of about as much.
  static constexpr size_t kHeldUpTo = 1 << 20;

  ContentSpool(storage::Storage& storage, std::string_view filename) : storage_(storage), filename_(filename) {}

  void Restart() override;
  void Append(std::string_view text) override;

  // Saves the content taken (an empty one when the body held none).
  platform::Status Save();

 private:
  // Hands the held text to the write, starting it first.
  void Spill();
  void Note(const platform::Status& status);

  storage::Storage& storage_;
  const std::string filename_;
  std::string held_;
  std::unique_ptr<storage::DocumentWrite> write_;  // once the content passed kHeldUpTo
  std::optional<platform::Error> failure_;         // the first storage error
};

}  // namespace inkrove::handlers
