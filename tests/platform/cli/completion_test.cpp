/*
 * Checks how a completion request is found among the arguments and how candidate lines and
 * directive names are written. The search knows no flag definitions: it goes by the shape of the
 * words alone, and the first positional word decides.
 */
#include "platform/cli/completion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::cli {
namespace {

TEST(CompletionTest, FindsTheRequestByScanningForTheFirstPositionalWord) {
  struct Case {
    std::vector<std::string> args;
    std::optional<size_t> index;
  };
  // In "--port 1 __complete" the "1" is skipped as a value, giving index 2; without it,
  // "__complete" itself is skipped. "-hh" has three bytes and takes nothing.
  const Case cases[] = {
      {{"__complete"}, 0},
      {{"__completeNoDesc", "x"}, 0},
      {{"", "-", "-abc", "__complete"}, 3},
      {{"--port=1", "-h=1", "__complete"}, 2},
      // Long flags without "=" and two-byte words take the next word.
      {{"--port", "__complete"}, std::nullopt},
      {{"--port", "1", "__complete"}, 2},
      {{"-h", "__complete"}, std::nullopt},
      {{"-h", "x", "__complete"}, 2},
      {{"-hh", "__complete"}, 1},
      {{"--", "__complete"}, std::nullopt},
      {{"x", "__complete"}, std::nullopt},
      {{"__Complete"}, std::nullopt},
      {{"__complete_"}, std::nullopt},
      {{"--port"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string described;
    for (const std::string& arg : c.args) described += "[" + arg + "] ";
    EXPECT_EQ(FindCompletionRequest(c.args), c.index) << described;
  }
}

TEST(CompletionTest, CandidateLines) {
  EXPECT_EQ(CandidateLine("--help\thelp for x", true), "--help\thelp for x");
  EXPECT_EQ(CandidateLine("--help\thelp for x", false), "--help");
  // The description ends at the first newline, and the outer spaces of the line are trimmed.
  // Without descriptions the line ends before the tab.
  EXPECT_EQ(CandidateLine("  --a\tfirst line \nsecond", true), "--a\tfirst line");
  EXPECT_EQ(DirectiveName(Directive::Default), "default");
  EXPECT_EQ(DirectiveName(Directive::NoFileCompletion), "no-file-completion");
}

}  // namespace
}  // namespace platform::cli
