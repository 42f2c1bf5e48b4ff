#!/usr/bin/env bash
# Runs a command with libvterm hidden from pkg-config (every other package stays in
# view), as on a machine where it is not installed: the suite must build and run there,
# reporting the checks it skips.
# Usage: tools/without-vterm.sh COMMAND [ARGUMENT...]
set -euo pipefail
view=$(mktemp -d /tmp/velk-pkgconfig-XXXXXX)
trap 'rm -rf "$view"' EXIT
IFS=: read -ra folders <<<"$(pkg-config --variable pc_path pkg-config 2>/dev/null || true)"
for folder in "${folders[@]}" ${PKG_CONFIG_PATH:+${PKG_CONFIG_PATH//:/ }}; do
  for pc in "$folder"/*.pc; do
    [ -e "$pc" ] || continue
    name=$(basename "$pc")
    [ "$name" = vterm.pc ] && continue
    [ -e "$view/$name" ] || ln -s "$pc" "$view/$name"
  done
done
PKG_CONFIG_LIBDIR=$view PKG_CONFIG_PATH='' "$@"
