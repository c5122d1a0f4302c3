#!/usr/bin/env bash
# quorvex-cli on an emulated link, beside iperf3 and curl on the same link.
#
# Two network namespaces (client and server) joined by a veth pair, 198.18.0.1 and
# 198.18.0.2 (the benchmarking range). A link is RATE/RTT[/LOSS%[/JITTER]] (Mbit/s / ms /
# percent each way / ms): each side's egress has a tbf of rate R with a queue of one round
# trip of R; each side's ingress drops LOSS% of the packets at random and goes through an
# NFQUEUE delay line (bench/nfq_delay_line.py) that holds every packet RTT/2, plus a
# jitter of up to JITTER/2 that varies over time, before letting it in. This kernel has
# no netem and no fq, hence the user-space delay line.
#
# The server namespace runs nginx (test servers and API, plain HTTP and HTTPS with a test
# CA) and an iperf3 server. For each link of LINKS: ping and iperf3 -P 6 in both
# directions (and -P 3 on lossy links); then for each scheme: curl (6 GETs, then 3 POSTs,
# for SECONDS), one full test of the program (--debug) against the test server that reads
# an upload's whole body before it answers, and one upload-only run against the one that
# answers first. Each program run is logged line by line with monotonic time stamps,
# beside the server's own kernel counters of its ports. This script drives the link and
# the runs and keeps their raw output; bench/shaped_link_report.py reads that and prints
# the tables. See bench/README.md for what each figure means.
#
#   bench/shaped_link_vs_iperf3.sh                         (as root; builds build-bench)
#   QVX_BIN=/path/to/quorvex-cli bench/shaped_link_vs_iperf3.sh
#   LINKS="100/40 100/100/1%/10" SCHEMES=http SECONDS=5 bench/shaped_link_vs_iperf3.sh
#   LINKS="1000/40 10/600" bench/shaped_link_vs_iperf3.sh --link-only   (ping + iperf3 only)
#   python3 bench/shaped_link_report.py KEPT_DIR          (the tables again, from KEEP_OUTPUT)
set -euo pipefail
export LC_ALL=C

# SECONDS is also bash's own clock: read the setting from the environment before it runs.
seconds=$(printenv SECONDS || true)
seconds=${seconds:-10}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build-bench}
program=${QVX_BIN:-$build_dir/quorvex-cli}
# Links as RATE/RTT[/LOSS%[/JITTER]]. RATES (with DELAY_MS, each way) is the older form of
# clean links: every rate at one round trip.
default_links="1/40 20/40 100/40 500/40 1000/40 100/100 50/300 10/600 100/40/1% 50/200/0.2%/15"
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
# The program's upload has 3 streams: on a lossy link, where one flow's share is bound by
# the loss rather than by the rate, iperf3 with as many flows tells whether 6 flows are a
# fair reference there.
iperf_few_streams=3
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
delay_line=$repo/bench/nfq_delay_line.py
monotonic_log=$repo/bench/monotonic_log.py
report_script=$repo/bench/shaped_link_report.py

# Names carry our PID, so that a later run can tell leftovers of a dead run from a live one.
prefix=qvxs
client_ns=$prefix-$$-c
server_ns=$prefix-$$-s
client_if=qvxc$$
server_if=qvxs$$
client_ip=198.18.0.1
server_ip=198.18.0.2
# Two test servers, each on a plain and a TLS port, with an API whose server list points
# at it (the program takes its upload address from the list): one reads an upload's whole
# body before it answers, the other answers at once and reads the body away afterwards.
http_port=80            # reads first
https_port=443          # reads first; also the API listing it
api_http_port=8443      # the API listing the plain port 80
af_http_port=81         # answers first
af_https_port=444       # answers first; also the API listing it
af_api_http_port=8444   # the API listing the plain port 81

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
counter_pid=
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

# Keeps the raw files (KEEP_OUTPUT), also of an interrupted run: the report reads them again.
keep_output() {
  [ -n "${KEEP_OUTPUT:-}" ] && [ -n "$work" ] && [ -d "$work/out" ] || return 0
  mkdir -p "$KEEP_OUTPUT"
  cp -r "$work/out/." "$work/logs/." "$KEEP_OUTPUT/" 2>/dev/null || true
  cp "$work/nginx.conf" "$work"/delay-*.log "$KEEP_OUTPUT/" 2>/dev/null || true
}

cleanup() {
  local status=$? pid
  trap '' INT TERM
  for pid in "${pids[@]}" "${delay_pids[@]}" "$counter_pid"; do stop_pid "$pid"; done
  remove_namespace "$client_ns"
  remove_namespace "$server_ns"
  keep_output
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

# Sets rate, rtt, loss (percent each way, 0 when none), jitter (ms, 0 when none) and key
# (a file name: 100-40, 100-40-1pct, 10-200-0.2pct-j15) from LINK.
parse_link() {
  local fields
  IFS=/ read -r -a fields <<<"$1"
  rate=${fields[0]} rtt=${fields[1]} loss=${fields[2]:-0} jitter=${fields[3]:-0}
  loss=${loss%\%}
  key=$rate-$rtt
  if [ -n "${fields[2]:-}" ]; then key+=-${loss}pct; fi
  if [ -n "${fields[3]:-}" ]; then key+=-j$jitter; fi
}

valid_link() {
  [[ $1 =~ ^[0-9]+/[0-9]+(/[0-9]+(\.[0-9]+)?%(/[0-9]+)?)?$ ]] || return 1
  local rate rtt loss jitter key
  parse_link "$1"
  [[ $loss =~ ^[0-9]{1,2}(\.[0-9]+)?$ ]]
}

# Half of a whole number of ms, as a decimal: each way's share of a round trip.
half_ms() { printf '%d.%d' $(($1 / 2)) $(($1 % 2 * 5)); }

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

ns_if() { if [ "$1" = "$client_ns" ]; then echo "$client_if"; else echo "$server_if"; fi; }

# The delay lines for a round trip of RTT ms with JITTER ms: RTT/2 and a jitter of up to
# JITTER/2 in each namespace, so that the round trip varies by up to JITTER. A delay line
# holds one delay, so a new one stops the running ones (they let through what they hold)
# and starts new ones. The first call also sends every packet coming in on each veth
# through the delay line; until then the link has no delay.
delay_set=
delay_starts=0
queue_rules=0
set_delay() {
  local rtt=$1 jitter=$2 ns pid log_file _
  [ "$rtt/$jitter" = "$delay_set" ] && return
  for pid in "${delay_pids[@]}"; do stop_pid "$pid"; done
  delay_pids=()
  delay_starts=$((delay_starts + 1))
  for ns in "$client_ns" "$server_ns"; do
    log_file=$work/delay-$delay_starts-$ns.log
    ip netns exec "$ns" "$(python_bin)" "$delay_line" --queue 0 \
      --delay-ms "$(half_ms "$rtt")" --jitter-ms "$(half_ms "$jitter")" >"$log_file" 2>&1 &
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
      ip netns exec "$ns" iptables -t mangle -A PREROUTING -i "$(ns_if "$ns")" -j NFQUEUE --queue-num 0
    done
    queue_rules=1
  fi
  delay_set=$rtt/$jitter
}

# Random loss of LOSS percent of the packets each way (0: none). The rule sits in each
# namespace's mangle PREROUTING, ahead of the delay line: a packet is lost after it has
# crossed the sender's tbf (it took its share of the rate, as on a line that damages
# frames) and before it is held. A drop on the sending side would be a local drop that
# TCP learns of at once, not a loss on the path.
# TCP hands a veth large packets of many segments (GSO), which travel whole to the other
# namespace: a drop would take all of them at once. On a lossy link each veth end takes
# one segment per packet (gso_max_segs 1), so that a loss hits one segment as on a real
# line; elsewhere the large packets stay, as they keep the delay line's cost low.
loss_set=0
loss_probability=
set_loss() {
  local loss=$1 ns segments=65535
  [ "$loss" = "$loss_set" ] && return
  for ns in "$client_ns" "$server_ns"; do
    if [ -n "$loss_probability" ]; then
      ip netns exec "$ns" iptables -t mangle -D PREROUTING -i "$(ns_if "$ns")" \
        -m statistic --mode random --probability "$loss_probability" -j DROP
    fi
  done
  loss_probability=
  if [[ ! $loss =~ ^0*\.?0*$ ]]; then
    loss_probability=$(awk -v l="$loss" 'BEGIN { printf "%.6f", l / 100 }')
    segments=1
    for ns in "$client_ns" "$server_ns"; do
      ip netns exec "$ns" iptables -t mangle -I PREROUTING 1 -i "$(ns_if "$ns")" \
        -m statistic --mode random --probability "$loss_probability" -j DROP
    done
  fi
  for ns in "$client_ns" "$server_ns"; do
    ip -n "$ns" link set dev "$(ns_if "$ns")" gso_max_segs "$segments"
  done
  loss_set=$loss
}

# tbf of RATE Mbit/s on both egresses (0: no rate). The bucket holds 2 ms of the rate,
# at least 10 full frames; the queue holds one round trip (RTT ms) of the rate on top of
# that (a router buffer of one bandwidth-delay product). Below 3 Mbit/s 10 frames would
# be more than 40 ms of the rate, and the burst a full bucket lets through after an idle
# moment would lift a 10 s figure above what the rate carries (by 1.2% at 1 Mbit/s):
# there the bucket holds 40 ms of the rate (at least 2 frames), while the queue stays as
# long as with 10 frames. (1 Mbit/s is 125 bytes per ms.)
set_rate() {
  local mbit=$1 rtt=$2 ns ifname burst limit most
  for ns in "$client_ns" "$server_ns"; do
    ifname=$(ns_if "$ns")
    if [ "$mbit" = 0 ]; then
      tc -n "$ns" qdisc del dev "$ifname" root 2>/dev/null || true
      continue
    fi
    burst=$((mbit * 250))
    [ "$burst" -ge 15140 ] || burst=15140
    limit=$((mbit * 125 * rtt + burst))
    most=$((mbit * 5000))
    [ "$most" -ge 3028 ] || most=3028
    [ "$burst" -le "$most" ] || burst=$most
    tc -n "$ns" qdisc replace dev "$ifname" root tbf rate "${mbit}mbit" burst "$burst" limit "$limit"
  done
}

# The server's own count of what its test ports moved: rules without a target in the
# server namespace's filter table, one per port and direction (what the server sends from
# the port, what it receives on it); monotonic_log.py reads their counters during a run.
add_counter_rules() {
  local port
  for port in "$http_port" "$https_port" "$af_http_port" "$af_https_port"; do
    in_server iptables -A OUTPUT -p tcp --sport "$port"
    in_server iptables -A INPUT -p tcp --dport "$port"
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

# A test server: download chunks, the upload sink /empty, the ping answer (GET /empty, at
# once: the link makes the round trip) and /hold, an answer after a second that keeps a
# connection open for the probe of curl's overhead. KIND is the upload sink's:
# - read-first: the answer comes once the whole body has been read, as from a handler that
#   stores or checks a body (a request lasts its whole transfer plus a round trip). The
#   body goes to a file under $work/tmp (tmpfs) and is deleted with the request.
# - answer-first: the answer comes at once, nginx reads the body away afterwards.
test_locations() {
  local kind=$1 sink
  if [ "$kind" = read-first ]; then
    sink='echo_read_request_body;
      echo -n "";'
  else
    sink="if (\$request_method = POST) { return 200; }
      return 200 '';"
  fi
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
      $sink
    }
    location = /hold {
      echo_sleep 1;
      echo -n "";
    }
EOF
}

write_nginx_config() {
  local result_log=$work/logs/result.log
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
$(test_locations read-first)
  }
  server {
    listen $server_ip:$https_port ssl;
$(test_locations read-first)
$(api_locations shaped-https "$server_ip" "https://$server_ip:$https_port" "$client_ip" "$result_log")
  }
  server {
    listen $server_ip:$api_http_port ssl;
$(api_locations shaped-http "$server_ip" "http://$server_ip:$http_port" "$client_ip" "$result_log")
  }
  server {
    listen $server_ip:$af_http_port;
$(test_locations answer-first)
  }
  server {
    listen $server_ip:$af_https_port ssl;
$(test_locations answer-first)
$(api_locations shaped-https-af "$server_ip" "https://$server_ip:$af_https_port" "$client_ip" "$result_log")
  }
  server {
    listen $server_ip:$af_api_http_port ssl;
$(api_locations shaped-http-af "$server_ip" "http://$server_ip:$af_http_port" "$client_ip" "$result_log")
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
      in_client curl -sf -o /dev/null --cacert "$ca" "https://$server_ip:$af_api_http_port/v1/servers"; then
      return
    fi
    sleep 0.2
  done
  cat "$work/logs/error.log" >&2 || true
  die "nginx did not answer through the link"
}

# ---------------------------------------------------------------------------
# Measurements. Each leaves its raw output in $work/out, for the report.

# The settings and the moment of the run, as KEY=VALUE lines ($work/out/settings), and
# the links, one "SPEC KEY" line each ($work/out/links).
write_settings() {
  local link rate rtt loss jitter key
  {
    echo "program=$program"
    echo "seconds=$seconds"
    echo "schemes=$schemes"
    echo "link_only=$link_only"
    echo "download_streams=$download_streams"
    echo "upload_streams=$upload_streams"
    echo "iperf_streams=$iperf_streams"
    echo "iperf_few_streams=$iperf_few_streams"
    # The test servers' ports, whose counters tell what each server moved.
    echo "port_http_read-first=$http_port"
    echo "port_https_read-first=$https_port"
    echo "port_http_answer-first=$af_http_port"
    echo "port_https_answer-first=$af_https_port"
    echo "load_before=$load_before"
    echo "began=$run_began"
    [ -z "${load_after:-}" ] || echo "load_after=$load_after"
    [ -z "${run_ended:-}" ] || echo "ended=$run_ended"
  } >"$work/out/settings"
  for link in $links; do
    parse_link "$link"
    echo "$link $key"
  done >"$work/out/links"
}

# CPU clock ticks (user + system) used so far by the processes PIDS.
cpu_ticks() {
  local pid total=0 stat fields
  for pid in "$@"; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    read -r -a fields <<<"${stat##*) }"
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

# ping -U -c 5 on link KEY.
run_ping() {
  local key=$1
  # -U: time the round trip in ping itself. Its default reads the reply's arrival time
  # stamped by the interface, before the delay line holds the packet.
  in_background ip netns exec "$client_ns" ping -U -c 5 -i 0.2 -q "$server_ip" >"$work/out/ping-$key.txt" 2>&1 || true
}

# iperf3 -P STREAMS on link KEY, upload (client sends) or download (-R): its JSON, and the
# delay lines' CPU during the run ("ticks-before ticks-after ticks-per-second
# wall-before wall-after").
run_iperf3() {
  local key=$1 kind=$2 streams=$3 reverse=() ticks_before wall_before label
  label=iperf3-$key-$kind
  [ "$streams" = "$iperf_streams" ] || label+=-P$streams
  [ "$kind" = download ] && reverse=(-R)
  log "$key: iperf3 -P $streams $kind for ${seconds}s"
  ticks_before=$(cpu_ticks "${delay_pids[@]}")
  wall_before=$EPOCHREALTIME
  in_background ip netns exec "$client_ns" iperf3 -c "$server_ip" -P "$streams" -t "$seconds" \
    "${reverse[@]}" -J >"$work/out/$label.json" 2>&1 || true
  echo "$ticks_before $(cpu_ticks "${delay_pids[@]}") $(getconf CLK_TCK) $wall_before $EPOCHREALTIME" \
    >"$work/out/delaycpu-${label#iperf3-}"
}

# What one curl connection of SCHEME receives besides the payload, measured once on the
# bare link (no delay, no rate). Download: the server's TLS handshake and session tickets
# (what the client's connection received while a request to /hold waits for its answer)
# and the response head of a chunk. Upload: the client's TLS handshake (what the server
# got meanwhile, less that request's head) and the head of an upload request as curl
# sends it. Over HTTPS, each head is one TLS record of its own. Raw: the two sides' "ss
# -ti" while /hold waits (overhead-SCHEME-client.ss, -server.ss) and the heads' sizes
# (overhead-SCHEME: hold_head, response_head, upload_head with an empty body, and the
# digits of the real body's length).
measure_overhead() {
  local scheme=$1 port=$http_port af_port=$af_http_port extra=()
  [ "$scheme" = https ] && port=$https_port af_port=$af_https_port extra=(--cacert "$ca")
  local base=$scheme://$server_ip:$port probe
  ip netns exec "$client_ns" curl -sS --http1.1 -o /dev/null -w '%{size_request}' "${extra[@]}" \
    "$base/hold" >"$work/out/probe-hold-$scheme" 2>&1 &
  probe=$!
  in_background sleep 0.5
  in_client ss -tinH state established "( dport = :$port )" >"$work/out/overhead-$scheme-client.ss"
  in_server ss -tinH state established "( sport = :$port )" >"$work/out/overhead-$scheme-server.ss"
  wait "$probe" || die "the probe of curl's overhead failed: $(cat "$work/out/probe-hold-$scheme")"
  {
    echo "hold_head=$(cat "$work/out/probe-hold-$scheme")"
    echo "response_head=$(in_client curl -sS --http1.1 -I -o /dev/null -w '%{size_header}' "${extra[@]}" \
      "$base/garbage?cors=true&r=12345&ckSize=$chunk_cap_mib")"
    echo "upload_head=$(in_client curl -sS --http1.1 -o /dev/null -w '%{size_request}' "${extra[@]}" \
      -X POST -T "$work/empty.bin" -H 'Expect:' -H 'Content-Type: application/octet-stream' \
      "$scheme://$server_ip:$af_port/empty?cors=true&r=12345")"
    echo "body_length_digits=${#big_file_bytes}"
  } >"$work/out/overhead-$scheme"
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
# of an 8 GiB body to the server that answers first: one that reads first would store
# it), all started together; after SECONDS the receiving side's "ss -ti" of these
# connections is kept (curl-KEY-SCHEME-KIND.ss) and the curls are stopped. Also kept:
# "start stop streams" (curl-KEY-SCHEME-KIND). The receiver's count: the sender's would
# include what still sits in its send buffer.
run_curl() {
  local key=$1 scheme=$2 kind=$3 streams port label=curl-$1-$2-$3 extra=() start
  port=$http_port
  [ "$kind" = upload ] && port=$af_http_port
  if [ "$scheme" = https ]; then
    port=$https_port
    [ "$kind" = upload ] && port=$af_https_port
    extra=(--cacert "$ca")
  fi
  local base=$scheme://$server_ip:$port
  streams=$download_streams
  [ "$kind" = upload ] && streams=$upload_streams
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
  "$receiver" ss -tinH state established "$filter" >"$work/out/$label.ss"
  echo "$start $EPOCHREALTIME $streams" >"$work/out/$label"
  for i in "${curl_pids[@]}"; do stop_pid "$i"; done
  wait "${curl_pids[@]}" 2>/dev/null || true
  drained
}

# One run of the program with --debug in the client namespace against the test server of
# KIND: read-first (a full test), answer-first (--no-download). Kept, as
# program-KEY-SCHEME-KIND.*: its output line by line with monotonic time stamps (.out),
# the record it posted to the API (.posted; its printed answer is the API's fixed one),
# the server's counters during the run (.counters) and "began ended" (.wall).
run_program() {
  local key=$1 scheme=$2 kind=$3 label=program-$1-$2-$3 api_port extra=() began
  case $scheme-$kind in
    http-read-first) api_port=$api_http_port ;;
    https-read-first) api_port=$https_port ;;
    http-answer-first) api_port=$af_api_http_port ;;
    *) api_port=$af_https_port ;;
  esac
  [ "$kind" = answer-first ] && extra=(--no-download)
  log "$key, $scheme: quorvex-cli --api-host $server_ip:$api_port --debug ${extra[*]} (the server $kind)"
  : >"$work/logs/result.log"
  ip netns exec "$server_ns" "$(python_bin)" "$monotonic_log" counters >"$work/out/$label.counters" 2>&1 &
  counter_pid=$!
  began=$EPOCHREALTIME
  ip netns exec "$client_ns" env SSL_CERT_FILE="$ca" timeout "$program_timeout_s" \
    "$program" --api-host "$server_ip:$api_port" --debug "${extra[@]}" 2>&1 |
    "$(python_bin)" "$monotonic_log" lines >"$work/out/$label.out" &
  wait "$!" || true
  echo "$began $EPOCHREALTIME" >"$work/out/$label.wall"
  stop_pid "$counter_pid"
  counter_pid=
  cp "$work/logs/result.log" "$work/out/$label.posted"
  check_finished "$label"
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
    valid_link "$link" || die "LINKS takes RATE/RTT[/LOSS%[/JITTER]] items: whole Mbit/s (0: no rate) / whole ms / percent each way / whole ms, not '$link'"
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
  write_settings
  make_link
  add_counter_rules
  make_certificates quorvex-shaped-ca "$server_ip"
  make_data_files
  write_nginx_config
  start_servers
  if [ "$link_only" != 1 ]; then
    for scheme in $schemes; do measure_overhead "$scheme"; done
  fi

  failures=0
  local rate rtt loss jitter key scheme few_streams
  for link in $links; do
    parse_link "$link"
    few_streams=$link_only
    if [[ ! $loss =~ ^0*\.?0*$ ]]; then few_streams=1; fi
    set_delay "$rtt" "$jitter"
    set_loss "$loss"
    set_rate "$rate" "$rtt"
    log "link $link: $rate Mbit/s, round trip $rtt ms, loss $loss% each way, jitter $jitter ms"
    run_ping "$key"
    run_iperf3 "$key" download "$iperf_streams"
    run_iperf3 "$key" upload "$iperf_streams"
    if [ "$few_streams" = 1 ]; then
      run_iperf3 "$key" download "$iperf_few_streams"
      run_iperf3 "$key" upload "$iperf_few_streams"
    fi
    [ "$link_only" = 1 ] && continue
    for scheme in $schemes; do
      run_curl "$key" "$scheme" download
      run_curl "$key" "$scheme" upload
      run_program "$key" "$scheme" read-first
      run_program "$key" "$scheme" answer-first
    done
  done

  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  run_ended=$EPOCHREALTIME
  write_settings
  "$(python_bin)" "$report_script" "$work/out"
  [ "$failures" -eq 0 ] || die "$failures program run(s) did not finish their test"
}

main "$@"
