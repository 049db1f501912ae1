// Encodes a text while another thread keeps changing its bytes, as a file
// that another program rewrites in place changes under a reader that maps
// it. The writer must neither crash nor write past the room it asks for,
// and its output must stay one JSON string of escaped text, whatever mix of
// versions it saw: every test it makes of a byte and the escape it writes
// for it come from one read. The input gives the text and the bytes the
// other thread writes over it, chosen to turn plain bytes into bytes that
// need an escape and back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/json/json_writer.h"

namespace {

constexpr unsigned char kChangers[] = {'a', '<', '"', '\n', 0x01, 0xC3, 0xA9, 0xE2, 0x80, 0xA8, 0xFF, ' '};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // At least a few strides, so that the wide scan runs.
  const size_t length = 64 + size * 4;
  std::unique_ptr<unsigned char[]> text(new unsigned char[length]);
  for (size_t i = 0; i < length; ++i) text[i] = data[i % size];

  std::atomic<bool> done{false};
  std::thread changer([&] {
    size_t at = data[0];
    for (size_t turn = 0; !done.load(std::memory_order_relaxed); ++turn) {
      at = (at * 33 + data[turn % size] + 1) % length;
      std::atomic_ref<unsigned char>(text[at]).store(kChangers[(turn + data[1]) % sizeof kChangers],
                                                     std::memory_order_relaxed);
    }
  });

  const std::string_view view(reinterpret_cast<const char*>(text.get()), length);
  for (int round = 0; round < 8; ++round) {
    platform::json::StringEncoder encoder;
    const size_t piece = 1 + (data[round % size] % 97);
    std::string_view rest = view;
    // Exactly the room asked for, each piece in its own allocation, so that
    // writing past it is caught.
    size_t total = 0;
    while (!rest.empty()) {
      const std::string_view part = rest.substr(0, piece);
      rest.remove_prefix(part.size());
      const size_t room = platform::json::StringEncoder::MaxAppendSize(part.size());
      std::unique_ptr<char[]> out(new char[room]);
      const char* end = encoder.Append(part, out.get());
      const size_t written = static_cast<size_t>(end - out.get());
      if (written > room) std::abort();
      for (size_t i = 0; i < written; ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == '<' || c == '>' || c == '&') std::abort();
      }
      total += written;
    }
    std::unique_ptr<char[]> tail(new char[platform::json::StringEncoder::kMaxFinishSize]);
    const char* end = encoder.Finish(tail.get());
    if (static_cast<size_t>(end - tail.get()) > platform::json::StringEncoder::kMaxFinishSize) std::abort();
    if (total == 0) std::abort();  // the opening quote at least

    platform::json::StringMeasure measure;
    measure.Add(view);
    if (measure.Finish() > 6 * length + 2) std::abort();
  }
  done = true;
  changer.join();

  // Once the text holds still, its encoding in pieces is the whole one.
  std::string whole;
  platform::json::AppendString(whole, view);
  platform::json::StringEncoder encoder;
  std::string pieces;
  const size_t piece = 1 + data[0] % 61;
  for (size_t at = 0; at < length; at += piece) {
    const std::string_view part = view.substr(at, piece);
    std::unique_ptr<char[]> out(new char[platform::json::StringEncoder::MaxAppendSize(part.size())]);
    pieces.append(out.get(), encoder.Append(part, out.get()));
  }
  char tail[platform::json::StringEncoder::kMaxFinishSize];
  pieces.append(tail, encoder.Finish(tail));
  if (pieces != whole) std::abort();
  return 0;
}
