#include "platform/json/source_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::json {
namespace {

// Hands out the given pieces, each in a buffer that is scribbled over before
// the next one, then an empty piece or, when `fails`, an error.
class Pieces final : public Source {
 public:
  explicit Pieces(std::vector<std::string> pieces, bool fails = false) : pieces_(std::move(pieces)), fails_(fails) {}

  Result<std::string_view> Next() override {
    ++calls_;
    // Runs before the end check, so even the call that reports the end or the error spoils the
    // last piece handed out.
    buffer_.assign(buffer_.size(), '#');
    if (next_ == pieces_.size()) {
      if (fails_) return Error("read body: connection reset by peer");
      return std::string_view();
    }
    buffer_ = pieces_[next_++];
    return std::string_view(buffer_);
  }

  int calls() const { return calls_; }

 private:
  std::vector<std::string> pieces_;
  bool fails_;
  size_t next_ = 0;
  std::string buffer_;
  int calls_ = 0;
};

// Reads everything, taking `fill` bytes at a time through Fill.
std::string ReadAll(SourceWindow& in, size_t fill) {
  std::string all;
  for (;;) {
    const bool full = in.Fill(fill);
    const std::string_view window = in.window();
    // Fewer than `fill` bytes are left, but the window still holds them: of 21 letters taken 4 at
    // a time, five rounds take 20 and this branch takes the "u".
    if (!full) {
      all += window;
      in.Advance(window.size());
      return all;
    }
    EXPECT_GE(window.size(), fill);
    all += window.substr(0, fill);
    in.Advance(fill);
  }
}

TEST(SourceWindowTest, FillStitchesAcrossPieces) {
  const std::vector<std::string> pieces = {"a", "bc", "d", "efghijklmnopq", "r", "s", "tu"};
  for (size_t fill = 1; fill <= SourceWindow::kMaxFill; ++fill) {
    Pieces source(pieces);
    SourceWindow in(source);
    EXPECT_EQ(ReadAll(in, fill), "abcdefghijklmnopqrstu") << "fill " << fill;
    EXPECT_FALSE(in.read_error());
  }
}

TEST(SourceWindowTest, WindowIsThePieceItselfWhenNothingStraddles) {
  Pieces source({"hello ", "world"});
  SourceWindow in(source);
  ASSERT_TRUE(in.Refill());
  EXPECT_EQ(in.window(), "hello ");
  in.Advance(4);
  ASSERT_TRUE(in.Fill(4));  // "o " and "wo"
  EXPECT_EQ(in.window(), "o wo");
  in.Advance(4);
  ASSERT_TRUE(in.Refill());
  EXPECT_EQ(in.window(), "rld");  // the rest of the second piece, uncopied
}

TEST(SourceWindowTest, EmptyPieceEndsTheInput) {
  Pieces source({"ab", "", "never read"});
  SourceWindow in(source);
  EXPECT_EQ(ReadAll(in, 1), "ab");
  EXPECT_FALSE(in.Refill());
  EXPECT_EQ(in.Peek(), -1);
  // One call gave "ab" and one the empty piece; Refill and Peek above added none.
  EXPECT_EQ(source.calls(), 2) << "nothing is pulled after the end";
}

TEST(SourceWindowTest, ReadErrorKept) {
  Pieces source({"a"}, /*fails=*/true);
  SourceWindow in(source);
  // The one byte that arrived before the error must stay readable.
  EXPECT_FALSE(in.Fill(2));
  EXPECT_EQ(in.window(), "a");
  ASSERT_TRUE(in.read_error());
  EXPECT_EQ(in.read_error()->message(), "read body: connection reset by peer");
}

TEST(SourceWindowTest, SkipWhitespaceAcrossPieces) {
  Pieces source({" \t", "", "x"});
  SourceWindow in(source);
  in.SkipWhitespace();
  EXPECT_EQ(in.Peek(), -1) << "an empty piece ends the input";

  Pieces spaced({" \t", "\r\n ", " \fx"});
  SourceWindow in2(spaced);
  in2.SkipWhitespace();
  EXPECT_EQ(in2.Peek(), '\f') << "form feed is not JSON white space";
}

}  // namespace
}  // namespace platform::json
