// Naming an argument list in a failure message, so that empty and spaced
// arguments stay visible: {"--port", ""} reads "[--port] [] ".
#pragma once

#include <string>
#include <vector>

namespace test_support {

std::string DescribeArgs(const std::vector<std::string>& args);

}  // namespace test_support
