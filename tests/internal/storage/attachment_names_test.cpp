#include "internal/storage/attachment_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace inkrove::storage {
namespace {

constexpr std::string_view kTypes =
    "attachment type not allowed: the name must end in .png, .jpg, .jpeg, .gif, .webp, .avif, .svg or .pdf";

TEST(AttachmentNamesTest, CheckAttachmentName) {
  struct Case {
    std::string name;
    std::optional<std::string_view> problem;
    std::optional<AttachmentKind> kind;
  };
  const Case cases[] = {
      {"3f09c2a17b5e8d41.png", std::nullopt, AttachmentKind::kPng},
      {"Photo.JPG", std::nullopt, AttachmentKind::kJpeg},  // either case
      {"a.b.jpeg", std::nullopt, AttachmentKind::kJpeg},   // the last extension counts
      {"x.gif", std::nullopt, AttachmentKind::kGif},
      {"x.webp", std::nullopt, AttachmentKind::kWebp},
      {"x.avif", std::nullopt, AttachmentKind::kAvif},
      {"x.svg", std::nullopt, AttachmentKind::kSvg},
      {"report 2024.pdf", std::nullopt, AttachmentKind::kPdf},
      {std::string(251, 'a') + ".png", std::nullopt, AttachmentKind::kPng},  // 255 bytes
      {std::string(252, 'a') + ".png", "invalid attachment name", AttachmentKind::kPng},
      {"", "invalid attachment name", std::nullopt},
      {".", "invalid attachment name", std::nullopt},
      {"..", "invalid attachment name", std::nullopt},
      {"a/b.png", "invalid attachment name", AttachmentKind::kPng},
      {std::string("a\0.png", 6), "invalid attachment name", AttachmentKind::kPng},
      {".x.png", "attachment name must not begin with \".\"", AttachmentKind::kPng},
      {".png", "attachment name must not begin with \".\"", std::nullopt},
      {".inkrove-0123456789abcdef.tmp", "attachment name must not begin with \".\"", std::nullopt},
      {"notes.md", kTypes, std::nullopt},
      {"page.html", kTypes, std::nullopt},
      {"png", kTypes, std::nullopt},
      {"x.png.exe", kTypes, std::nullopt},
      {"x.", kTypes, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAttachmentName(c.name), c.problem) << c.name;
    EXPECT_EQ(AttachmentKindOf(c.name), c.kind) << c.name;
  }
}

TEST(AttachmentNamesTest, HoldsContentHash) {
  struct Case {
    std::string_view name;
    bool hashed;
  };
  const Case cases[] = {
      {"3f09c2a17b5e8d41.png", true},
      {"3f09c2a17b5e8d413f09c2a17b5e8d413f09c2a17b5e8d413f09c2a17b5e8d41.pdf", true},  // 64
      {"3f09c2a17b5e8d4.png", false},                                                  // 15 digits
      {"3F09C2A17B5E8D41.png", false},                                                 // upper case
      {"3f09c2a17b5e8d4g.png", false},
      {"photo.png", false},
      {"3f09c2a17b5e8d41", false},  // no extension
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsContentHash(c.name), c.hashed) << c.name;
}

}  // namespace
}  // namespace inkrove::storage
