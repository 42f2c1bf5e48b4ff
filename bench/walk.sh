#!/bin/sh
# Walk benchmark: velk (end to end in an 80x25 pseudo-terminal) against find and fd on a
# generated tree of about 100000 files in 10000 directories. Usage:
#   bench/walk.sh [runs]       BUILD=dir (default build-bench), TREE=dir (default /tmp/velk-bench-tree)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${BUILD:-$source_dir/build-bench}
tree=${TREE:-/tmp/velk-bench-tree}
runs=${1:-9}

log=$(mktemp)
if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target velk; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
fi
rm -f "$log"
exec python3 "$here/walk_bench.py" --velk "$build/velk" --tree "$tree" --runs "$runs"
