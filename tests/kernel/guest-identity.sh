#!/bin/bash
# The drive identity cases on the guest's kernel, sourced by guest-cases.sh's shell as a program
# of its own: QEMU's AHCI disks (serials VQ-ATA-SERIAL-000001 and -000002) and the virtio root
# disk (no serial). drives.backend = "linux" must bind a personal-store certificate exactly as
# drives.backend = "emulated" does for the same serials, through VQ_PfxOfIESignData.
set -u
W=/tmp/ident
mkdir -p $W
ok() { echo "ok $1"; }
fail() { echo "FAIL $1: $2"; }

# An NSS database in HOME with one certificate of the component's issuer, bound to IDENTITY.
make_home() { # HOME IDENTITY
  local h=$1 id=$2
  mkdir -p $h/.pki/nssdb
  openssl req -x509 -newkey rsa:2048 -nodes -utf8 -keyout $h/ca.key -out $h/ca.pem -days 30 \
    -subj "/C=CN/O=北京贝摩科技有限公司/CN=CA" 2>/dev/null
  openssl req -newkey rsa:1024 -nodes -utf8 -keyout $h/key.pem -out $h/csr.pem \
    -subj "/CN=Zhang San/SN=$id" 2>/dev/null
  openssl x509 -req -in $h/csr.pem -CA $h/ca.pem -CAkey $h/ca.key -CAcreateserial -days 30 \
    -out $h/cert.pem 2>/dev/null
  openssl pkcs12 -export -inkey $h/key.pem -in $h/cert.pem -passout pass:p -out $h/id.pfx
  echo p >$h/pw
  certutil -N -d sql:$h/.pki/nssdb --empty-password
  pk12util -i $h/id.pfx -d sql:$h/.pki/nssdb -w $h/pw >/dev/null
}
# Whether VQ_PfxOfIESignData signs in HOME with the settings DRIVES ("linux" or a TOML part).
signs() { # HOME DRIVES-TOML
  printf '%s\n' "$2" >$1/config.toml
  local out
  out=$(HOME=$1 VQ_TOVRIN_CONFIG=$1/config.toml /opt/plain/bin/vq call VQ_PfxOfIESignData 123 2>&1)
  echo "$out" >$1/last
  grep -q '"value":"[A-Za-z0-9+/=]\{40,\}' <<<"$out"
}
linux='[drives]
backend = "linux"'
emulated() { # SERIAL... (empty: a drive that cannot be opened or asked)
  echo '[drives]'
  echo 'backend = "emulated"'
  echo 'computer_name = "VQGUEST"'
  for s in "$@"; do
    echo '[[drives.emulated]]'
    if [ -z "$s" ]; then echo 'present = false'; else echo "serial = \"$s\""; fi
  done
}

S0=VQ-ATA-SERIAL-000001
S1=VQ-ATA-SERIAL-000002
make_home $W/bound0 $S0
make_home $W/bound1 $S1
make_home $W/host VQGUEST
# The kernel probes the two AHCI ports in parallel, so which of them becomes sda is not fixed:
# each case asks the disks for their serials and expects what that order makes of them.
sd_disks() { for d in /sys/class/block/sd?; do [ -e "$d" ] && basename "$d"; done; }
serial_of() { # NAME
  hdparm -I /dev/$1 2>/dev/null | sed -n 's/^[[:space:]]*Serial Number:[[:space:]]*//p' | head -n1
}
home_of() { # SERIAL
  case $1 in $S0) echo $W/bound0 ;; $S1) echo $W/bound1 ;; *) echo $W/host ;; esac
}
others_of() { # HOME
  local h out=
  for h in $W/bound0 $W/bound1 $W/host; do [ "$h" = "$1" ] || out="$out $h"; done
  echo $out
}
echo "drives: $(for d in /sys/class/block/sd? /sys/class/block/vd?; do basename $d; done | tr '\n' ' ')"

# case NAME HOME-THAT-SIGNS HOMES-THAT-DO-NOT -- EMULATED-SERIALS...
identity_case() {
  local name=$1 good=$2 bad=$3
  shift 4
  local emu
  emu=$(emulated "$@")
  if ! signs $good "$linux"; then fail $name "linux backend did not sign: $(cat $good/last)"; return; fi
  if ! signs $good "$emu"; then fail $name "emulated backend did not sign: $(cat $good/last)"; return; fi
  for b in $bad; do
    if signs $b "$linux"; then fail $name "linux backend signed for $(basename $b)"; return; fi
    if signs $b "$emu"; then fail $name "emulated backend signed for $(basename $b)"; return; fi
  done
  ok $name
}
read -r A B <<<"$(sd_disks | tr '\n' ' ')"
SA=$(serial_of $A)
SB=$(serial_of $B)
echo "serials: $A=$SA $B=$SB"
# Both AHCI disks are drives 0 and 1: drive 1's serial wins.
good=$(home_of "$SB")
identity_case identity-drive-1-wins $good "$(others_of $good)" -- "$SA" "$SB"
# Without the first AHCI disk, drive 1 is the virtio disk, which gives no serial: passed over,
# and the one AHCI disk left, now drive 0, gives the identity.
echo 1 >/sys/block/$A/device/delete
sleep 1
good=$(home_of "$SB")
identity_case identity-virtio-passed-over $good "$(others_of $good)" -- "$SB" ""
# No disk answers: the host name's NetBIOS form.
for d in $(sd_disks); do echo 1 >/sys/block/$d/device/delete; done
sleep 1
identity_case identity-host-name $W/host "$W/bound0 $W/bound1" -- ""
