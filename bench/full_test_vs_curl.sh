#!/usr/bin/env bash
# Full speed test of quorvex-cli against a local nginx, beside curl doing the same
# transfers, over plain HTTP and over HTTPS. Everything runs on 127.0.0.1.
#
# nginx serves the API (a fixed server list that points at nginx itself and a fixed
# answer to the result upload), the download chunks (sparse files picked by "ckSize"),
# an upload sink that discards the body and a ping answer delayed by a few ms.
#
# For each scheme the program runs three times under /usr/bin/time -v:
#   full       download and upload: the speeds it posts and the peak RSS
#   download   --no-upload:   CPU seconds per GB downloaded
#   upload     --no-download: CPU seconds per GB uploaded
# and curl runs 6 download and 3 upload processes side by side for CURL_SECONDS.
# The measuring part runs in a network namespace of its own, so that the byte counters
# of its loopback interface count exactly the bytes of each run.
# See bench/README.md for what each figure means.
#
#   bench/full_test_vs_curl.sh
#   SKIP_BUILD=1 CURL_SECONDS=8 PING_DELAY_MS=5 bench/full_test_vs_curl.sh
#   NICE=-10 bench/full_test_vs_curl.sh   (as root, on a machine busy with other work)
#   ROUNDS=3 bench/full_test_vs_curl.sh    (medians of 3 rounds, about 7 minutes)
#   bench/full_test_vs_curl.sh --serve     (only start nginx, print how to reach it)
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build-bench}
program=${QVX_BIN:-$build_dir/quorvex-cli}
skip_build=${SKIP_BUILD:-0}
curl_seconds=${CURL_SECONDS:-10}
ping_delay_ms=${PING_DELAY_MS:-5}
chunk_cap_mib=${CHUNK_CAP_MIB:-4096}
curl_chunk_mib=${CURL_CHUNK_MIB:-1024}
upload_file_mib=${UPLOAD_FILE_MIB:-512}
program_timeout_s=${PROGRAM_TIMEOUT_S:-60}
rounds=${ROUNDS:-1}
download_streams=6
upload_streams=3
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so

# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$repo/bench/bench_common.sh"

# ---------------------------------------------------------------------------
# Tools: nginx with the echo module (for the delayed ping), GNU time, curl, openssl.

missing_packages() {
  local missing=()
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
  [ -f "$echo_module" ] || missing+=(libnginx-mod-http-echo)
  [ -x /usr/bin/time ] || missing+=(time)
  command -v curl >/dev/null || missing+=(curl)
  command -v openssl >/dev/null || missing+=(openssl)
  command -v timeout >/dev/null || missing+=(coreutils)
  command -v ip >/dev/null || [ -x /usr/sbin/ip ] || missing+=(iproute2)
  command -v unshare >/dev/null || missing+=(util-linux)
  echo "${missing[@]}"
}

install_packages() {
  local packages
  packages=$(missing_packages)
  [ -z "$packages" ] && return
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    die "missing: $packages (install them, e.g. apt-get install $packages)"
  fi
  # shellcheck disable=SC2086  # a list of package names
  apt_install $packages
  [ -z "$(missing_packages)" ] || die "still missing: $(missing_packages)"
}

# ---------------------------------------------------------------------------
# Temporary directory, nginx and clean-up.

work=
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  remove_work_dir
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Sets the variable NAME to a port that nothing listens on yet and that no earlier call
# gave (the check and nginx's bind can race; nginx's start then fails).
used_ports=
http_port='' https_port='' api_http_port=''
free_port() {
  local port _
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    case " $used_ports " in *" $port "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      used_ports="$used_ports $port"
      printf -v "$1" '%s' "$port"
      return
    fi
  done
  die "no free port found"
}

# chunk-<N>.bin holds N MiB for every N up to the cap; larger ckSize values get the cap.
make_data_files() {
  make_chunk_files "$chunk_cap_mib"
  openssl rand -out "$work/upload.bin" $((upload_file_mib * 1048576))
}

# The test server's locations: download chunks, upload sink, delayed ping.
test_locations() {
  local tag=$1
  cat <<EOF
    location = /garbage {
      root $work/www;
      access_log $work/logs/xfer-$tag.log xfer;
      try_files /chunks/chunk-\$arg_cksize.bin /chunks/chunk-$chunk_cap_mib.bin;
    }
    location /chunks/ {
      internal;
      root $work/www;
      access_log $work/logs/xfer-$tag.log xfer;
    }
    location = /empty {
      access_log $work/logs/xfer-$tag.log xfer if=\$is_post;
      # Upload: nginx reads and drops the body.
      if (\$request_method = POST) { return 200; }
      # Ping: loopback answers in under 1 ms, which the program reads as 0 ms (no ping).
      echo_sleep $ping_delay_s;
      echo -n "";
    }
EOF
}

write_nginx_config() {
  ping_delay_s=$(awk -v ms="$ping_delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')
  free_port http_port
  free_port https_port
  free_port api_http_port
  # In a user namespace only our own user exists; it is root there.
  local user_line=
  [ -n "${QVX_BENCH_USERNS:-}" ] && user_line='user root;'
  cat >"$work/nginx.conf" <<EOF
load_module $echo_module;
$user_line
worker_processes auto;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 16384; }
http {
  default_type application/octet-stream;
  access_log off;
  server_tokens off;
  etag off;
  sendfile on;
  sendfile_max_chunk 0;
  tcp_nopush on;
  tcp_nodelay on;
  output_buffers 4 1m;
  ssl_buffer_size 16k;
  keepalive_requests 100000;
  client_max_body_size 0;
  client_body_buffer_size 1m;
$(nginx_work_paths)
  ssl_protocols TLSv1.2 TLSv1.3;
  log_format xfer '\$msec \$request_method \$status \$body_bytes_sent \$content_length \$request_time';
  log_format posted escape=none '\$request_body';
  map \$request_method \$is_post { POST 1; default 0; }

  # Test server over plain HTTP.
  server {
    listen 127.0.0.1:$http_port reuseport;
$(test_locations http)
  }
  # Test server over HTTPS, with the API whose server list points at it.
  server {
    listen 127.0.0.1:$https_port ssl reuseport;
$(test_locations https)
$(api_locations bench-https 127.0.0.1 "https://127.0.0.1:$https_port" 127.0.0.1 "$work/logs/result-https.log")
  }
  # The API whose server list points at the plain HTTP test server.
  server {
    listen 127.0.0.1:$api_http_port ssl reuseport;
$(api_locations bench-http 127.0.0.1 "http://127.0.0.1:$http_port" 127.0.0.1 "$work/logs/result-http.log")
  }
}
EOF
}

start_nginx() {
  local nginx
  nginx=$(nginx_bin)
  "$nginx" -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" -t -q ||
    die "nginx rejects its configuration ($work/nginx.conf)"
  "$nginx" -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "http://127.0.0.1:$http_port/empty" &&
      curl -sf -o /dev/null --cacert "$ca" "https://127.0.0.1:$api_http_port/v1/servers"; then
      return
    fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/logs/error.log" >&2 || true
  die "nginx did not start"
}

# ---------------------------------------------------------------------------
# Measurements. Figures go to $work/out/<label>.* and are read back by report().

token() { printf '%04d%04d%04d%04d' $((RANDOM % 10000)) $((RANDOM % 10000)) $((RANDOM % 10000)) $((RANDOM % 10000)); }

now_us() { echo "${EPOCHREALTIME/./}"; }

# One curl stream: fresh curl processes one after another until the deadline (like the
# program's fresh client per chunk). Prints "bytes microseconds" of the stream.
curl_stream() {
  local kind=$1 url=$2 deadline=$3
  shift 3
  local start bytes=0 moved
  start=$(now_us)
  while [ "$(now_us)" -lt "$deadline" ]; do
    if [ "$kind" = download ]; then
      moved=$(curl -sS --http1.1 --max-time 60 -o /dev/null -w '%{size_download}' "$@" \
        "$url?cors=true&r=$(token)&ckSize=$curl_chunk_mib")
    else
      moved=$(curl -sS --http1.1 --max-time 60 -o /dev/null -w '%{size_upload}' "$@" \
        -X POST -T "$work/upload.bin" -H 'Expect:' -H 'Content-Encoding: identity' \
        -H 'Content-Type: application/octet-stream' "$url?cors=true&r=$(token)")
    fi
    bytes=$((bytes + moved))
  done
  echo "$bytes $(($(now_us) - start))"
}

curl_group() {
  local kind=$1 streams=$2 url=$3 deadline _
  shift 3
  deadline=$(($(now_us) + curl_seconds * 1000000))
  for _ in $(seq "$streams"); do curl_stream "$kind" "$url" "$deadline" "$@" & done
  wait
}
export -f curl_stream curl_group token now_us
export work curl_seconds curl_chunk_mib

# Received bytes of the loopback interface, as this network namespace sees it.
lo_bytes() { awk '/^ *lo:/ { sub(/^ *lo:/, ""); print $1 }' /proc/net/dev; }

# Around one measured run: clears nginx's transfer log, then writes LABEL.bytes, the bytes
# that the run moved over loopback (in a namespace of our own: the interface's counter;
# else nginx's log: response bodies, and request bodies by their declared length).
begin_run() {
  : >"$work/logs/xfer-$1.log"
  lo_before=$(lo_bytes)
}
end_run() {
  local scheme=$1 label=$2
  cp "$work/logs/xfer-$scheme.log" "$work/out/$label.xfer"
  if [ -n "${QVX_BENCH_NETNS:-}" ]; then
    echo $(($(lo_bytes) - lo_before)) >"$work/out/$label.bytes"
  else
    awk '$2 == "GET" { b += $4 } $2 == "POST" && $5 != "-" { b += $5 } END { printf "%.0f\n", b }' \
      "$work/out/$label.xfer" >"$work/out/$label.bytes"
  fi
}

# LABEL: <scheme>-curl-<kind>-<round>. Writes LABEL.streams ("bytes us" per stream),
# LABEL.time (wall, user and system seconds of all the curl processes) and LABEL.bytes.
run_curl() {
  local scheme=$1 kind=$2 streams=$3 base=$4 label="$1-curl-$2-$round"
  local url=$base/garbage extra=()
  [ "$kind" = upload ] && url=$base/empty
  [ "$scheme" = https ] && extra=(--cacert "$ca")
  log "round $round, $scheme: $streams curl ${kind}s for ${curl_seconds}s"
  begin_run "$scheme"
  /usr/bin/time -f '%e %U %S' -o "$work/out/$label.time" \
    bash -c 'curl_group "$@"' _ "$kind" "$streams" "$url" "${extra[@]}" >"$work/out/$label.streams"
  end_run "$scheme" "$label"
}

# LABEL: <scheme>-program-<mode>-<round>. Writes LABEL.out (its JSON output), LABEL.time
# (/usr/bin/time -v), LABEL.posted (the record it posted), LABEL.bytes and LABEL.xfer
# (nginx's log of its transfers).
run_program() {
  local scheme=$1 mode=$2 api_port=$3 label="$1-program-$2-$round"
  local args=(--api-host "127.0.0.1:$api_port" --json)
  case $mode in
    download) args+=(--no-upload) ;;
    upload) args+=(--no-download) ;;
  esac
  log "round $round, $scheme: quorvex-cli ${args[*]}"
  : >"$work/logs/result-$scheme.log"
  begin_run "$scheme"
  SSL_CERT_FILE=$ca /usr/bin/time -v -o "$work/out/$label.time" \
    timeout "$program_timeout_s" "$program" "${args[@]}" >"$work/out/$label.out" 2>&1 || true
  end_run "$scheme" "$label"
  cp "$work/logs/result-$scheme.log" "$work/out/$label.posted"
  check_finished "$label"
}

# ---------------------------------------------------------------------------
# Reading the figures back.

# A number from the record the program posted: download or upload, in Mbit/s.
posted_speed() {
  grep -oE "\"$2\"[[:space:]]*:[[:space:]]*[-0-9.eE+]+" "$work/out/$1.posted" 2>/dev/null |
    tail -n 1 | sed 's/.*://' | tr -d '[:space:]'
}

time_field() { awk -F': ' -v key="$2" 'index($0, key) { v = $2 } END { print v }' "$work/out/$1.time"; }

program_cpu_s() { awk -v u="$(time_field "$1" 'User time')" -v s="$(time_field "$1" 'System time')" \
  'BEGIN { print u + s }'; }

# Bytes/s that nginx sent to the program's chunk requests, from the start of the first to
# the end of the last (stream start-up and chunk growth included).
phase_rate() {
  awk '$2 == "GET" { b += $4; s = $1 - $6; if (first == "" || s < first) first = s; if ($1 > last) last = $1 }
    END { if (last > first) printf "%.1f", b / (last - first) / 1e6; else print "n/a" }' "$work/out/$1.xfer"
}

moved_bytes() { cat "$work/out/$1.bytes" 2>/dev/null || true; }

# Sum of the streams' own rates: bytes each moved / its own time.
curl_rate() { awk '{ if ($2 > 0) r += $1 / ($2 / 1e6) } END { printf "%.0f\n", r }' "$work/out/$1.streams"; }
curl_cpu_s() { awk '{ print $2 + $3 }' "$work/out/$1.time"; }

# Mbit/s as the program reports it (bytes/s * 8 * 1.06 / 1e6) back to bytes/s.
mbps_to_bytes() { awk -v m="$1" 'BEGIN { if (m == "") print ""; else printf "%.0f\n", m / 1.06 * 1e6 / 8 }'; }

fmt_mbs() { awk -v b="$1" 'BEGIN { if (b == "") print "n/a"; else printf "%.1f", b / 1e6 }'; }
per_gb() { awk -v c="$1" -v b="$2" 'BEGIN { if (b == "" || b <= 0) print ""; else printf "%.3f", c / (b / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print ""; else printf "%.2f", a / b }'; }
# The median of the numbers on standard input (one per line); empty when none.
median() {
  sort -g | awk 'NF { v[n++] = $1 } END { if (n) print (n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) }'
}

# Per round: the figures of the table.
program_speed() { mbps_to_bytes "$(posted_speed "$1-program-full-$3" "$2")"; }
program_cpu_gb() { per_gb "$(program_cpu_s "$1-program-$2-$3")" "$(moved_bytes "$1-program-$2-$3")"; }
curl_speed() { curl_rate "$1-curl-$2-$3"; }
curl_cpu_gb() { per_gb "$(curl_cpu_s "$1-curl-$2-$3")" "$(moved_bytes "$1-curl-$2-$3")"; }

# FIGURE (a function above) for SCHEME and KIND: the median over the rounds.
median_of_rounds() {
  local figure=$1 scheme=$2 kind=$3 r
  for r in $(seq "$rounds"); do
    "$figure" "$scheme" "$kind" "$r"
    echo
  done | median
}

# ok/MISS for VALUE against LIMIT with OP (ge or le).
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    if (v == "") { print "n/a"; exit }
    ok = (op == "ge") ? (v >= t) : (v <= t)
    print ok ? "ok" : "MISS" }'
}

report() {
  local fmt='%-6s %-9s %12s %12s %7s %-5s %10s %10s %7s %-5s\n'
  echo
  echo "quorvex-cli full test vs curl on 127.0.0.1 (nginx $("$(nginx_bin)" -v 2>&1 | sed 's/.*\///'), $(nproc) cores)"
  echo "program: speed it posted in the full run (Mbit/s / 1.06 / 8); CPU per GB of the single-phase runs"
  echo "curl: $download_streams downloads of ckSize=$curl_chunk_mib / $upload_streams uploads of $upload_file_mib MiB, ${curl_seconds}s each; MB = 1e6 bytes"
  echo "bytes per GB counted by: $byte_source; ping answered after ${ping_delay_ms} ms"
  echo "load average: before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg); nice: $(nice)"
  [ "$rounds" -gt 1 ] && echo "each figure: the median of $rounds rounds (the rounds' own ratios follow the table)"
  echo
  # shellcheck disable=SC2059  # the format is ours
  printf "$fmt" scheme direction "prog MB/s" "curl MB/s" ratio ">=.9" "prog s/GB" "curl s/GB" ratio "<=1.2"
  local scheme kind prog_bps curl_bps r prog_cpu curl_cpu cr
  for scheme in http https; do
    for kind in download upload; do
      prog_bps=$(median_of_rounds program_speed "$scheme" "$kind")
      curl_bps=$(median_of_rounds curl_speed "$scheme" "$kind")
      r=$(ratio "$prog_bps" "$curl_bps")
      prog_cpu=$(median_of_rounds program_cpu_gb "$scheme" "$kind")
      curl_cpu=$(median_of_rounds curl_cpu_gb "$scheme" "$kind")
      cr=$(ratio "$prog_cpu" "$curl_cpu")
      # shellcheck disable=SC2059
      printf "$fmt" "$scheme" "$kind" "$(fmt_mbs "$prog_bps")" "$(fmt_mbs "$curl_bps")" \
        "${r:-n/a}" "$(verdict "$r" ge 0.9)" "${prog_cpu:-n/a}" "${curl_cpu:-n/a}" "${cr:-n/a}" \
        "$(verdict "$cr" le 1.2)"
    done
  done
  echo
  local rss_kib rss_mib label mode round mbps
  if [ "$rounds" -gt 1 ]; then
    for round in $(seq "$rounds"); do
      printf 'round %s speed ratios:' "$round"
      for scheme in http https; do
        for kind in download upload; do
          printf ' %s %s %s' "$scheme" "$kind" "$(ratio "$(program_speed "$scheme" "$kind" "$round")" \
            "$(curl_speed "$scheme" "$kind" "$round")")"
        done
      done
      echo
    done
    echo
  fi
  for round in $(seq "$rounds"); do
    for scheme in http https; do
      for mode in full download upload; do
        label=$scheme-program-$mode-$round
        rss_kib=$(time_field "$label" 'Maximum resident set size')
        rss_mib=$(awk -v k="$rss_kib" 'BEGIN { if (k == "") print ""; else printf "%.1f", k / 1024 }')
        printf '%-6s %-9s peak RSS %6s MiB (<64: %s), CPU %6ss, wall %s, moved %s MB' \
          "$scheme" "$mode" "${rss_mib:-n/a}" "$(verdict "$rss_mib" le 63.999)" \
          "$(program_cpu_s "$label")" "$(time_field "$label" 'Elapsed (wall clock)')" \
          "$(fmt_mbs "$(moved_bytes "$label")")"
        if [ "$mode" != full ]; then
          mbps=$(posted_speed "$label" "$mode")
          printf ', posted %s MB/s' "$(fmt_mbs "$(mbps_to_bytes "$mbps")")"
        fi
        # What nginx sent from the start of the first chunk request to the end of the last.
        [ "$mode" = download ] && printf ' (nginx: %s MB/s)' "$(phase_rate "$label")"
        echo
      done
    done
  done
}

# Runs this script again inside a network namespace of its own (root: unshare -n;
# otherwise a user namespace too), unless NETNS=0 or namespaces are not allowed here.
enter_network_namespace() {
  [ "${NETNS:-1}" = 1 ] || return 0
  local ns=(unshare -n)
  if [ "$(id -u)" -ne 0 ]; then
    ns=(unshare -rn)
    export QVX_BENCH_USERNS=1
  fi
  if "${ns[@]}" true 2>/dev/null; then
    export QVX_BENCH_NETNS=1 SKIP_BUILD=1 QVX_BIN=$program
    exec "${ns[@]}" bash "$repo/bench/full_test_vs_curl.sh" "$@"
  fi
  unset QVX_BENCH_USERNS
  log "no network namespace allowed here: counting bytes from nginx's logs instead"
}

serve() {
  local enter="nsenter -t $$ -n"
  [ -n "${QVX_BENCH_USERNS:-}" ] && enter="nsenter -t $$ -U -n --preserve-credentials"
  [ -n "${QVX_BENCH_NETNS:-}" ] || enter=
  cat <<EOF
nginx runs (pid $nginx_pid); press Ctrl-C to stop it and clean up.
  ${enter:+$enter }env SSL_CERT_FILE=$ca $program --api-host 127.0.0.1:$api_http_port   (HTTP test traffic)
  ${enter:+$enter }env SSL_CERT_FILE=$ca $program --api-host 127.0.0.1:$https_port   (HTTPS test traffic)
  ${enter:+$enter }curl -o /dev/null "http://127.0.0.1:$http_port/garbage?ckSize=$curl_chunk_mib"
  ${enter:+$enter }curl -o /dev/null --cacert $ca "https://127.0.0.1:$https_port/garbage?ckSize=$curl_chunk_mib"
EOF
  wait "$nginx_pid"
}

main() {
  if [ -z "${QVX_BENCH_NETNS:-}" ]; then
    install_packages
    if [ "$skip_build" != 1 ] && [ -z "${QVX_BIN:-}" ]; then
      log "building quorvex-cli in $build_dir"
      cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
      cmake --build "$build_dir" --target quorvex-cli >/dev/null
    fi
    [ -x "$program" ] || die "no program at $program"
    enter_network_namespace "$@"
    byte_source="nginx's log (uploads by declared length)"
  else
    ip link set lo up
    byte_source="loopback counter of a private network namespace"
  fi
  case $rounds$curl_seconds in *[!0-9]*) die "ROUNDS and CURL_SECONDS take whole numbers" ;; esac
  [ "$rounds" -ge 1 ] || die "ROUNDS must be at least 1"
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # On a busy machine a higher priority for nginx, curl and the program (all alike)
  # keeps the other load from setting the pace.
  if [ -n "${NICE:-}" ]; then
    renice -n "$NICE" -p $$ >/dev/null || log "cannot set the priority $NICE; measuring without"
  fi

  make_work_dir qvx-bench
  make_certificates quorvex-bench-ca 127.0.0.1
  make_data_files
  write_nginx_config
  start_nginx
  log "nginx on 127.0.0.1: http $http_port, https $https_port, api for the http run $api_http_port"
  if [ "${1:-}" = --serve ]; then
    serve
    return
  fi

  failures=0
  for round in $(seq "$rounds"); do
    run_curl http download "$download_streams" "http://127.0.0.1:$http_port"
    run_curl http upload "$upload_streams" "http://127.0.0.1:$http_port"
    run_program http full "$api_http_port"
    run_program http download "$api_http_port"
    run_program http upload "$api_http_port"
    run_curl https download "$download_streams" "https://127.0.0.1:$https_port"
    run_curl https upload "$upload_streams" "https://127.0.0.1:$https_port"
    run_program https full "$https_port"
    run_program https download "$https_port"
    run_program https upload "$https_port"
  done

  report
  if [ -n "${KEEP_OUTPUT:-}" ]; then
    mkdir -p "$KEEP_OUTPUT"
    cp -r "$work/out/." "$work/logs/error.log" "$work/nginx.conf" "$KEEP_OUTPUT/"
  fi
  [ "$failures" -eq 0 ] || die "$failures program run(s) did not finish their test"
}

main "$@"
