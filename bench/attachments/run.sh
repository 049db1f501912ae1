#!/usr/bin/env bash
# Attachment uploads: a PUT of the same bytes over loopback to inkrove (with
# INKROVE_ATTACHMENTS=on) and to a plain receiver that only writes the body
# to a file and fsyncs it, alternating, for each size. Prints the median and
# best MB/s of each and the medians' ratio; the last column is a plain
# receiver that also renames the file into place and flushes the directory,
# the steps that make a replacement atomic and durable. Then serving: the
# requests per second of GET of one 100 KiB picture as an attachment and as
# one of the editor's static files of the same server (wrk, 16 connections),
# which go through the same file handler.
#
#   bench/attachments/run.sh [rounds]
#   INKROVE=build/release/inkrove bench/attachments/run.sh 15
#
# Both servers run on SERVER_CPUS, the client on CLIENT_CPUS; the files go to
# BENCH_DIR (default: a new directory under /tmp), so both write to the same
# file system.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ROUNDS=${1:-9}
SERVER_CPUS=${SERVER_CPUS:-0-3}
CLIENT_CPUS=${CLIENT_CPUS:-4-7}

if [ -z "${INKROVE:-}" ]; then
  BUILD="$ROOT/build/bench-attachments"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKROVE_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target inkrove >/dev/null
  INKROVE="$BUILD/inkrove"
fi

INKROVE=$(realpath "$INKROVE")
WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/inkrove-bench-attachments-XXXXXX")
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

c++ -O2 -std=c++20 "$ROOT/bench/attachments/upload_bench.cpp" -o "$WORK/upload_bench"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

mkdir -p "$WORK/data/attachments" "$WORK/plain" "$WORK/frontend/build"
PICTURE=0123456789abcdef.png
{ printf '\x89PNG\r\n\x1a\n'; head -c 102392 /dev/urandom; } > "$WORK/data/attachments/$PICTURE"
cp "$WORK/data/attachments/$PICTURE" "$WORK/frontend/build/$PICTURE"
INKROVE_PORT=$(free_port)
(cd "$WORK" && INKROVE_ATTACHMENTS=on INKROVE_ATTACHMENTS_MAX=1G exec taskset -c "$SERVER_CPUS" \
  "$INKROVE" --data-dir "$WORK/data" --port "$INKROVE_PORT" >/dev/null 2>&1) &
PIDS+=($!)
mkdir -p "$WORK/renamed"
PLAIN_PORT=$(free_port)
taskset -c "$SERVER_CPUS" "$WORK/upload_bench" receive "$PLAIN_PORT" "$WORK/plain" &
PIDS+=($!)
RENAMED_PORT=$(free_port)
taskset -c "$SERVER_CPUS" "$WORK/upload_bench" receive-renamed "$RENAMED_PORT" "$WORK/renamed" &
PIDS+=($!)
wait_port "$INKROVE_PORT"
wait_port "$PLAIN_PORT"
wait_port "$RENAMED_PORT"

send() { taskset -c "$CLIENT_CPUS" "$WORK/upload_bench" send "$@"; }

printf '%-10s %-24s %-24s %-6s %s\n' "size" "inkrove MB/s (med best)" "write+fsync (med best)" "ratio" "+rename+dir fsync (med)"
for size in 1048576 16777216 104857600; do
  # Alternating single rounds, so that both see the same disk and machine.
  inkrove=() plain=() renamed=()
  for round in $(seq "$ROUNDS"); do
    inkrove+=("$(send "$INKROVE_PORT" "/api/attachments/bench$((round % 4)).png" "$size" 1 | cut -d' ' -f1)")
    plain+=("$(send "$PLAIN_PORT" "/upload" "$size" 1 | cut -d' ' -f1)")
    renamed+=("$(send "$RENAMED_PORT" "/upload" "$size" 1 | cut -d' ' -f1)")
  done
  python3 - "$size" "${inkrove[*]}" "${plain[*]}" "${renamed[*]}" <<'PY'
import statistics, sys
size = int(sys.argv[1])
a, b, c = ([float(x) for x in arg.split()] for arg in sys.argv[2:5])
ma, mb, mc = statistics.median(a), statistics.median(b), statistics.median(c)
print(f"{size // 1048576:>4} MiB   {ma:>8.0f} {max(a):>8.0f}        {mb:>8.0f} {max(b):>8.0f}        {ma / mb:.2f}   {mc:>8.0f}")
PY
done

if command -v wrk >/dev/null; then
  echo
  printf '%-28s %s\n' "GET of a 100 KiB picture" "requests/s (two runs each, alternating)"
  served() { taskset -c "$CLIENT_CPUS" wrk -t2 -c16 -d"${SERVE_SECONDS:-5}"s "http://127.0.0.1:$INKROVE_PORT$1" | awk '/Requests\/sec/ { print $2 }'; }
  attachment=() static=()
  for _ in 1 2; do
    attachment+=("$(served "/attachments/$PICTURE")")
    static+=("$(served "/$PICTURE")")
  done
  printf '%-28s %s\n' "  as an attachment" "${attachment[*]}"
  printf '%-28s %s\n' "  as a static file" "${static[*]}"
fi
