#!/usr/bin/env bash
# quorvex-cli on an emulated link, beside iperf3 and curl on the same link.
#
# Two network namespaces (client and server) joined by a veth pair, 198.18.0.1 and
# 198.18.0.2 (the benchmarking range). A link is RATE/RTT (Mbit/s / ms): each side's
# egress has a tbf of rate R with a queue of one round trip of R; each side's ingress
# goes through an NFQUEUE delay line (bench/nfq_delay_line.py) that holds every packet
# RTT/2 before letting it in. This kernel has no netem and no fq, hence the user-space
# delay line.
#
# The server namespace runs nginx (test server and API, plain HTTP and HTTPS with a test
# CA) and an iperf3 server. For each link of LINKS: ping and iperf3 -P 6 in both
# directions; then for each scheme: curl (6 GETs, then 3 POSTs, for SECONDS) and one full
# test of the program (--json); the speeds it measured come from the record it posted.
# See bench/README.md for what each figure means.
#
#   bench/shaped_link_vs_iperf3.sh                         (as root; builds build-bench)
#   QVX_BIN=/path/to/quorvex-cli bench/shaped_link_vs_iperf3.sh
#   LINKS="100/40" SCHEMES=http SECONDS=5 bench/shaped_link_vs_iperf3.sh
#   LINKS="1000/40 10/600" bench/shaped_link_vs_iperf3.sh --link-only   (ping + iperf3 only)
set -euo pipefail
export LC_ALL=C

# SECONDS is also bash's own clock: read the setting from the environment before it runs.
seconds=$(printenv SECONDS || true)
seconds=${seconds:-10}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build-bench}
program=${QVX_BIN:-$build_dir/quorvex-cli}
# Links as RATE/RTT: Mbit/s (0: no rate) and round trip in ms. RATES (with DELAY_MS, each
# way) is the older form of the same: every rate at one round trip.
default_links="1/40 20/40 100/40 500/40 1000/40 100/100 50/300 10/600"
links=${LINKS:-}
if [ -z "$links" ] && [ -n "${RATES:-}" ]; then
  for rate in $RATES; do links+="$rate/$((2 * ${DELAY_MS:-20})) "; done
fi
links=${links:-$default_links}
schemes=${SCHEMES:-http https}
program_timeout_s=${PROGRAM_TIMEOUT_S:-240}
chunk_cap_mib=${CHUNK_CAP_MIB:-1024}
download_streams=6
upload_streams=3
iperf_streams=6
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
delay_line=$repo/bench/nfq_delay_line.py

# Names carry our PID, so that a later run can tell leftovers of a dead run from a live one.
prefix=qvxs
client_ns=$prefix-$$-c
server_ns=$prefix-$$-s
client_if=qvxc$$
server_if=qvxs$$
client_ip=198.18.0.1
server_ip=198.18.0.2
http_port=80
https_port=443
api_http_port=8443 # the API whose server list points at the plain HTTP test server

# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$repo/bench/bench_common.sh"

# (Background processes are started with "ip netns exec" itself, which execs the command:
# $! is then the process to stop, not a subshell.)
in_client() { ip netns exec "$client_ns" "$@"; }
# Runs a command that takes a while and waits for it: bash runs a trap (Ctrl-C, TERM) at
# once during "wait", but only after a foreground command has ended. What it started in
# the client namespace is stopped by the clean-up with the namespace.
in_background() {
  "$@" &
  wait "$!"
}
in_server() { ip netns exec "$server_ns" "$@"; }

# ---------------------------------------------------------------------------
# Tools.

python_bin() { if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3; fi; }

missing_packages() {
  local missing=()
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
  [ -f "$echo_module" ] || missing+=(libnginx-mod-http-echo)
  command -v iperf3 >/dev/null || missing+=(iperf3)
  command -v iptables >/dev/null || [ -x /usr/sbin/iptables ] || missing+=(iptables)
  command -v ip >/dev/null || [ -x /usr/sbin/ip ] || missing+=(iproute2)
  command -v tc >/dev/null || [ -x /usr/sbin/tc ] || missing+=(iproute2)
  command -v ping >/dev/null || missing+=(iputils-ping)
  command -v curl >/dev/null || missing+=(curl)
  command -v openssl >/dev/null || missing+=(openssl)
  command -v perl >/dev/null || missing+=(perl)
  [ -n "$(python_bin)" ] || missing+=(python3)
  echo "${missing[@]}"
}

install_packages() {
  local packages
  packages=$(missing_packages)
  [ -z "$packages" ] && return
  command -v apt-get >/dev/null || die "missing: $packages"
  # shellcheck disable=SC2086  # a list of package names
  apt_install $packages
  [ -z "$(missing_packages)" ] || die "still missing: $(missing_packages)"
}

# ---------------------------------------------------------------------------
# Clean-up: of this run on exit, and of runs that died without theirs.

work=
pids=()
delay_pids=()
stop_pid() {
  local pid=$1 _
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Stops what still runs inside namespace NS (all started by the run that made it), then
# removes the namespace; its veth end and iptables rules go with it.
remove_namespace() {
  local ns=$1 pid
  ip netns list 2>/dev/null | grep -q "^$ns\b" || return 0
  for pid in $(ip netns pids "$ns" 2>/dev/null); do stop_pid "$pid"; done
  ip netns delete "$ns" 2>/dev/null || true
}

cleanup() {
  local status=$? pid
  trap '' INT TERM
  for pid in "${pids[@]}" "${delay_pids[@]}"; do stop_pid "$pid"; done
  remove_namespace "$client_ns"
  remove_namespace "$server_ns"
  remove_work_dir
  exit "$status"
}

# Namespaces and work directories named after a PID that no longer runs this script (a
# dead process, a zombie, or a PID taken by another program since) are leftovers of an
# interrupted run.
run_alive() {
  [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q shaped_link_vs_iperf3
}

remove_leftovers() {
  local ns owner dir
  for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep -E "^$prefix-[0-9]+-[cs]$" || true); do
    owner=${ns#"$prefix"-}
    owner=${owner%-*}
    if ! run_alive "$owner"; then
      log "removing $ns, left over by an interrupted run"
      remove_namespace "$ns"
    fi
  done
  for dir in /dev/shm/qvx-shaped-* /tmp/qvx-shaped-*; do
    [ -d "$dir" ] || continue
    owner=${dir##*/qvx-shaped-}
    owner=${owner%%.*}
    run_alive "$owner" || rm -rf "$dir"
  done
}

# ---------------------------------------------------------------------------
# The link.

make_link() {
  log "link: $client_ns ($client_ip) <-> $server_ns ($server_ip)"
  ip netns add "$client_ns"
  ip netns add "$server_ns"
  ip link add "$client_if" netns "$client_ns" type veth peer name "$server_if" netns "$server_ns"
  local ns ifname address
  for ns in "$client_ns" "$server_ns"; do
    if [ "$ns" = "$client_ns" ]; then
      ifname=$client_if address=$client_ip
    else
      ifname=$server_if address=$server_ip
    fi
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "$address/24" dev "$ifname"
    ip -n "$ns" link set "$ifname" up
  done
}

# The delay lines for a round trip of RTT ms: RTT/2 in each namespace. A delay line holds
# one delay, so a new round trip stops the running ones (they let through what they hold)
# and starts new ones. The first call also sends every packet coming in on each veth
# through the delay line; until then the link has no delay.
delay_rtt=
delay_starts=0
queue_rules=0
set_delay() {
  local rtt=$1 ns ifname pid log_file _
  [ "$rtt" = "$delay_rtt" ] && return
  for pid in "${delay_pids[@]}"; do stop_pid "$pid"; done
  delay_pids=()
  delay_starts=$((delay_starts + 1))
  for ns in "$client_ns" "$server_ns"; do
    log_file=$work/delay-$delay_starts-$ns.log
    ip netns exec "$ns" "$(python_bin)" "$delay_line" --queue 0 \
      --delay-ms "$(awk -v r="$rtt" 'BEGIN { print r / 2 }')" >"$log_file" 2>&1 &
    pid=$!
    delay_pids+=("$pid")
    for _ in $(seq 50); do
      grep -qs ready "$log_file" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -qs ready "$log_file" || {
      cat "$log_file" >&2
      die "the delay line in $ns did not start"
    }
  done
  if [ "$queue_rules" = 0 ]; then
    for ns in "$client_ns" "$server_ns"; do
      ifname=$client_if
      [ "$ns" = "$server_ns" ] && ifname=$server_if
      ip netns exec "$ns" iptables -t mangle -A PREROUTING -i "$ifname" -j NFQUEUE --queue-num 0
    done
    queue_rules=1
  fi
  delay_rtt=$rtt
}

# tbf of RATE Mbit/s on both egresses (0: no rate). The bucket holds 2 ms of the rate,
# at least 10 full frames; the queue holds one round trip (RTT ms) of the rate on top of
# that (a router buffer of one bandwidth-delay product). Below 3 Mbit/s 10 frames would
# be more than 40 ms of the rate, and the burst a full bucket lets through after an idle
# moment would lift a 10 s figure above what the rate carries (by 1.2% at 1 Mbit/s):
# there the bucket holds 40 ms of the rate (at least 2 frames), while the queue stays as
# long as with 10 frames.
set_rate() {
  local mbit=$1 rtt=$2 ns ifname
  for ns in "$client_ns" "$server_ns"; do
    ifname=$client_if
    [ "$ns" = "$server_ns" ] && ifname=$server_if
    if [ "$mbit" = 0 ]; then
      tc -n "$ns" qdisc del dev "$ifname" root 2>/dev/null || true
      continue
    fi
    local burst limit
    burst=$(awk -v r="$mbit" 'BEGIN { b = r * 1e6 / 8 * 0.002; if (b < 15140) b = 15140; printf "%d", b }')
    limit=$(awk -v r="$mbit" -v d="$rtt" -v b="$burst" 'BEGIN { printf "%d", r * 1e6 / 8 * d / 1000 + b }')
    burst=$(awk -v r="$mbit" -v b="$burst" 'BEGIN { most = r * 1e6 / 8 * 0.040; if (most < 3028) most = 3028
      printf "%d", b < most ? b : most }')
    tc -n "$ns" qdisc replace dev "$ifname" root tbf rate "${mbit}mbit" burst "$burst" limit "$limit"
  done
}

# ---------------------------------------------------------------------------
# nginx in the server namespace.

# chunk-<N>.bin: a sparse file of N MiB for every N up to the cap (larger ckSize: the cap);
# big.bin: the body of curl's uploads, sparse too (read as zeros, never stored);
# empty.bin: the body of the probe of an upload's request head.
big_file_bytes=8589934592
make_data_files() {
  make_chunk_files "$chunk_cap_mib"
  truncate -s "$big_file_bytes" "$work/big.bin"
  : >"$work/empty.bin"
}

# The test server: download chunks, upload sink (nginx reads and drops the body), the
# ping answer (at once: the link makes the round trip) and /hold, an answer after a
# second that keeps a connection open for the probe of curl's overhead.
test_locations() {
  cat <<EOF
    location = /garbage {
      root $work/www;
      try_files /chunks/chunk-\$arg_cksize.bin /chunks/chunk-$chunk_cap_mib.bin;
    }
    location /chunks/ {
      internal;
      root $work/www;
    }
    location = /empty {
      if (\$request_method = POST) { return 200; }
      return 200 '';
    }
    location = /hold {
      echo_sleep 1;
      echo -n "";
    }
EOF
}

write_nginx_config() {
  cat >"$work/nginx.conf" <<EOF
load_module $echo_module;
worker_processes 4;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 4096; }
http {
  default_type application/octet-stream;
  access_log off;
  server_tokens off;
  etag off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  client_max_body_size 0;
  client_body_buffer_size 1m;
$(nginx_work_paths)
  ssl_protocols TLSv1.2 TLSv1.3;
  log_format posted escape=none '\$request_body';

  server {
    listen $server_ip:$http_port;
$(test_locations)
  }
  server {
    listen $server_ip:$https_port ssl;
$(test_locations)
$(api_locations shaped-https "$server_ip" "https://$server_ip:$https_port" "$client_ip" "$work/logs/result.log")
  }
  server {
    listen $server_ip:$api_http_port ssl;
$(api_locations shaped-http "$server_ip" "http://$server_ip:$http_port" "$client_ip" "$work/logs/result.log")
  }
}
EOF
}

start_servers() {
  local nginx _
  nginx=$(nginx_bin)
  in_server "$nginx" -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" -t -q ||
    die "nginx rejects its configuration ($work/nginx.conf)"
  ip netns exec "$server_ns" "$nginx" -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  ip netns exec "$server_ns" iperf3 -s -B "$server_ip" >"$work/logs/iperf3-server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if in_client curl -sf -o /dev/null "http://$server_ip:$http_port/empty" &&
      in_client curl -sf -o /dev/null --cacert "$ca" "https://$server_ip:$api_http_port/v1/servers"; then
      return
    fi
    sleep 0.2
  done
  cat "$work/logs/error.log" >&2 || true
  die "nginx did not answer through the link"
}

# ---------------------------------------------------------------------------
# Measurements. Each writes one figure (goodput in Mbit/s, i.e. payload bits / 1e6 / s)
# to $work/out/<label>.

# CPU seconds (user + system) used so far by the processes PIDS.
cpu_seconds() {
  local pid total=0 ticks
  ticks=$(getconf CLK_TCK)
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    total=$(awk -v t="$total" -v hz="$ticks" '{ sub(/^.*\) /, ""); print t + ($12 + $13) / hz }' "/proc/$pid/stat")
  done
  echo "$total"
}

# ping -U -c 5 on link KEY: "min avg" ms.
run_ping() {
  local key=$1
  # -U: time the round trip in ping itself. Its default reads the reply's arrival time
  # stamped by the interface, before the delay line holds the packet.
  in_background ip netns exec "$client_ns" ping -U -c 5 -i 0.2 -q "$server_ip" >"$work/out/ping-$key.txt" 2>&1 || true
  awk -F'[/ =]+' '/^rtt|^round-trip/ { printf "%s %s\n", $6, $7 }' "$work/out/ping-$key.txt" >"$work/out/ping-$key"
}

# iperf3 -P 6 on link KEY, upload (client sends) or download (-R); the receiver's figure.
run_iperf3() {
  local key=$1 kind=$2 reverse=() cpu_before wall_before
  [ "$kind" = download ] && reverse=(-R)
  log "$key: iperf3 -P $iperf_streams $kind for ${seconds}s"
  cpu_before=$(cpu_seconds "${delay_pids[@]}")
  wall_before=$EPOCHREALTIME
  in_background ip netns exec "$client_ns" iperf3 -c "$server_ip" -P "$iperf_streams" -t "$seconds" \
    "${reverse[@]}" -J >"$work/out/iperf3-$key-$kind.json" 2>&1 || true
  awk -v a="$(cpu_seconds "${delay_pids[@]}")" -v b="$cpu_before" -v w="$EPOCHREALTIME" -v v="$wall_before" \
    'BEGIN { printf "%.0f\n", (a - b) / (w - v) * 100 }' >"$work/out/delaycpu-$key-$kind"
  "$(python_bin)" -c 'import json, sys
try:
    end = json.load(open(sys.argv[1]))["end"]
    print("%.3f" % (end["sum_received"]["bits_per_second"] / 1e6))
except Exception:
    print("")' "$work/out/iperf3-$key-$kind.json" >"$work/out/iperf3-$key-$kind"
}

# Sum of bytes_received of the established TCP connections that ss FILTER selects, in the
# namespace of the command prefix given first (in_client or in_server).
received_bytes() {
  "$1" ss -tinH state established "$2" |
    { grep -oE 'bytes_received:[0-9]+' || true; } | awk -F: '{ b += $2 } END { print b + 0 }'
}

# What one curl connection of SCHEME receives besides the payload, measured once on the
# bare link (no delay, no rate): "download upload" bytes, written to
# $work/out/overhead-SCHEME. Download: the server's TLS handshake and session tickets
# (read while a request to /hold waits for its answer) and the response head of a chunk.
# Upload: the client's TLS handshake (what the server got while /hold waits, less that
# request's head) and the head of an upload request as curl sends it (its Content-Length
# as long as big.bin's). Over HTTPS, the head of each is one TLS record of its own.
measure_overhead() {
  local scheme=$1 port=$http_port extra=() record=0
  [ "$scheme" = https ] && port=$https_port extra=(--cacert "$ca") record=22
  local base=$scheme://$server_ip:$port probe
  ip netns exec "$client_ns" curl -sS --http1.1 -o /dev/null -w '%{size_request}' "${extra[@]}" \
    "$base/hold" >"$work/out/probe-hold-$scheme" 2>&1 &
  probe=$!
  in_background sleep 0.5
  local handshake_down handshake_up
  handshake_down=$(received_bytes in_client "( dport = :$port )")
  handshake_up=$(received_bytes in_server "( sport = :$port )")
  wait "$probe" || die "the probe of curl's overhead failed: $(cat "$work/out/probe-hold-$scheme")"
  local hold_head response_head upload_head
  hold_head=$(cat "$work/out/probe-hold-$scheme")
  response_head=$(in_client curl -sS --http1.1 -I -o /dev/null -w '%{size_header}' "${extra[@]}" \
    "$base/garbage?cors=true&r=12345&ckSize=$chunk_cap_mib")
  upload_head=$(in_client curl -sS --http1.1 -o /dev/null -w '%{size_request}' "${extra[@]}" \
    -X POST -T "$work/empty.bin" -H 'Expect:' -H 'Content-Type: application/octet-stream' \
    "$base/empty?cors=true&r=12345")
  echo "$((handshake_down + response_head + record)) $((handshake_up - hold_head - record + upload_head + ${#big_file_bytes} - 1 + record))" \
    >"$work/out/overhead-$scheme"
  log "$scheme: curl's overhead per connection (bytes received besides the payload): download, upload $(cat "$work/out/overhead-$scheme")"
}

# Waits (up to 30 s) until no closed connection still sends what was left in its send
# buffer: a stopped curl's upload would go on for a while on a slow or long link (a
# stopped download is reset, as its unread data is dropped) and share the link with the
# next measurement.
drained() {
  local _
  for _ in $(seq 300); do
    [ -z "$(in_client ss -tnH state fin-wait-1 state last-ack; in_server ss -tnH state fin-wait-1 state last-ack)" ] && return
    sleep 0.1
  done
  log "connections still closing after 30 s"
}

# curl on link KEY, one long transfer per stream (6 GETs of the largest chunk, or 3 POSTs
# of an 8 GiB body), all started together; after SECONDS the receiving side's TCP count
# of the bytes it received on these connections (ss: bytes_received) is read and the
# curls are stopped. Goodput = those bytes, less each connection's overhead (TLS
# handshake, HTTP head: measure_overhead) and, over HTTPS, less TLS 1.3's 22 bytes per
# 16 KiB record, over the time from the first start to the reading. (The sender's own
# count would include what still sits in its send buffer.)
run_curl() {
  local key=$1 scheme=$2 kind=$3 streams port=$http_port extra=() start stop overhead
  [ "$scheme" = https ] && port=$https_port extra=(--cacert "$ca")
  local base=$scheme://$server_ip:$port
  streams=$download_streams
  [ "$kind" = upload ] && streams=$upload_streams
  local overhead_down overhead_up
  read -r overhead_down overhead_up <"$work/out/overhead-$scheme"
  overhead=$overhead_down
  [ "$kind" = upload ] && overhead=$overhead_up
  log "$key, $scheme: $streams curl ${kind}s for ${seconds}s"
  local i curl_pids=() receiver=in_client filter="( dport = :$port )"
  if [ "$kind" = upload ]; then
    receiver=in_server filter="( sport = :$port )"
  fi
  start=$EPOCHREALTIME
  for i in $(seq "$streams"); do
    if [ "$kind" = download ]; then
      ip netns exec "$client_ns" curl -sS --http1.1 --max-time $((seconds + 30)) -o /dev/null "${extra[@]}" \
        "$base/garbage?cors=true&r=$RANDOM$i&ckSize=$chunk_cap_mib" >/dev/null 2>&1 &
    else
      ip netns exec "$client_ns" curl -sS --http1.1 --max-time $((seconds + 30)) -o /dev/null "${extra[@]}" \
        -X POST -T "$work/big.bin" -H 'Expect:' \
        -H 'Content-Type: application/octet-stream' "$base/empty?cors=true&r=$RANDOM$i" \
        >/dev/null 2>&1 &
    fi
    curl_pids+=($!)
  done
  in_background sleep "$seconds"
  local received
  received=$(received_bytes "$receiver" "$filter")
  stop=$EPOCHREALTIME
  for i in "${curl_pids[@]}"; do stop_pid "$i"; done
  wait "${curl_pids[@]}" 2>/dev/null || true
  drained
  awk -v b="$received" -v s="$start" -v e="$stop" -v tls="$([ "$scheme" = https ] && echo 1 || echo 0)" \
    -v n="$streams" -v o="$overhead" 'BEGIN { b -= n * o; if (b < 0) b = 0; if (tls) b *= 16384 / 16406
      printf "%.3f\n", b * 8 / 1e6 / (e - s) }' >"$work/out/curl-$key-$scheme-$kind"
}

# One full test of the program (--json) in the client namespace. The speeds and pings come
# from the record it posted to the API (its printed answer is the API's fixed one).
run_program() {
  local key=$1 scheme=$2 api_port=$https_port label="program-$1-$2"
  [ "$scheme" = http ] && api_port=$api_http_port
  log "$key, $scheme: quorvex-cli --api-host $server_ip:$api_port --json"
  : >"$work/logs/result.log"
  local began=$EPOCHREALTIME
  in_background ip netns exec "$client_ns" env SSL_CERT_FILE="$ca" timeout "$program_timeout_s" \
    "$program" --api-host "$server_ip:$api_port" --json >"$work/out/$label.out" 2>&1 || true
  awk -v b="$began" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", e - b }' >"$work/out/$label.wall"
  cp "$work/logs/result.log" "$work/out/$label.posted"
  check_finished "$label"
  # "download upload ping best-ping-sample" from the posted record (any key case).
  "$(python_bin)" -c 'import json, re, sys
def find(node, key):
    if isinstance(node, dict):
        for k, v in node.items():
            if k.lower() == key:
                return v
        for v in node.values():
            found = find(v, key)
            if found is not None:
                return found
    elif isinstance(node, list):
        for v in node:
            found = find(v, key)
            if found is not None:
                return found
    return None
record = None
text_in = open(sys.argv[1], errors="replace").read()
decoder = json.JSONDecoder()
at = 0
while True:
    at = text_in.find("{", at)
    if at < 0:
        break
    try:
        record, at = decoder.raw_decode(text_in, at)
    except ValueError:
        at += 1
def text(v):
    return "" if v is None else str(v)
if record is None:
    print("- - - -")
else:
    samples = find(record, "pingdetails")
    if isinstance(samples, str):
        samples = [float(x) for x in re.findall(r"-?[0-9.]+", samples)]
    samples = [s for s in (samples or []) if isinstance(s, (int, float)) and s > 0]
    best = min(samples) if samples else None
    print(" ".join(text(v) or "-" for v in (find(record, "download"), find(record, "upload"), find(record, "ping"), best)))
' "$work/out/$label.posted" >"$work/out/$label"
}

# ---------------------------------------------------------------------------
# The table.

figure() { cat "$work/out/$1" 2>/dev/null || true; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || a == "-" || b == "" || b + 0 <= 0) print ""; else printf "%.3f", a / b }'; }
mbit() { awk -v v="$1" 'BEGIN { if (v == "" || v == "-") print "n/a"; else if (v < 10) printf "%.3f", v; else printf "%.1f", v }'; }
# ok / MISS for V within LO..HI; "-" where the row has no target (LO and HI empty).
verdict() {
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN {
    if (lo == "" && hi == "") { print "-"; exit }
    if (v == "" || v == "-" || v == "n/a") { print "n/a"; exit }
    print ((lo == "" || v >= lo) && (hi == "" || v <= hi)) ? "ok" : "MISS" }'
}
link_rate() { echo "${1%/*}"; }
link_rtt() { echo "${1#*/}"; }
link_key() { echo "$(link_rate "$1")-$(link_rtt "$1")"; }
# What TCP can carry through tbf at RATE: 1448 payload bytes of every 1514 bytes it counts.
ceiling() { awk -v r="$1" 'BEGIN { if (r > 0) printf "%.4f", r * 1448 / 1514 }'; }

report() {
  echo
  echo "quorvex-cli on shaped links: veth, tbf rate R each way with a queue of one round trip, RTT/2 delay each way (NFQUEUE delay line)"
  echo "program: $program"
  echo "goodput in Mbit/s of payload; program goodput = reported / 1.06; ceiling = 1448/1514 of R (95.6%);"
  echo "iperf3 -P $iperf_streams, receiver's figure, ${seconds}s; curl: $download_streams GETs / $upload_streams POSTs at once for ${seconds}s"
  local scheme overhead_down overhead_up overheads=
  for scheme in $schemes; do
    read -r overhead_down overhead_up <<<"$(figure "overhead-$scheme")" || true
    overheads+=" $scheme ${overhead_down:-?} down, ${overhead_up:-?} up;"
  done
  echo "  curl's goodput is less its overhead per connection (TLS handshake, HTTP head), in bytes:$overheads"
  echo "targets: goodput/ceiling <= 1.01 on every row; RTT >= 100 ms: goodput >= 0.95 x iperf3, and at 100 ms >= 0.90 x ceiling;"
  echo "  1 and 1000 Mbit/s at 40 ms: >= 0.93 x ceiling; the program's best ping RTT..RTT+6 ms (ping -U: the link's own)"
  echo "load average: before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$link_only" != 1 ]; then
    print_table
  fi
  print_link
  echo
  echo "whole run: $(awk -v b="$run_began" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.0f", e - b }') s"
}

print_table() {
  local fmt='%-8s %-8s %-5s %9s %9s %9s %9s %7s %-4s %7s %-4s %6s %-4s %6s\n'
  local link rate rtt key kind scheme prog iperf curl gp ceil r_iperf r_ceil best ping
  local p_down p_up p_ping p_best iperf_lo ceil_lo
  echo
  # shellcheck disable=SC2059  # the format is ours
  printf "$fmt" link dir sch reported goodput iperf3 curl gp/ip3 "" gp/ceil "" ping "" ping-U
  for link in $links; do
    rate=$(link_rate "$link") rtt=$(link_rtt "$link") key=$(link_key "$link")
    ceil=$(ceiling "$rate")
    iperf_lo='' ceil_lo=''
    if [ "$rtt" -ge 100 ]; then iperf_lo=0.95; fi
    if [ "$rtt" -eq 100 ]; then ceil_lo=0.90; fi
    if [ "$rtt" -eq 40 ] && { [ "$rate" = 1 ] || [ "$rate" = 1000 ]; }; then ceil_lo=0.93; fi
    for kind in download upload; do
      for scheme in $schemes; do
        read -r p_down p_up p_ping p_best <<<"$(figure "program-$key-$scheme")" || true
        prog=$p_down
        [ "$kind" = upload ] && prog=$p_up
        gp=$(div "$prog" 1.06)
        iperf=$(figure "iperf3-$key-$kind")
        curl=$(figure "curl-$key-$scheme-$kind")
        r_iperf=$(div "$gp" "$iperf")
        r_ceil=$(div "$gp" "$ceil")
        best=${p_best:--}
        [ "$best" = - ] && best=${p_ping:--}
        ping=$(awk -v v="$best" 'BEGIN { if (v == "-" || v == "") print "n/a"; else printf "%.1f", v }')
        # shellcheck disable=SC2059
        printf "$fmt" "$link" "$kind" "$scheme" "$(mbit "$prog")" "$(mbit "$gp")" "$(mbit "$iperf")" \
          "$(mbit "$curl")" "${r_iperf:-n/a}" "$(verdict "$r_iperf" "$iperf_lo" "")" \
          "${r_ceil:-n/a}" "$(verdict "$r_ceil" "$ceil_lo" "$([ -n "$ceil" ] && echo 1.01)")" \
          "$ping" "$(verdict "$best" "$rtt" "$((rtt + 6))")" "$(awk '{ printf "%.1f", $1 }' "$work/out/ping-$key" 2>/dev/null)"
      done
    done
  done
}

print_link() {
  local link rate key scheme
  echo
  echo "the link alone (ping -U -c 5 min/avg ms; iperf3 goodput as % of R; delay lines' CPU, % of one core, both namespaces):"
  for link in $links; do
    rate=$(link_rate "$link") key=$(link_key "$link")
    printf '%8s: ping %s ms; iperf3 download %s%% (cpu %s%%), upload %s%% (cpu %s%%)\n' "$link" \
      "$(figure "ping-$key" | tr ' ' /)" \
      "$(awk -v v="$(figure "iperf3-$key-download")" -v r="$rate" 'BEGIN { if (v == "" || r == 0) print "n/a"; else printf "%.1f", v / r * 100 }')" \
      "$(figure "delaycpu-$key-download")" \
      "$(awk -v v="$(figure "iperf3-$key-upload")" -v r="$rate" 'BEGIN { if (v == "" || r == 0) print "n/a"; else printf "%.1f", v / r * 100 }')" \
      "$(figure "delaycpu-$key-upload")"
  done
  if [ "$link_only" != 1 ]; then
    echo
    for link in $links; do
      for scheme in $schemes; do
        printf '%8s %-5s program wall %s s\n' "$link" "$scheme" "$(figure "program-$(link_key "$link")-$scheme.wall")"
      done
    done
  fi
}

# ---------------------------------------------------------------------------

main() {
  run_began=$EPOCHREALTIME
  link_only=0
  [ "${1:-}" = --link-only ] && link_only=1
  [ "$(id -u)" -eq 0 ] || die "run as root: it makes network namespaces, qdiscs and iptables rules"
  case $seconds in *[!0-9.]* | '') die "SECONDS takes a number" ;; esac
  local link
  for link in $links; do
    [[ $link =~ ^[0-9]+/[0-9]+$ ]] || die "LINKS takes RATE/RTT items: whole Mbit/s (0: no rate) / whole ms, not '$link'"
  done
  for scheme in $schemes; do
    case $scheme in http | https) ;; *) die "SCHEMES takes http and/or https" ;; esac
  done
  install_packages
  if [ "$link_only" != 1 ]; then
    if [ -z "${QVX_BIN:-}" ]; then
      log "building quorvex-cli in $build_dir"
      cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
      nice cmake --build "$build_dir" --target quorvex-cli >/dev/null
    fi
    [ -x "$program" ] || die "no program at $program"
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  fi

  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  remove_leftovers
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  make_work_dir "qvx-shaped-$$"
  make_link
  make_certificates quorvex-shaped-ca "$server_ip"
  make_data_files
  write_nginx_config
  start_servers
  if [ "$link_only" != 1 ]; then
    for scheme in $schemes; do measure_overhead "$scheme"; done
  fi

  failures=0
  local rate rtt key scheme
  for link in $links; do
    rate=$(link_rate "$link") rtt=$(link_rtt "$link") key=$(link_key "$link")
    set_delay "$rtt"
    set_rate "$rate" "$rtt"
    log "link $link: $rate Mbit/s, round trip $rtt ms"
    run_ping "$key"
    run_iperf3 "$key" download
    run_iperf3 "$key" upload
    [ "$link_only" = 1 ] && continue
    for scheme in $schemes; do
      run_curl "$key" "$scheme" download
      run_curl "$key" "$scheme" upload
      run_program "$key" "$scheme"
    done
  done

  report
  if [ -n "${KEEP_OUTPUT:-}" ]; then
    mkdir -p "$KEEP_OUTPUT"
    cp -r "$work/out/." "$work/logs/." "$work/nginx.conf" "$KEEP_OUTPUT/"
    cp "$work"/delay-*.log "$KEEP_OUTPUT/" 2>/dev/null || true
  fi
  [ "$failures" -eq 0 ] || die "$failures program run(s) did not finish their test"
}

main "$@"
