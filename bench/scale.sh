#!/usr/bin/env bash
# Scale benchmark of the result list: trees of 10k, 100k and 1M files that all match,
# searched with VELK_HEAP=1G; the walk end to end, the browser's keys, the sort, the
# dump, the tag refresh and the peak memory, as one table. Usage:
#   bench/scale.sh [10k|100k|1m]...     (default: all three)
# Settings: RUNS (default 3), BUILD (default build-bench), TREES (default
# /tmp/velk-scale-trees; trees made there are removed at the end unless KEEP_TREES=1),
# CORES (a taskset list the timed programs are pinned to; default: not pinned).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${BUILD:-$source_dir/build-bench}
trees=${TREES:-/tmp/velk-scale-trees}
runs=${RUNS:-3}
cores=${CORES:-}
[ $# -eq 0 ] && set -- 10k 100k 1m
declare -A count=([10k]=10000 [100k]=100000 [1m]=1000000)
declare -A seed=([10k]=1 [100k]=2 [1m]=3)
for size in "$@"; do
    [ -n "${count[$size]:-}" ] || { echo "usage: bench/scale.sh [10k|100k|1m]..." >&2; exit 2; }
done
pin=()
if [ -n "$cores" ]; then
    taskset -c "$cores" true 2>/dev/null || { echo "CORES=$cores is not a list of usable processors" >&2; exit 2; }
    pin=(taskset -c "$cores")
fi

made=()
cleanup() {
    if [ "${KEEP_TREES:-0}" != 1 ]; then
        for folder in "${made[@]}"; do rm -rf "$folder" "$folder.part" "$folder.moved"; done
    fi
    if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$trees"
for size in "$@"; do
    folder=$trees/$size
    [ -d "$folder" ] && continue
    made+=("$folder")
    echo "making $folder (${count[$size]} files)" >&2
    python3 "$here/make_match_tree.py" "$folder.part" "${count[$size]}" --seed "${seed[$size]}" >/dev/null
    mv "$folder.part" "$folder"
done

echo "building velk in $build" >&2
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target velk velk_core >/dev/null
work=$(mktemp -d /tmp/velk-scale.XXXXXX)
g++ -std=c++20 -O2 -I"$source_dir" "$here/scale_keys.cpp" "$build/libvelk_core.a" -lutf8proc -lpthread -o "$work/scale_keys"

# Pinned, the driver and every program it starts keep to the cores given.
"${pin[@]}" python3 "$here/scale_bench.py" "$build/velk" "$work/scale_keys" "$trees" "$runs" "$@"
