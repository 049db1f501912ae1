#!/usr/bin/env bash
# Lists the C++ sources (platform/, internal/, cmd/, tests/, bench/) whose
# layout differs from .clang-format, one per line, and fails if there are
# any; `make test` runs it. To lay them out:
#
#   scripts/check-format.sh | xargs -r clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "missing: clang-format (apt-get install clang-format)" >&2; exit 1; }
differ=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    differ=1
  fi
done < <(find platform internal cmd tests bench \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' -print0 | sort -z)
exit $differ
