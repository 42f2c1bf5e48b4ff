#!/usr/bin/env python3
"""The fixed cost of a run: velk on an empty drive, end to end in an 80x25 pseudo-terminal
as the walk benchmark runs it (the cursor query answered, Esc Esc typed ahead), side by
side with the parallel reference walker on the same empty folder (its output in a pipe).
Several velk builds may be given to compare them; runs alternate between the programs,
medians are printed. Usage:
  bench/startup.py [--runs N] [--ref-parallel PATH] [--cores LIST] VELK...
VELK defaults to build-bench/velk; --ref-parallel to build-bench/reference/ref-parallel
(left out when missing). --cores pins every program with taskset."""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_programs import run_plain, run_velk  # noqa: E402

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--ref-parallel", default=os.path.join(HERE, "build-bench", "reference", "ref-parallel"))
    parser.add_argument("--cores", default="")
    parser.add_argument("velk", nargs="*")
    options = parser.parse_args()
    builds = options.velk or [os.path.join(HERE, "build-bench", "velk")]
    pin = ["taskset", "-c", options.cores] if options.cores else []

    empty = tempfile.mkdtemp(prefix="velk-startup-")
    try:
        env = dict(os.environ, VELK_DRIVES="C=" + empty, TERM="xterm-256color")
        programs = [(path, lambda path=path: run_velk(pin + [path, "*.TXT", "C"], env)) for path in builds]
        if os.access(options.ref_parallel, os.X_OK):
            programs.append(("ref-parallel", lambda: run_plain(pin + [options.ref_parallel, "*.txt", empty])))
        times = {name: [] for name, _ in programs}
        for _ in range(2):  # warm-up: page cache, dynamic loader caches
            for _, run in programs:
                run()
        for round_index in range(options.runs):
            order = programs if round_index % 2 == 0 else programs[::-1]
            for name, run in order:
                times[name].append(run().seconds * 1000)
        print(f"start-up on an empty drive, median of {options.runs} runs (min, max)")
        for name, values in times.items():
            print(f"  {statistics.median(values):7.2f} ms  ({min(values):6.2f}, {max(values):6.2f})  {name}")
    finally:
        shutil.rmtree(empty)


if __name__ == "__main__":
    main()
