#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $VQ_FUZZ_BUILD_DIR) and runs each
# for a bounded time on a copy of its corpus from the tree.
#   scripts/fuzz.sh            every target, $VQ_FUZZ_SECONDS (default 30) seconds each
#   scripts/fuzz.sh NAME...    only those targets
# For long runs raise VQ_FUZZ_SECONDS; new inputs that found coverage are left in
# build-fuzz/fuzz-work/NAME, to be minimised (-merge=1) into fuzz/corpus/NAME by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
VQ_WITH_FUZZ=1 scripts/install-deps.sh
dir=${VQ_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VQ_FUZZ_SECONDS:-30}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DVQ_FUZZ=ON -DBUILD_TESTING=OFF \
  -DVQ_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cut -d' ' -f1 "$dir/fuzz-targets.txt")
fi
cmake --build "$dir" -j"${VQ_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export VQ_TOVRIN_CONFIG="$PWD/$dir/fuzz-home/no-such-config.toml" HOME="$PWD/$dir/fuzz-home"
export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data"
mkdir -p "$HOME"
for name in "${targets[@]}"; do
  corpus=$(awk -v n="$name" '$1 == n { print $2 }' "$dir/fuzz-targets.txt")
  work="$dir/fuzz-work/$name"
  mkdir -p "$work"
  echo "fuzz_$name: ${seconds}s"
  "$dir/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$corpus" 2>"$dir/fuzz-work/$name.log" ||
    { tail -60 "$dir/fuzz-work/$name.log"; echo "fuzz_$name FAILED"; exit 1; }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$dir/fuzz-work/$name.log" || true
done
