#!/usr/bin/env bash
# Loopback download throughput of the HTTP client beside `curl` processes on the same
# URLs, plain HTTP and TLS: STREAMS downloads side by side, each fetching the URL ROUNDS
# times with a fresh connection per request. Serves the data with nginx when it is
# installed (the local test service tops out below the clients), else with the local
# test service. Prints GB/s, CPU seconds per GB and the ratio of the two clients.
#
#   bench/http_download_bench.sh [build-dir]      (default: build)
#   STREAMS=6 ROUNDS=2 SIZE_MIB=1024 WORKERS=0 REPEATS=3 bench/http_download_bench.sh
#
# Each figure is the best of REPEATS runs, the two clients taking turns, so that other
# load on the machine disturbs both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
streams=${STREAMS:-6}
rounds=${ROUNDS:-2}
size_mib=${SIZE_MIB:-1024}
workers=${WORKERS:-0}
repeats=${REPEATS:-3}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target qvx_platform quorvex-test-service >/dev/null
g++ -O2 -std=c++20 -DASIO_STANDALONE -DASIO_NO_DEPRECATED -I. bench/http_download_bench.cpp \
  "$build/libqvx_platform.a" -lcurl -lssl -lcrypto -pthread -o "$work/bench"

# The test service: its certificates serve nginx too.
mkfifo "$work/service-in"
"$build/tests/quorvex-test-service" <"$work/service-in" >"$work/service.json" &
pids+=($!)
exec 3>"$work/service-in"  # its standard input stays open until the script ends
for _ in $(seq 100); do [ -s "$work/service.json" ] && break; sleep 0.1; done
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/service.json" "$1"; }
ca=$(field caFile)
certs=$(dirname "$ca")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

if command -v nginx >/dev/null; then
  server="nginx $(nginx -v 2>&1 | sed 's/.*\///')"
  mkdir -p "$work/www" "$work/tmp"
  truncate -s "${size_mib}M" "$work/www/data.bin"
  plain_port=$(free_port)
  tls_port=$(free_port)
  cat >"$work/nginx.conf" <<EOF
user root;
worker_processes auto;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp;
  server { listen 127.0.0.1:$plain_port reuseport; root $work/www; }
  server {
    listen 127.0.0.1:$tls_port ssl reuseport;
    ssl_certificate $certs/server.pem;
    ssl_certificate_key $certs/server-key.pem;
    root $work/www;
  }
}
EOF
  nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  plain_url="http://127.0.0.1:$plain_port/data.bin"
  tls_url="https://127.0.0.1:$tls_port/data.bin"
  for _ in $(seq 100); do curl -s -o /dev/null -r 0-0 "$plain_url" && break; sleep 0.1; done
else
  server="the local test service"
  plain_url="http://127.0.0.1:$(field httpPort)/speedtest/garbage?ckSize=$size_mib"
  tls_url="https://127.0.0.1:$(field httpsPort)/speedtest/garbage?ckSize=$size_mib"
fi

bytes=$((streams * rounds * size_mib * 1048576))

# Prints "GB/s cpu-s/GB" for STREAMS curl processes side by side.
run_curl() {
  local url=$1 timing
  TIMEFORMAT="%R %U %S"
  timing=$({ time (
    for _ in $(seq "$streams"); do
      (for _ in $(seq "$rounds"); do curl -sS --http1.1 --cacert "$ca" -o /dev/null "$url" 2>>"$work/curl.log"; done) &
    done
    wait
  ); } 2>&1)
  python3 -c "import sys; r,u,s=map(float,sys.argv[2].split()); b=int(sys.argv[1])/1e9; print(f'{b/r:.2f} {(u+s)/b:.3f}')" "$bytes" "$timing"
}

# Prints "GB/s cpu-s/GB" for the HTTP client.
run_ours() {
  SSL_CERT_FILE="$ca" "$work/bench" "$1" --streams "$streams" --rounds "$rounds" --workers "$workers" |
    sed -E 's/.*GB\/s=([0-9.]+) cpu-s\/GB=([0-9.]+).*/\1 \2/'
}

echo "server: $server; $streams streams x $rounds requests x $size_mib MiB; workers: ${workers/#0/default}; best of $repeats"
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg)"
printf '%-6s %14s %14s %14s %14s %8s\n' "" "client GB/s" "client CPU/GB" "curl GB/s" "curl CPU/GB" "ratio"
for kind in plain tls; do
  url=$plain_url
  [ "$kind" = tls ] && url=$tls_url
  ours=0 theirs=0
  for _ in $(seq "$repeats"); do
    read -r speed cpu < <(run_ours "$url")
    if python3 -c "import sys; sys.exit(float(sys.argv[1]) <= float(sys.argv[2]))" "$speed" "$ours"; then
      ours=$speed ours_cpu=$cpu
    fi
    read -r speed cpu < <(run_curl "$url")
    if python3 -c "import sys; sys.exit(float(sys.argv[1]) <= float(sys.argv[2]))" "$speed" "$theirs"; then
      theirs=$speed theirs_cpu=$cpu
    fi
  done
  ratio=$(python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$ours" "$theirs")
  printf '%-6s %14s %14s %14s %14s %8s\n' "$kind" "$ours" "$ours_cpu" "$theirs" "$theirs_cpu" "$ratio"
done
