#!/usr/bin/env python3
"""The result list at scale: trees of 10k, 100k and 1M files that all match, the search of
each with velk end to end, and the list's steps in one process (bench/scale_keys.cpp).

    python3 bench/scale_bench.py VELK SCALE_KEYS TREES [RUNS] [SIZES...]

VELK is the built program, SCALE_KEYS the built step timer, TREES the folder that holds
the trees (named 10k, 100k, 1m; made by bench/scale.sh). Every figure is the median of
RUNS runs (default 3). Prints one table; asserts nothing.

- walk: velk '*.*' in an 80x25 pseudo-terminal with VELK_HEAP=1G, from start to exit,
  Esc Esc typed ahead (start-up, the walk with its live status panel, the browser's
  first screen, the end); "walk, no match" the same with '*.ZQ9', which matches nothing
  and walks the same folders. The two run in turn; their ratio is the median of the
  ratios of each pair, the walk's cost of listing every file.
- peak RSS: max RSS under GNU time of the walk alone, and of a run that also sorts and
  dumps the list (S, then D to a file).
- the keys, the sort, the dump and the refresh: from scale_keys, each from its key to the
  next key read (see that file).
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_programs import QUIT_KEYS, peak_memory_kib, run_velk  # noqa: E402

SIZES = {"10k": 10_000, "100k": 100_000, "1m": 1_000_000}
HEAP = "1G"


def velk_env(tree, dump_folder=None):
    drives = f"C={tree}" + (f";D={dump_folder}" if dump_folder else "")
    return dict(os.environ, VELK_DRIVES=drives, VELK_HEAP=HEAP, TERM="xterm-256color")


def walk_figures(velk, tree, runs):
    """The all-match and the no-match walk, run in turn so that a change of the machine's
    load meets both alike: their medians (ms) and the median of the ratios of each pair."""
    def once(pattern):
        return run_velk([velk, pattern, "C"], velk_env(tree)).seconds * 1000
    once("*.*"), once("*.ZQ9")  # untimed: caches filled
    pairs = [(once("*.*"), once("*.ZQ9")) for _ in range(runs)]
    return (statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
            statistics.median(a / b for a, b in pairs))


def peak_mib(velk, tree, keys):
    with tempfile.TemporaryDirectory(prefix="velk-scale-dump.") as folder:
        kib = peak_memory_kib(lambda wrapper: run_velk(list(wrapper) + [velk, "*.*", "C"],
                                                        velk_env(tree, folder), keys))
    return None if kib is None else kib / 1024


def step_figures(scale_keys, tree, runs):
    """name -> median of scale_keys' figures over runs."""
    figures = {}
    with tempfile.TemporaryDirectory(prefix="velk-scale-keys.") as folder:
        for _ in range(runs):
            out = subprocess.run([scale_keys, tree, folder], env=dict(os.environ, VELK_HEAP=HEAP),
                                 check=True, capture_output=True, text=True).stdout
            for line in out.splitlines():
                name, _, value = line.rpartition(" ")
                figures.setdefault(name, []).append(float(value))
    return {name: statistics.median(values) for name, values in figures.items()}


ROWS = [
    ("matches", "matches", "{:.0f}"),
    ("walk ms", "walk", "{:.0f}"),
    ("walk, no match ms", "walk-none", "{:.0f}"),
    ("walk all / no match", "walk-ratio", "{:.2f}"),
    ("heap used MiB", "heap-used-mib", "{:.1f}"),
    ("heap bytes per match", "heap-per-match", "{:.1f}"),
    ("End ms", "End", "{:.2f}"),
    ("Home ms", "Home", "{:.2f}"),
    ("PgDn ms", "PgDn", "{:.2f}"),
    ("PgUp ms", "PgUp", "{:.2f}"),
    ("T ms", "T", "{:.2f}"),
    ("U ms", "U", "{:.2f}"),
    ("I ms", "I", "{:.2f}"),
    ("S (sort) ms", "S (sort)", "{:.0f}"),
    ("End, sorted ms", "End sorted", "{:.2f}"),
    ("Home, sorted ms", "Home sorted", "{:.2f}"),
    ("PgDn, sorted ms", "PgDn sorted", "{:.2f}"),
    ("PgUp, sorted ms", "PgUp sorted", "{:.2f}"),
    ("T, sorted ms", "T sorted", "{:.2f}"),
    ("U, sorted ms", "U sorted", "{:.2f}"),
    ("I, sorted ms", "I sorted", "{:.2f}"),
    ("D (dump) ms", "D (dump)", "{:.0f}"),
    ("V (view) ms", "V (view)", "{:.2f}"),
    ("refresh, files kept ms", "refresh-kept", "{:.0f}"),
    ("refresh, files gone ms", "refresh-gone", "{:.0f}"),
    ("entries tagged for the refresh", "refresh-tagged", "{:.0f}"),
    ("peak RSS, walk MiB", "rss-walk", "{:.1f}"),
    ("peak RSS, walk + sort + dump MiB", "rss-all", "{:.1f}"),
]


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    velk, scale_keys, trees = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    sizes = sys.argv[5:] or list(SIZES)
    columns = {}
    for size in sizes:
        tree = os.path.join(trees, size)
        print(f"  {size}: steps", file=sys.stderr)
        figures = step_figures(scale_keys, tree, runs)
        print(f"  {size}: walks", file=sys.stderr)
        figures["walk"], figures["walk-none"], figures["walk-ratio"] = walk_figures(velk, tree, runs)
        figures["heap-used-mib"] = figures["heap-used-bytes"] / (1 << 20)
        figures["heap-per-match"] = figures["heap-used-bytes"] / figures["matches"]
        print(f"  {size}: peak memory", file=sys.stderr)
        figures["rss-walk"] = peak_mib(velk, tree, QUIT_KEYS)
        figures["rss-all"] = peak_mib(velk, tree, b"s" + b"d" + b"D:\\list.txt\r" + QUIT_KEYS)
        columns[size] = figures
    print("| step | " + " | ".join(sizes) + " |")
    print("|---|" + "---:|" * len(sizes))
    for label, key, form in ROWS:
        cells = []
        for size in sizes:
            value = columns[size].get(key)
            cells.append("-" if value is None else form.format(value))
        print(f"| {label} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
