#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and testing need and that
# is not there yet. Runs as root, or through sudo when it is available.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git dpkg-dev file groff-base python3
  libssl-dev openssl libsqlite3-dev sqlite3
  libp11-kit-dev softhsm2 opensc opencryptoki
  libnss3-dev libnss3-tools
  libtomlplusplus-dev libcli11-dev nlohmann-json3-dev libcpp-httplib-dev libhttp-parser-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsystemd-dev
  gnutls-bin
  zenity pinentry-curses gettext
)
if [ "${VQ_WITH_BROWSER:-0}" = 1 ]; then
  packages+=(chromium firefox-esr)
  # A Node.js installed from elsewhere brings its own npm, which Debian's npm package conflicts with.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
if [ "${VQ_WITH_TIDY:-0}" = 1 ]; then
  packages+=(clang-tidy-14)
fi
if [ "${VQ_WITH_PACKAGE:-0}" = 1 ]; then
  # Building and checking the Debian packages (debian/, the debian_package test).
  packages+=(debhelper lintian)
fi
if [ "${VQ_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)
fi
if [ "${VQ_WITH_WINDOWS:-0}" = 1 ]; then
  # The Windows build (MinGW-w64, widl/windres; Wine's IDL headers for the type library) and its
  # tests under Wine; dpkg-dev unpacks the OpenSSL source for the Windows libcrypto.
  packages+=(g++-mingw-w64-x86-64 mingw-w64-tools wine64 libwine-dev dpkg-dev)
fi
if [ "${VQ_WITH_KERNEL:-0}" = 1 ]; then
  packages+=(qemu-system-x86 mmdebstrap e2fsprogs linux-libc-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
