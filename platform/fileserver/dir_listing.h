// Directory listings: the HTML page written for a directory that has no
// usable "index.html".
//
//   <!doctype html>
//   <meta name="viewport" content="width=device-width">
//   <pre>
//   <a href="A.txt">A.txt</a>
//   <a href="c/">c/</a>
//   <a href="x%3Cy&z">x&lt;y&amp;z</a>
//   <a href="./a:b">a:b</a>
//   </pre>
//
// Entries are sorted by name in byte order. A directory gets "/" after its
// name (a symbolic link never does). The shown name has & < > " ' replaced
// by HTML references; the link is the name percent-encoded (every byte but
// ASCII letters, digits and - _ . ~ $ & + , / : ; = @ as "%XX"), with "./"
// in front when it contains ":" so that it cannot read as a scheme.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace platform::fileserver {

struct ListingEntry {
  std::string name;
  bool isDirectory = false;
};

// All entries of the open directory `fd` but "." and "..". `path` names the
// directory in error texts ("readdirent <path>: <reason>"). The caller keeps
// `fd`; it must be positioned at the start.
platform::Result<std::vector<ListingEntry>> ReadListingEntries(int fd, const std::string& path);

// The whole page for `entries` (sorted here).
std::string RenderListing(std::vector<ListingEntry> entries);

// Writes the listing, or, when reading failed, hands the line
// "http: error reading directory: <error>" to `errorLog` and answers 500
// "Error reading directory".
void WriteListing(platform::http::ResponseWriter& w, platform::Result<std::vector<ListingEntry>> entries,
                  const std::function<void(std::string_view)>& errorLog);

// Pieces of a listing line.
std::string EscapeHtml(std::string_view text);
std::string ListingLink(std::string_view name);

}  // namespace platform::fileserver
