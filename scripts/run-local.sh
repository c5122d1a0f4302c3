#!/usr/bin/env bash
# Installs the dependencies, builds quorvex-cli and runs it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target quorvex-cli
./build/quorvex-cli --help "$@"
