#!/usr/bin/env bash
# Walk benchmark: velk end to end in an 80x25 pseudo-terminal against find, fd and the
# project's own reference walkers (bench/reference_walk*.cpp), side by side on generated
# trees (bench/make_tree.py). Everything it needs is in the checkout. Usage:
#   bench/walk.sh [CASE...]      CASE: quick (= warm100k), warm100k, warm1m, onefile
#                                (100k folders of one file), busy (warm 100k and onefile
#                                with one busy loop per core), cold, slow, syscalls,
#                                all (the default: every case)
# Settings: RUNS (default 7), TREES (tree cache, default /tmp/velk-bench-trees),
#           BUILD (default build-bench), CORES (a taskset list every program, and the
#           busy loops, are pinned to; default: not pinned), SLOW_LISTING_US (the slow
#           filesystem's wait per listing in microseconds, default 500).
# Trees are made once into the cache and reused. The slow filesystem is mounted for the
# run only and always unmounted, and the busy loops always stopped, also after Ctrl-C
# or a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${BUILD:-$source_dir/build-bench}
trees=${TREES:-/tmp/velk-bench-trees}
runs=${RUNS:-7}
cores=${CORES:-}
cxx=${CXX:-c++}
slow_listing_us=${SLOW_LISTING_US:-500}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

declare -A want=()
[ $# -eq 0 ] && set -- all
for name in "$@"; do
    case $name in
        quick) want[warm100k]=1 ;;
        all) for c in warm100k warm1m onefile busy cold slow syscalls; do want[$c]=1; done ;;
        warm100k|warm1m|onefile|busy|cold|slow|syscalls) want[$name]=1 ;;
        *) echo "usage: bench/walk.sh [quick|warm100k|warm1m|onefile|busy|cold|slow|syscalls|all]..." >&2; exit 2 ;;
    esac
done
if [ -n "$cores" ] && ! taskset -c "$cores" true 2>/dev/null; then
    echo "CORES=$cores is not a list of usable processors" >&2
    exit 2
fi

mount_point=""
slowfs_pid=""
generating=()
cleanup() {
    if [ -n "$mount_point" ]; then
        fusermount3 -u "$mount_point" 2>/dev/null || fusermount3 -uz "$mount_point" 2>/dev/null || true
    fi
    if [ -n "$slowfs_pid" ]; then
        kill "$slowfs_pid" 2>/dev/null || true
        wait "$slowfs_pid" 2>/dev/null || true
    fi
    if [ -n "$mount_point" ]; then rmdir "$mount_point" 2>/dev/null || true; fi
    for job in "${generating[@]}"; do  # "pid:folder" of trees still being made
        kill "${job%%:*}" 2>/dev/null || true
        wait "${job%%:*}" 2>/dev/null || true
        rm -rf "${job#*:}.part" "${job#*:}.json.part"
    done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# make_tree FILES FOLDERS SEED [--one-per-folder]: starts making the tree in the
# background unless the cache holds it. The cache's names say which generator made them.
tree_folder() { echo "$trees/own-f$1-d$2-s$3${4:+-one}"; }
make_tree() {
    local folder
    folder=$(tree_folder "$@")
    [ -d "$folder" ] && [ -s "$folder.json" ] && return 0
    mkdir -p "$trees"
    rm -rf "$folder.part" "$folder.json.part"
    generate_tree "$folder" "$@" &
    generating+=("$!:$folder")
}
# Runs in the background: the generator is its child, so a TERM to this job ends it too.
generate_tree() {
    local folder=$1 generator
    trap 'kill "$generator" 2>/dev/null; wait "$generator"; exit 143' TERM
    python3 "$here/make_tree.py" "$folder.part" --files "$2" --dirs "$3" --seed "$4" ${5:+"$5"} >"$folder.json.part" &
    generator=$!
    wait "$generator" && mv "$folder.part" "$folder" && mv "$folder.json.part" "$folder.json"
}
wait_for_trees() {
    local job
    for job in "${generating[@]}"; do
        wait "${job%%:*}" || { echo "making ${job#*:} failed" >&2; exit 1; }
    done
    generating=()
}

# The big tree takes longest: it is started first, and the build runs meanwhile.
[ -n "${want[warm1m]:-}" ] && make_tree 1000000 60000 2
[ -n "${want[warm100k]:-}${want[cold]:-}${want[syscalls]:-}${want[busy]:-}" ] && make_tree 100000 10000 1
[ -n "${want[onefile]:-}${want[busy]:-}" ] && make_tree 100000 100000 4 --one-per-folder
[ -n "${want[slow]:-}" ] && make_tree 20000 2000 3

log=$(mktemp)
mkdir -p "$build/reference"
if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF &&
       cmake --build "$build" -j "$jobs" --target velk &&
       "$cxx" -O2 -std=c++20 -o "$build/reference/ref-single" "$here/reference_walk.cpp" &&
       "$cxx" -O2 -std=c++20 -pthread -o "$build/reference/ref-parallel" "$here/reference_walk_parallel.cpp"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
slow_args=()
if [ -n "${want[slow]:-}" ]; then
    # pkg-config gives several flags, split on purpose.
    # shellcheck disable=SC2046
    if command -v fusermount3 >/dev/null && pkg-config --exists fuse3 &&
       "$cxx" -O2 -std=c++20 -I "$source_dir" -o "$build/reference/slow_fs" "$here/slow_fs.cpp" $(pkg-config --cflags --libs fuse3) >"$log" 2>&1; then
        wait_for_trees
        mount_point=$(mktemp -d /tmp/velk-bench-slowfs.XXXXXX)
        # 0.5 ms per listing (or as set), 0.1 ms per open and lookup, and no cache of any kind.
        "$build/reference/slow_fs" "$(tree_folder 20000 2000 3)" "$mount_point" \
            --readdir-us "$slow_listing_us" --opendir-us 100 --getattr-us 100 \
            -o entry_timeout=0,attr_timeout=0,negative_timeout=0,max_threads=64 2>/dev/null &
        slowfs_pid=$!
        for _ in $(seq 100); do
            mountpoint -q "$mount_point" && break
            sleep 0.1
        done
        if mountpoint -q "$mount_point"; then
            slow_args=(--slow-root "$mount_point")
        else
            echo "the slow filesystem did not mount: that case is skipped" >&2
        fi
    else
        echo "slow_fs cannot be built (fuse3, libfuse3-dev and pkg-config are needed): that case is skipped" >&2
    fi
fi
rm -f "$log"
wait_for_trees

cases=$(IFS=,; echo "${!want[*]}")
python3 "$here/walk_bench.py" --velk "$build/velk" \
    --ref-single "$build/reference/ref-single" --ref-parallel "$build/reference/ref-parallel" \
    --tree-100k "$(tree_folder 100000 10000 1)" --tree-1m "$(tree_folder 1000000 60000 2)" \
    --tree-one-file "$(tree_folder 100000 100000 4 one)" --cores "$cores" \
    "${slow_args[@]}" --cases "$cases" --runs "$runs"
