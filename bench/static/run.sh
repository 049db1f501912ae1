#!/usr/bin/env bash
# Static file serving: inkrove's frontend file handler against nginx serving
# the same directory (sendfile on, access log off, one worker per server
# CPU), in the same run, on the same pinned cores.
#
#   bench/static/run.sh                     # builds a release binary, runs everything
#   DURATION=5 ROUNDS=3 bench/static/run.sh # shorter runs, more rounds
#   INKROVE=path/to/inkrove bench/static/run.sh  # a binary built elsewhere
#
# Needs nginx (nginx-light) and wrk. Each server is pinned to SERVER_CPUS and
# wrk to CLIENT_CPUS. Every case runs once per round on each server, the
# order alternating from round to round, so that a machine whose load moves
# meanwhile weighs on both. Reported per run: requests/s, throughput, server
# CPU time per request (user+system of every server process) and wrk's; then
# per case the range over the rounds of inkrove's requests/s, server CPU per
# request and server+client CPU per request as a multiple of nginx's in the
# same round (on loopback the kernel's work of delivering a segment is done
# by whichever side runs first, so a server whose client keeps up is charged
# more of it: the sum is the fair measure of cost); and for the streaming case the
# server's resident memory before and at most during 16 concurrent 100 MiB
# downloads.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
DURATION="${DURATION:-10}"
ROUNDS="${ROUNDS:-2}"
SERVER_CPUS="${SERVER_CPUS:-0-3}"
CLIENT_CPUS="${CLIENT_CPUS:-4-11}"
BUILD="${BUILD:-$ROOT/build/bench-static}"
INKROVE_PORT="${INKROVE_PORT:-18480}"
NGINX_PORT="${NGINX_PORT:-18481}"

for tool in nginx wrk taskset; do
  command -v "$tool" >/dev/null || { echo "bench/static: $tool is missing (apt-get install nginx-light wrk util-linux)" >&2; exit 1; }
done

if [[ -z "${INKROVE:-}" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKROVE_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target inkrove >/dev/null
  INKROVE="$BUILD/inkrove"
fi
INKROVE="$(cd "$(dirname "$INKROVE")" && pwd)/$(basename "$INKROVE")"
# One nginx worker per CPU the servers get (inkrove runs one loop per CPU).
WORKERS=$(taskset -c "$SERVER_CPUS" nproc)

WORK="$(mktemp -d /tmp/inkrove-bench-static-XXXXXX)"
SERVER_PIDS=()
cleanup() {
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

SITE="$WORK/frontend/build"
mkdir -p "$SITE" "$WORK/data" "$WORK/nginx"
chmod 755 "$WORK"  # nginx workers run as nobody
# The pipes end early on purpose (head), so their SIGPIPE is no failure.
{ printf '<!doctype html>'; head -c 2033 /dev/zero | tr '\0' 'x'; } >"$SITE/index.html"
{ head -c $((1 << 20)) /dev/urandom | base64 -w 100 | head -c $((1 << 20)); } >"$SITE/app.js" || true
head -c $((100 << 20)) /dev/urandom >"$SITE/big.bin"

cat >"$WORK/nginx/nginx.conf" <<EOF
worker_processes $WORKERS;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  types { text/html html; text/javascript js; application/octet-stream bin; }
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $SITE;
    index index.html;
  }
}
EOF

(cd "$WORK" && exec taskset -c "$SERVER_CPUS" "$INKROVE" --port "$INKROVE_PORT" --data-dir "$WORK/data" >"$WORK/inkrove.log" 2>&1) &
INKROVE_PID=$!
SERVER_PIDS+=("$INKROVE_PID")
taskset -c "$SERVER_CPUS" nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" >/dev/null 2>&1 &
NGINX_PID=$!
SERVER_PIDS+=("$NGINX_PID")

wait_for() {
  for _ in $(seq 300); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "bench/static: nothing answers on port $1" >&2
  cat "$WORK/inkrove.log" "$WORK/nginx/error.log" >&2 2>/dev/null || true
  exit 1
}
wait_for "$INKROVE_PORT"
wait_for "$NGINX_PORT"

# The process and its children (nginx's workers).
pids_of() { echo "$1" $(pgrep -P "$1" || true); }

# User+system CPU ticks of a process tree.
cpu_ticks() {
  local total=0
  for pid in $(pids_of "$1"); do
    [[ -r /proc/$pid/stat ]] || continue
    local fields
    read -r -a fields < <(sed 's/^.*) //' "/proc/$pid/stat")
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

rss_kib() {
  local total=0
  for pid in $(pids_of "$1"); do
    local kib
    kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

TICK=$(getconf CLK_TCK)
printf '%-34s %-8s %12s %14s %14s %14s\n' "case" "server" "req/s" "MiB/s" "CPU us/req" "wrk us/req"
RESULTS="$WORK/results"
: >"$RESULTS"

# run NAME PID PORT CONNECTIONS PATH [HEADER]
run() {
  local name=$1 who=$2 pid=$3 port=$4 connections=$5 path=$6 header=${7:-}
  local args=(-t "$((connections < 8 ? connections : 8))" -c "$connections" -d "${DURATION}s" --latency)
  [[ -n "$header" ]] && args+=(-H "$header")
  local before after out
  before=$(cpu_ticks "$pid")
  local TIMEFORMAT='%U %S' client
  { time out=$(taskset -c "$CLIENT_CPUS" wrk "${args[@]}" "http://127.0.0.1:$port$path") 2>/dev/null; } 2>"$WORK/time"
  client=$(awk '{print $1 + $2}' "$WORK/time")
  after=$(cpu_ticks "$pid")
  local requests bytes errors
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  bytes=$(awk '/Transfer\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")
  local rps mibs cpu
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  mibs=$(awk -v b="$bytes" 'BEGIN {
    n = b + 0; u = b; gsub(/[0-9.]/, "", u);
    if (u == "KB") n /= 1024; else if (u == "GB") n *= 1024; else if (u == "B") n /= 1048576;
    printf "%.1f", n }')
  cpu=$(awk -v t="$((after - before))" -v r="$requests" -v hz="$TICK" 'BEGIN { printf "%.1f", (r > 0 ? t / hz * 1e6 / r : 0) }')
  local wrkcpu
  wrkcpu=$(awk -v t="$client" -v r="$requests" 'BEGIN { printf "%.1f", (r > 0 ? t * 1e6 / r : 0) }')
  printf '%-34s %-8s %12s %14s %14s %14s %s\n' "$name" "$who" "$rps" "$mibs" "$cpu" "$wrkcpu" "$errors"
  printf '%s|%s|%s|%s|%s|%s\n' "$round" "$name" "$who" "$rps" "$cpu" "$wrkcpu" >>"$RESULTS"
}

CASES=("2 KiB index.html, 64 conn|64|/|"
       "2 KiB index.html, 1 conn|1|/|"
       "2 KiB, conn per request, 64|64|/|Connection: close"
       "2 KiB, conn per request, 1|1|/|Connection: close"
       "1 MiB script, 64 conn|64|/app.js|"
       "1 MiB script, 1 conn|1|/app.js|"
       "64 KiB range of 1 MiB, 64 conn|64|/app.js|Range: bytes=262144-327679"
       "64 KiB range of 1 MiB, 1 conn|1|/app.js|Range: bytes=262144-327679"
       "100 MiB file, 1 conn|1|/big.bin|"
       "100 MiB file, 4 conn|4|/big.bin|")
for round in $(seq "$ROUNDS"); do
  for target in "${CASES[@]}"; do
    IFS='|' read -r name connections path header <<<"$target"
    if ((round % 2 == 1)); then
      run "$name" inkrove "$INKROVE_PID" "$INKROVE_PORT" "$connections" "$path" "$header"
      run "$name" nginx "$NGINX_PID" "$NGINX_PORT" "$connections" "$path" "$header"
    else
      run "$name" nginx "$NGINX_PID" "$NGINX_PORT" "$connections" "$path" "$header"
      run "$name" inkrove "$INKROVE_PID" "$INKROVE_PORT" "$connections" "$path" "$header"
    fi
  done
done

# inkrove ÷ nginx per case: the lowest and highest over the rounds.
echo
printf '%-34s %16s %16s %22s\n' "case (inkrove / nginx)" "req/s" "server CPU/req" "server+wrk CPU/req"
awk -F'|' '
  { key = $1 SUBSEP $2
    if ($3 == "inkrove") { ir[key] = $4; ic[key] = $5; it[key] = $5 + $6 } else { nr[key] = $4; nc[key] = $5; nt[key] = $5 + $6 }
    if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
  END {
    for (k in ir) {
      split(k, part, SUBSEP); c = part[2]
      r = nr[k] > 0 ? ir[k] / nr[k] : 0; u = nc[k] > 0 ? ic[k] / nc[k] : 0; w = nt[k] > 0 ? it[k] / nt[k] : 0
      if (!(c in wlo) || w < wlo[c]) wlo[c] = w; if (!(c in whi) || w > whi[c]) whi[c] = w
      if (!(c in rlo) || r < rlo[c]) rlo[c] = r; if (!(c in rhi) || r > rhi[c]) rhi[c] = r
      if (!(c in ulo) || u < ulo[c]) ulo[c] = u; if (!(c in uhi) || u > uhi[c]) uhi[c] = u
    }
    for (i = 1; i <= n; i++) { c = order[i]
      printf "%-34s %10.2f-%.2fx %10.2f-%.2fx %16.2f-%.2fx\n", c, rlo[c], rhi[c], ulo[c], uhi[c], wlo[c], whi[c] }
  }' "$RESULTS"
echo

# Resident memory while 16 clients each stream 100 MiB files.
stream_rss() {
  local who=$1 pid=$2 port=$3
  local idle peak=0
  idle=$(rss_kib "$pid")
  taskset -c "$CLIENT_CPUS" wrk -t 8 -c 16 -d "${DURATION}s" "http://127.0.0.1:$port/big.bin" >/dev/null &
  local wrk_pid=$!
  while kill -0 "$wrk_pid" 2>/dev/null; do
    local now
    now=$(rss_kib "$pid")
    ((now > peak)) && peak=$now
    sleep 0.2
  done
  wait "$wrk_pid" || true
  printf '%-26s %-8s idle %6d KiB, peak %6d KiB, growth %6d KiB\n' "RSS, 16 x 100 MiB" "$who" "$idle" "$peak" $((peak - idle))
}
stream_rss inkrove "$INKROVE_PID" "$INKROVE_PORT"
stream_rss nginx "$NGINX_PID" "$NGINX_PORT"
