#!/usr/bin/env bash
# Install what is missing, build, and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Debian package test needs debhelper and lintian.
export VQ_WITH_PACKAGE=${VQ_WITH_PACKAGE:-1}
scripts/install-deps.sh
# VQ_WINDOWS_TESTS=1: the Windows build too, and its tests under Wine in the same ctest run.
if [ "${VQ_WINDOWS_TESTS:-0}" = 1 ]; then
  scripts/build-windows.sh
  scripts/build.sh -DVQ_WINDOWS_TESTS=ON
else
  scripts/build.sh
fi
ctest --test-dir "${VQ_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
