#!/bin/sh
# Times the find service's name matching alone (bench/pattern_match.cpp) against the core
# library of a build. Usage: bench/pattern_match.sh [build-dir]   (default build-bench,
# as bench/walk.sh leaves it; any build folder holding libvelk_core.a will do)
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build-bench}
g++ -std=c++20 -O2 -I"$HERE/.." "$HERE/pattern_match.cpp" "$BUILD/libvelk_core.a" -lutf8proc -o /tmp/velk_pattern_match
/tmp/velk_pattern_match
