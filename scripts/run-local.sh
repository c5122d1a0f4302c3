#!/usr/bin/env bash
# Installs the dependencies, builds quorvex-cli and the local test service (Release),
# starts the service on 127.0.0.1 and runs a full test against it, trusting the
# service's own test certificate authority. Extra arguments go to quorvex-cli, e.g.
#
#   bash scripts/run-local.sh --json
#   bash scripts/run-local.sh --debug
#   bash scripts/run-local.sh --list
#
# The build directory is "build" unless QVX_BUILD_DIR names another one. Exits with the
# program's status.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${QVX_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvex-cli quorvex-test-service

# The service prints one JSON line ({"apiHost", "httpsPort", "httpPort", "caFile"}) and
# serves until it gets SIGTERM.
info="$(mktemp)"
"$build/tests/quorvex-test-service" --ignore-stdin >"$info" &
service=$!
stop_service() {
  kill -TERM "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  rm -f "$info"
}
trap stop_service EXIT
trap 'exit 130' INT TERM

for _ in $(seq 200); do
  grep -q '}' "$info" && break
  kill -0 "$service" 2>/dev/null || { echo "the local test service did not start" >&2; exit 1; }
  sleep 0.05
done
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" "$info"; }
api_host="$(field apiHost)"
ca_file="$(field caFile)"
if [ -z "$api_host" ] || [ -z "$ca_file" ]; then
  echo "the local test service did not report its address" >&2
  exit 1
fi

status=0
SSL_CERT_FILE="$ca_file" "$build/quorvex-cli" --api-host "$api_host" "$@" || status=$?
exit "$status"
