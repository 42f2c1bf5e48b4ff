#!/bin/sh
# Builds and runs bench/browser_keys.cpp against the core library of a build directory
# (default: build-browser). Usage: bench/browser_keys.sh [build-dir]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-browser}
cmake --build "$build" --target velk_core >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -I"$here" "$here/bench/browser_keys.cpp" "$build/libvelk_core.a" -o "$out/browser_keys"
"$out/browser_keys"
