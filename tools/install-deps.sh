#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (apt-get when root).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v screen >/dev/null || need+=(screen)  # the end-to-end tests under GNU screen
command -v less >/dev/null || need+=(less)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
pkg-config --exists vterm 2>/dev/null || need+=(libvterm-dev)
command -v man >/dev/null || need+=(man-db)
# The quoting tests run names through each of these shells.
command -v zsh >/dev/null || need+=(zsh)
command -v mksh >/dev/null || need+=(mksh)
command -v busybox >/dev/null || need+=(busybox)
command -v readelf >/dev/null || need+=(binutils)
# The hanging-folder filesystem of the tests of a folder that never answers.
pkg-config --exists fuse3 2>/dev/null || need+=(libfuse3-dev)
command -v fusermount3 >/dev/null || need+=(fuse3)
# The format check, and the fuzz targets built with clang and its libFuzzer.
command -v clang-format >/dev/null || need+=(clang-format)
command -v clang++ >/dev/null || need+=(clang)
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
