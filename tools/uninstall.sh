#!/usr/bin/env bash
# Removes what `make install` put in place: the files the build's install rules name,
# found by installing them once more into a scratch folder with the same prefix, and
# then the project's own documentation folder when it is left empty.
# Usage: tools/uninstall.sh BUILD_DIR PREFIX [DESTDIR]
set -euo pipefail
build=$1
prefix=$2
destdir=${3:-}
scratch=$(mktemp -d /tmp/velk-uninstall-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >/dev/null
while IFS= read -r -d '' file; do
  target=$destdir${file#"$scratch"}
  if [ -e "$target" ] || [ -L "$target" ]; then
    echo "-- Removing: $target"
    rm -f -- "$target"
  fi
done < <(find "$scratch" \( -type f -o -type l \) -print0)
rmdir -- "$destdir$prefix/share/doc/velk" 2>/dev/null || true
