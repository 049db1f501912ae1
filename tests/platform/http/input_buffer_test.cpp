#include "platform/http/input_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform::http {
namespace {

// Receives `text` into the buffer, as a socket read would.
void Receive(InputBuffer& input, const std::string& text) {
  const std::span<char> space = input.Space(text.size());
  ASSERT_GE(space.size(), text.size());
  std::memcpy(space.data(), text.data(), text.size());
  input.Commit(text.size());
}

TEST(InputBufferTest, KeepsTheUnusedBytesInOrder) {
  InputBuffer input;
  EXPECT_TRUE(input.empty());
  Receive(input, "GET / HTTP/1.1\r\n");
  input.Consume(4);
  Receive(input, "Host: a\r\n");
  EXPECT_EQ(input.view(), "/ HTTP/1.1\r\nHost: a\r\n");
  input.Consume(input.view().size());
  EXPECT_TRUE(input.empty());
}

TEST(InputBufferTest, GrowsPastTheMappedSizeAndShrinksWhenIdle) {
  InputBuffer input;
  Receive(input, "xa");
  input.Consume(1);  // a used byte stays in front of the window
  // Far more than the first block and than BufferBytes allocates on the
  // heap: the unused byte moves along into a mapped block.
  const std::string large(3 * BufferBytes::kMappedBytes, 'b');
  Receive(input, large);
  EXPECT_EQ(input.view(), "a" + large);
  EXPECT_GT(input.capacity(), BufferBytes::kMappedBytes);

  input.ShrinkIfIdle();  // still holds bytes: keeps its block
  EXPECT_GT(input.capacity(), BufferBytes::kMappedBytes);
  input.Consume(input.view().size());
  input.ShrinkIfIdle();
  EXPECT_EQ(input.capacity(), InputBuffer::kInitialBytes);
  Receive(input, "next");
  EXPECT_EQ(input.view(), "next");
}

}  // namespace
}  // namespace platform::http
