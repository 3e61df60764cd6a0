#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, and run the demo on the
# embedded defaults (SQLite registry, SoftHSM2 soft token).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if build/bin/vq demo --help >/dev/null 2>&1; then
  exec build/bin/vq demo
fi
build/bin/vq call VQGetVersion
