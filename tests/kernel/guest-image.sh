#!/usr/bin/env bash
# Makes the test guest in DIR: a Debian 12 root (mmdebstrap, minbase) with the packages listed
# in tests/kernel/guest-packages, as an ext4 image made by mke2fs -d (no loop mount), and the
# root's kernel and initramfs beside it. The guest starts /sbin/vq-guest-init, which mounts the
# shared build and test folders and runs the cases the host put there. Runs as root (mmdebstrap
# in root mode, so that the files keep their owners in the image).
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t packages < <(grep -v '^#' "$here/guest-packages" | grep .)
work=$(mktemp -d "$dir/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
mmdebstrap --mode=root --variant=minbase --include="$(IFS=,; echo "${packages[*]}")" \
  --aptopt='Apt::Install-Recommends "false"' \
  --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*' \
  bookworm "$work/guest-fs" >"$work/mmdebstrap.log" 2>&1 || { tail -30 "$work/mmdebstrap.log"; exit 1; }
install -m 0755 "$here/guest-init" "$work/guest-fs/sbin/vq-guest-init"
mkdir -p "$work/guest-fs/vq/build" "$work/guest-fs/vq/cases" "$work/guest-fs/vq/out"
echo vqguest >"$work/guest-fs/etc/hostname"
cp "$work"/guest-fs/boot/vmlinuz-* "$work/vmlinuz"
cp "$work"/guest-fs/boot/initrd.img-* "$work/initrd.img"
size=$(( $(du -sm "$work/guest-fs" | cut -f1) + 300 ))
mke2fs -q -t ext4 -L vqroot -d "$work/guest-fs" "$work/root.img" "${size}M"
mv "$work/vmlinuz" "$work/initrd.img" "$work/root.img" "$dir/"
