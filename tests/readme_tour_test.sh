#!/usr/bin/env bash
# The README's five-minute tour, run as written after `vq demo`, in a home of its own.
# Usage: readme_tour_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The block of shell lines after the tour's heading.
awk '/^## Five-minute tour/ {tour = 1} tour && /^```sh/ {inside = 1; next}
     inside && /^```/ {exit} inside {print}' "$src/README.md" >"$work/tour.sh"
[ -s "$work/tour.sh" ] || { echo "no tour in the README" >&2; exit 1; }
mkdir "$work/home" "$work/cwd"
ln -s "$build" "$work/cwd/build"  # the tour runs `build/bin/vq` from the source folder
run() {
  (cd "$work/cwd" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u VQ_TOVRIN_CONFIG -u SOFTHSM2_CONF \
    -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" LANG= \
    TMPDIR="$work" "$@")
}
run build/bin/vq demo </dev/null >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; exit 1; }
# The tour's files in /tmp are its own here.
sed -i "s|/tmp/|$work/|g" "$work/tour.sh"
if ! run bash -euxo pipefail "$work/tour.sh" </dev/null >"$work/tour.out" 2>&1; then
  cat "$work/tour.out"
  echo "FAILED: the README tour stopped at the line above" >&2
  exit 1
fi
grep -q "signed text: \"pay 10 EUR to Bob\"" "$work/tour.out" || { cat "$work/tour.out"; exit 1; }
[ ! -e "$work/home/.local/share/vq_tovrin" ] || { echo "vq reset --yes left data" >&2; exit 1; }
echo "the README tour ran line by line"
