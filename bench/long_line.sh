#!/bin/sh
# Builds and runs bench/long_line.cpp against the core library of a build directory
# (default: build): a huge line skipped, and a line stopped at the viewer's bound.
# Usage: bench/long_line.sh [build-dir]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake --build "$build" --target velk_core >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -I"$here" "$here/bench/long_line.cpp" "$build/libvelk_core.a" -lutf8proc -o "$out/long_line"
"$out/long_line"
