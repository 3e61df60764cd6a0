#!/usr/bin/env bash
# The Debian packages as a distribution builds them: dpkg-buildpackage -us -uc -b on a copy of the
# source tree, lintian without errors or unexplained warnings, the packages' contents and fields,
# and the demo, a Chinese help text and `vq reset --yes` run from the unpacked packages.
# Usage: deb_build_test.sh SOURCE_DIR VERSION. Exit 77: the packaging tools are not installed.
set -euo pipefail
src=$1
version=$2
for tool in dpkg-buildpackage dh lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (VQ_WITH_PACKAGE=1 scripts/install-deps.sh)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The tree without what builds leave in it.
mkdir "$work/vq-tovrin"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=node_modules \
  --exclude=./debian/tmp --exclude=./debian/vq-tovrin --exclude=./debian/libvq-tovrin-dev \
  --exclude=./debian/.debhelper -cf - . | tar -C "$work/vq-tovrin" -xf -
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
if ! (cd "$work/vq-tovrin" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -60 "$work/build.log"
  fail "dpkg-buildpackage"
fi
changes=("$work"/vq-tovrin_*.changes)
deb=$work/vq-tovrin_${version}_$(dpkg --print-architecture).deb
dev=$work/libvq-tovrin-dev_${version}_$(dpkg --print-architecture).deb
for f in "$deb" "$dev" "$work"/vq-tovrin-dbgsym_"${version}"_*.deb; do
  [ -f "$f" ] || fail "no package $f"
done

# Errors fail; so does every warning that no override explains.
lintian --fail-on error,warning --tag-display-limit 0 "${changes[0]}" || fail "lintian"

fields=$(dpkg-deb -f "$deb" Version Depends Recommends)
echo "$fields"
grep -q "^Version: $version\$" <<<"$fields" || fail "version"
for dep in libssl3 libsqlite3-0 libnss3 libtomlplusplus3 libc6 libstdc++6; do
  grep -q "^Depends:.*$dep" <<<"$fields" || fail "Depends lacks $dep"
done
grep -q "^Recommends:.*zenity" <<<"$fields" || fail "no dialog program recommended"
# Listings read whole first: grep -q leaving a pipe early would break dpkg-deb's.
runtime_files=$(dpkg-deb -c "$deb")
dev_files=$(dpkg-deb -c "$dev")
grep -q 'usr/include' <<<"$runtime_files" && fail "headers in the runtime package"
for path in usr/include/vq_tovrin/vq_tovrin.h usr/include/vq_tovrin/vq_tovrin.hpp \
  libVQ_TovrinBstr.a pkgconfig/vq_tovrin.pc cmake/VQ_Tovrin/VQ_TovrinConfig.cmake; do
  grep -q "$path" <<<"$dev_files" || fail "libvq-tovrin-dev lacks $path"
done

root=$work/root
dpkg -x "$deb" "$root"
dpkg -x "$dev" "$root"
for f in "$root/usr/share/man/man1/vq.1.gz" "$root/usr/share/man/zh_CN/man1/vq.1.gz" \
  "$root/usr/share/doc/vq-tovrin/copyright" \
  "$root/usr/share/doc/vq-tovrin/changelog.gz" "$root/usr/lib/systemd/user/vq-bridge.service" \
  "$root/usr/lib/systemd/user/vq-bridge.socket" "$root/etc/xdg/autostart/vq-bridge.desktop" \
  "$root/usr/lib/systemd/user-preset/90-vq-tovrin.preset" \
  "$root/usr/share/locale/zh_CN/LC_MESSAGES/vq-tovrin.mo"; do
  [ -f "$f" ] || fail "missing $f"
done
dpkg-deb -e "$deb" "$work/control"
grep -q "enable 'vq-bridge.socket'" "$work/control/postinst" || fail "the bridge's socket is not enabled"
grep -q "^License: Apache-2.0" "$root/usr/share/doc/vq-tovrin/copyright" || fail "copyright"
# Both pages say where each user's data live and how to remove them.
page=$(zcat "$root/usr/share/man/man1/vq.1.gz")
grep -q 'apt purge vq\\-tovrin' <<<"$page" || fail "vq(1) does not say what removing the package leaves"
page=$(zcat "$root/usr/share/man/zh_CN/man1/vq.1.gz")
grep -q '^\.SH 文件' <<<"$page" || fail "the Chinese vq(1) has no FILES section"
module=$(find "$root/usr/lib" -name libVQ_Tovrin.so)
for bin in "$root/usr/bin/vq" "$root/usr/bin/vq-bridge" "$module"; do
  [[ "$(file -L "$bin")" == *', stripped'* ]] || fail "$bin is not stripped"
done

# Run from the unpacked tree, with a home of its own.
home=$work/home
mkdir -p "$home"
vq() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u VQ_TOVRIN_CONFIG -u SOFTHSM2_CONF -u LANGUAGE \
    -u LC_ALL -u LC_MESSAGES HOME="$home" LANG="${VQ_LANG:-}" "$root/usr/bin/vq" "$@"
}
vq demo </dev/null >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; fail "vq demo"; }
grep -q "The demo worked" "$work/demo.out" || { cat "$work/demo.out"; fail "demo output"; }
[ "$(stat -c %a "$home/.local/share/vq_tovrin")" = 700 ] || fail "the data folder is not 0700"
VQ_LANG=zh_CN.UTF-8 vq sign --help >"$work/help.zh" 2>&1 || true
grep -q "签名" "$work/help.zh" || { cat "$work/help.zh"; fail "vq sign --help is not Chinese"; }
# No language set: English, the questions included.
vq sign --help >"$work/help.en" 2>&1 || true
grep -q "Sign with the PFX file" "$work/help.en" || { cat "$work/help.en"; fail "vq sign --help is not English"; }
vq reset </dev/null >"$work/reset.en" 2>&1 && fail "vq reset without a terminal went ahead"
grep -q "no one to answer" "$work/reset.en" || { cat "$work/reset.en"; fail "vq reset's question is not English"; }
vq reset --yes </dev/null || fail "vq reset --yes"
[ ! -e "$home/.local/share/vq_tovrin" ] || { find "$home" >&2; fail "vq reset left data behind"; }
echo "packages built, lintian clean, demo and reset ran from the unpacked packages"
