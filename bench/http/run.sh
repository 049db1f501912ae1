#!/usr/bin/env bash
# Throughput, latency and cost of the 404 reply: the platform/http server
# (bench_server.cpp) beside nginx answering its own 404 from memory, run
# alternately on the same cores, with wrk pinned to other cores.
#
#   bench/http/run.sh            # needs wrk and nginx-light (Debian)
#   DURATION=10s ROUNDS=2 SERVER_CPUS=0-3 LOAD_CPUS=6-13 bench/http/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

DURATION=${DURATION:-10s}
ROUNDS=${ROUNDS:-2}
SERVER_CPUS=${SERVER_CPUS:-0-3}
LOAD_CPUS=${LOAD_CPUS:-6-13}
WORKERS=${WORKERS:-4}  # nginx worker processes, one per server core
BUILD=${BUILD:-build/bench}
OURS_PORT=${OURS_PORT:-28731}
NGINX_PORT=${NGINX_PORT:-28732}

for tool in wrk nginx taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install wrk nginx-light util-linux)"; exit 1; }
done
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKROVE_BENCH=ON -DINKROVE_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target http_bench_server http_bench_probe inkrove >/dev/null
SERVER="$PWD/$BUILD/bench/http/http_bench_server"
PROBE="$PWD/$BUILD/bench/http/http_bench_probe"
ulimit -n 65536 2>/dev/null || true

WORK=$(mktemp -d)
cleanup() {
  [[ -n ${OURS_PID:-} ]] && kill "$OURS_PID" 2>/dev/null || true
  [[ -f $WORK/nginx.pid ]] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

cat >"$WORK/nginx.conf" <<CONF
daemon off;
worker_processes $WORKERS;
pid $WORK/nginx.pid;
error_log $WORK/error.log crit;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $WORK;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / { return 404; }
  }
}
CONF

port_busy() { (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
for port in $OURS_PORT $NGINX_PORT; do
  if port_busy "$port"; then echo "port $port is in use; set OURS_PORT/NGINX_PORT"; exit 1; fi
done
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.01; done; return 1; }

taskset -c "$SERVER_CPUS" "$SERVER" 127.0.0.1:$OURS_PORT 2>"$WORK/ours.err" &
OURS_PID=$!
taskset -c "$SERVER_CPUS" nginx -c "$WORK/nginx.conf" -p "$WORK" 2>/dev/null &
wait_port $OURS_PORT || { cat "$WORK/ours.err"; exit 1; }
wait_port $NGINX_PORT || { echo "nginx did not start"; exit 1; }
sleep 0.2
NGINX_PID=$(cat "$WORK/nginx.pid")

# CPU time (user + system, clock ticks) of a process and its children.
ticks() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}
status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" | wc -l; }

idle_rss=$(status_field "$OURS_PID" VmRSS)
echo "platform/http idle: RSS ${idle_rss} KiB, $(status_field "$OURS_PID" Threads) threads, $(fds "$OURS_PID") descriptors"
HZ=$(getconf CLK_TCK)

run() {  # name pid port threads connections [extra wrk args]
  local name=$1 pid=$2 port=$3 threads=$4 conns=$5
  shift 5
  local before after out requests
  before=$(ticks "$pid")
  out=$(taskset -c "$LOAD_CPUS" wrk -t"$threads" -c"$conns" -d"$DURATION" --latency "$@" "http://127.0.0.1:$port/missing")
  after=$(ticks "$pid")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  awk -v name="$name" -v req="$requests" -v ticks=$((after - before)) -v hz="$HZ" '
    /Requests\/sec/ {rps = $2}
    $1 == "50%" {p50 = $2}
    $1 == "99%" {p99 = $2}
    /Non-2xx|Socket errors/ {}
    END {printf "  %-14s %10.0f req/s  p50 %-8s p99 %-8s CPU %.2f us/req\n", name, rps, p50, p99, ticks / hz * 1e6 / req}' <<<"$out"
  grep -E "Socket errors" <<<"$out" | sed 's/^/    /' || true
}

scenario() {  # title threads connections [extra wrk args]
  local title=$1 threads=$2 conns=$3
  shift 3
  echo "$title"
  for round in $(seq "$ROUNDS"); do
    run "platform/http" "$OURS_PID" $OURS_PORT "$threads" "$conns" "$@"
    run "nginx" "$NGINX_PID" $NGINX_PORT "$threads" "$conns" "$@"
  done
}

scenario "keep-alive, 64 connections" 8 64
scenario "keep-alive, 1 connection" 1 1
scenario "connection per request, 1 client" 1 1 -H "Connection: close"
scenario "connection per request, 64 connections" 8 64 -H "Connection: close"

sleep 1
echo "platform/http after the runs: RSS $(status_field "$OURS_PID" VmRSS) KiB, $(status_field "$OURS_PID" Threads) threads, $(fds "$OURS_PID") descriptors"
taskset -c "$LOAD_CPUS" "$PROBE" idle $OURS_PORT "$OURS_PID" 1000
sleep 1
# 20,000 idle connections where the descriptor limit allows (the server and
# the probe each need one per connection).
IDLE_MANY=$(( $(ulimit -n) - 200 < 20000 ? $(ulimit -n) - 200 : 20000 ))
taskset -c "$LOAD_CPUS" "$PROBE" idle $OURS_PORT "$OURS_PID" "$IDLE_MANY"
sleep 1
echo "platform/http after closing them: RSS $(status_field "$OURS_PID" VmRSS) KiB, $(status_field "$OURS_PID" Threads) threads, $(fds "$OURS_PID") descriptors"
taskset -c "$LOAD_CPUS" "$PROBE" longheads $OURS_PORT "$OURS_PID" 1600
echo "platform/http after the long heads: $(status_field "$OURS_PID" Threads) threads, $(fds "$OURS_PID") descriptors"
kill "$OURS_PID"; wait "$OURS_PID" 2>/dev/null || true; OURS_PID=

echo "start-up (exec to the first reply, fresh process each time):"
taskset -c "$LOAD_CPUS" "$PROBE" startup 50 $OURS_PORT "$SERVER" 127.0.0.1:$OURS_PORT | sed 's/^/  bench server: /'
taskset -c "$LOAD_CPUS" "$PROBE" startup 50 $OURS_PORT "$PWD/$BUILD/inkrove" --port $OURS_PORT --data-dir "$WORK/data" \
  2>/dev/null | sed 's/^/  inkrove:      /'
