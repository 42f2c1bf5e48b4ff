#!/bin/sh
# Bytes sent for a full and a one-cell render, and how often the terminal is written
# during a burst of status writes (on a pseudo-terminal, through the console library),
# and the renderer's time for a full render of an ASCII screen and of a CJK one.
# Usage: bench/render_stats.sh [build-dir] [status-writes]   (the build dir holds libvelk_core.a)
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
WRITES=${2:-100000}
cmake --build "$BUILD" --target velk_core >/dev/null
g++ -std=c++20 -O2 -I"$HERE/.." "$HERE/render_stats.cpp" "$BUILD/libvelk_core.a" -o /tmp/render_stats -lpthread -lutf8proc
/tmp/render_stats "$WRITES"
