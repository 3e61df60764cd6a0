#!/usr/bin/env bash
# The device channel and the drive identity on a real kernel: boots a small Debian 12 guest in
# QEMU and runs, on device.backend = "linux" and drives.backend = "linux", the cases of
# tests/kernel/guest-cases.sh against a token behind the kernel's SCSI target (tcm_loop and a
# target_core_user handler built from the emulated token's model), an ordinary fileio disk, and
# QEMU's AHCI disks with set serials. Prints one line per case; exits 0 only when all hold.
#
# Runs when VQ_KERNEL_TESTS=1 (else exits 77, skipped). Making the guest needs root (mmdebstrap
# in root mode keeps the files' owners in the image), through sudo when this is not root; the
# guest then runs as this user. It is cached under ~/.cache/vq-tovrin/, keyed by its package
# list and the files that make it; the build (VQ_BUILD_DIR, default build) is shared read-only.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
if [ "${VQ_KERNEL_TESTS:-0}" != 1 ]; then
  echo "kernel tests skipped (set VQ_KERNEL_TESTS=1)"
  exit 77
fi
build=$(cd "${VQ_BUILD_DIR:-build}" && pwd)
for f in bin/vq lib/libVQ_Tovrin.so bin/vq_tcmu_token; do
  [ -e "$build/$f" ] || { echo "missing $build/$f: build first" >&2; exit 1; }
done
VQ_WITH_KERNEL=1 scripts/install-deps.sh

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vq-tovrin
key=$(cat tests/kernel/guest-packages tests/kernel/guest-image.sh tests/kernel/guest-init |
  sha256sum | cut -c1-16)
guest=$cache/kernel-guest-$key
mkdir -p "$guest"
start=$(date +%s)
(
  flock 9
  if [ ! -f "$guest/root.img" ]; then
    echo "making the guest (once; cached in $guest)"
    if [ "$(id -u)" -eq 0 ]; then
      tests/kernel/guest-image.sh "$guest"
    else
      sudo tests/kernel/guest-image.sh "$guest"
      sudo chown -R "$(id -u):$(id -g)" "$guest"
    fi
  fi
) 9>"$cache/kernel-guest.lock"
echo "guest ready after $(( $(date +%s) - start )) s"

work=$(mktemp -d)
qemu_pid=
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then kill "$qemu_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 64M "$work/ata0.img" "$work/ata1.img"

accel=(-accel tcg -cpu max)
if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -w /dev/kvm ]; then accel=(-accel kvm -cpu host); fi
timeout_s=${VQ_KERNEL_TIMEOUT:-600}
qemu-system-x86_64 "${accel[@]}" -machine q35 -m 1024 -smp 2 -nodefaults -no-reboot \
  -display none -monitor none -serial "file:$work/console.log" -nic none \
  -kernel "$guest/vmlinuz" -initrd "$guest/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw init=/sbin/vq-guest-init panic=-1 quiet loglevel=3" \
  -drive "file=$guest/root.img,if=virtio,format=raw,snapshot=on" \
  -device ahci,id=ahci \
  -drive "if=none,id=ata0,file=$work/ata0.img,format=raw" \
  -device "ide-hd,drive=ata0,bus=ahci.0,serial=VQ-ATA-SERIAL-000001,model=VQ ATA DISK ZERO" \
  -drive "if=none,id=ata1,file=$work/ata1.img,format=raw" \
  -device "ide-hd,drive=ata1,bus=ahci.1,serial=VQ-ATA-SERIAL-000002,model=VQ ATA DISK ONE" \
  -virtfs "local,path=$build,mount_tag=vqbuild,security_model=none,readonly=on" \
  -virtfs "local,path=$src/tests/kernel,mount_tag=vqcases,security_model=none,readonly=on" \
  -pidfile "$work/qemu.pid" &
qemu_pid=$!
boot=$(date +%s)
# The guest powers itself off after its last case; the timeout bounds a guest that hangs.
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ $(( $(date +%s) - boot )) -ge "$timeout_s" ]; then
    echo "the guest did not finish within $timeout_s s; stopping it" >&2
    kill "$qemu_pid"
    break
  fi
  sleep 1
done
wait "$qemu_pid" 2>/dev/null || true
qemu_pid=
echo "guest ran $(( $(date +%s) - boot )) s (${accel[1]})"

tr -d '\r' <"$work/console.log" >"$work/console.txt"
if [ -n "${VQ_KERNEL_CONSOLE:-}" ]; then cp "$work/console.txt" "$VQ_KERNEL_CONSOLE"; fi
grep -E '^(ok|FAIL) ' "$work/console.txt" || true
expected=$(sed -n 's/^cases \([0-9]*\)$/\1/p' "$work/console.txt" | tail -1)
passed=$(grep -c '^ok ' "$work/console.txt" || true)
failed=$(grep -c '^FAIL ' "$work/console.txt" || true)
if [ -z "$expected" ] || [ "$failed" -ne 0 ] || [ "$passed" -ne "$expected" ]; then
  echo "kernel tests: $passed passed, $failed failed, ${expected:-?} expected; the guest's console:"
  grep -vE '^(ok|FAIL) ' "$work/console.txt" | tail -80
  exit 1
fi
echo "kernel tests: all $passed cases hold"
