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

// A request head is read as views into the buffer; receiving its body,
// however much, must neither move nor overwrite those bytes until Unpin.
TEST(InputBufferTest, PinnedBytesStayInPlaceWhileMoreArrive) {
  for (const size_t bodyBytes : {size_t{10}, size_t{3000}, 3 * BufferBytes::kMappedBytes}) {
    InputBuffer input;
    Receive(input, "GET / HTTP/1.1\r\n\r\nbody");
    const std::string_view head = input.view().substr(0, 18);
    input.Consume(head.size());
    input.Pin();
    input.Consume(4);  // the body's first bytes are used: the window is empty
    for (size_t received = 0; received < bodyBytes; received += 1000) {
      Receive(input, std::string(1000, 'b'));
      input.Consume(500);
    }
    EXPECT_EQ(head, "GET / HTTP/1.1\r\n\r\n") << bodyBytes;
    const std::string unused(input.view());
    input.Unpin();
    EXPECT_EQ(input.view(), unused) << bodyBytes;
    Receive(input, "next");
    EXPECT_EQ(input.view(), unused + "next") << bodyBytes;
  }
}

}  // namespace
}  // namespace platform::http
