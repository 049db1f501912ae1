// The extension table: file-name extension -> Content-Type value.
//
// It starts with built-in rows (".html" -> "text/html; charset=utf-8",
// ".png" -> "image/png", ...) and is completed once from the host's MIME
// database:
//   - the first shared MIME-info "globs2" file that can be opened is read;
//     its lines are "weight:type:pattern[:flags...]", and each simple
//     "*.ext" pattern adds ".ext" unless the table holds it already (the
//     built-in rows and earlier lines win; the file is in weight order);
//   - only when no globs2 file can be opened, the "mime.types" files are
//     read in order ("type ext ext ..." lines, "#" comments), each listed
//     extension replacing what the table held, built-in rows included.
// A "text/" type from a host file that names no charset gets
// "; charset=utf-8".
//
//   TypeByExtension(".css")  == "text/css; charset=utf-8"
//   TypeByExtension(".HTML") == "text/html; charset=utf-8"  // lowered retry
//   TypeByExtension(".nope") == ""                          // no row
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::fileserver {

struct MimeDatabaseFiles {
  std::vector<std::string> globs2;     // tried in order; the first that opens is read
  std::vector<std::string> mimeTypes;  // read in order when no globs2 file opens
};

// The host's files: "/usr/local/share/mime/globs2", "/usr/share/mime/globs2",
// then "/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types"
// and "/etc/httpd/conf/mime.types".
MimeDatabaseFiles HostMimeDatabaseFiles();

class ExtensionTable {
 public:
  // The built-in rows completed from `files`.
  static ExtensionTable Build(const MimeDatabaseFiles& files);

  // The type for `extension` (with its "."), looked up as given, then with
  // its ASCII letters lowered; empty when neither has a row.
  std::string_view TypeByExtension(std::string_view extension) const;

 private:
  void ReadGlobs2(std::string_view text);
  void ReadMimeTypes(std::string_view text);

  std::unordered_map<std::string, std::string> types_;
};

// The process's table, completed from the host's files on first use by
// exactly one thread (others wait) and never changed afterwards.
const ExtensionTable& DefaultExtensionTable();

// The extension of a file name: from its last "." on; empty without one.
std::string_view FileExtension(std::string_view name);

}  // namespace platform::fileserver
