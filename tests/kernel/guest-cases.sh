#!/bin/bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
# The cases on the guest's kernel (run by the guest's init; scripts/test-kernel.sh reads the
# console). One line per case: "ok NAME" or "FAIL NAME: why". The first line says how many.
set -u
B=/vq/build
C=/vq/cases
W=/tmp/k
T=/sys/kernel/config/target
mkdir -p $W
echo "cases 10"

ok() { echo "ok $1"; }
fail() { echo "FAIL $1: $2"; }
# check NAME CONDITION-COMMAND... : ok when the command holds.
check() {
  local name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name" "$(cat $W/why 2>/dev/null)"; fi
  rm -f $W/why
}
why() { echo "$*" >$W/why; }
# No udev here: the disk nodes get the owners udev would give them (group disk, 0660).
disk_nodes() { chgrp disk /dev/sd* && chmod 0660 /dev/sd*; }

# The program and its module, on a file system that keeps capabilities; one copy gets the
# CAP_SYS_RAWIO right, one not.
for d in rawio plain; do
  mkdir -p /opt/$d/bin /opt/$d/lib
  cp $B/bin/vq /opt/$d/bin/ && cp $B/lib/libVQ_Tovrin.so /opt/$d/lib/
done
setcap cap_sys_rawio+ep /opt/rawio/bin/vq
useradd -m -u 1000 -G disk tester 2>/dev/null || echo "tester:x:1000:1000::/home/tester:/bin/sh" >>/etc/passwd
mkdir -p /home/tester && chown 1000:1000 /home/tester

# vq as root, or as the user (in group disk) with one of the two copies.
vq_root() { env HOME=/root VQ_TOVRIN_CONFIG=$1 /opt/plain/bin/vq "${@:2}"; }
vq_user() {
  local copy=$1 cfg=$2
  shift 2
  setpriv --reuid=1000 --regid=1000 --groups="$(getent group disk | cut -d: -f3)" \
    env HOME=/home/tester VQ_TOVRIN_CONFIG=$cfg /opt/$copy/bin/vq "$@"
}

# --- the kernel's SCSI target: a fileio disk and tokens on user backstores -------------------
for m in target_core_mod target_core_file target_core_user tcm_loop sg sd_mod; do modprobe $m; done
disk_nodes
mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
mountpoint -q /sys/kernel/tracing || mount -t tracefs none /sys/kernel/tracing
LOOP=$T/loopback/naa.5001405000000001
mkdir -p $LOOP/tpgt_1
echo -n naa.5001405000000002 >$LOOP/tpgt_1/nexus

truncate -s 16M $W/disk.img
mkdir -p $T/core/fileio_0/disk0
echo -n "fd_dev_name=$W/disk.img,fd_dev_size=16777216" >$T/core/fileio_0/disk0/control
echo 1 >$T/core/fileio_0/disk0/enable

# The settings of a token of FORM (direct, staged) logging to LOG, in the emulated tables'
# terms: index 1 is the token, index 0 the plain disk beside it.
token_settings() { # FILE BACKEND INFO LOG SERIAL
  cat >$1 <<TOML
[device]
backend = "$2"
[[device.emulated]]
kind = "disk"
[[device.emulated]]
kind = "token"
info = $3
serial = "$5"
log = "$4"
TOML
}

# user_0/NAME, its handler on SETTINGS (table 1), optional STOP_AFTER; sets HANDLER_PID.
declare -A HANDLER
make_token() { # NAME SETTINGS [STOP_AFTER] [CMD_TIME_OUT]
  local name=$1 dir=$T/core/user_0/$1
  mkdir -p $dir
  echo -n "dev_config=vqtoken/$name" >$dir/control
  echo -n "dev_size=1048576" >$dir/control
  [ -n "${4:-}" ] && echo "$4" >$dir/attrib/cmd_time_out
  echo 1 >$dir/enable
  local uio
  for u in /sys/class/uio/uio*; do
    grep -q "/$name/vqtoken/$name" $u/maps/map0/name $u/name 2>/dev/null && uio=/dev/$(basename $u)
  done
  $B/bin/vq_tcmu_token $uio $2 1 ${3:-} >$W/$name.handler 2>&1 &
  HANDLER[$name]=$!
  for i in $(seq 300); do grep -q ready $W/$name.handler && break; sleep 0.1; done
}
# Linking a LUN makes the kernel scan it; its disk appears a moment later (at most 30 s here).
link_lun() { # N BACKSTORE-PATH
  mkdir -p $LOOP/tpgt_1/lun/lun_$1
  ln -s $2 $LOOP/tpgt_1/lun/lun_$1/$(basename $2)
  for i in $(seq 300); do [ -n "$(lun_disk $1)" ] && [ -e /dev/$(lun_disk $1) ] && break; sleep 0.1; done
  sleep 0.5
  disk_nodes
}
unlink_lun() { # N
  for f in $LOOP/tpgt_1/lun/lun_$1/*; do [ -L "$f" ] && rm "$f"; done
  rmdir $LOOP/tpgt_1/lun/lun_$1
  for i in $(seq 300); do [ -z "$(lun_disk $1)" ] && break; sleep 0.1; done
}
drop_token() { # NAME
  kill ${HANDLER[$1]} 2>/dev/null
  wait ${HANDLER[$1]} 2>/dev/null
  rmdir $T/core/user_0/$1
}
# The kernel's block devices of the SCSI target's LUN N ("sdc").
lun_disk() { basename "$(ls -d /sys/class/scsi_disk/*:0:1:$1/device/block/* 2>/dev/null | head -1)"; }

# The documented disk order: whole disks backed by a device, no loop/ram/zram/dm/md, SCSI
# devices only when they are disks; shorter names first, then alphabetically.
documented_order() {
  for d in /sys/class/block/*; do
    n=$(basename $d)
    [ -e $d/device ] || continue
    [ -e $d/partition ] && continue
    case $n in loop* | ram* | zram* | dm-* | md*) continue ;; esac
    if [ -e $d/device/type ] && [ "$(cat $d/device/type)" != 0 ]; then continue; fi
    echo "${#n} $n"
  done | sort -k1,1n -k2,2 | cut -d' ' -f2
}
index_of() { documented_order | grep -nx "$1" | cut -d: -f1 | awk '{print $1 - 1}'; }

# The token command lines of a log after line FROM: its CDBs, data-out phases and the sense of
# a failed one (the kernel's own commands, such as TEST UNIT READY at each open, are left out).
token_lines() {
  tail -n +$(($2 + 1)) $1 | awk '/^fe/ { fe = 1; print; next }
    /^out / { if (fe) print; next } /^sense / { if (fe) print; fe = 0; next } { fe = 0 }'
}
lines_of() { [ -f $1 ] && wc -l <$1 || echo 0; }
# The emulated log as the kernel's target passes it on: a vendor CDB reaches the handler as ten
# bytes, cut or padded with zeros.
cut_cdbs() {
  awk '/^fe/ { s = substr($0, 1, 20); while (length(s) < 20) s = s "0"; print s; next } { print }'
}
# The 0xFE CDBs the guest's kernel dispatched to the SCSI device H:C:I:L, from the trace.
dispatched() { # H:C:I:L
  local h c i l
  IFS=: read -r h c i l <<<"$1"
  grep "scsi_dispatch_cmd_start: host_no=$h channel=$c id=$i lun=$l " /sys/kernel/tracing/trace |
    sed -n 's/.*raw=\([0-9a-f ]*\)).*/\1/p' | tr -d ' ' | grep '^fe' || true
}
hctl_of() { basename "$(readlink -f /sys/class/block/$1/device)"; }

# The same format on the emulated backend, for comparison: its token's log.
emulated_log() { # INFO SERIAL -> prints the token command lines
  token_settings $W/emu.toml emulated "$1" $W/emu.log "$2"
  rm -f $W/emu.log
  vq_root $W/emu.toml format --yes >/dev/null 2>&1
  token_lines $W/emu.log 0
}

# One format on the linux backend: RUNNER (vq_root / vq_user rawio), the token NAME on LUN N.
format_case() { # CASE RUNNER INFO FORM-COMMANDS TOKEN-NAME LOG SETTINGS
  local case=$1 runner=$2 info=$3 total=$4 name=$5 log=$6 cfg=$7
  local disk from out
  disk=$(lun_disk 1)
  from=$(lines_of $log)
  echo >/sys/kernel/tracing/trace
  echo 1 >/sys/kernel/tracing/events/scsi/scsi_dispatch_cmd_start/enable
  if [ "$runner" = root ]; then
    out=$(timeout 120 env HOME=/root VQ_TOVRIN_CONFIG=$cfg /opt/plain/bin/vq format --yes 2>&1)
  else
    out=$(timeout 120 bash -c "$(declare -f vq_user); vq_user rawio $cfg format --yes" 2>&1)
  fi
  local rc=$?
  echo 0 >/sys/kernel/tracing/events/scsi/scsi_dispatch_cmd_start/enable
  token_lines $log $from >$W/$case.linux
  emulated_log "$info" SERIAL-K >$W/$case.emulated
  dispatched "$(hctl_of $disk)" >$W/$case.dispatched
  grep '^fe' $W/$case.emulated >$W/$case.emulated-cdbs
  cut_cdbs <$W/$case.emulated >$W/$case.emulated-cut
  if [ $rc -ne 0 ]; then why "exit $rc: $out"; return 1; fi
  if ! grep -q "Done: the token took all $total commands" <<<"$out"; then why "$out"; return 1; fi
  if ! grep -q "Token found: disk $(index_of $disk) (/dev/$disk)" <<<"$out"; then
    why "not the documented index of /dev/$disk ($(documented_order | tr '\n' ' ')): $out"
    return 1
  fi
  if ! cmp -s $W/$case.linux $W/$case.emulated-cut; then
    why "handler log differs from the emulated log: $(diff $W/$case.emulated-cut $W/$case.linux | tr '\n' '|')"
    return 1
  fi
  if ! cmp -s $W/$case.dispatched $W/$case.emulated-cdbs; then
    why "dispatched CDBs differ: $(diff $W/$case.emulated-cdbs $W/$case.dispatched | tr '\n' '|')"
    return 1
  fi
  [ "$(grep -c '^fe' $W/$case.emulated)" = "$total" ] || { why "emulated sent $(grep -c '^fe' $W/$case.emulated)"; return 1; }
}

# --- the token cases ---------------------------------------------------------------------
link_lun 0 $T/core/fileio_0/disk0
token_settings $W/direct.toml linux "[0x43, 0, 0, 0]" $W/token0.log SERIAL-K
make_token token0 $W/direct.toml
link_lun 1 $T/core/user_0/token0
echo "disks: $(documented_order | tr '\n' ' ')"

check direct-as-root format_case direct-root root "[0x43, 0, 0, 0]" 13 token0 $W/token0.log $W/direct.toml
check direct-with-setcap format_case direct-cap user "[0x43, 0, 0, 0]" 13 token0 $W/token0.log $W/direct.toml

no_rawio() {
  local from out rc
  from=$(lines_of $W/token0.log)
  out=$(timeout 60 bash -c "$(declare -f vq_user); vq_user plain $W/direct.toml format --yes" 2>&1)
  rc=$?
  [ $rc -eq 1 ] || { why "exit $rc: $out"; return 1; }
  grep -q "CAP_SYS_RAWIO" <<<"$out" || { why "$out"; return 1; }
  [ -z "$(token_lines $W/token0.log $from)" ] || { why "a token command reached the token"; return 1; }
  out=$(timeout 60 bash -c "$(declare -f vq_user); vq_user plain $W/direct.toml call VQFormatKey" 2>&1)
  # docs/device.md: without the right each command fails, the format still answers 0.
  grep -q '"value":0' <<<"$out" || { why "VQFormatKey: $out"; return 1; }
  [ -z "$(token_lines $W/token0.log $from)" ] || { why "the kernel let a token command through"; return 1; }
}
check without-rawio-refused no_rawio

# The staged form: the same backstore, a handler of the other form.
unlink_lun 1
drop_token token0
token_settings $W/staged.toml linux "[0x04, 0, 0, 0]" $W/token0s.log SERIAL-K
make_token token0 $W/staged.toml
link_lun 1 $T/core/user_0/token0
check staged-as-root format_case staged-root root "[0x04, 0, 0, 0]" 17 token0 $W/token0s.log $W/staged.toml
check staged-with-setcap format_case staged-cap user "[0x04, 0, 0, 0]" 17 token0 $W/token0s.log $W/staged.toml

# A second token on a higher LUN: the lower index is formatted.
token_settings $W/second.toml linux "[0x43, 0, 0, 0]" $W/token1.log SERIAL-2
make_token token1 $W/second.toml
link_lun 2 $T/core/user_0/token1
two_tokens() {
  local first second out from0 from1
  first=$(lun_disk 1)
  second=$(lun_disk 2)
  from0=$(lines_of $W/token0s.log)
  from1=$(lines_of $W/token1.log)
  out=$(timeout 120 env HOME=/root VQ_TOVRIN_CONFIG=$W/staged.toml /opt/plain/bin/vq format --yes 2>&1)
  [ $? -eq 0 ] || { why "$out"; return 1; }
  [ "$(index_of $first)" -lt "$(index_of $second)" ] || { why "/dev/$first is not before /dev/$second"; return 1; }
  grep -q "Token found: disk $(index_of $first) (/dev/$first)" <<<"$out" || { why "$out"; return 1; }
  grep -q "2 tokens are present" <<<"$out" || { why "$out"; return 1; }
  [ -n "$(token_lines $W/token0s.log $from0)" ] || { why "the first token got nothing"; return 1; }
  [ -z "$(token_lines $W/token1.log $from1)" ] || { why "the second token got commands"; return 1; }
}
check two-tokens-lower-index two_tokens
unlink_lun 2
drop_token token1

# A token that stops answering after three commands: the target fails every later command
# after attrib/cmd_time_out with CHECK CONDITION, NOT READY / LUN communication failure.
unlink_lun 1
drop_token token0
make_token token0 $W/direct.toml 3 1
link_lun 1 $T/core/user_0/token0
stopped() {
  local out rc start
  start=$(date +%s)
  out=$(timeout 200 env HOME=/root VQ_TOVRIN_CONFIG=$W/direct.toml /opt/plain/bin/vq format --yes 2>&1)
  rc=$?
  echo "stopped token: $(( $(date +%s) - start )) s"
  [ $rc -eq 1 ] || { why "exit $rc: $out"; return 1; }
  grep -q "Done:" <<<"$out" && { why "called formatted: $out"; return 1; }
  grep -q "The first that failed was command 4 (set the parameter block): the device failed it with CHECK CONDITION, sense NOT READY, logical unit communication failure (key 02, ASC/ASCQ 08/00)" <<<"$out" || { why "$out"; return 1; }
  [ "$(grep -c 'CHECK CONDITION' <<<"$out")" -ge 6 ] || { why "not each failed command shown: $out"; return 1; }
  grep -q "\[ 3/13\] read token serial: read" <<<"$out" || { why "$out"; return 1; }
}
check stopped-token-named stopped
unlink_lun 1
unlink_lun 0

# --- the drive identity on QEMU's AHCI disks ------------------------------------------------
bash $C/guest-identity.sh
