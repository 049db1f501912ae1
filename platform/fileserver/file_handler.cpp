#include "platform/fileserver/file_handler.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/base/fd_io.h"
#include "platform/fileserver/byte_ranges.h"
#include "platform/fileserver/content_sniff.h"
#include "platform/fileserver/dir_listing.h"
#include "platform/fileserver/file_error_reply.h"
#include "platform/fileserver/file_open.h"
#include "platform/fileserver/file_path.h"
#include "platform/fileserver/mime_types.h"
#include "platform/fileserver/preconditions.h"
#include "platform/http/http_date.h"

namespace platform::fileserver {

namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

// A relative redirect: the target as given (not percent-encoded) plus the
// query as received.
void LocalRedirect(ResponseWriter& w, const Request& r, std::string target) {
  if (!r.rawQuery.empty()) target.append("?").append(r.rawQuery);
  w.header().Set("Location", target);
  w.WriteHeader(301);
}

void WriteOpenFailure(ResponseWriter& w, OpenFailure failure) {
  switch (failure) {
    case OpenFailure::NotFound: return WriteErrorReply(w, "404 page not found", 404);
    case OpenFailure::Forbidden: return WriteErrorReply(w, "403 Forbidden", 403);
    case OpenFailure::Other: return WriteErrorReply(w, "500 Internal Server Error", 500);
  }
}

ModTime ModificationTime(const struct stat& status) {
  return ModTime{static_cast<int64_t>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec};
}

void SetLastModified(ResponseWriter& w, ModTime modified) {
  if (modified.Absent()) return;
  w.header().Set("Last-Modified", platform::http::FormatHttpDate(static_cast<std::time_t>(modified.seconds)));
}

void WriteNotModified(ResponseWriter& w) {
  auto& header = w.header();
  header.Del("Content-Type");
  header.Del("Content-Length");
  header.Del("Content-Encoding");
  w.WriteHeader(304);
}

// A range reply that cannot be satisfied carries none of the validators or
// codings of the representation.
void WriteRangeError(ResponseWriter& w, std::string_view text) {
  auto& header = w.header();
  for (const char* name : {"Cache-Control", "Content-Encoding", "ETag", "Last-Modified"}) header.Del(name);
  WriteErrorReply(w, text, 416);
}

// The type from the name's extension, else from the first bytes of the file
// (read with pread, so the file position stays at the start).
std::string ContentTypeOf(const OpenedFile& file) {
  const std::string_view byName = DefaultExtensionTable().TypeByExtension(FileExtension(file.name));
  if (!byName.empty()) return std::string(byName);
  char buffer[kSniffLength];
  const Result<size_t> filled = ReadFully(buffer, file.name, [&](char* into, size_t size, size_t offset) {
    return ::pread(file.fd.get(), into, size, static_cast<off_t>(offset));
  });
  // A file that cannot be read is typed as an empty one.
  return std::string(DetectContentType(std::string_view(buffer, filled.ok() ? *filled : 0)));
}

bool RandomBoundary(std::string& boundary) {
  unsigned char random[30];
  const Result<size_t> filled = ReadFully(std::span(reinterpret_cast<char*>(random), sizeof random), "getrandom",
                                          [](char* into, size_t size, size_t) { return ::getrandom(into, size, 0); });
  if (!filled.ok() || *filled != sizeof random) return false;
  boundary = HexBoundary(random);
  return true;
}

// Sends each part's head and its stretch of the file, stopping at the first
// failed write (the client went away).
void SendMultipart(ResponseWriter& w, int fd, const MultipartLayout& layout, const std::vector<ByteRange>& ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (!w.Write(layout.PartHead(i, ranges[i])).ok()) return;
    if (!w.SendFile(fd, ranges[i].start, ranges[i].length).ok()) return;
  }
  (void)w.Write(layout.Closing());
}

// The stretches of a file of `size` bytes that the Range header `range`
// asks for; empty for the whole file. False when a 416 reply has been
// written instead.
bool SelectRanges(ResponseWriter& w, std::string_view range, int64_t size, std::vector<ByteRange>& ranges) {
  if (range.empty()) return true;
  auto parsed = ParseRange(range, size);
  if (auto* error = std::get_if<RangeError>(&parsed)) {
    if (*error == RangeError::Invalid) {
      WriteRangeError(w, "invalid range");
      return false;
    }
    // Clients that add a Range to every request get an empty file whole.
    if (size == 0) return true;
    w.header().Set("Content-Range", "bytes */" + std::to_string(size));
    WriteRangeError(w, "invalid range: failed to overlap");
    return false;
  }
  ranges = std::move(std::get<std::vector<ByteRange>>(parsed));
  // Ranges adding up to more than the file are no sensible request; send it whole.
  if (SumOfLengths(ranges, size) > size) ranges.clear();
  return true;
}

// A 206 reply of several ranges, each a part of a multipart/byteranges body.
void ServeMultipart(ResponseWriter& w, const OpenedFile& file, const std::string& contentType, int64_t size,
                    const std::vector<ByteRange>& ranges, bool sendBody) {
  std::string boundary;
  if (!RandomBoundary(boundary)) return WriteErrorReply(w, "500 Internal Server Error", 500);
  const MultipartLayout layout(boundary, contentType, size);
  w.header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  w.header().Set("Content-Length", std::to_string(layout.BodyLength(ranges)));
  w.WriteHeader(206);
  if (sendBody) SendMultipart(w, file.fd.get(), layout, ranges);
}

void ServeFile(ResponseWriter& w, const Request& r, const OpenedFile& file) {
  // A FIFO, socket or device has no size or content to serve, and reading
  // it could wait forever: it is answered as a file that cannot be opened.
  if (!S_ISREG(file.status.st_mode)) return WriteOpenFailure(w, OpenFailure::Other);
  const ModTime modified = ModificationTime(file.status);
  SetLastModified(w, modified);
  const PreconditionResult preconditions = EvaluatePreconditions(r.method, r.headers, modified);
  if (preconditions.verdict == Verdict::PreconditionFailed) {
    w.WriteHeader(412);
    return;
  }
  if (preconditions.verdict == Verdict::NotModified) {
    WriteNotModified(w);
    return;
  }

  const std::string contentType = ContentTypeOf(file);
  w.header().Set("Content-Type", contentType);
  const int64_t size = static_cast<int64_t>(file.status.st_size);
  std::vector<ByteRange> ranges;
  if (!SelectRanges(w, preconditions.range, size, ranges)) return;

  const bool sendBody = r.method != "HEAD";
  w.header().Set("Accept-Ranges", "bytes");
  if (ranges.empty()) {
    w.header().Set("Content-Length", std::to_string(size));
    w.WriteHeader(200);
    if (sendBody && size > 0) (void)w.SendFile(file.fd.get(), 0, size);
    return;
  }
  if (ranges.size() == 1) {
    w.header().Set("Content-Range", ranges[0].ContentRange(size));
    w.header().Set("Content-Length", std::to_string(ranges[0].length));
    w.WriteHeader(206);
    if (sendBody) (void)w.SendFile(file.fd.get(), ranges[0].start, ranges[0].length);
    return;
  }
  ServeMultipart(w, file, contentType, size, ranges, sendBody);
}

// "index.html" in a directory, when it opens and examines: `directoryFd` is
// the directory's descriptor, or AT_FDCWD with `path` naming the file
// itself. Why it fails does not matter; the directory is listed then.
std::optional<OpenedFile> OpenIndexAt(int directoryFd, const std::string& path) {
  auto opened = OpenAndExamine(directoryFd, path);
  if (auto* index = std::get_if<OpenedFile>(&opened)) return std::move(*index);
  return std::nullopt;
}

// The index of an open directory, opened relative to its descriptor, so the
// path is not walked again.
std::optional<OpenedFile> OpenIndex(const OpenedFile& directory) {
  return OpenIndexAt(directory.fd.get(), "index.html");
}

// The same, by path, for a directory that has not been opened. The
// directory must also be readable: opening it would otherwise have been
// refused (403) before its index file was looked at.
std::optional<OpenedFile> OpenIndexDirectly(const std::string& directoryPath) {
  if (::faccessat(AT_FDCWD, directoryPath.c_str(), R_OK, AT_EACCESS) != 0) return std::nullopt;
  return OpenIndexAt(AT_FDCWD, directoryPath + "/index.html");
}

void ServeDirectory(ResponseWriter& w, const Request& r, const OpenedFile& directory, const std::string& path,
                    const ErrorLog& errorLog) {
  const ModTime modified = ModificationTime(directory.status);
  if (CheckIfModifiedSince(r.method, r.headers, modified) == Condition::False) {
    WriteNotModified(w);
    return;
  }
  SetLastModified(w, modified);
  WriteListing(w, ReadListingEntries(directory.fd.get(), path), errorLog);
}

void Serve(const std::string& root, const ErrorLog& errorLog, ResponseWriter& w, const Request& r) {
  // The router hands over clean paths; an empty one is the root.
  const std::string url = r.path.empty() || r.path.front() != '/' ? "/" + r.path : r.path;
  if (url.ends_with("/index.html")) return LocalRedirect(w, r, "./");
  if (url.find('\0') != std::string::npos) return WriteOpenFailure(w, OpenFailure::NotFound);

  const std::string path = FilePathBelowRoot(root, url);
  const bool trailingSlash = url.back() == '/';
  // The common case of a directory with its index file, in one open: when
  // "<path>/index.html" opens as a file, <path> is a directory, and the
  // steps below would end up serving that same file.
  if (trailingSlash) {
    if (auto index = OpenIndexDirectly(path); index && !index->IsDirectory()) return ServeFile(w, r, *index);
  }
  auto opened = OpenForServing(path);
  if (auto* failure = std::get_if<OpenFailure>(&opened)) return WriteOpenFailure(w, *failure);
  OpenedFile& file = std::get<OpenedFile>(opened);

  if (file.IsDirectory() && !trailingSlash) return LocalRedirect(w, r, std::string(BaseName(url)) + "/");
  if (!file.IsDirectory() && trailingSlash) {
    const std::string_view base = BaseName(url);
    if (base == "/" || base == ".") {
      return WriteErrorReply(w, "http: attempting to traverse a non-directory", 500);
    }
    return LocalRedirect(w, r, "../" + std::string(base));
  }

  if (file.IsDirectory()) {
    std::string directoryPath = path;
    if (auto index = OpenIndex(file)) {
      if (!index->IsDirectory()) return ServeFile(w, r, *index);
      // An "index.html" that is itself a directory is listed in its place.
      directoryPath += "/index.html";
      return ServeDirectory(w, r, *index, directoryPath, errorLog);
    }
    return ServeDirectory(w, r, file, directoryPath, errorLog);
  }
  ServeFile(w, r, file);
}

}  // namespace

platform::http::Handler FileHandler(std::string root, ErrorLog errorLog) {
  return [root = std::move(root), errorLog = std::move(errorLog)](ResponseWriter& w, Request& r) {
    Serve(root, errorLog, w, r);
  };
}

}  // namespace platform::fileserver
