#include "platform/http/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define INKROVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKROVE_ASAN 1
#endif
#endif

#if defined(INKROVE_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

namespace platform::http {

namespace {

thread_local Fiber* current = nullptr;

size_t PageBytes() {
  static const size_t bytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return bytes;
}

// AddressSanitizer must be told about every switch between stacks, or it
// takes the other stack's frames for overflows.
void StartSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] size_t size) {
#if defined(INKROVE_ASAN)
  __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#endif
}

void FinishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** bottom,
                  [[maybe_unused]] size_t* size) {
#if defined(INKROVE_ASAN)
  __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#endif
}

// The leak checker looks for pointers on threads' stacks, not on ours: a
// fiber that is suspended when the process ends would have what it holds
// reported as leaked.
void RegisterStack([[maybe_unused]] char* stack) {
#if defined(INKROVE_ASAN)
  __lsan_register_root_region(stack, kFiberStackBytes);
#endif
}

void UnmapStack(char* stack) {
#if defined(INKROVE_ASAN)
  __lsan_unregister_root_region(stack, kFiberStackBytes);
#endif
  ::munmap(stack - PageBytes(), kFiberStackBytes + PageBytes());
}

}  // namespace

#if defined(__x86_64__)
// Saves the callee-saved registers on the current stack, stores the stack
// pointer in *save, switches to the stack at `load` and restores the
// registers saved there (System V AMD64 ABI: rbx, rbp, r12 to r15).
extern "C" void inkrove_fiber_switch(void** save, void* load);
// The first frame of a new fiber: calls r13(r12) and never returns.
extern "C" void inkrove_fiber_start();
asm(R"(
    .pushsection .text
    .globl inkrove_fiber_switch
    .type inkrove_fiber_switch, @function
inkrove_fiber_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size inkrove_fiber_switch, .-inkrove_fiber_switch

    .globl inkrove_fiber_start
    .type inkrove_fiber_start, @function
inkrove_fiber_start:
    movq %r12, %rdi
    callq *%r13
    ud2
    .size inkrove_fiber_start, .-inkrove_fiber_start
    .popsection
)");

namespace {

// A stack laid out as inkrove_fiber_switch leaves it, so that switching to
// it "returns" into inkrove_fiber_start with r12 = arg and r13 = entry.
void* PrepareStack(char* bottom, size_t size, void (*entry)(void*), void* arg) {
  auto top = reinterpret_cast<uintptr_t>(bottom + size) & ~uintptr_t{15};
  auto* slots = reinterpret_cast<void**>(top) - 7;
  slots[0] = nullptr;                                              // r15
  slots[1] = nullptr;                                              // r14
  slots[2] = reinterpret_cast<void*>(entry);                       // r13
  slots[3] = arg;                                                  // r12
  slots[4] = nullptr;                                              // rbx
  slots[5] = nullptr;                                              // rbp
  slots[6] = reinterpret_cast<void*>(&inkrove_fiber_start);        // return address
  return slots;
}

void Switch(void** save, void* load) { inkrove_fiber_switch(save, load); }

}  // namespace
#else
// Elsewhere the C library's contexts do the switch; each "stack pointer" is
// a ucontext_t.
namespace {

struct Context {
  ucontext_t context;
};

void* PrepareStack(char* bottom, size_t size, void (*entry)(void*), void* arg) {
  auto* context = new Context;
  getcontext(&context->context);
  context->context.uc_stack.ss_sp = bottom;
  context->context.uc_stack.ss_size = size;
  context->context.uc_link = nullptr;
  makecontext(&context->context, reinterpret_cast<void (*)()>(entry), 1, arg);
  return context;
}

void Switch(void** save, void* load) {
  if (*save == nullptr) *save = new Context;
  swapcontext(&static_cast<Context*>(*save)->context, &static_cast<Context*>(load)->context);
}

}  // namespace
#endif

StackPool::~StackPool() {
  for (char* stack : free_) UnmapStack(stack);
}

char* StackPool::Take() {
  if (!free_.empty()) {
    char* stack = free_.back();
    free_.pop_back();
    return stack;
  }
  const size_t guard = PageBytes();
  void* mapped = ::mmap(nullptr, kFiberStackBytes + guard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // An overflow faults on the guard page instead of corrupting the memory
  // below; a stack without one is not handed out.
  if (::mprotect(mapped, guard, PROT_NONE) != 0) {
    ::munmap(mapped, kFiberStackBytes + guard);
    return nullptr;
  }
  char* stack = static_cast<char*>(mapped) + guard;
  RegisterStack(stack);
  return stack;
}

void StackPool::Give(char* stack) {
#if defined(INKROVE_ASAN)
  // Frames that ended by a switch leave their poisoning behind.
  ASAN_UNPOISON_MEMORY_REGION(stack, kFiberStackBytes);
#endif
  if (free_.size() < keep_) {
    free_.push_back(stack);
    return;
  }
  UnmapStack(stack);
}

Fiber::Fiber(StackPool& stacks, std::function<void()> body) : stacks_(stacks), body_(std::move(body)) {
  stack_ = stacks_.Take();
  if (stack_ != nullptr) fiberSp_ = PrepareStack(stack_, kFiberStackBytes, &Fiber::Enter, this);
}

Fiber::~Fiber() {
  if (stack_ != nullptr) stacks_.Give(stack_);
#if !defined(__x86_64__)
  delete static_cast<Context*>(fiberSp_);
  delete static_cast<Context*>(callerSp_);
#endif
}

Fiber* Fiber::Current() { return current; }

void Fiber::Resume() {
  if (stack_ == nullptr || finished_) return;
  Fiber* const outer = std::exchange(current, this);
  StartSwitch(&fakeStack_, stack_, kFiberStackBytes);
  Switch(&callerSp_, fiberSp_);
  FinishSwitch(fakeStack_, nullptr, nullptr);
  current = outer;
}

void Fiber::Suspend() {
  Fiber* const self = current;
  if (self == nullptr) return;
  self->SwitchOut();
}

void Fiber::SwitchOut() {
  void* fake = nullptr;
  StartSwitch(finished_ ? nullptr : &fake, callerStackBottom_, callerStackSize_);
  Switch(&fiberSp_, callerSp_);
  // Resumed: back on this fiber's stack.
  FinishSwitch(fake, &callerStackBottom_, &callerStackSize_);
}

void Fiber::Enter(void* self) {
  auto* fiber = static_cast<Fiber*>(self);
  FinishSwitch(nullptr, &fiber->callerStackBottom_, &fiber->callerStackSize_);
  fiber->body_();
  fiber->finished_ = true;
  fiber->SwitchOut();  // never resumed again
}

}  // namespace platform::http
