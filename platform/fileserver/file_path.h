// Lexical path handling for the frontend file handler: turning a request
// path into a file path that can never leave the served root, and the path
// pieces its redirects are made of.
//
//   FilePathBelowRoot("frontend/build", "/") == "frontend/build"
//   FilePathBelowRoot("srv", "/../etc/x")    == "srv/etc/x"
//   BaseName("/static/js/")                  == "js"
#pragma once

#include <string>
#include <string_view>

namespace platform::fileserver {

// The last element of `path` after trailing slashes are removed; "." for an
// empty path and "/" for a path of slashes only.
std::string_view BaseName(std::string_view path);

// The file path for the request path `urlPath` under `root`: the request
// path is cleaned as an absolute path first, so ".." stops at the root.
std::string FilePathBelowRoot(std::string_view root, std::string_view urlPath);

}  // namespace platform::fileserver
