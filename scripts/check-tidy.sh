#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the server's sources
# (platform/, internal/, cmd/ and the headers they include), several files
# at a time, and fails on any finding. The tests are left out: their
# GoogleTest macros triple the time for little.
#
#   scripts/check-tidy.sh [build dir]   # default build/sanitize; it needs its compile_commands.json
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/sanitize}
JOBS=${JOBS:-$(nproc)}
command -v clang-tidy >/dev/null || { echo "missing: clang-tidy (apt-get install clang-tidy)" >&2; exit 1; }
[[ -f $BUILD/compile_commands.json ]] || { echo "missing: $BUILD/compile_commands.json (make build-test)" >&2; exit 1; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
find platform internal cmd -name '*.cpp' -print0 | sort -z |
  xargs -0 -P "$JOBS" -n 2 clang-tidy -p "$BUILD" --quiet >"$out" 2>&1 || status=$?
# clang-tidy counts the warnings it suppressed; only findings are worth reading.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$out" || true
if [[ $status -ne 0 ]]; then
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
echo "clang-tidy: clean"
