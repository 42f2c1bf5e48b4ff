#!/usr/bin/env bash
# The walk's threads under ThreadSanitizer: the read-ahead, tree walk and find tests, the
# terminal's signal thread, and the program itself searching a generated tree in a
# pseudo-terminal (warm cache, with and without matches). Any report fails the run.
# Builds in build-tsan/ (JOBS parallel jobs); the tree is made in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"
echo "Building the walk's tests and the program with ThreadSanitizer in $build/"
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE_THREAD=ON \
    >"$build/configure.log" 2>&1; then
    cat "$build/configure.log"
    exit 1
fi
cmake --build "$build" -j "$jobs" --target velk search_read_ahead_test search_tree_walk_test \
    dos_find_test host_terminal_test

work=$(mktemp -d /tmp/velk-tsan.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A report ends the program at once with 66, and is kept to be shown.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$work/report"
failed=0
run() {
    local name=$1
    shift
    if "$@" >"$work/output" 2>&1; then
        echo "tsan: $name passed"
    else
        echo "tsan: $name FAILED"
        tail -n 30 "$work/output"
        failed=1
    fi
}
run "read-ahead tests" "$build/tests/search_read_ahead_test" --gtest_brief=1
run "tree walk tests" "$build/tests/search_tree_walk_test" --gtest_brief=1
run "find tests" "$build/tests/dos_find_test" --gtest_brief=1
run "signal thread tests" "$build/tests/host_terminal_test" --gtest_brief=1 --gtest_filter='PtyTerminalWithSignals.*'
python3 bench/make_tree.py "$work/tree" --files 30000 --dirs 3000 --seed 5 >/dev/null
run "the program on a generated tree" python3 - "$build/velk" "$work/tree" <<'PYTHON'
import os, sys
sys.path.insert(0, "bench")
from walk_programs import run_velk
velk, tree = sys.argv[1], sys.argv[2]
env = dict(os.environ, VELK_DRIVES=f"C={tree}", TERM="xterm-256color")
for pattern in ("*.ZQ9", "*.GZ", "*.*"):
    run_velk([velk, pattern, "C"], env)  # fails unless velk ends with 0
    print(f"{pattern}: walked")
PYTHON
for report in "$work"/report.*; do
    [ -e "$report" ] || continue
    echo "tsan: a report in $report:"
    head -n 60 "$report"
    failed=1
done
exit "$failed"
