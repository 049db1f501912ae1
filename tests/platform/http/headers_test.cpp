#include "platform/http/headers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::http {
namespace {

std::string Fields(const Headers& headers) {
  std::string text;
  for (const HeaderField& field : headers.fields()) {
    text.append(field.name).append("=").append(field.value).append(";");
  }
  return text;
}

std::string Joined(const std::vector<std::string_view>& values) {
  std::string text;
  for (std::string_view value : values) text.append(value).append(";");
  return text;
}

// A list holding fields one by one and runs of lines read by scanning:
// lookups, changes and copies see one list in order.
TEST(HeadersTest, FieldsAndRunsOfLinesAreOneList) {
  const std::string lines = "x-a: 2\r\nB:3 \r\nx-A:\t4\nC: 5";
  struct Case {
    const char* description;
    void (*change)(Headers&);
    std::string fields;
    std::string xa;  // Values("X-A")
  };
  const Case cases[] = {
      {"as added", [](Headers&) {}, "X-A=1;x-a=2;B=3;x-A=4;C=5;D=6;", "1;2;4;"},
      {"Del reaches the lines", [](Headers& h) { h.Del("x-a"); }, "B=3;C=5;D=6;", ""},
      {"Add after Del is kept",
       [](Headers& h) {
         h.Del("X-A");
         h.Add("x-a", "7");
       },
       "B=3;C=5;D=6;x-a=7;", "7;"},
      {"Set on a field", [](Headers& h) { h.Set("x-a", "8"); }, "X-A=8;B=3;C=5;D=6;", "8;"},
      {"Set on a line keeps its place",
       [](Headers& h) {
         h.Del("X-A");
         h.Add("E", "0");
         h.Set("b", "9");
       },
       "B=9;C=5;D=6;E=0;", ""},
      {"Set on the last line", [](Headers& h) { h.Set("c", "10"); }, "X-A=1;x-a=2;B=3;x-A=4;C=10;D=6;", "1;2;4;"},
      {"Set of a new name", [](Headers& h) { h.Set("F", "11"); }, "X-A=1;x-a=2;B=3;x-A=4;C=5;D=6;F=11;", "1;2;4;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    for (const bool copy : {false, true}) {
      Headers headers;
      headers.Add("X-A", "1");
      headers.AddLines(lines, copy);
      headers.AddBorrowed("D", "6");
      c.change(headers);
      EXPECT_EQ(Fields(headers), c.fields) << copy;
      EXPECT_EQ(Joined(headers.Values("X-A")), c.xa) << copy;
      EXPECT_EQ(headers.Get("x-a").value_or("-"), c.xa.empty() ? "-" : c.xa.substr(0, c.xa.find(';')));
      // A copy, and a copy of a copy once the original has gone, are the same.
      auto original = std::make_unique<Headers>(headers);
      Headers copied = *original;
      original.reset();
      EXPECT_EQ(Fields(copied), c.fields) << copy;
      EXPECT_EQ(Joined(copied.Values("x-a")), c.xa) << copy;
    }
  }
}

TEST(HeadersTest, LookupsInLinesMatchWholeNamesOnly) {
  Headers headers;
  headers.AddLines("Hosts: a\nHos: b\nHOST:c\r\n");
  EXPECT_EQ(headers.Get("host").value_or("-"), "c");
  EXPECT_EQ(headers.Get("Ho").value_or("-"), "-");
  EXPECT_FALSE(headers.empty());
  headers.Del("hosts");
  headers.Del("hos");
  headers.Del("host");
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(Fields(headers), "");
}

}  // namespace
}  // namespace platform::http
