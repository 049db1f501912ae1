// Attachment names: which names an upload may take, and what they say, as
// pure functions.
//
//   CheckAttachmentName("3f09c2a17b5e8d41.png")  -> nullopt (acceptable)
//   CheckAttachmentName(".hidden.png")           -> "attachment name must not begin with \".\""
//   CheckAttachmentName("notes.md")              -> "attachment type not allowed: ..."
//   AttachmentKindOf("Photo.JPG")                -> AttachmentKind::kJpeg
//   HoldsContentHash("3f09c2a17b5e8d41.png")     -> true
//
// An attachment name is a document name (one entry of a directory: not
// empty, not "." or "..", no "/"), without NUL, at most kMaxAttachmentName
// bytes, not hidden (no leading ".", which also keeps the temporary files of
// saves apart), and with one of the extensions png, jpg, jpeg, gif, webp,
// avif, svg and pdf, whose letters may be of either case.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace inkrove::storage {

// What kind of file an allowed extension names.
enum class AttachmentKind { kPng, kJpeg, kGif, kWebp, kAvif, kSvg, kPdf };

// The longest name a file system commonly takes for one entry.
inline constexpr size_t kMaxAttachmentName = 255;

// Why `name` cannot be an attachment's name, or nothing when it can. The
// texts are those of the API's 400 replies.
std::optional<std::string_view> CheckAttachmentName(std::string_view name);

// The kind that the extension of `name` names; nothing for any other name.
std::optional<AttachmentKind> AttachmentKindOf(std::string_view name);

// The extension's lower-case letters, as in "png".
std::string_view AttachmentExtension(AttachmentKind kind);

// True when the part of `name` before its extension is 16 to 64 lower-case
// hexadecimal digits: a name made from the content's hash, whose content
// therefore never changes.
bool HoldsContentHash(std::string_view name);

}  // namespace inkrove::storage
