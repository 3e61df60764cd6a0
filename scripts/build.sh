#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $VQ_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VQ_BUILD_DIR:-build}
cmake -S . -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
