# shellcheck shell=bash
# What the nginx-based benchmarks share: messages, package installation, the temporary
# directory, the test CA, the download chunks, parts of nginx's configuration and the
# check of a program run. Functions only; sourced by bench/full_test_vs_curl.sh and
# bench/shaped_link_vs_iperf3.sh.
#
# The directory lives in the global "work"; make_certificates sets "ca", check_finished
# counts in "failures".

log() { printf '== %s\n' "$*" >&2; }
die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# Installs PACKAGES with apt-get (as root). A policy-rc.d of our own, while there is none,
# keeps the package scripts from starting system services (nginx, an iperf3 daemon).
apt_install() {
  log "installing $*"
  local policy=/usr/sbin/policy-rc.d own_policy=0 ok=1
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
  if ! apt-get update -qq || ! DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null; then
    ok=0
  fi
  if [ "$own_policy" -eq 1 ]; then rm -f "$policy"; fi
  [ "$ok" -eq 1 ] || die "apt-get install $* failed"
}

nginx_bin() { command -v nginx || echo /usr/sbin/nginx; }

# Makes the temporary directory NAME.XXXXXX, with the subdirectories nginx and the
# measurements use. tmpfs when possible: holes of the sparse chunk files are read without
# filling the page cache.
make_work_dir() {
  local base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
  work=$(mktemp -d "$base/$1.XXXXXX")
  chmod 755 "$work" # nginx workers may run as another user
  mkdir -p "$work/www/chunks" "$work/logs" "$work/tmp" "$work/tls" "$work/out"
}

remove_work_dir() {
  if [ -n "$work" ] && [ -d "$work" ]; then rm -rf "$work"; fi
}

# A test CA named CA_NAME and a server certificate for the IP address SERVER_IP (EC P-256,
# valid 2 days), in $work/tls.
make_certificates() {
  local ca_name=$1 server_ip=$2 d=$work/tls
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$ca_name" -keyout "$d/ca.key" -out "$d/ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$server_ip" \
    -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:$server_ip" basicConstraints=CA:FALSE \
    keyUsage=digitalSignature extendedKeyUsage=serverAuth >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/server.ext" -out "$d/server.pem" 2>/dev/null
  # shellcheck disable=SC2034  # read by the scripts
  ca=$d/ca.pem
}

# $work/www/chunks/chunk-<N>.bin: a sparse file of N MiB for every N up to CAP_MIB.
make_chunk_files() {
  perl -e 'my ($dir, $cap) = @ARGV;
    for my $n (0 .. $cap) {
      open(my $f, ">", "$dir/chunk-$n.bin") or die "$dir: $!";
      truncate($f, $n * 1048576) or die "truncate: $!";
      close($f);
    }' "$work/www/chunks" "$1"
}

# Lines of nginx's http block: its temporary files and the certificate, in $work.
nginx_work_paths() {
  cat <<EOF
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  ssl_certificate $work/tls/server.pem;
  ssl_certificate_key $work/tls/server.key;
EOF
}

# The API's locations: a server list with the one server NAME on HOST whose test URLs are
# under BASE, and a fixed answer (client CLIENT_IP) to the result upload, whose posted body
# (what the program measured) goes to RESULT_LOG with the log format "posted".
api_locations() {
  local name=$1 host=$2 base=$3 client_ip=$4 result_log=$5
  local servers="{\"success\":\"true\",\"data\":{\"servers\":[{\"_id\":\"1\",\"name\":\"$name\",\"provider\":\"local nginx\",\"host\":\"$host\",\"garbage\":\"$base/garbage\",\"url\":\"$base/empty\"}]}}"
  local result="{\"success\":\"true\",\"data\":{\"session\":{\"TestID\":\"bench\",\"ClientIP\":\"$client_ip\",\"Losses\":0.0,\"DownloadDetails\":[],\"UploadDetails\":[]}}}"
  cat <<EOF
    location = /v1/servers {
      default_type application/json;
      return 200 '$servers';
    }
    location = /v1/result {
      default_type application/json;
      client_body_in_single_buffer on;
      access_log $result_log posted;
      echo_read_request_body;
      echo -n '$result';
    }
EOF
}

# A run of the program that did not get the API's answer to its result upload (the
# "TestID" above) did not finish its test: shows the start of its output
# ($work/out/LABEL.out) and counts it in "failures".
check_finished() {
  local label=$1
  if ! grep -q '"TestID":"bench"' "$work/out/$label.out"; then
    log "$label did not finish its test; its output:"
    head -c 2000 "$work/out/$label.out" >&2
    echo >&2
    failures=$((failures + 1))
  fi
}
