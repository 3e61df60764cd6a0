#!/usr/bin/env bash
# Install what is missing, build, and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir "${VQ_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
