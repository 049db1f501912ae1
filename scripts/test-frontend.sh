#!/usr/bin/env bash
# Tests the browser editor: unit tests, the lint (React hooks rules), a fresh build, then end-to-end tests
# in headless Chromium against the given inkrove binary.
#
#   scripts/test-frontend.sh <path to inkrove>
set -uo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 <path to inkrove binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
cd "$(dirname "$0")/../frontend" || exit 1

if [[ ! -e node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund || exit 1
fi

declare -A status
step() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then status[$name]=passed; else status[$name]=FAILED; fi
}

step "unit tests" npx vitest run
step "lint" npx eslint .
step "build" npm run build
if [[ ${status[build]} == passed ]]; then
  step "end-to-end tests" node e2e/run.mjs "$binary"
else
  status["end-to-end tests"]="not run (build failed)"
fi

echo
echo "frontend summary:"
failed=0
for name in "unit tests" "lint" "build" "end-to-end tests"; do
  echo "  $name: ${status[$name]}"
  [[ ${status[$name]} == passed ]] || failed=1
done
exit $failed
