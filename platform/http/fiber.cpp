#include "platform/http/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define INKROVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKROVE_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define INKROVE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INKROVE_TSAN 1
#endif
#endif

#if defined(INKROVE_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

#if defined(INKROVE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

// The switch is written out for x86-64 and AArch64; any other processor, or
// a build that asks for it (INKROVE_PORTABLE_FIBER, which the tests build
// too), uses the C library's contexts.
#if defined(INKROVE_PORTABLE_FIBER) || !(defined(__x86_64__) || defined(__aarch64__))
#define INKROVE_UCONTEXT_FIBER 1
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
void StartSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom, [[maybe_unused]] size_t size) {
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

// ThreadSanitizer keeps a call stack and a clock per fiber and must be told
// which one runs, just before each switch. A switch orders what ran before
// it before what runs after, as it does between the two sides.
void* CreateTsanFiber() {
#if defined(INKROVE_TSAN)
  return __tsan_create_fiber(0);
#else
  return nullptr;
#endif
}

void* CurrentTsanFiber() {
#if defined(INKROVE_TSAN)
  return __tsan_get_current_fiber();
#else
  return nullptr;
#endif
}

void SwitchTsanFiber([[maybe_unused]] void* fiber) {
#if defined(INKROVE_TSAN)
  __tsan_switch_to_fiber(fiber, 0);
#endif
}

void DestroyTsanFiber([[maybe_unused]] void* fiber) {
#if defined(INKROVE_TSAN)
  if (fiber != nullptr) __tsan_destroy_fiber(fiber);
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

#if !defined(INKROVE_UCONTEXT_FIBER)
// inkrove_fiber_switch(save, load) saves the callee-saved registers on the
// current stack, stores the stack pointer in *save, switches to the stack
// at `load` and restores the registers saved there. A suspended side's
// stack pointer thus points at its saved registers with the return address
// above them.
//
// inkrove_fiber_start is the first frame of a new fiber: it calls
// entry(arg), both taken from the registers PrepareStack laid out, and
// never returns.
//
// The call-frame information describes both: an unwinder (a debugger, a
// profiler, the exception runtime) walks from inside a switch to the code
// that called it, and stops at inkrove_fiber_start, whose return address is
// marked undefined. A debugger reaches a suspended fiber's frames by setting
// the stack pointer to its saved one and the program counter to
// inkrove_fiber_resume_point.
extern "C" void inkrove_fiber_switch(void** save, void* load);
extern "C" void inkrove_fiber_start();

#if defined(__x86_64__)
// System V AMD64 ABI: rbx, rbp, r12 to r15 are callee-saved; seven slots
// with the return address.
asm(R"(
    .pushsection .text
    .globl inkrove_fiber_switch
    .type inkrove_fiber_switch, @function
    .p2align 4
inkrove_fiber_switch:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    .globl inkrove_fiber_resume_point
inkrove_fiber_resume_point:
    popq %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r15
    popq %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r14
    popq %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r13
    popq %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r12
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    popq %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbp
    ret
    .cfi_endproc
    .size inkrove_fiber_switch, .-inkrove_fiber_switch

    .globl inkrove_fiber_start
    .type inkrove_fiber_start, @function
inkrove_fiber_start:
    .cfi_startproc
    .cfi_undefined %rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size inkrove_fiber_start, .-inkrove_fiber_start
    .popsection
)");

namespace {

constexpr int kSavedSlots = 7;

// A stack laid out as inkrove_fiber_switch leaves it, so that switching to
// it "returns" into inkrove_fiber_start with r12 = arg and r13 = entry.
void* PrepareStack(char* bottom, size_t size, void (*entry)(void*), void* arg) {
  auto top = reinterpret_cast<uintptr_t>(bottom + size) & ~uintptr_t{15};
  auto* slots = reinterpret_cast<void**>(top) - kSavedSlots;
  slots[0] = nullptr;                                        // r15
  slots[1] = nullptr;                                        // r14
  slots[2] = reinterpret_cast<void*>(entry);                 // r13
  slots[3] = arg;                                            // r12
  slots[4] = nullptr;                                        // rbx
  slots[5] = nullptr;                                        // rbp
  slots[6] = reinterpret_cast<void*>(&inkrove_fiber_start);  // return address
  return slots;
}

}  // namespace
#elif defined(__aarch64__)
// AAPCS64: x19 to x28, the frame pointer x29, the link register x30 and the
// low halves of v8 to v15 (d8 to d15) are callee-saved; twenty slots, 160
// bytes, which keeps the stack pointer 16-byte aligned.
asm(R"(
    .pushsection .text
    .globl inkrove_fiber_switch
    .type inkrove_fiber_switch, %function
    .p2align 4
inkrove_fiber_switch:
    .cfi_startproc
    sub sp, sp, #160
    .cfi_adjust_cfa_offset 160
    stp x19, x20, [sp, #0]
    stp x21, x22, [sp, #16]
    stp x23, x24, [sp, #32]
    stp x25, x26, [sp, #48]
    stp x27, x28, [sp, #64]
    stp x29, x30, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    .cfi_rel_offset x19, 0
    .cfi_rel_offset x20, 8
    .cfi_rel_offset x21, 16
    .cfi_rel_offset x22, 24
    .cfi_rel_offset x23, 32
    .cfi_rel_offset x24, 40
    .cfi_rel_offset x25, 48
    .cfi_rel_offset x26, 56
    .cfi_rel_offset x27, 64
    .cfi_rel_offset x28, 72
    .cfi_rel_offset x29, 80
    .cfi_rel_offset x30, 88
    .cfi_rel_offset d8, 96
    .cfi_rel_offset d9, 104
    .cfi_rel_offset d10, 112
    .cfi_rel_offset d11, 120
    .cfi_rel_offset d12, 128
    .cfi_rel_offset d13, 136
    .cfi_rel_offset d14, 144
    .cfi_rel_offset d15, 152
    mov x2, sp
    str x2, [x0]
    mov sp, x1
    .globl inkrove_fiber_resume_point
inkrove_fiber_resume_point:
    ldp x19, x20, [sp, #0]
    ldp x21, x22, [sp, #16]
    ldp x23, x24, [sp, #32]
    ldp x25, x26, [sp, #48]
    ldp x27, x28, [sp, #64]
    ldp x29, x30, [sp, #80]
    ldp d8, d9, [sp, #96]
    ldp d10, d11, [sp, #112]
    ldp d12, d13, [sp, #128]
    ldp d14, d15, [sp, #144]
    add sp, sp, #160
    .cfi_adjust_cfa_offset -160
    .cfi_restore x19
    .cfi_restore x20
    .cfi_restore x21
    .cfi_restore x22
    .cfi_restore x23
    .cfi_restore x24
    .cfi_restore x25
    .cfi_restore x26
    .cfi_restore x27
    .cfi_restore x28
    .cfi_restore x29
    .cfi_restore x30
    .cfi_restore d8
    .cfi_restore d9
    .cfi_restore d10
    .cfi_restore d11
    .cfi_restore d12
    .cfi_restore d13
    .cfi_restore d14
    .cfi_restore d15
    ret
    .cfi_endproc
    .size inkrove_fiber_switch, .-inkrove_fiber_switch

    .globl inkrove_fiber_start
    .type inkrove_fiber_start, %function
inkrove_fiber_start:
    .cfi_startproc
    .cfi_undefined x30
    mov x0, x19
    blr x20
    brk #0
    .cfi_endproc
    .size inkrove_fiber_start, .-inkrove_fiber_start
    .popsection
)");

namespace {

constexpr int kSavedSlots = 20;

// A stack laid out as inkrove_fiber_switch leaves it, so that switching to
// it "returns" into inkrove_fiber_start with x19 = arg and x20 = entry.
void* PrepareStack(char* bottom, size_t size, void (*entry)(void*), void* arg) {
  auto top = reinterpret_cast<uintptr_t>(bottom + size) & ~uintptr_t{15};
  auto* slots = reinterpret_cast<void**>(top) - kSavedSlots;
  for (int i = 0; i < kSavedSlots; ++i) slots[i] = nullptr;
  slots[0] = arg;                                             // x19
  slots[1] = reinterpret_cast<void*>(entry);                  // x20
  slots[11] = reinterpret_cast<void*>(&inkrove_fiber_start);  // x30, where ret goes
  return slots;
}

}  // namespace
#endif

namespace {

void Switch(void** save, void* load) { inkrove_fiber_switch(save, load); }
void DeleteContext(void*) {}

}  // namespace
#else
// The C library's contexts: portable, but each switch saves and restores
// the signal mask with a system call. Each "stack pointer" is a ucontext_t.
namespace {

struct Context {
  ucontext_t context;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
};

// makecontext passes only int arguments: the context's address goes in two
// halves.
void StartContext(unsigned int high, unsigned int low) {
  const auto address = (static_cast<uintptr_t>(high) << 32) | low;
  auto* context = reinterpret_cast<Context*>(address);
  context->entry(context->arg);
  std::abort();  // entries never return
}

void* PrepareStack(char* bottom, size_t size, void (*entry)(void*), void* arg) {
  auto* context = new Context;
  context->entry = entry;
  context->arg = arg;
  getcontext(&context->context);
  context->context.uc_stack.ss_sp = bottom;
  context->context.uc_stack.ss_size = size;
  context->context.uc_link = nullptr;
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context));
  makecontext(&context->context, reinterpret_cast<void (*)()>(&StartContext), 2,
              static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address & 0xffffffffu));
  return context;
}

void Switch(void** save, void* load) {
  if (*save == nullptr) *save = new Context;
  swapcontext(&static_cast<Context*>(*save)->context, &static_cast<Context*>(load)->context);
}

void DeleteContext(void* context) { delete static_cast<Context*>(context); }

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
  if (stack_ == nullptr) return;
  fiberSp_ = PrepareStack(stack_, kFiberStackBytes, &Fiber::Enter, this);
  tsanFiber_ = CreateTsanFiber();
}

Fiber::~Fiber() {
  DestroyTsanFiber(tsanFiber_);
  if (stack_ != nullptr) stacks_.Give(stack_);
  DeleteContext(fiberSp_);
  DeleteContext(callerSp_);
}

Fiber* Fiber::Current() { return current; }

void Fiber::Resume() {
  if (stack_ == nullptr || finished_) return;
  Fiber* const outer = std::exchange(current, this);
  tsanCaller_ = CurrentTsanFiber();
  StartSwitch(&fakeStack_, stack_, kFiberStackBytes);
  SwitchTsanFiber(tsanFiber_);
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
  SwitchTsanFiber(tsanCaller_);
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
