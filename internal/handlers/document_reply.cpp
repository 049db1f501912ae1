#include "internal/handlers/document_reply.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/base/content_digest.h"
#include "platform/base/mapped_file.h"
#include "platform/http/blocking.h"
#include "platform/json/json_writer.h"

namespace inkrove::handlers {

namespace {

namespace http = platform::http;
namespace json = platform::json;
using platform::Error;
using platform::Result;

constexpr std::string_view kHead = "{\"content\":";

Error Changed() { return Error("the document changed while it was being sent"); }

constexpr size_t kMinDocumentPiece = 4 * 1024;

// A change this recent (or stamped later than the clock reads) may belong to
// a write still under way: see WriteDocumentReply.
constexpr int64_t kRecentSeconds = 2;

// Whether the document's change time is less than kRecentSeconds old, by the
// coarse clock that file systems stamp files with (a fine-grained stamp may
// be ahead of it, and counts as recent).
bool ChangedRecently(const storage::DocumentVersion& version) {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return true;
  const int64_t age = now.tv_sec - version.changedSeconds - (now.tv_nsec < version.changedNanoseconds ? 1 : 0);
  return age < kRecentSeconds;
}

// Where the pieces of a document come from: copied out of its mapping, or
// read with ReadAt. Either way every piece lands in a buffer of this
// request's own before a byte of it is looked at, and is looked at only
// there, so another program changing the file meanwhile changes nothing
// that is being encoded: each byte is read from the file once per pass.
class PieceSource {
 public:
  explicit PieceSource(storage::OpenedDocument& document) : document_(document), mapped_(document.Mapped()) {}

  // Up to into.size() bytes from `offset` on; 0 at the end.
  Result<size_t> ReadAt(uint64_t offset, std::span<char> into) {
    if (!mapped_) return document_.ReadAt(offset, into);
    if (offset >= mapped_->size()) return size_t{0};
    const std::string_view part = mapped_->substr(static_cast<size_t>(offset), into.size());
    // A file cut short since it was mapped loses the pages past its end.
    if (!platform::ReadMapped(part, [&] { std::memcpy(into.data(), part.data(), part.size()); })) return Changed();
    return part.size();
  }

 private:
  storage::OpenedDocument& document_;
  const std::optional<std::string_view> mapped_;
};

// The encoded length of the document's content, quotes included, and its
// byte length. The buffer Measure is given keeps the first `firstLength`
// bytes: it is filled before anything else is read, so that a document that
// fits is read into it alone, the end found in what is left of it.
struct Measured {
  size_t encoded = 0;
  uint64_t length = 0;
  size_t firstLength = 0;
};

Result<Measured> Measure(PieceSource& document, std::span<char> buffer) {
  Measured measured;
  json::StringMeasure measure;
  std::unique_ptr<char[]> scratch;  // for the pieces after the buffer is full
  for (;;) {
    std::span<char> into = buffer.subspan(measured.firstLength);
    const bool first = !into.empty();
    if (!first) {
      if (!scratch) scratch = std::make_unique_for_overwrite<char[]>(buffer.size());
      into = std::span<char>(scratch.get(), buffer.size());
    }
    Result<size_t> read = document.ReadAt(measured.length, into);
    if (!read.ok()) return read.error();
    if (*read == 0) break;
    if (first) measured.firstLength += *read;
    measure.Add(std::string_view(into.data(), *read));
    measured.length += *read;
  }
  measured.encoded = measure.Finish();
  return measured;
}

// Reads bytes [offset, offset + into.size()) exactly: a document that ends
// sooner has changed.
platform::Status ReadExactly(PieceSource& document, uint64_t offset, std::span<char> into) {
  size_t filled = 0;
  while (filled < into.size()) {
    Result<size_t> read = document.ReadAt(offset + filled, into.subspan(filled));
    if (!read.ok()) return read.error();
    if (*read == 0) return Changed();
    filled += *read;
  }
  return platform::Ok();
}

// The lengths of the pieces the reply reads the document in: the first as
// measuring left it in the buffer, then as many as the buffer holds.
size_t PieceLength(const Measured& measured, uint64_t offset, size_t pieceSize) {
  if (offset == 0) return measured.firstLength;
  return static_cast<size_t>(std::min<uint64_t>(measured.length - offset, pieceSize));
}

// Whether the document, read again in the same pieces, still holds what was
// sent (`sent`): once any write under way has ended, so that one that began
// before the reply and was still copying while it read shows as a
// difference.
platform::Status CheckSent(storage::OpenedDocument& document, PieceSource& source, std::span<char> piece,
                           const Measured& measured, const platform::ContentDigest& sent) {
  // Another program's write can hold the file for as long as it likes: wait
  // for it off the event loop, so that the loop's other connections go on.
  platform::http::RunBlocking([&] { document.AwaitWritesUnderWay(); });
  platform::ContentDigest now;
  for (uint64_t offset = 0; offset < measured.length;) {
    const size_t length = PieceLength(measured, offset, piece.size());
    if (platform::Status read = ReadExactly(source, offset, piece.first(length)); !read.ok()) return read;
    now.Add(std::string_view(piece.data(), length));
    offset += length;
  }
  if (!(now == sent)) return Changed();
  return platform::Ok();
}

// The encoding of the reply, gathered in one buffer and handed to the sink
// whenever the next part of the content might not fit: the head, the
// content's string, then the tail, `size` bytes in all.
class Encoding {
 public:
  // A part of the content is encoded at least this many bytes at a time.
  static constexpr size_t kLeastPart = 4096;

  // `capacity` bytes at `buffer`, as Capacity gives.
  Encoding(std::string_view tail, char* buffer, size_t capacity)
      : tail_(tail), buffer_(buffer), limit_(capacity - json::StringEncoder::kMaxFinishSize - tail.size()) {
    std::memcpy(buffer_, kHead.data(), kHead.size());
    used_ = kHead.size();
  }

  // The room for the head and a piece of a content of `length` bytes, or for
  // the whole of a short one, with the string's end and `tail`.
  static size_t Capacity(uint64_t length, std::string_view tail) {
    const uint64_t whole =
        kHead.size() + json::StringEncoder::MaxAppendSize(static_cast<size_t>(std::min<uint64_t>(length, kReplyPiece)));
    return static_cast<size_t>(std::min<uint64_t>(whole, kReplyPiece)) + json::StringEncoder::kMaxFinishSize +
           tail.size();
  }

  // From here on the pieces go to `sink`, `size` bytes in all.
  void Start(const http::PieceSink& sink, size_t size) {
    sink_ = &sink;
    size_ = size;
  }

  // Encodes as much of `text`, the next part of the content, as the buffer
  // takes; returns how much that was.
  size_t Fill(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
      const std::string_view rest = text.substr(done);
      const size_t free = limit_ - used_;
      if (free < json::StringEncoder::MaxAppendSize(std::min(rest.size(), kLeastPart))) break;
      const std::string_view part = rest.substr(0, std::min(rest.size(), (free - 1) / 6 - json::PieceCarry::kMaxHeld));
      used_ = static_cast<size_t>(encoder_.Append(part, buffer_ + used_) - buffer_);
      done += part.size();
    }
    return done;
  }

  // Encodes the next part of the content, handing over the buffer whenever
  // it is full.
  platform::Status Add(std::string_view text) {
    for (;;) {
      text.remove_prefix(Fill(text));
      if (text.empty()) return platform::Ok();
      if (platform::Status sent = Flush(); !sent.ok()) return sent;
    }
  }

  // Ends the string, adds the tail and hands over the rest, which must make
  // up `size` bytes with what went before; `unchanged` says whether the
  // document is still the version the reply began with.
  platform::Status Finish(bool unchanged) {
    char* out = encoder_.Finish(buffer_ + used_);
    std::memcpy(out, tail_.data(), tail_.size());
    used_ = static_cast<size_t>(out + tail_.size() - buffer_);
    if (!unchanged || used_ != size_ - produced_) return Fail(Changed());
    begun_ = true;
    return (*sink_)(std::string_view(buffer_, used_));
  }

  // Hands over what is gathered.
  platform::Status Flush() {
    if (used_ > size_ - produced_) return Fail(Changed());
    begun_ = true;
    if (platform::Status sent = (*sink_)(std::string_view(buffer_, used_)); !sent.ok()) return sent;
    produced_ += used_;
    used_ = 0;
    return platform::Ok();
  }

  size_t gathered() const { return used_; }  // bytes in the buffer, not yet handed over
  const json::StringEncoder& encoder() const { return encoder_; }
  // Why the reply could not be made; not set when the client went away.
  const std::optional<Error>& failure() const { return failure_; }
  bool begun() const { return begun_; }  // a piece was handed over

 private:
  platform::Status Fail(Error error) {
    failure_ = error;
    return error;
  }

  const std::string_view tail_;
  char* const buffer_;
  const size_t limit_;  // where the content's encoding must end
  const http::PieceSink* sink_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
  size_t produced_ = 0;  // bytes handed to the sink
  json::StringEncoder encoder_;
  std::optional<Error> failure_;
  bool begun_ = false;
};

std::string Tail(std::string_view filename) {
  std::string tail = ",\"filename\":";
  json::AppendString(tail, filename);
  tail.append("}\n");
  return tail;
}

std::optional<DocumentReplyFailure> Outcome(const std::optional<Error>& readFailure, const Encoding& encoding) {
  std::optional<Error> failure = readFailure ? readFailure : encoding.failure();
  if (failure) return DocumentReplyFailure{*failure, encoding.begun()};
  return std::nullopt;
}

}  // namespace

std::optional<DocumentReplyFailure> WriteDocumentReply(http::ResponseWriter& w, storage::OpenedDocument& document,
                                                       std::string_view filename) {
  // The version before the first byte is read: if the file is still that
  // version once the last byte has been, what was read is one version of
  // it, whatever its size and however many pieces it took.
  const std::optional<storage::DocumentVersion> before = document.Version();
  // The times alone can miss a change: a write() stamps the file when it
  // begins, before it copies its bytes, so one that began before `before`
  // was taken can still be copying while the document is read; and where
  // the file system's stamps are coarse (a clock tick of a few
  // milliseconds), two writes of one size within a tick leave the same
  // stamps. A document changed recently is therefore read once more before
  // the last piece goes out, after any write under way has ended, and sent
  // only if it still holds what was sent. This stays unsound only for a
  // write() that was under way for longer than kRecentSeconds before the
  // reply began, on a file system that does not let a reader wait for a
  // write (the second read may then overlap it just as the first did); for
  // writes through a mapping, which stamp the file only when their pages
  // are written back; and for a writer that, within one coarse tick, puts
  // back exactly the bytes the reply had read. Older documents cost nothing
  // more.
  const bool recheck = before && ChangedRecently(*before);
  platform::ContentDigest sent;
  PieceSource source(document);

  // A piece the size of the document as opened, and one byte more to find
  // its end, when that is less (at least 4 KiB, for one that has grown since):
  // per-request buffers the allocator hands back to the system after each
  // request cost a TLB flush on every core.
  const std::optional<uint64_t> opened = document.SizeAtOpen();
  const size_t pieceSize =
      opened ? static_cast<size_t>(std::clamp<uint64_t>(*opened + 1, kMinDocumentPiece, kDocumentPiece))
             : kDocumentPiece;
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(pieceSize);
  const std::span<char> piece(input.get(), pieceSize);
  Result<Measured> measured = Measure(source, piece);
  if (!measured.ok()) return DocumentReplyFailure{measured.error(), false};
  // Changed while it was measured: refused before anything is sent.
  if (before && (before->size != measured->length || document.Version() != before)) {
    return DocumentReplyFailure{Changed(), false};
  }

  // Read whole while it was measured and not read again: what goes out is
  // the version just checked, so the check before the last piece would only
  // repeat it.
  const bool checkedWhole = before && !recheck && measured->firstLength == measured->length;

  const std::string tail = Tail(filename);
  const size_t size = kHead.size() + measured->encoded + tail.size();
  const size_t capacity = Encoding::Capacity(measured->length, tail);
  std::unique_ptr<char[]> output = std::make_unique_for_overwrite<char[]>(capacity);
  Encoding encoding(tail, output.get(), capacity);
  std::optional<Error> readFailure;
  w.header().Set("Content-Type", "application/json");
  const platform::Status written = w.WriteInPieces(size, [&](const http::PieceSink& sink) -> platform::Status {
    encoding.Start(sink, size);
    for (uint64_t offset = 0; offset < measured->length;) {
      // The first piece is still where measuring read it.
      const size_t length = PieceLength(*measured, offset, piece.size());
      if (offset > 0) {
        if (platform::Status read = ReadExactly(source, offset, piece.first(length)); !read.ok()) {
          readFailure = read.error();
          return read;
        }
      }
      offset += length;
      if (recheck) sent.Add(std::string_view(piece.data(), length));
      if (platform::Status added = encoding.Add(std::string_view(piece.data(), length)); !added.ok()) return added;
      // Each piece read goes out before the next is read over it.
      if (offset < measured->length) {
        if (platform::Status sent = encoding.Flush(); !sent.ok()) return sent;
      }
    }
    // The last piece is held back until the document is known to be the
    // version the reply began with.
    if (recheck) {
      if (platform::Status same = CheckSent(document, source, piece, *measured, sent); !same.ok()) {
        readFailure = same.error();
        return same;
      }
    }
    return encoding.Finish(checkedWhole || document.Version() == before);
  });
  (void)written;  // a client that went away is told nothing
  return Outcome(readFailure, encoding);
}

}  // namespace inkrove::handlers
