#!/usr/bin/env bash
# Runs clang-tidy (the repo's .clang-tidy, warnings as errors) on the sources of the folders or
# files given, as they were compiled in $VQ_BUILD_DIR (default build/; configure it first, it
# writes compile_commands.json). Without arguments: every folder of the component.
#   scripts/tidy.sh platform/common alglib     two folders, their tests included
# Jobs: $VQ_TIDY_JOBS (default nproc). Installs clang-tidy-14 when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-tidy-14 >/dev/null 2>&1 || VQ_WITH_TIDY=1 scripts/install-deps.sh
dir=${VQ_BUILD_DIR:-build}
db="$dir/compile_commands.json"
[ -f "$db" ] || { echo "no $db: configure the build first (scripts/build.sh)" >&2; exit 2; }
paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(alglib apps codec control device platform result_codes signing store token)
# The sources of the database that lie under the paths given, and a header filter for the same
# paths: a folder's headers are checked with that folder, not with every folder that includes them.
mapfile -t found < <(python3 - "$db" "$PWD" "${paths[@]}" <<'PY'
import json, os, re, sys
db, root, wanted = sys.argv[1], sys.argv[2], [p.rstrip("/") for p in sys.argv[3:]]
print(re.escape(root) + "/(" + "|".join(re.escape(w) for w in wanted) + r")(/.*)?\.h$")
seen = set()
for entry in json.load(open(db)):
    rel = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if rel in seen or rel.startswith("..") or not rel.endswith(".cpp"):
        continue
    if any(rel == w or rel.startswith(w + "/") for w in wanted):
        seen.add(rel)
        print(rel)
PY
)
headers=${found[0]}
files=("${found[@]:1}")
[ ${#files[@]} -gt 0 ] || { echo "tidy: no compiled sources under ${paths[*]}" >&2; exit 2; }
echo "tidy: ${#files[@]} files under ${paths[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "${VQ_TIDY_JOBS:-$(nproc)}" clang-tidy-14 -p "$dir" --quiet --header-filter="$headers" >"$log" 2>&1 ||
  status=$?
# clang-tidy prints a count of the warnings it hid in system headers; only real findings matter.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^Use -system-headers' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy: findings (see above)" >&2
  exit 1
fi
echo "tidy: clean"
