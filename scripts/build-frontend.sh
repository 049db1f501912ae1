#!/usr/bin/env bash
# Builds the browser editor into frontend/build when it is missing or older
# than its sources; installs its npm packages first when node_modules is
# missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

# True when $1 is missing or any file under the other arguments is newer.
stale() {
  local target=$1
  shift
  [[ -e $target ]] || return 0
  [[ -n $(find "$@" -newer "$target" -type f -print -quit 2>/dev/null) ]]
}

if stale node_modules/.package-lock.json package-lock.json; then
  echo "Installing the editor's npm packages"
  npm ci --no-audit --no-fund
fi

sources=(src index.html package.json package-lock.json vite.config.ts tsconfig.json)
if stale build/index.html "${sources[@]}"; then
  echo "Building the editor into frontend/build"
  npm run build
else
  echo "The editor in frontend/build is up to date"
fi
