#!/usr/bin/env bash
# Walk benchmark: velk end to end in an 80x25 pseudo-terminal against find, fd and the
# reference walkers, side by side on generated trees. Usage:
#   bench/walk.sh [CASE...]      CASE: quick (= warm100k), warm100k, warm1m, cold, slow,
#                                syscalls, all (the default: every case)
# Settings: RUNS (default 7), TREES (tree cache, default /tmp/velk-bench-trees),
#           BUILD (default build-bench), ANCHORS (the reference walkers' sources).
# Trees are made once into the cache and reused. The slow filesystem is mounted for the
# run only and always unmounted, also after Ctrl-C or a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${BUILD:-$source_dir/build-bench}
trees=${TREES:-/tmp/velk-bench-trees}
anchors=${ANCHORS:-$source_dir/../shared/walk-anchors}
runs=${RUNS:-7}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

declare -A want=()
[ $# -eq 0 ] && set -- all
for name in "$@"; do
    case $name in
        quick) want[warm100k]=1 ;;
        all) for c in warm100k warm1m cold slow syscalls; do want[$c]=1; done ;;
        warm100k|warm1m|cold|slow|syscalls) want[$name]=1 ;;
        *) echo "usage: bench/walk.sh [quick|warm100k|warm1m|cold|slow|syscalls|all]..." >&2; exit 2 ;;
    esac
done
[ -r "$anchors/make-tree.py" ] || { echo "no reference walkers in $anchors (set ANCHORS)" >&2; exit 2; }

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

# make_tree FILES FOLDERS SEED: starts making the tree in the background unless the
# cache holds it; prints its folder.
tree_folder() { echo "$trees/f$1-d$2-s$3"; }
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
    python3 "$anchors/make-tree.py" "$folder.part" --files "$2" --dirs "$3" --seed "$4" >"$folder.json.part" &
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
[ -n "${want[warm100k]:-}${want[cold]:-}${want[syscalls]:-}" ] && make_tree 100000 10000 1
[ -n "${want[slow]:-}" ] && make_tree 20000 2000 3

log=$(mktemp)
mkdir -p "$build/anchors"
if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF &&
       cmake --build "$build" -j "$jobs" --target velk &&
       cc -O2 -o "$build/anchors/walk-limit" "$anchors/walk-limit.c" &&
       cc -O2 -pthread -o "$build/anchors/walk-par" "$anchors/walk-par.c"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
slow_args=()
if [ -n "${want[slow]:-}" ]; then
    # pkg-config gives several flags, split on purpose.
    # shellcheck disable=SC2046
    if command -v fusermount3 >/dev/null && pkg-config --exists fuse3 &&
       cc -O2 -Wall -o "$build/anchors/slowfs" "$anchors/slowfs.c" $(pkg-config --cflags --libs fuse3) >"$log" 2>&1; then
        wait_for_trees
        mount_point=$(mktemp -d /tmp/velk-bench-slowfs.XXXXXX)
        # 0.5 ms per listing, 0.1 ms per open and lookup, and no cache of any kind.
        "$build/anchors/slowfs" "$mount_point" -f \
            -o "source=$(tree_folder 20000 2000 3),readdir_us=500,opendir_us=100,getattr_us=100" \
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
        echo "slowfs cannot be built (fuse3, libfuse3-dev and pkg-config are needed): that case is skipped" >&2
    fi
fi
rm -f "$log"
wait_for_trees

cases=$(IFS=,; echo "${!want[*]}")
python3 "$here/walk_bench.py" --velk "$build/velk" \
    --walk-limit "$build/anchors/walk-limit" --walk-par "$build/anchors/walk-par" \
    --tree-100k "$(tree_folder 100000 10000 1)" --tree-1m "$(tree_folder 1000000 60000 2)" \
    "${slow_args[@]}" --cases "$cases" --runs "$runs"
