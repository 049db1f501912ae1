/*
 * Checks the two lookups made on a request's raw strings: whether its path belongs to the files
 * API, and which bare address its peer has.
 */
#include "internal/handlers/request_guard.h"

#include <gtest/gtest.h>

namespace inkrove::handlers {
namespace {

TEST(RequestGuardTest, ApiPathsAndPeerAddresses) {
  struct PathCase {
    const char* path;
    bool api;
  };
  // The prefix has to end at a slash or at the end of the path, so "/api/filesx" is outside.
  const PathCase paths[] = {
      {"/api/files", true}, {"/api/files/a.md", true}, {"/api/files/", true}, {"/api/files/a/b", true},
      {"/api/filesx", false}, {"/api", false}, {"/", false}, {"/index.html", false}, {"//api/files", false},
  };
  for (const auto& c : paths) EXPECT_EQ(IsApiPath(c.path), c.api) << c.path;
  // The slow-down is kept per address, whatever the client's port.
  struct AddressCase {
    const char* remote;
    const char* address;
  };
  // IPv6 addresses lose their brackets with the port, and an empty remote gives an empty address.
  const AddressCase addresses[] = {
      {"127.0.0.1:54321", "127.0.0.1"}, {"[::1]:8080", "::1"}, {"[2001:db8::7]:1", "2001:db8::7"}, {"", ""},
  };
  for (const auto& c : addresses) EXPECT_EQ(PeerAddress(c.remote), c.address) << c.remote;
}

}  // namespace
}  // namespace inkrove::handlers
