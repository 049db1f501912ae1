#!/usr/bin/env bash
# The file API under load, beside the yardsticks it is measured against:
#
#   GET of a 4 KiB document    vs nginx serving the same bytes as a static file
#   GET of a 1,000-entry list  vs opendir/readdir/closedir of that directory
#   PUT of a 4 KiB document    vs write + fsync + rename of 4 KiB files
#
# each from 64 keep-alive connections and from 1; and GET of a 1 MiB
# document from 1 connection. Server and yardsticks run on
# SERVER_CPUS, the load generator (wrk) on CLIENT_CPUS. The last lines give
# the list's CPU per request over the readdir loop's.
#
#   bench/api/run.sh [seconds per run]
#   INKROVE=build/release/inkrove bench/api/run.sh 5
#
# Needs wrk, nginx (nginx-light is enough), python3 and a C++ compiler. Builds
# a release inkrove under build/bench-api unless INKROVE names one.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DURATION=${1:-10}
SERVER_CPUS=${SERVER_CPUS:-0-5}
CLIENT_CPUS=${CLIENT_CPUS:-8-13}
SERVER_CORES=$(taskset -c "$SERVER_CPUS" nproc)
CLIENT_CORES=$(taskset -c "$CLIENT_CPUS" nproc)
CLK_TCK=$(getconf CLK_TCK)

for tool in wrk nginx python3 c++ taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

if [ -z "${INKROVE:-}" ]; then
  BUILD="$ROOT/build/bench-api"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKROVE_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target inkrove >/dev/null
  INKROVE="$BUILD/inkrove"
fi

WORK=$(mktemp -d /tmp/inkrove-bench-api-XXXXXX)
chmod 755 "$WORK"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

c++ -O2 -std=c++20 -pthread "$ROOT/bench/api/fs_baseline.cpp" -o "$WORK/fs_baseline"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# CPU seconds used so far by a process and its children's threads.
cpu_seconds() {
  local total=0 pid
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    # utime and stime are fields 14 and 15; the name in field 2 has no spaces here.
    total=$(awk -v t="$total" '{ print t + $14 + $15 }' "/proc/$pid/stat")
  done
  python3 -c "print($total / $CLK_TCK)"
}

# The documents: a 4 KiB Markdown file, and 999 more beside it for the list.
mkdir -p "$WORK/read" "$WORK/write" "$WORK/static" "$WORK/nginx" "$WORK/big"
head -c 4096 < <(yes '# A heading, then a line of ordinary prose for the benchmark.') > "$WORK/read/doc.md"
cp "$WORK/read/doc.md" "$WORK/static/doc.md"
for i in $(seq -w 1 999); do cp "$WORK/read/doc.md" "$WORK/read/note$i.md"; done
# The same lines making up 1 MiB, in a directory of its own so the list stays 1,000.
head -c 1048576 < <(yes '# A heading, then a line of ordinary prose for the benchmark.') > "$WORK/big/big.md"

READ_PORT=$(free_port)
taskset -c "$SERVER_CPUS" "$INKROVE" --data-dir "$WORK/read" --port "$READ_PORT" >/dev/null 2>&1 &
READ_PID=$!
PIDS+=("$READ_PID")
BIG_PORT=$(free_port)
taskset -c "$SERVER_CPUS" "$INKROVE" --data-dir "$WORK/big" --port "$BIG_PORT" >/dev/null 2>&1 &
BIG_PID=$!
PIDS+=("$BIG_PID")
WRITE_PORT=$(free_port)
taskset -c "$SERVER_CPUS" "$INKROVE" --data-dir "$WORK/write" --port "$WRITE_PORT" >/dev/null 2>&1 &
WRITE_PID=$!
PIDS+=("$WRITE_PID")

NGINX_PORT=$(free_port)
cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes $SERVER_CORES;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 1000000000;
  keepalive_timeout 600s;
  client_body_temp_path $WORK/nginx/body;
  default_type text/markdown;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/static;
  }
}
CONF
taskset -c "$SERVER_CPUS" nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
PIDS+=("$NGINX_PID")

wait_port "$READ_PORT"
wait_port "$WRITE_PORT"
wait_port "$BIG_PORT"
wait_port "$NGINX_PORT"

cat > "$WORK/put.lua" <<'LUA'
-- PUT of a 4 KiB document, spread over 64 names.
local body = '{"content":"' .. string.rep("# A line of text for the benchmark.\\n", 113) .. string.rep("x", 28) .. '"}'
request = function()
  return wrk.format("PUT", "/api/files/put" .. math.random(64), {["Content-Type"] = "application/json"}, body)
end
LUA

RESULTS="$WORK/results.txt"
printf '%-34s %5s %11s %10s %10s %12s\n' "run" "conns" "req/s" "p50" "p99" "cpu/req" | tee "$RESULTS"

# run <label> <connections> <url> <pids for CPU accounting...> [-- wrk script]
run() {
  local label=$1 connections=$2 url=$3 script=$4
  shift 4
  local threads=$(( connections < CLIENT_CORES ? connections : CLIENT_CORES ))
  local args=(-t "$threads" -c "$connections" -d "${DURATION}s" --latency)
  [ -n "$script" ] && args+=(-s "$script")
  local before after out
  before=$(cpu_seconds "$@")
  out=$(taskset -c "$CLIENT_CPUS" wrk "${args[@]}" "$url")
  after=$(cpu_seconds "$@")
  python3 - "$label" "$connections" "$before" "$after" <<'PY' "$out" | tee -a "$RESULTS"
import re, sys
label, conns, before, after = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
out = sys.argv[5]
def us(text):
    match = re.match(r'([\d.]+)(us|ms|s|m)$', text)
    if not match:
        sys.exit(f"{label}: cannot read wrk's latency {text!r}:\n{out}")
    value, unit = match.groups()
    return float(value) * {'us': 1, 'ms': 1e3, 's': 1e6, 'm': 60e6}[unit]
rate = float(re.search(r'Requests/sec:\s+([\d.]+)', out).group(1))
count = int(re.search(r'(\d+) requests in', out).group(1))
p50 = us(re.search(r'^\s+50%\s+(\S+)', out, re.M).group(1))
p99 = us(re.search(r'^\s+99%\s+(\S+)', out, re.M).group(1))
errors = re.search(r'Non-2xx or 3xx responses: (\d+)', out)
note = f"  ({errors.group(1)} non-2xx!)" if errors else ""
cpu = (after - before) / count * 1e6 if count else 0
print(f"{label:34s} {conns:>5s} {rate:11.0f} {p50:8.0f}us {p99:8.0f}us {cpu:10.1f}us{note}")
PY
}

nginx_pids() { echo "$NGINX_PID" $(pgrep -P "$NGINX_PID" || true); }

for connections in 64 1; do
  run "GET 4 KiB document (inkrove)" "$connections" "http://127.0.0.1:$READ_PORT/api/files/doc.md" "" "$READ_PID"
  run "GET 4 KiB static file (nginx)" "$connections" "http://127.0.0.1:$NGINX_PORT/doc.md" "" $(nginx_pids)
  run "GET list of 1,000 (inkrove)" "$connections" "http://127.0.0.1:$READ_PORT/api/files" "" "$READ_PID"
  run "PUT 4 KiB document (inkrove)" "$connections" "http://127.0.0.1:$WRITE_PORT/" "$WORK/put.lua" "$WRITE_PID"
done
# Reading, encoding and sending a large reply.
run "GET 1 MiB document (inkrove)" 1 "http://127.0.0.1:$BIG_PORT/api/files/big.md" "" "$BIG_PID"

echo | tee -a "$RESULTS"
echo "yardsticks on the server's $SERVER_CORES cores ($SERVER_CPUS):" | tee -a "$RESULTS"
printf '  %-46s %s\n' "opendir/readdir/closedir, $SERVER_CORES threads:" \
  "$(taskset -c "$SERVER_CPUS" "$WORK/fs_baseline" readdir "$WORK/read" "$SERVER_CORES" "$DURATION")" | tee -a "$RESULTS"
printf '  %-46s %s\n' "opendir/readdir/closedir, 1 thread:" \
  "$(taskset -c "$SERVER_CPUS" "$WORK/fs_baseline" readdir "$WORK/read" 1 "$DURATION")" | tee -a "$RESULTS"
mkdir -p "$WORK/save"
for threads in 64 1; do
  printf '  %-46s %s\n' "write 4 KiB + fsync + rename, $threads threads:" \
    "$(taskset -c "$SERVER_CPUS" "$WORK/fs_baseline" save "$WORK/save" "$threads" "$DURATION")" | tee -a "$RESULTS"
done

# The list's target: CPU per request within 1.5x of the readdir loop's per
# directory read, from 64 connections against one thread per core and from
# one connection against one thread.
python3 - "$RESULTS" "$SERVER_CORES" <<'PY' | tee -a "$RESULTS"
import re, sys
text = open(sys.argv[1]).read()
cores = sys.argv[2]
list_cpu = {m.group(1): float(m.group(2))
            for m in re.finditer(r'^GET list of 1,000 \(inkrove\)\s+(\d+)\s+\S+\s+\S+\s+\S+\s+([\d.]+)us', text, re.M)}
readdir_cpu = {m.group(1): float(m.group(2))
               for m in re.finditer(r'readdir/closedir, (\d+) threads?:.*cpu_us_per_op=([\d.]+)', text)}
print()
for conns, threads in (("64", cores), ("1", "1")):
    if conns in list_cpu and threads in readdir_cpu:
        print(f"list vs readdir, {conns} connections / {threads} threads: "
              f"{list_cpu[conns]:.0f}us / {readdir_cpu[threads]:.0f}us = {list_cpu[conns] / readdir_cpu[threads]:.2f}x")
PY
