#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (apt-get when root).
# With --programs only what the programs themselves need to build (make run, make install).
# Without root it says what is missing: it stops only for what the build itself needs;
# the tests that need an optional part skip themselves and say so.
set -euo pipefail
required=()
optional=()
command -v cmake >/dev/null || required+=(cmake)
command -v g++ >/dev/null || required+=(g++)
[ -e /usr/include/utf8proc.h ] || required+=(libutf8proc-dev)
if [ "${1:-}" != --programs ]; then
[ -e /usr/include/gtest/gtest.h ] || required+=(libgtest-dev)
command -v tmux >/dev/null || optional+=(tmux)
command -v screen >/dev/null || optional+=(screen)  # the end-to-end tests under GNU screen
command -v less >/dev/null || optional+=(less)
command -v pkg-config >/dev/null || optional+=(pkg-config)
pkg-config --exists vterm 2>/dev/null || optional+=(libvterm-dev)
command -v man >/dev/null || optional+=(man-db)
command -v mandoc >/dev/null || optional+=(mandoc)  # the manual pages' lint
# The quoting tests and the shell fuzz target run names through each of these shells,
# and check that fish and tcsh as SHELL fall back to /bin/sh.
command -v zsh >/dev/null || optional+=(zsh)
command -v mksh >/dev/null || optional+=(mksh)
command -v busybox >/dev/null || optional+=(busybox)
command -v ksh93 >/dev/null || optional+=(ksh)
command -v yash >/dev/null || optional+=(yash)
command -v posh >/dev/null || optional+=(posh)
command -v fish >/dev/null || optional+=(fish)
command -v tcsh >/dev/null || optional+=(tcsh)
command -v readelf >/dev/null || optional+=(binutils)
# The hanging-folder filesystem of the tests of a folder that never answers.
pkg-config --exists fuse3 2>/dev/null || optional+=(libfuse3-dev)
command -v fusermount3 >/dev/null || optional+=(fuse3)
# The format check, and the fuzz targets built with clang and its libFuzzer.
command -v clang-format >/dev/null || optional+=(clang-format)
command -v clang++ >/dev/null || optional+=(clang)
fi
need=("${required[@]}" "${optional[@]}")
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "install-deps: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps: reading the package lists"
  apt-get update -q
  apt-get install -y -q "${need[@]}"
  echo "install-deps: done"
  exit 0
fi
if [ ${#optional[@]} -gt 0 ]; then
  echo "install-deps: not installed (the tests that need them are skipped): ${optional[*]}" >&2
fi
if [ ${#required[@]} -gt 0 ]; then
  echo "install-deps: please install: ${required[*]}" >&2
  exit 1
fi
