#include "internal/handlers/content_spool.h"

#include "platform/http/blocking.h"

namespace inkrove::handlers {

namespace http = platform::http;

void ContentSpool::Note(const platform::Status& status) {
  if (!status.ok() && !failure_) failure_ = status.error();
}

void ContentSpool::Restart() {
  held_.clear();
  if (write_ && !failure_) Note(http::Blocking([&] { return write_->Restart(); }));
}

void ContentSpool::Append(std::string_view text) {
  if (failure_) return;  // the rest of the body is only decoded
  held_.append(text);
  if (held_.size() >= kHeldUpTo) Spill();
}

void ContentSpool::Spill() {
  if (!write_) {
    auto begun = http::Blocking([&] { return storage_.BeginWrite(filename_); });
    if (!begun.ok()) {
      failure_ = begun.error();
      held_ = std::string();
      return;
    }
    write_ = std::move(*begun);
  }
  Note(http::Blocking([&] { return write_->Append(held_); }));
  held_.clear();
}

platform::Status ContentSpool::Save() {
  if (failure_) return *failure_;
  // A durable save waits for the disk: off the event loop.
  if (!write_) return http::Blocking([&] { return storage_.WriteFile(filename_, held_); });
  return http::Blocking([&]() -> platform::Status {
    if (platform::Status appended = write_->Append(held_); !appended.ok()) return appended;
    return write_->Commit();
  });
}

}  // namespace inkrove::handlers
