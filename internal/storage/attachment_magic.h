// Whether an upload's first bytes are those of the type its name claims, as
// a pure function over the bytes received so far:
//
//   MatchMagic(AttachmentKind::kPng, "\x89PNG\r\n\x1a\n...", false) -> kMatches
//   MatchMagic(AttachmentKind::kPng, "\x89PN", false)               -> kNeedMore
//   MatchMagic(AttachmentKind::kPng, "GIF89a", true)                -> kMismatch
//
// The signatures are those that browsers sniff by: PNG's eight bytes, JPEG's
// FF D8 FF, "GIF87a" or "GIF89a", "RIFF" <size> "WEBP", an ISO media "ftyp"
// box whose major or a compatible brand is "avif" or "avis", "%PDF-"; an SVG
// is text: after an optional UTF-8 byte order mark and whitespace, "<", and
// "<svg" within the first kMaxMagicBytes bytes. So a file renamed to another
// type, or HTML posing as an image, is refused before anything is stored.
#pragma once

#include <cstddef>
#include <string_view>

#include "internal/storage/attachment_names.h"

namespace inkrove::storage {

// The most bytes MatchMagic needs to decide.
inline constexpr size_t kMaxMagicBytes = 4096;

enum class MagicMatch { kMatches, kMismatch, kNeedMore };

// Decides from `head`, the first bytes of the content; `complete` says that
// the content holds no more. kNeedMore only while `complete` is false and
// `head` is shorter than kMaxMagicBytes.
MagicMatch MatchMagic(AttachmentKind kind, std::string_view head, bool complete);

}  // namespace inkrove::storage
