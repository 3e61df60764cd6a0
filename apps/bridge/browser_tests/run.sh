#!/usr/bin/env bash
# The bridge's browser tests against a real `vq bridge`: Debian's Chromium (playwright-core and
# puppeteer-core) and Debian's Firefox ESR (puppeteer-core over WebDriver BiDi), headless.
# Installs what it needs: chromium and firefox-esr (and Node.js with npm when missing) through
# scripts/install-deps.sh, the npm packages from the committed package-lock.json into the build
# folder. Without root or sudo to install with, it reports itself skipped (exit 77).
#   run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)

chromium=${VQ_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
firefox=${VQ_FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
if [ -z "$chromium" ] || [ -z "$firefox" ] || ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    VQ_WITH_BROWSER=1 "$root/scripts/install-deps.sh"
    chromium=${VQ_CHROMIUM:-$(command -v chromium)}
    firefox=${VQ_FIREFOX:-$(command -v firefox-esr)}
  else
    echo "SKIP: the browser tests need chromium, firefox-esr and npm (VQ_WITH_BROWSER=1 scripts/install-deps.sh)"
    exit 77
  fi
fi

work="$build/bridge-browser"
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" ||
   [ ! -d "$work/node_modules/playwright-core" ] || [ ! -d "$work/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi

export VQ_BUILD_DIR="$build" VQ_SOURCE_DIR="$root" VQ_CHROMIUM="$chromium" VQ_FIREFOX="$firefox"
export NODE_PATH="$work/node_modules"
exec node --test --test-concurrency=1 "$here/browser.test.js" "$here/compat.test.js"
