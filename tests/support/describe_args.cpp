/*
 * Joins the arguments, each in brackets and followed by a space.
 */
#include "tests/support/describe_args.h"

namespace test_support {

std::string DescribeArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "] ";
  return text;
}

}  // namespace test_support
