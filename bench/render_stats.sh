#!/usr/bin/env bash
# Bytes sent for a full and a one-cell render, and how often the terminal is written
# during a burst of status writes. Usage: bench/render_stats.sh [build-dir] [writes]
set -euo pipefail
build=${1:-build}
writes=${2:-100000}
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/$build" >/dev/null
cmake --build "$here/$build" --target render_stats -j "$(nproc)" >/dev/null
"$here/$build/tests/render_stats" "$writes"
