/*
 * Maps file-name extensions to Content-Type values through one table built on first use and shared
 * by the whole process. Build seeds it with kBuiltIn and then merges host files under two opposite
 * policies: globs2 rows only fill gaps, while mime.types rows overwrite. The file handler cuts the
 * extension with FileExtension and looks it up in DefaultExtensionTable; an empty answer makes it
 * examine the file's first bytes instead.
 */
#include "platform/fileserver/mime_types.h"

#include <fcntl.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/fd_io.h"
#include "platform/base/unique_fd.h"

namespace platform::fileserver {

namespace {

// Keys carry the dot and are lower case, because the second try in TypeByExtension lowers the
// request; a key with capitals would match only that exact spelling.
constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  platform::Result<std::string> text = platform::ReadAll(fd.get(), path);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = platform::LowerAscii(c);
  return lowered;
}

// Calls `visit` with each line of `text`, without its line end.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  // A closing line feed yields no extra empty line: "a\nb\n" visits "a" and "b", while "a\n\nb"
  // also visits the empty line between them.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed, and the last line
    // would be visited forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The fields are views into the caller's text and are valid only as long as it is.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsAsciiSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsAsciiSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A media type worth a row: "type/subtype" with parameters allowed after
// it, nothing that would break a header line.
bool IsUsableType(std::string_view type) {
  if (type.empty() || type.find('/') == std::string_view::npos) return false;
  for (const char c : type) {
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise be negative
    // and be refused as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return type.front() != '/';
}

bool NamesCharset(std::string_view type) {
  const std::string lowered = LowerAscii(type);
  const size_t semicolon = lowered.find(';');
  // The search starts at the semicolon, so only the parameters count; "text/html; Charset=ascii"
  // is found because the text was lowered first.
  return semicolon != std::string::npos && lowered.find("charset=", semicolon) != std::string::npos;
}

// A "text/" type from a host file is served as UTF-8 unless it says otherwise.
std::string WithDefaultCharset(std::string_view type) {
  std::string value(type);
  if (type.substr(0, 5) == "text/" && !NamesCharset(type)) value.append("; charset=utf-8");
  return value;
}

}  // namespace

MimeDatabaseFiles HostMimeDatabaseFiles() {
  return MimeDatabaseFiles{
      .globs2 = {"/usr/local/share/mime/globs2", "/usr/share/mime/globs2"},
      .mimeTypes = {"/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types",
                    "/etc/httpd/conf/mime.types"},
  };
}

ExtensionTable ExtensionTable::Build(const MimeDatabaseFiles& files) {
  ExtensionTable table;
  for (const auto& [extension, type] : kBuiltIn) table.types_.emplace(extension, type);
  for (const auto& path : files.globs2) {
    // The first file that reads ends the build even if it adds no row, so the mime.types files are
    // then left alone.
    if (auto text = ReadWholeFile(path)) {
      table.ReadGlobs2(*text);
      return table;
    }
  }
  for (const auto& path : files.mimeTypes) {
    if (auto text = ReadWholeFile(path)) table.ReadMimeTypes(*text);
  }
  return table;
}

void ExtensionTable::ReadGlobs2(std::string_view text) {
  ForEachLine(text, [this](std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    // weight:type:pattern[:flags...]
    const size_t first = line.find(':');
    if (first == std::string_view::npos || first == 0) return;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    // For "50:image/png:*.png:cs" the colons are at 2 and 12, giving the type "image/png"; the
    // pattern is then cut to "*.png" and the extension is ".png". Without flags the find below
    // returns npos and the pattern stays whole.
    const std::string_view type = line.substr(first + 1, second - first - 1);
    std::string_view pattern = line.substr(second + 1);
    pattern = pattern.substr(0, pattern.find(':'));
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return;
    const std::string_view extension = pattern.substr(1);
    // Patterns with glob syntax beyond the leading "*" are not extensions.
    if (extension.find_first_of("?*[") != std::string_view::npos) return;
    if (!IsUsableType(type)) return;
    types_.emplace(std::string(extension), WithDefaultCharset(type));  // keeps an existing row
  });
}

void ExtensionTable::ReadMimeTypes(std::string_view text) {
  ForEachLine(text, [this](std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    // A type listed without extensions has nothing to add and is skipped like a comment line.
    if (fields.size() < 2 || fields[0].front() == '#' || !IsUsableType(fields[0])) return;
    const std::string type = WithDefaultCharset(fields[0]);
    for (size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].front() == '#') break;
      // The last mention wins, within a file and across files, so the order of the mimeTypes list
      // decides conflicts.
      types_.insert_or_assign("." + std::string(fields[i]), type);
    }
  });
}

std::string_view ExtensionTable::TypeByExtension(std::string_view extension) const {
  if (extension.empty()) return {};
  // Heterogeneous lookup is C++20 only with a transparent hash; one small
  // string per lookup is cheap next to the file system calls around it.
  std::string key(extension);
  // The exact spelling goes first, so a host row that differs only in case keeps its own type. The
  // returned view points into the table and needs it to stay alive and unchanged.
  if (auto it = types_.find(key); it != types_.end()) return it->second;
  for (char& c : key) c = platform::LowerAscii(c);
  if (auto it = types_.find(key); it != types_.end()) return it->second;
  return {};
}

const ExtensionTable& DefaultExtensionTable() {
  static std::once_flag once;
  static const ExtensionTable* table = nullptr;
  // The table is never deleted, so views handed out by TypeByExtension stay valid until the
  // process ends.
  std::call_once(once, [] { table = new ExtensionTable(ExtensionTable::Build(HostMimeDatabaseFiles())); });
  return *table;
}

std::string_view FileExtension(std::string_view name) {
  // The last dot counts: "a.tar.gz" gives ".gz", "a." gives ".", and ".profile" gives the whole
  // name.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot);
}

}  // namespace platform::fileserver
