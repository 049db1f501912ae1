#include "internal/storage/temp_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "internal/storage/file_names.h"
#include "platform/base/ascii.h"
#include "platform/base/unique_dir.h"

namespace inkrove::storage {
namespace {

constexpr std::string_view kPrefix = ".inkrove-";
constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kHexDigits = 16;
constexpr size_t kHashDigits = 8;

std::string Hex(uint64_t bits, size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(digits, '0');
  for (size_t i = digits; i-- > 0;) {
    hex[i] = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return hex;
}

std::string RandomHex() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // Creating the file exclusively still rules out a collision; this only
    // has to vary.
    static std::atomic<uint64_t> counter{0};
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(0x9e3779b97f4a7c15);
  }
  return Hex(bits, kHexDigits);
}

bool IsLowerHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (const char c : text) {
    if (!platform::IsLowerHexDigit(c)) return false;
  }
  return true;
}

// A decimal number without sign or leading zero (but "0" itself).
std::optional<uint64_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> HexValue(std::string_view text, size_t digits) {
  if (!IsLowerHex(text, digits)) return std::nullopt;
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

uint32_t Fnv1a(std::string_view text, uint32_t hash = 2166136261u) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The start time of process `pid` in clock ticks after boot: field 22 of
// /proc/<pid>/stat, counted after the command name's closing parenthesis
// (the name itself may hold spaces and parentheses).
std::optional<uint64_t> StartTimeOf(const std::string& pid) {
  const std::optional<std::string> stat = ReadSmallFile("/proc/" + pid + "/stat");
  if (!stat) return std::nullopt;
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // Fields 3 to 22 follow: the state is field 3, the start time field 22.
  for (int field = 3; field < 22; ++field) {
    const size_t space = rest.find(' ', 1);
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space);
  }
  rest.remove_prefix(1);
  return Decimal(rest.substr(0, rest.find(' ')));
}

std::optional<TempFileOwner> ComputeThisProcess() {
  char hostName[HOST_NAME_MAX + 1] = {};
  if (::gethostname(hostName, sizeof hostName - 1) != 0) return std::nullopt;
  // Processes in another process-id namespace have their own numbers: the
  // namespace is part of the host, so that their ids are never looked up
  // here.
  char pidNamespace[64] = {};
  const ssize_t namespaceLength = ::readlink("/proc/self/ns/pid", pidNamespace, sizeof pidNamespace - 1);
  const std::optional<std::string> bootId = ReadSmallFile("/proc/sys/kernel/random/boot_id");
  const std::optional<uint64_t> start = StartTimeOf(std::to_string(::getpid()));
  if (namespaceLength <= 0 || !bootId || bootId->empty() || !start) return std::nullopt;
  TempFileOwner owner;
  owner.host = Fnv1a(std::string_view(pidNamespace, static_cast<size_t>(namespaceLength)),
                     Fnv1a(std::string_view("\0", 1), Fnv1a(hostName)));
  owner.boot = Fnv1a(*bootId);
  owner.pid = static_cast<uint64_t>(::getpid());
  owner.start = *start;
  return owner;
}

// Whether the process `owner` names, of this host and boot, still runs.
bool IsRunning(const TempFileOwner& owner) {
  const std::optional<uint64_t> start = StartTimeOf(std::to_string(owner.pid));
  return start && *start == owner.start;
}

}  // namespace

std::optional<TempFileOwner> ThisProcess() {
  static const std::optional<TempFileOwner> self = ComputeThisProcess();
  return self;
}

std::string NewTempFileName() {
  std::string name(kPrefix);
  if (const std::optional<TempFileOwner> self = ThisProcess()) {
    name += Hex(self->host, kHashDigits) + "-" + Hex(self->boot, kHashDigits) + "-" + std::to_string(self->pid) + "-" +
            std::to_string(self->start) + "-";
  }
  name += RandomHex();
  name += kSuffix;
  return name;
}

std::optional<TempFileOwner> OwnerOf(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::string_view parts[5];
  for (size_t i = 0; i < 4; ++i) {
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
  }
  parts[4] = rest;
  const std::optional<uint64_t> host = HexValue(parts[0], kHashDigits);
  const std::optional<uint64_t> boot = HexValue(parts[1], kHashDigits);
  const std::optional<uint64_t> pid = Decimal(parts[2]);
  const std::optional<uint64_t> start = Decimal(parts[3]);
  if (!host || !boot || !pid || !start || !IsLowerHex(parts[4], kHexDigits)) return std::nullopt;
  return TempFileOwner{static_cast<uint32_t>(*host), static_cast<uint32_t>(*boot), *pid, *start};
}

bool IsTempFileName(std::string_view name) {
  if (OwnerOf(name)) return true;
  if (name.size() != kPrefix.size() + kHexDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  return IsLowerHex(name.substr(kPrefix.size(), kHexDigits), kHexDigits);
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& dir, std::time_t now) {
  std::vector<std::string> removed;
  if (!IsSystemPath(dir)) return removed;
  platform::UniqueDir stream(::opendir(dir.c_str()));
  if (!stream) return removed;
  const std::optional<TempFileOwner> self = ThisProcess();
  const int dirFd = ::dirfd(stream.get());
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (!IsTempFileName(name)) continue;
    struct stat status {};
    if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only what a save can have left: a regular file.
    if (!S_ISREG(status.st_mode)) continue;
    const std::optional<TempFileOwner> owner = OwnerOf(name);
    bool gone = false;
    if (owner && self && owner->host == self->host) {
      // Of this host: an earlier boot's, or of a process no longer running.
      gone = owner->boot != self->boot || !IsRunning(*owner);
    } else {
      // Whose process cannot be asked after: only once it is old.
      gone = now - status.st_mtim.tv_sec > kStaleTempFileSeconds;
    }
    if (gone && ::unlinkat(dirFd, entry->d_name, 0) == 0) removed.emplace_back(name);
  }
  return removed;
}

}  // namespace inkrove::storage
