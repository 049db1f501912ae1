#!/usr/bin/env bash
# Builds the fiber tests for AArch64 and runs them under qemu's user-mode
# emulation, so that the AArch64 switch and, once more, the C library's
# contexts are tested on any machine. Skipped when the tools are missing
# (Debian: g++-aarch64-linux-gnu, qemu-user-static).
#
#   scripts/test-fiber-aarch64.sh [build dir]   # default build/aarch64
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=aarch64-linux-gnu-g++
QEMU=qemu-aarch64-static
SYSROOT=/usr/aarch64-linux-gnu
GTEST=/usr/src/googletest/googletest
for tool in "$CXX" "$QEMU"; do
  command -v "$tool" >/dev/null || { echo "$tool not found: AArch64 fiber tests skipped"; exit 0; }
done
OUT=${1:-build/aarch64}
mkdir -p "$OUT"

# GoogleTest from its sources, built once.
for source in gtest-all gtest_main; do
  [[ -f $OUT/$source.o ]] || "$CXX" -std=c++20 -O1 -I"$GTEST/include" -I"$GTEST" -c "$GTEST/src/$source.cc" -o "$OUT/$source.o"
done
for variant in switch portable; do
  defines=()
  [[ $variant == portable ]] && defines=(-DINKROVE_PORTABLE_FIBER)
  "$CXX" -std=c++20 -O1 -g -Wall -Wextra -Wpedantic -Werror "${defines[@]}" -I. -I"$GTEST/include" \
    tests/platform/http/fiber_test.cpp platform/http/fiber.cpp "$OUT/gtest-all.o" "$OUT/gtest_main.o" -lpthread \
    -o "$OUT/fiber_test_$variant"
  echo "AArch64 fibers ($variant):"
  "$QEMU" -L "$SYSROOT" "$OUT/fiber_test_$variant" --gtest_brief=1
done
