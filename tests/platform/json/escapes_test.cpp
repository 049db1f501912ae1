#include "platform/json/escapes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace platform::json {
namespace {

TEST(JsonEscapesTest, TheTableReadsAndWrites) {
  struct Case {
    unsigned char byte;
    std::string_view written;  // "" for the byte itself
    const char* what;
  };
  const Case cases[] = {
      {'\n', "\\n", "a control byte with a short escape"},
      {'\b', "\\b", "backspace"},
      {0x00, "\\u0000", "a control byte without one"},
      {0x1f, "\\u001f", "the last control byte"},
      {'"', "\\\"", "the quote"},
      {'\\', "\\\\", "the backslash"},
      {'/', "", "the slash reads escaped but is written as itself"},
      {'<', "\\u003c", "kept out of HTML"},
      {'a', "", "a letter"},
      {0x7f, "", "DEL is no control byte in JSON"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsciiEscape(c.byte), c.written) << c.what;
  EXPECT_EQ(kUnescaped['/'], '/');
  EXPECT_EQ(kUnescaped['u'], 0) << "\\u is read apart";
  EXPECT_EQ(kUnescaped['x'], 0);
}

// Every ASCII byte the writer writes, the reader reads back as it was.
TEST(JsonEscapesTest, WhatTheWriterWritesTheReaderReads) {
  std::string all;
  for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
  const std::string document = "{\"text\":" + Encode(Value::String(all)) + "}";
  std::string read;
  const StringField fields[] = {{"text", &read}};
  ASSERT_TRUE(DecodeFields(document, fields).ok()) << document;
  EXPECT_EQ(read, all);
}

}  // namespace
}  // namespace platform::json
