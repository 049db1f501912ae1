#include "internal/storage/attachment_magic.h"

#include <cstdint>

namespace inkrove::storage {
namespace {

// Whether `head` begins with `signature`; undecided while it is a prefix.
MagicMatch StartsWith(std::string_view head, std::string_view signature, bool complete) {
  const std::string_view seen = head.substr(0, signature.size());
  if (seen != signature.substr(0, seen.size())) return MagicMatch::kMismatch;
  if (seen.size() == signature.size()) return MagicMatch::kMatches;
  return complete ? MagicMatch::kMismatch : MagicMatch::kNeedMore;
}

MagicMatch Webp(std::string_view head, bool complete) {
  if (MagicMatch riff = StartsWith(head, "RIFF", complete); riff != MagicMatch::kMatches) return riff;
  if (head.size() < 12) return complete ? MagicMatch::kMismatch : MagicMatch::kNeedMore;
  return head.substr(8, 4) == "WEBP" ? MagicMatch::kMatches : MagicMatch::kMismatch;
}

uint32_t BigEndian32(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool IsAvifBrand(std::string_view brand) { return brand == "avif" || brand == "avis"; }

// The first box is "ftyp" (ISO/IEC 14496-12): a 32-bit size, the type, the
// major brand, a minor version, then compatible brands up to the box's end.
MagicMatch Avif(std::string_view head, bool complete) {
  const MagicMatch undecided = complete ? MagicMatch::kMismatch : MagicMatch::kNeedMore;
  if (head.size() < 12) {
    const std::string_view type = head.size() > 4 ? head.substr(4, 4) : std::string_view();
    if (!std::string_view("ftyp").starts_with(type)) return MagicMatch::kMismatch;
    return undecided;
  }
  if (head.substr(4, 4) != "ftyp") return MagicMatch::kMismatch;
  if (IsAvifBrand(head.substr(8, 4))) return MagicMatch::kMatches;
  const uint32_t boxSize = BigEndian32(head);
  if (boxSize < 16 || boxSize > kMaxMagicBytes) return MagicMatch::kMismatch;
  for (size_t at = 16; at + 4 <= boxSize; at += 4) {
    if (at + 4 > head.size()) return undecided;
    if (IsAvifBrand(head.substr(at, 4))) return MagicMatch::kMatches;
  }
  return MagicMatch::kMismatch;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

MagicMatch Svg(std::string_view head, bool complete) {
  const MagicMatch undecided =
      complete || head.size() >= kMaxMagicBytes ? MagicMatch::kMismatch : MagicMatch::kNeedMore;
  std::string_view text = head.substr(0, kMaxMagicBytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) return undecided;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  size_t start = 0;
  while (start < text.size() && IsXmlSpace(text[start])) ++start;
  if (start == text.size()) return undecided;
  if (text[start] != '<') return MagicMatch::kMismatch;
  if (text.find("<svg", start) != std::string_view::npos) return MagicMatch::kMatches;
  return undecided;
}

}  // namespace

MagicMatch MatchMagic(AttachmentKind kind, std::string_view head, bool complete) {
  switch (kind) {
    case AttachmentKind::kPng: return StartsWith(head, "\x89PNG\r\n\x1a\n", complete);
    case AttachmentKind::kJpeg: return StartsWith(head, "\xFF\xD8\xFF", complete);
    case AttachmentKind::kGif: {
      const MagicMatch gif87 = StartsWith(head, "GIF87a", complete);
      return gif87 == MagicMatch::kMismatch ? StartsWith(head, "GIF89a", complete) : gif87;
    }
    case AttachmentKind::kWebp: return Webp(head, complete);
    case AttachmentKind::kAvif: return Avif(head, complete);
    case AttachmentKind::kSvg: return Svg(head, complete);
    case AttachmentKind::kPdf: return StartsWith(head, "%PDF-", complete);
  }
  return MagicMatch::kMismatch;
}

}  // namespace inkrove::storage
