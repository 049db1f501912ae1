#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# inkrove needs, when they are missing ("bench": what the benchmarks need). As root it uses apt-get directly,
# otherwise sudo; without either it stops and names the packages.
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libfmt-dev libutf8proc-dev)
test_packages=(libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-tidy clang-format chromium)
bench_packages=(wrk nginx-light libbenchmark-dev python3 chromium)

packages=("${build_packages[@]}")
case "${1:-}" in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
esac
# Node.js builds the browser editor; a machine may have it from elsewhere.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt=(sudo apt-get)
else
  echo "error: these Debian packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  echo "Install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
