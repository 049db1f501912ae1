#include "platform/base/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>

namespace platform {

std::optional<MappedFile> MappedFile::Map(int fd, size_t size) {
  if (size == 0) return std::nullopt;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(static_cast<const char*>(data), size);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

namespace {

// The read of a mapping this thread is running, if any.
struct GuardedRead {
  const char* begin = nullptr;
  const char* end = nullptr;
  sigjmp_buf* resume = nullptr;
};

thread_local GuardedRead guarded;

struct sigaction previousAction;

void OnBusError(int signal, siginfo_t* info, void* ucontext) {
  const GuardedRead& read = guarded;
  const char* address = static_cast<const char*>(info->si_addr);
  if (read.resume != nullptr && address >= read.begin && address < read.end) siglongjmp(*read.resume, 1);
  // Not a fault of a guarded read: whatever handled SIGBUS before handles
  // it, the default ending the process as it would have.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, ucontext);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);  // the faulting instruction runs again and ends the process
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER: the jump out of the handler skips the return that would
  // unblock SIGBUS, so it is never blocked while the handler runs.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

bool ReadMapped(std::string_view region, void (*read)(void* context), void* context) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandler);
  sigjmp_buf resume;
  // Without the signal mask, which would cost a system call each time; the
  // handler leaves it as it was (SA_NODEFER).
  if (sigsetjmp(resume, 0) != 0) {
    guarded.resume = nullptr;
    return false;
  }
  guarded.begin = region.data();
  guarded.end = region.data() + region.size();
  guarded.resume = &resume;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guarded.resume = nullptr;
  return true;
}

}  // namespace platform
