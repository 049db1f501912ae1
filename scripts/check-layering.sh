#!/usr/bin/env bash
# Fails when a source file includes a header from a folder whose library
# its own does not link (directly or through others): platform/ never
# includes internal/, cmd/ or tests/, and no folder reaches above itself.
#
#   scripts/check-layering.sh <build dir>/layers.txt
#
# Each line of layers.txt, written by CMake from the link graph, is a folder
# followed by the folders it may include.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=${1:?usage: check-layering.sh LAYERS_FILE}
bad=0
while read -r folder allowed; do
  [[ -n $folder ]] || continue
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [[ -e $file ]] || continue
    while IFS=: read -r line header; do
      included=${header%/*}
      case "$included" in
        platform/* | internal/* | cmd/* | tests/*) ;;
        *) continue ;;
      esac
      if [[ " $folder $allowed " != *" $included "* ]]; then
        echo "$file:$line: includes $header, but $folder links only: ${allowed:-nothing of ours}"
        bad=1
      fi
    done < <(grep -n -o -E '^#include "[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "(.*)"$/\1:\2/')
  done
done <"$layers"
exit $bad
