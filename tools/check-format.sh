#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the project's .clang-format makes of it;
# lists those files. `tools/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
differ=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
    printf '%s: not formatted (tools/check-format.sh --fix)\n' "${differ[@]}"
    echo "check-format: ${#differ[@]} file(s) differ"
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
