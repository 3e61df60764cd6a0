#!/usr/bin/env bash
# Cross-builds the Windows in-process server with MinGW-w64 into build-windows/ (or the folder
# given as $VQ_WINDOWS_BUILD_DIR): bin/VQ_Tovrin.dll and the console client bin/vq.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VQ_WINDOWS_BUILD_DIR:-build-windows}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=${VQ_WINDOWS_BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$dir" -j"${VQ_JOBS:-$(nproc)}"
# The algorithm library for the module's run-time binding: libcrypto built from the distribution's
# OpenSSL source (cached; VQ_WINDOWS_OPENSSL=0 leaves it out).
if [ "${VQ_WINDOWS_OPENSSL:-1}" = 1 ]; then
  libdir=$(scripts/build-windows-openssl.sh)
  cp "$libdir/libcrypto-3-x64.dll" "$dir/bin/"
fi
