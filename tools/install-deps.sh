#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (apt-get when root).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
pkg-config --exists vterm 2>/dev/null || need+=(libvterm-dev)
command -v man >/dev/null || need+=(man-db)
# The shells the name quoting is tested in (dash and bash come with the system; busybox
# is tested when present).
command -v zsh >/dev/null || need+=(zsh)
command -v mksh >/dev/null || need+=(mksh)
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq "${need[@]}" >/dev/null
else
  echo "please install: ${need[*]}" >&2
  exit 1
fi
