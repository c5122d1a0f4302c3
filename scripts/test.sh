#!/usr/bin/env bash
# Installs the dependencies, builds everything with warnings as errors and runs the
# whole test suite. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${QVX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DQVX_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
