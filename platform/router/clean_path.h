// Lexical cleaning of request paths, and the redirect target that sends a
// client from an unclean path to its clean form.
//
//   CleanPath("//")              == "/"
//   CleanPath("/a//b/")          == "/a/b/"     (a trailing slash is kept)
//   CleanPath("/a/../b")         == "/b"
//   CleanPath("/api/files/x/..") == "/api/files"
//   RedirectLocation({}, {}, "/a b", true, "v=1") == "/a%20b?v=1"
#pragma once

#include <string>
#include <string_view>

namespace platform::router {

// The clean form of a (percent-decoded) path: "/" for an empty path;
// otherwise with a leading "/" added where missing, runs of slashes
// collapsed, "." elements dropped, each ".." dropped together with the
// element before it (at the root, on its own), and the trailing slash kept
// only when the path had one and the result is not "/".
std::string CleanPath(std::string_view path);

// `path` with every byte other than ASCII letters, digits and
// - _ . ~ $ & + , / : ; = @ written as "%" and two upper-case hex digits.
std::string EscapePath(std::string_view path);

// The Location of the redirect to `cleanPath`: "scheme://authority" when the
// target was in absolute form (`scheme` not empty), the escaped path, and
// "?" with the query as received whenever the target held a "?".
std::string RedirectLocation(std::string_view scheme, std::string_view authority, std::string_view cleanPath,
                             bool hasQuery, std::string_view rawQuery);

}  // namespace platform::router
