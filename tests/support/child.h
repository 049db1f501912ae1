// Running a piece of a test in a forked child, for what must not touch the
// test process itself: dropping privileges, resource limits, being killed.
#pragma once

#include <functional>
#include <string>

namespace test_support {

struct ChildOptions {
  // When the tests run as root, become "nobody" (uid and gid) before `body`
  // runs, so that permission checks apply; otherwise stay as we are.
  bool dropRoot = false;
};

struct ChildResult {
  bool exited = false;  // false when a signal ended the child
  int signal = 0;
  std::string output;  // what `body` returned
};

// Runs `body` in a child process and returns its text. The child ends with
// _exit, so nothing of the test framework runs there.
ChildResult RunInChild(const std::function<std::string()>& body, const ChildOptions& options = {});

// The uid and gid that RunInChild switches to with dropRoot.
unsigned NobodyId();

}  // namespace test_support
