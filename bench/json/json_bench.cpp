// Throughput of the JSON writer and reader on large and small documents.
//
//   json_bench [MiB]   (default 100)
//
// Prints MiB/s for encoding and decoding a document of the given size
// (Markdown-like ASCII, and mostly non-ASCII text), decoding it from 64 KiB
// pieces as a request body arrives; the same for a 1 MiB document encoded
// and decoded many times over, as the file API meets it, with warm caches
// and allocator; the time per call for a 4 KiB document and for a list of
// 1,000 names; and the peak resident memory.
//
// Built with -DINKROVE_BENCH=ON as the target json_bench.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

namespace {

using platform::json::DecodeFields;
using platform::json::Encode;
using platform::json::Source;
using platform::json::StringField;
using platform::json::Value;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Whole copies of `unit`, padded with spaces to `size` bytes, so that no
// character is cut.
std::string Repeat(std::string_view unit, size_t size) {
  std::string text;
  text.reserve(size);
  while (size - text.size() >= unit.size()) text.append(unit);
  text.append(size - text.size(), ' ');
  return text;
}

// A request body handed out in pieces of a fixed size, as a socket would.
class PieceSource final : public Source {
 public:
  PieceSource(std::string_view body, size_t size) : body_(body), size_(size) {}
  size_t RemainingHint() const override { return body_.size(); }
  platform::Result<std::string_view> Next() override {
    const std::string_view piece = body_.substr(0, size_);
    body_.remove_prefix(piece.size());
    return piece;
  }

 private:
  std::string_view body_;
  size_t size_;
};

void Large(const char* name, const std::string& text) {
  const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  Clock::time_point start = Clock::now();
  const std::string body = Encode(Value::Object({{"content", Value::String(text)}}));
  const double encode = Seconds(start);

  std::string content;
  const StringField fields[] = {{"content", &content}};
  PieceSource source(body, 64 * 1024);
  start = Clock::now();
  const platform::Status status = DecodeFields(source, fields);
  const double decode = Seconds(start);
  if (!status.ok() || content.size() != text.size()) {
    std::fprintf(stderr, "%s: decoding failed\n", name);
    std::exit(1);
  }
  std::printf(
      "%-10s %7.1f MiB  encode %7.1f MiB/s  decode (64 KiB pieces) %7.1f MiB/s  "
      "decoded capacity/size %.2f\n",
      name, mib, mib / encode, mib / decode,
      static_cast<double>(content.capacity()) / static_cast<double>(content.size()));
}

// A 1 MiB document, `rounds` times each way; the best of five runs, since
// the machine may be shared.
void Repeated(const char* name, const std::string& text, int rounds) {
  const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  const std::string body = Encode(Value::Object({{"content", Value::String(text)}}));
  double encode = 1e9, decode = 1e9;
  for (int run = 0; run < 5; ++run) {
    Clock::time_point start = Clock::now();
    size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) bytes += Encode(Value::Object({{"content", Value::String(text)}})).size();
    encode = std::min(encode, Seconds(start));
    if (bytes != body.size() * static_cast<size_t>(rounds)) std::exit(1);
    std::string content;
    const StringField fields[] = {{"content", &content}};
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      PieceSource source(body, 64 * 1024);
      if (!DecodeFields(source, fields).ok()) std::exit(1);
    }
    decode = std::min(decode, Seconds(start));
  }
  std::printf("%-10s %7.1f MiB x %d  encode %7.1f MiB/s  decode (64 KiB pieces) %7.1f MiB/s\n", name, mib, rounds,
              mib * rounds / encode, mib * rounds / decode);
}

void Small() {
  const std::string text = Repeat("# Notes\n\nSome *text* with <b>tags</b> & more.\n", 4096);
  constexpr int kRounds = 20000;
  Clock::time_point start = Clock::now();
  size_t bytes = 0;
  for (int i = 0; i < kRounds; ++i) {
    bytes += Encode(Value::Object({{"content", Value::String(text)}, {"filename", Value::String("a.md")}})).size();
  }
  const double encode = Seconds(start) / kRounds;

  const std::string body =
      R"({"filename":"notes","content":)" + Encode(Value::String(text)).substr(0, bytes / kRounds) + "}";
  std::string filename, content;
  const StringField fields[] = {{"filename", &filename}, {"content", &content}};
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (!DecodeFields(body, fields).ok()) std::exit(1);
  }
  const double decode = Seconds(start) / kRounds;
  std::printf("4 KiB document: encode %.2f us, decode %.2f us per call\n", encode * 1e6, decode * 1e6);
}

void List() {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("document-" + std::to_string(i) + ".md");
  constexpr int kRounds = 2000;
  const Clock::time_point start = Clock::now();
  size_t bytes = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(Value::String(name));
    bytes += Encode(Value::Object({{"files", Value::Array(std::move(items))}})).size();
  }
  std::printf("list of 1,000 names (%zu bytes): build and encode %.2f us per call\n", bytes / kRounds,
              Seconds(start) / kRounds * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const size_t size = mib * 1024 * 1024;
  Small();
  List();
  const size_t oneMiB = 1024 * 1024;
  Repeated("markdown", Repeat("## Heading\n\nA paragraph of plain text, with a [link](x.md) and `code`.\n", oneMiB),
           100);
  Repeated("prose", Repeat("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ", oneMiB), 100);
  Repeated("cyrillic", Repeat("Съешь же ещё этих мягких французских булок, да выпей чаю. ", oneMiB), 100);
  const double before = PeakRssMiB();
  Large("markdown", Repeat("## Heading\n\nA paragraph of plain text, with a [link](x.md) and `code`.\n", size));
  Large("prose", Repeat("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ", size));
  Large("cyrillic", Repeat("Съешь же ещё этих мягких французских булок, да выпей чаю. ", size));
  std::printf("peak RSS %.0f MiB (%.0f MiB before the large documents)\n", PeakRssMiB(), before);
  return 0;
}
