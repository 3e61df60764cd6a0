#!/usr/bin/env bash
# Builds libcrypto for the Windows build (libcrypto-3-x64.dll) with MinGW-w64 from Debian's own
# OpenSSL source package, the same version as the Linux build's, and keeps it under
# ~/.cache/vq-tovrin/openssl-mingw64-<version>/ so that later runs take it from there. Prints the
# folder that holds the DLL. Needs a deb-src entry for `apt-get source`; one for the main archive
# is added when there is none.
set -euo pipefail
cache_root=${VQ_CACHE_DIR:-$HOME/.cache/vq-tovrin}
# The newest source of the distribution's OpenSSL; the cache is keyed by its version.
source_version() { apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1; }
# Any version the distribution lists that was built before serves (newest first).
for v in $(apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/ {print $2}' | sort -Vr); do
  if [ -f "$cache_root/openssl-mingw64-$v/bin/libcrypto-3-x64.dll" ]; then
    echo "$cache_root/openssl-mingw64-$v/bin"
    exit 0
  fi
done
version=$(source_version)
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    "${sudo[@]}" tee /etc/apt/sources.list.d/vq-tovrin-deb-src.sources >/dev/null
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  version=$(source_version)
fi
[ -n "$version" ] || { echo "no source package of openssl" >&2; exit 1; }
cache=$cache_root/openssl-mingw64-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A mirror may list a version whose files it no longer has; the next older one serves then.
fetched=
for v in $(apt-cache showsrc openssl | awk '/^Version:/ {print $2}' | sort -Vr); do
  if (cd "$work" && apt-get source -qq --download-only "openssl=$v" >/dev/null 2>&1); then
    fetched=$v
    break
  fi
done
[ -n "$fetched" ] || { echo "cannot fetch the source of openssl" >&2; exit 1; }
if [ "$fetched" != "$version" ]; then
  version=$fetched
  cache=$cache_root/openssl-mingw64-$version
  if [ -f "$cache/bin/libcrypto-3-x64.dll" ]; then
    echo "$cache/bin"
    exit 0
  fi
fi
(cd "$work" && dpkg-source -x openssl_*.dsc src >/dev/null)
cd "$work/src"
# Only the library is built (build_libs), without the tests.
./Configure mingw64 shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
  --prefix="$cache" --libdir=lib >&2
make -s -j"${VQ_JOBS:-$(nproc)}" build_libs >&2
mkdir -p "$cache/bin"
cp libcrypto-3-x64.dll "$cache/bin/"
echo "$cache/bin"
