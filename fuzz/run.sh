#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS (default 20), all at
# once. Fails when a target crashes, leaks, hangs or finds an oracle mismatch; the input
# that did it is kept in build-fuzz/artifacts/<target>/. New inputs found on the way go
# to build-fuzz/corpus/<target>/, never into the seed corpora of the tree.
# Skips (and succeeds) when clang, libFuzzer or libvterm is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
build="${FUZZ_BUILD:-build-fuzz}"

skip() {
    echo "fuzz: skipped: $1"
    exit 0
}
command -v clang++ >/dev/null 2>&1 || skip "clang++ is not installed"
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$probe/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 ||
    skip "clang++ cannot build libFuzzer programs (libFuzzer or the sanitizer run-times are missing)"
pkg-config --exists vterm 2>/dev/null || skip "libvterm is not installed"

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j "${FUZZ_JOBS:-6}" >"$build/build.log" 2>&1 || {
    tail -40 "$build/build.log"
    echo "fuzz: the targets did not build"
    exit 1
}

targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done

declare -A pids
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/run/$target"
    # The run folder is the target's working directory: whatever it makes stays there.
    (
        cd "$build/run/$target" &&
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
                "../../$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=1024 \
                -artifact_prefix="../../artifacts/$target/" \
                "../../corpus/$target" "../../../fuzz/corpus/$target"
    ) >"$build/$target.log" 2>&1 &
    pids[$target]=$!
done

failed=0
passed_count=0
failed_count=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        passed_count=$((passed_count + 1))
        runs="$(grep -o 'Done [0-9]* runs' "$build/$target.log" | tail -1)"
        echo "fuzz: $target: ok (${runs:-no count})"
    else
        failed=1
        failed_count=$((failed_count + 1))
        echo "fuzz: $target: FAILED, log $build/$target.log, input in $build/artifacts/$target/"
        grep -E -A25 'oracle mismatch|ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error' \
            "$build/$target.log" | head -60
    fi
    rm -rf "${build:?}/run/$target"
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit "$failed"
