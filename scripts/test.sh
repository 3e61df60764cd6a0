#!/usr/bin/env bash
# Install what is missing, build, and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Debian package test needs debhelper and lintian.
export VQ_WITH_PACKAGE=${VQ_WITH_PACKAGE:-1}
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir "${VQ_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
