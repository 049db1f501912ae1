#include "internal/handlers/request_guard.h"

#include <gtest/gtest.h>

namespace inkrove::handlers {
namespace {

TEST(RequestGuardTest, ApiPathsAndPeerAddresses) {
  struct PathCase {
    const char* path;
    bool api;
    bool withAttachments;  // when attachments are on
  };
  const PathCase paths[] = {
      {"/api/files", true, true},
      {"/api/files/a.md", true, true},
      {"/api/files/", true, true},
      {"/api/files/a/b", true, true},
      {"/api/filesx", false, false},
      {"/api", false, false},
      {"/", false, false},
      {"/index.html", false, false},
      {"//api/files", false, false},
      {"/api/attachments", false, true},
      {"/api/attachments/a.png", false, true},
      {"/api/attachmentsx", false, false},
      {"/attachments/a.png", false, false},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(IsApiPath(c.path), c.api) << c.path;
    EXPECT_EQ(IsApiPath(c.path, true), c.withAttachments) << c.path;
  }
  // The slow-down is kept per address, whatever the client's port.
  struct AddressCase {
    const char* remote;
    const char* address;
  };
  const AddressCase addresses[] = {
      {"127.0.0.1:54321", "127.0.0.1"},
      {"[::1]:8080", "::1"},
      {"[2001:db8::7]:1", "2001:db8::7"},
      {"", ""},
  };
  for (const auto& c : addresses) EXPECT_EQ(PeerAddress(c.remote), c.address) << c.remote;
}

}  // namespace
}  // namespace inkrove::handlers
