#!/bin/sh
# Times a whole-drive walk through the DOS find service against find -iname on the same
# tree (10000 directories, 100000 files, made once under $TREE).
# Usage: bench/dos_find_walk.sh [build-dir]   (the build dir holds libvelk_core.a)
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
TREE=${TREE:-/tmp/velk-dos-bench-tree}
if [ ! -d "$TREE" ]; then
    mkdir -p "$TREE"
    python3 - "$TREE" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(100):
    for b in range(100):
        d = os.path.join(root, "dir%02d" % a, "sub%02d" % b)
        os.makedirs(d)
        for f in range(10):
            ext = "EXE" if f == 0 else "txt"
            open(os.path.join(d, "file%d.%s" % (f, ext)), "w").close()
PY
fi
g++ -std=c++20 -O2 -I"$HERE/.." "$HERE/dos_find_walk.cpp" "$BUILD/libvelk_core.a" -o /tmp/dos_find_walk
sync
for run in 1 2 3; do
    VELK_DRIVES="C=$TREE" /tmp/dos_find_walk '*.EXE'
    /usr/bin/time -f "find -iname: %e s" find "$TREE" -iname '*.exe' > /dev/null
done
