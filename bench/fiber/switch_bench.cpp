// The cost of the fibers under the event loops (platform/http/fiber.h):
//
//   BM_FiberSwitch       one Resume and the Suspend back: two stack switches,
//                        what a request pays each time it waits for its socket
//   BM_FiberStartFinish  a fiber made from a warm pool, run to its end and
//                        destroyed: what a connection pays per burst of requests
//
//   fiber_switch_bench [--benchmark_repetitions=5 ...]   (Google Benchmark flags)
//
// Built with -DINKROVE_BENCH=ON as the target fiber_switch_bench.
#include <benchmark/benchmark.h>

#include "platform/http/fiber.h"

namespace {

using platform::http::Fiber;
using platform::http::StackPool;

void BM_FiberSwitch(benchmark::State& state) {
  StackPool stacks(1);
  bool stop = false;
  Fiber fiber(stacks, [&stop] {
    while (!stop) Fiber::Suspend();
  });
  for (auto _ : state) fiber.Resume();
  stop = true;
  fiber.Resume();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiberSwitch);

void BM_FiberStartFinish(benchmark::State& state) {
  StackPool stacks(1);
  int runs = 0;
  for (auto _ : state) {
    Fiber fiber(stacks, [&runs] { ++runs; });
    fiber.Resume();
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiberStartFinish);

}  // namespace

BENCHMARK_MAIN();
