#include "platform/http/loop_context.h"

#include <utility>

namespace platform::http {

namespace {
thread_local LoopContext* current = nullptr;
}  // namespace

LoopContext* LoopContext::Current() { return current; }

LoopContext::Scope::Scope(LoopContext& context) : previous_(std::exchange(current, &context)) {}

LoopContext::Scope::~Scope() { current = previous_; }

}  // namespace platform::http
