#!/usr/bin/env bash
# Gathers every Tr("...") text of the sources (xgettext) and merges them into each
# po/LANG.po. With --check, changes nothing and fails when a catalogue lacks a text or leaves one
# untranslated or fuzzy.
set -euo pipefail
root=${1:?source folder}
mode=${2:-update}
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
find apps platform control signing store token device codec alglib \( -name '*.cpp' -o -name '*.h' \) \
  ! -name '*_test.cpp' | LC_ALL=C sort >"$tmp/files"
xgettext --from-code=UTF-8 --language=C++ --keyword= --keyword=Tr:1 --keyword=TrNoop:1 --flag=Tr:1:no-c-format \
  --flag=TrNoop:1:no-c-format \
  --package-name=vq-tovrin --msgid-bugs-address=maintainers@vq-tovrin.invalid --no-location \
  --sort-output -f "$tmp/files" -o "$tmp/vq-tovrin.pot"
status=0
for po in po/*.po; do
  if [ "$mode" = --check ]; then
    msgmerge --quiet --no-fuzzy-matching -o "$tmp/merged.po" "$po" "$tmp/vq-tovrin.pot"
    stats=$(msgfmt --statistics -o /dev/null "$tmp/merged.po" 2>&1)
    if echo "$stats" | grep -Eq 'untranslated|fuzzy'; then
      echo "$po: $stats" >&2
      msgattrib --untranslated --no-obsolete "$tmp/merged.po" | grep '^msgid' | sed 1d >&2 || true
      status=1
    fi
  else
    msgmerge --quiet --update --backup=none --no-location --sort-output "$po" "$tmp/vq-tovrin.pot"
  fi
done
exit $status
