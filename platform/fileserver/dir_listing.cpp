/*
 * Reads a directory through an open descriptor and turns its entries into an HTML page. A Result
 * links the two halves, so a failed read reaches WriteListing as an error and becomes a log line
 * and a 500 reply in place of the page. Each name is escaped in two ways, percent-encoded for the
 * link and with HTML references for the shown text.
 */
#include "platform/fileserver/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/unique_dir.h"
#include "platform/base/unique_fd.h"
#include "platform/fileserver/file_error_reply.h"
#include "platform/router/clean_path.h"

namespace platform::fileserver {

// The duplicate shares its read position with `fd`, so afterwards the caller's descriptor no
// longer stands at the start.
platform::Result<std::vector<ListingEntry>> ReadListingEntries(int fd, const std::string& path) {
  // The stream owns a duplicate, so closing it leaves the caller's fd open.
  platform::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return platform::SystemError("readdirent", path, errno);
  // If this fails, the descriptor still belongs to `copy`, which closes it. Ownership is given up
  // only after the check; otherwise it would be closed twice or not at all.
  platform::UniqueDir dir(::fdopendir(copy.get()));
  if (!dir) return platform::SystemError("readdirent", path, errno);
  (void)copy.release();  // closed with the stream from now on
  std::vector<ListingEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return platform::SystemError("readdirent", path, errno);
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      // Some file systems do not report the type; ask without following links.
      struct stat status {};
      if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that has vanished is left out; any other failure gives up the whole listing.
        if (errno == ENOENT) continue;  // removed meanwhile
        return platform::SystemError("lstat", path + "/" + std::string(name), errno);
      }
      isDirectory = S_ISDIR(status.st_mode);
    }
    // `name` points into the stream's buffer, which the next readdir may overwrite, so the entry
    // takes a copy.
    entries.push_back({std::string(name), isDirectory});
  }
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the '&' of an inserted reference is not replaced again.
  for (const char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string ListingLink(std::string_view name) {
  // The byte set of the path-cleaning redirect, so that a link and a
  // Location are written alike.
  std::string escaped = platform::router::EscapePath(name);
  if (name.find(':') == std::string_view::npos) return escaped;
  return "./" + escaped;
}

std::string RenderListing(std::vector<ListingEntry> entries) {
  // Sorted before "/" is added, so the directory "a" comes before "a.txt"; with the slash it would
  // come after, as '/' is above '.' in byte order.
  std::sort(entries.begin(), entries.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
  std::string page = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& entry : entries) {
    const std::string name = entry.isDirectory ? entry.name + "/" : entry.name;
    page.append("<a href=\"").append(ListingLink(name)).append("\">").append(EscapeHtml(name)).append("</a>\n");
  }
  page.append("</pre>\n");
  return page;
}

void WriteListing(platform::http::ResponseWriter& w, platform::Result<std::vector<ListingEntry>> entries,
                  const std::function<void(std::string_view)>& errorLog) {
  // The error's own text goes to the log alone, and the client gets a fixed sentence. The return
  // keeps the code below from reading entries that are not there.
  if (!entries.ok()) {
    errorLog("http: error reading directory: " + entries.error().message());
    WriteErrorReply(w, "Error reading directory", 500);
    return;
  }
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(200);
  (void)w.Write(RenderListing(std::move(*entries)));
}

}  // namespace platform::fileserver
