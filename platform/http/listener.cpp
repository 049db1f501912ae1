#include "platform/http/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/http/socket_io.h"

namespace platform::http {

namespace {

Error AddressError(std::string_view address, std::string_view why) {
  return Error("address " + std::string(address) + ": " + std::string(why));
}

// For the splitting, port and lookup errors, which lack the "listen tcp" prefix; the socket steps
// pass it to SystemError themselves.
Error ListenError(const Error& error) { return Error("listen tcp: " + error.message()); }

// Where to bind: a resolved address, or every address when `any` is set.
struct BindTarget {
  bool any = false;
  sockaddr_storage address{};
  socklen_t length = 0;
};

std::string WithPort(std::string_view host, int port, bool ipv6) {
  if (ipv6) return "[" + std::string(host) + "]:" + std::to_string(port);
  return std::string(host) + ":" + std::to_string(port);
}

Result<BindTarget> Resolve(const std::string& host, int port) {
  BindTarget target;
  if (host.empty()) {
    target.any = true;
    return target;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A literal address is tried first, which needs no name lookup; only when the host is not
  // numeric does the second call, with the flag cleared, go to the resolver.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    hints.ai_flags = 0;
    status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  }
  if (status != 0) {
    if (status == EAI_NONAME || status == EAI_NODATA) return Error("lookup " + host + ": no such host");
    std::string reason = gai_strerror(status);
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which a plain char can hold.
    for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Error("lookup " + host + ": " + reason);
  }
  // Frees the whole result list on leaving the function. `chosen` points into that list, so the
  // address is copied into `target` rather than kept by pointer.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  // A listener takes one address: the first IPv4 one, else the first.
  const addrinfo* chosen = found;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    if (info->ai_family == AF_INET) {
      chosen = info;
      break;
    }
  }
  std::memcpy(&target.address, chosen->ai_addr, chosen->ai_addrlen);
  target.length = chosen->ai_addrlen;
  if (target.address.ss_family == AF_INET) {
    // getaddrinfo was given no service, so the port has to be filled in here, in network byte
    // order and in the structure that fits the family.
    reinterpret_cast<sockaddr_in&>(target.address).sin_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in6&>(target.address).sin6_port = htons(static_cast<uint16_t>(port));
  }
  return target;
}

Result<UniqueFd> OpenSocket(int family, const std::string& shown) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return SystemError("listen tcp", shown + ": socket", errno);
  // Allows binding again soon after a restart, while connections of the previous process still
  // linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return fd;
}

Result<UniqueFd> BindAndListen(UniqueFd fd, const sockaddr* address, socklen_t length, const std::string& shown) {
  SetConnectionOptions(fd.get());
  if (::bind(fd.get(), address, length) != 0) return SystemError("listen tcp", shown + ": bind", errno);
  // 4096 is the requested queue of connections waiting to be accepted; the kernel may cap it
  // lower.
  if (::listen(fd.get(), 4096) != 0) return SystemError("listen tcp", shown + ": listen", errno);
  return fd;
}

// Every address: an IPv6 socket that also takes IPv4, or IPv4 alone on a
// host without IPv6.
Result<UniqueFd> ListenAny(int port) {
  const std::string shown = ":" + std::to_string(port);
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd) {
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The default of this option depends on system settings, so it is cleared explicitly. If that
    // fails, control falls through to the IPv4 socket below.
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
      sockaddr_in6 any{};
      any.sin6_family = AF_INET6;
      any.sin6_addr = in6addr_any;
      any.sin6_port = htons(static_cast<uint16_t>(port));
      return BindAndListen(std::move(fd), reinterpret_cast<const sockaddr*>(&any), sizeof any, shown);
    }
  } else if (errno != EAFNOSUPPORT) {
    // Only a missing IPv6 address family leads on to IPv4; other failures, such as running out of
    // descriptors, are reported at once.
    return SystemError("listen tcp", shown + ": socket", errno);
  }
  Result<UniqueFd> v4 = OpenSocket(AF_INET, shown);
  if (!v4.ok()) return v4.error();
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<uint16_t>(port));
  return BindAndListen(std::move(*v4), reinterpret_cast<const sockaddr*>(&any), sizeof any, shown);
}

// One resolved address; errors show it as "127.0.0.1:8080" or "[::1]:8080".
Result<UniqueFd> ListenOn(const BindTarget& target, int port) {
  const bool ipv6 = target.address.ss_family == AF_INET6;
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = ipv6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(target.address).sin6_addr)
                         : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(target.address).sin_addr);
  inet_ntop(target.address.ss_family, raw, text, sizeof text);
  // Built from the resolved address, so an error for a host name shows which numeric address was
  // tried.
  const std::string shown = WithPort(text, port, ipv6);
  Result<UniqueFd> opened = OpenSocket(target.address.ss_family, shown);
  if (!opened.ok()) return opened.error();
  return BindAndListen(std::move(*opened), reinterpret_cast<const sockaddr*>(&target.address), target.length, shown);
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view address) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  // The last colon is the one before the port. Finding one also proves the text is not empty,
  // which the look at address[0] below relies on.
  const size_t lastColon = address.rfind(':');
  if (lastColon == std::string_view::npos) return AddressError(address, kMissingPort);
  HostPort out;
  size_t openSearchFrom = 0;
  size_t closeSearchFrom = 0;
  if (address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) return AddressError(address, "missing ']' in address");
    // "[::1]" ends up here: its colons are all inside the brackets, so the earlier check for a
    // colon did not catch it.
    if (close + 1 == address.size()) return AddressError(address, kMissingPort);
    if (close + 1 != lastColon) {
      // The closing bracket must stand directly before the last colon. "[::1]:80:90" has a colon
      // after the bracket but not the last one, hence too many colons; "[::1]x:80" has something
      // else there, hence a missing port.
      return AddressError(address, address[close + 1] == ':' ? kTooManyColons : kMissingPort);
    }
    out.host.assign(address.substr(1, close - 1));
    // The later bracket searches start past the pair just accepted, so only extra brackets are
    // refused.
    openSearchFrom = 1;
    closeSearchFrom = close + 1;
  } else {
    out.host.assign(address.substr(0, lastColon));
    // An IPv6 address must be bracketed: "::1:80" would split into "::1" and "80", but could
    // equally be an address without a port.
    if (out.host.find(':') != std::string::npos) return AddressError(address, kTooManyColons);
  }
  if (address.find('[', openSearchFrom) != std::string_view::npos) {
    return AddressError(address, "unexpected '[' in address");
  }
  if (address.find(']', closeSearchFrom) != std::string_view::npos) {
    return AddressError(address, "unexpected ']' in address");
  }
  out.port.assign(address.substr(lastColon + 1));
  return out;
}

Result<int> ParsePort(std::string_view port) {
  // Port 0 asks the system for a free port, so "localhost:" and "localhost:0" mean the same.
  if (port.empty()) return 0;
  std::string_view digits = port;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return AddressError(port, "invalid port");
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error("lookup tcp/" + std::string(port) + ": unknown port");
    // Capping at 1000000 keeps a long run of digits from overflowing while staying above 65535, so
    // it is still refused below. The loop goes on to the end, so a later non-digit is still
    // reported as an unknown port.
    value = std::min<int64_t>(value * 10 + (c - '0'), 1000000);
  }
  if (negative) value = -value;
  if (value < 0 || value > 65535) return AddressError(port, "invalid port");
  return static_cast<int>(value);
}

Result<Listener> Listen(std::string_view address) {
  Result<HostPort> parts = SplitHostPort(address);
  if (!parts.ok()) return ListenError(parts.error());
  Result<int> port = ParsePort(parts->port);
  if (!port.ok()) return ListenError(port.error());
  Result<BindTarget> target = Resolve(parts->host, *port);
  if (!target.ok()) return ListenError(target.error());

  Result<UniqueFd> fd = target->any ? ListenAny(*port) : ListenOn(*target, *port);
  // Returned without ListenError, since these errors already carry the prefix.
  if (!fd.ok()) return fd.error();

  Listener listener;
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd->get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
  listener.address = FormatSocketAddress(bound);
  listener.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                                              : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  listener.fd = std::move(*fd);
  return listener;
}

std::string FormatSocketAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return WithPort(text, ntohs(v4.sin_port), false);
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
      return WithPort(text, ntohs(v6.sin6_port), false);
    }
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return WithPort(text, ntohs(v6.sin6_port), true);
  }
  return "";
}

std::chrono::milliseconds AcceptRetryDelay(int failures) {
  std::chrono::milliseconds delay(5);
  // Doubles from 5 ms per consecutive failure: the first waits 5 ms, the third 20 ms, the eighth
  // 640 ms. The ninth reaches 1280 ms and is cut to 1 s below. Stopping at a second also keeps a
  // large count from overflowing the delay.
  for (int i = 1; i < failures && delay < std::chrono::seconds(1); ++i) delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, std::chrono::seconds(1));
}

std::string FormatDelay(std::chrono::milliseconds delay) {
  const auto count = delay.count();
  // Whole seconds are shortened, so 1000 ms prints as "1s" while 1500 ms stays "1500ms".
  if (count % 1000 == 0) return std::to_string(count / 1000) + "s";
  return std::to_string(count) + "ms";
}

}  // namespace platform::http
