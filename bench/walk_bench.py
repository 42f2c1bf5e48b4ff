#!/usr/bin/env python3
"""Whole-drive searches by velk side by side with find, fd and two reference walkers.

Each case (a tree, a pattern, warm or cold cache, the slow filesystem, or a busy machine)
first runs every program once untimed: velk dumps its list to a file so that its match
count can be compared with find's and fd's (equal work: none of them enters a dot-folder
or follows a link). Then the timed rounds follow, the order of the programs rotated by
one every round; medians and the ratios find/velk, fd/velk and velk/ref-parallel are
printed as a table. With --cores every program runs pinned to those cores (taskset); a
busy case first starts one busy loop per core on the same cores and stops them after
its rounds. bench/walk.sh builds the programs, makes the trees and mounts the slow
filesystem.
"""
import argparse
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_programs import QUIT_KEYS, RunFailed, peak_memory_kib, run_plain, run_velk  # noqa: E402

NO_MATCH = "*.ZQ9"
# About 1% of the entries the walk sees in the 100k tree. In the 1M tree 1% (about 7,600
# matches) does not fit the 384000-byte heap, and "OUT OF MEMORY!" would cut the walk
# short, so that tree gets a pattern that matches about 0.13%.
SOME_100K = "*.GZ"
SOME_1M = "S*.GZ"
PROGRAMS = ("velk", "find", "fd", "ref-single", "ref-parallel")
COMPARED = ("find", "fd")  # the ratios are theirs over velk's
SLOW_THREADS = 64  # the parallel reference on the slow filesystem: its waits overlap


@dataclass
class Case:
    label: str
    root: str
    pattern: str
    cold: bool = False
    busy: bool = False    # one busy loop per core (the same cores) during its rounds
    memory: bool = False  # peak memory measured after the timed rounds
    threads: int = 0      # of the parallel reference; 0: one a usable core
    seconds: dict = field(default_factory=dict)   # program -> [seconds]
    rss_kib: dict = field(default_factory=dict)   # program -> max RSS in KiB
    matches: dict = field(default_factory=dict)   # program -> count


def command_lines(tools, root, pattern, threads=0):
    """What each program runs for a search of root for pattern (velk's drive C is root),
    pinned to the benchmark's cores when it has any."""
    host_pattern = pattern.lower()
    parallel = [tools.ref_parallel] + (["-j", str(threads)] if threads else [])
    lines = {
        "velk": [tools.velk, pattern, "C"],
        "find": ["find", root, "-mindepth", "1", "-name", ".*", "-type", "d", "-prune",
                 "-o", "-iname", host_pattern, "-print"],
        "fd": [tools.fd, "-I", "-g", "-i", host_pattern, root],
        "ref-single": [tools.ref_single, host_pattern, root],
        "ref-parallel": parallel + [host_pattern, root],
    }
    pin = ["taskset", "-c", tools.cores] if tools.cores else []
    return {program: pin + argv for program, argv in lines.items()}


def velk_env(root, dump_drive=None):
    drives = f"C={root}" + (f";D={dump_drive}" if dump_drive else "")
    return dict(os.environ, VELK_DRIVES=drives, TERM="xterm-256color")


def drop_page_cache():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def can_drop_page_cache():
    return os.geteuid() == 0 and os.access("/proc/sys/vm/drop_caches", os.W_OK)


def velk_match_count(tools, case):
    """Runs velk once and has it dump its list (D in the browser) to count the matches."""
    with tempfile.TemporaryDirectory(prefix="velk-bench-dump.") as folder:
        keys = b"d" + b"D:\\list.txt\r" + QUIT_KEYS
        run_velk(command_lines(tools, case.root, case.pattern)["velk"], velk_env(case.root, folder), keys)
        dump = os.path.join(folder, "list.txt")
        if not os.path.exists(dump):
            return 0  # "No Matches Found": there was no list to dump
        with open(dump, "rb") as lines:
            return max(0, sum(1 for _ in lines) - 6)  # six header lines


def run_once(tools, case, program, wrapper=()):
    argv = list(wrapper) + command_lines(tools, case.root, case.pattern, case.threads)[program]
    if program == "velk":
        return run_velk(argv, velk_env(case.root))
    return run_plain(argv)


def start_busy_loops(tools):
    """One busy loop per benchmark core, pinned to those cores; the same for every program."""
    cores = tools.cores or ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    count = len(cpu_list(cores))
    return [subprocess.Popen(["taskset", "-c", cores, sys.executable, "-c", "while True: pass"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL) for _ in range(count)]


def stop_busy_loops(loops):
    for loop in loops:
        loop.kill()
    for loop in loops:
        loop.wait()


def cpu_list(text):
    """The processors of a taskset list such as "0-10,12"."""
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus += range(int(first), int(last or first) + 1)
    return cpus


def measure(tools, case, runs):
    loops = start_busy_loops(tools) if case.busy else []
    try:
        measure_rounds(tools, case, runs)
    finally:
        stop_busy_loops(loops)


def measure_rounds(tools, case, runs):
    names = [p for p in PROGRAMS if p != "fd" or tools.fd]
    # The untimed round: counts for the check of equal work, and caches filled.
    case.matches["velk"] = velk_match_count(tools, case)
    for program in names[1:]:
        case.matches[program] = run_once(tools, case, program).lines
    for program in [p for p in COMPARED if p in names]:
        if case.matches[program] != case.matches["velk"]:
            raise RunFailed(f"{case.label} {case.pattern}: velk lists {case.matches['velk']} files, "
                            f"{program} {case.matches[program]}: the work is not the same")
    for round_index in range(runs):
        shift = round_index % len(names)
        for program in names[shift:] + names[:shift]:
            if case.cold:
                drop_page_cache()
            case.seconds.setdefault(program, []).append(run_once(tools, case, program).seconds)
        print(f"  {case.label} {case.pattern}: round {round_index + 1}/{runs}", file=sys.stderr)
    if case.memory:
        for program in names:
            case.rss_kib[program] = peak_memory_kib(lambda wrapper: run_once(tools, case, program, wrapper))


def median_ms(case, program):
    values = case.seconds.get(program)
    return statistics.median(values) * 1000 if values else None


def ms_text(value):
    return "-" if value is None else f"{value:.0f}" if value >= 100 else f"{value:.1f}"


def ratio_text(case, program):
    mine, theirs = median_ms(case, "velk"), median_ms(case, program)
    return "-" if mine is None or theirs is None else f"{theirs / mine:.2f}"


def reference_ratio_text(case):
    mine, reference = median_ms(case, "velk"), median_ms(case, "ref-parallel")
    return "-" if mine is None or reference is None else f"{mine / reference:.2f}"


def print_table(cases, skipped):
    print("| case | pattern | matches (velk/find/fd/ref-single) | velk ms | find ms | fd ms "
          "| ref-single ms | ref-parallel ms | find/velk | fd/velk | velk/ref-parallel |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for case in cases:
        counts = "/".join(str(case.matches.get(p, "-")) for p in ("velk", "find", "fd", "ref-single"))
        times = " | ".join(ms_text(median_ms(case, p)) for p in PROGRAMS)
        print(f"| {case.label} | `{case.pattern}` | {counts} | {times} | "
              f"{ratio_text(case, 'find')} | {ratio_text(case, 'fd')} | {reference_ratio_text(case)} |")
    for label, why in skipped:
        print(f"| {label} | | skipped: {why} | | | | | | | | |")


def print_memory(cases):
    big = [c for c in cases if c.memory]
    if not big:
        print("\nPeak memory during the 1M walk: not measured (the 1M cases were not run)")
        return
    floor = peak_memory_kib(lambda wrapper: run_plain(wrapper + ["/bin/true"]))
    if floor is None:
        print("\nPeak memory during the 1M walk: not measured (GNU time, /usr/bin/time, is missing)")
        return
    print(f"\nPeak memory (max RSS under GNU time, one run each; /bin/true measures {floor / 1024:.1f} MiB), 1M tree:")
    for case in big:
        parts = [f"{p} {case.rss_kib[p] / 1024:.1f} MiB" for p in PROGRAMS if p in case.rss_kib]
        print(f"  `{case.pattern}`: " + ", ".join(parts))


STRACE_ROW = re.compile(r"^\s*\d+\.\d+\s+\S+\s+\S+\s+(\d+)\s+(?:(\d+)\s+)?(\w+)\s*$")


def strace_counts(argv, runner):
    """Runs argv under strace -c -f; returns {syscall: calls}."""
    with tempfile.TemporaryDirectory(prefix="velk-bench-strace.") as folder:
        report = os.path.join(folder, "counts")
        runner(["strace", "-f", "-c", "-o", report, "--"] + argv)
        counts = {}
        with open(report) as text:
            for line in text:
                row = STRACE_ROW.match(line)
                if row and row.group(3) != "total":
                    counts[row.group(3)] = int(row.group(1))
        return counts


def walked_folders(root):
    """Folders velk enters: the root and every folder below it but dot-folders (links are
    never entered; find does not follow them either)."""
    out = subprocess.run(["find", root, "-mindepth", "1", "-name", ".*", "-type", "d", "-prune",
                          "-o", "-type", "d", "-print"], stdout=subprocess.PIPE, check=True).stdout
    return out.count(b"\n") + 1


def print_syscalls(tools, root):
    print("\nSystem calls per folder walked (strace -c -f, 100k tree, no-match pattern):")
    if not shutil.which("strace"):
        print("  skipped: strace is not installed")
        return
    folders = walked_folders(root)
    commands = command_lines(tools, root, NO_MATCH)
    for program in ("velk", "find", "fd"):
        if program == "fd" and not tools.fd:
            continue
        if program == "velk":
            counts = strace_counts(commands["velk"], lambda argv: run_velk(argv, velk_env(root)))
        else:
            counts = strace_counts(commands[program], run_plain)
        total = sum(counts.values())
        top = sorted(counts.items(), key=lambda item: -item[1])[:6]
        detail = ", ".join(f"{name} {calls / folders:.2f}" for name, calls in top)
        print(f"  {program}: {total / folders:.2f} per folder ({total} calls, {folders} folders): {detail}")


def print_machine(tools):
    cores = len(os.sched_getaffinity(0))
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            model = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"machine: {cores} cores (nproc), {model}, Linux {platform.release()}")
    versions = [subprocess.run(["find", "--version"], stdout=subprocess.PIPE, text=True).stdout.splitlines()[0]]
    if tools.fd:
        versions.append(subprocess.run([tools.fd, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip())
    print("tools: " + "; ".join(versions))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--ref-single", required=True)
    parser.add_argument("--ref-parallel", required=True)
    parser.add_argument("--tree-100k")
    parser.add_argument("--tree-1m")
    parser.add_argument("--tree-one-file", help="100k folders of one file each")
    parser.add_argument("--cores", default="", help="taskset list every program is pinned to")
    parser.add_argument("--slow-root", help="the slow filesystem's mount point")
    parser.add_argument("--cases", required=True,
                        help="comma-separated: warm100k,warm1m,onefile,busy,cold,slow,syscalls")
    parser.add_argument("--runs", type=int, default=7)
    tools = parser.parse_args()
    tools.fd = shutil.which("fdfind") or shutil.which("fd")
    wanted = set(tools.cases.split(","))

    print_machine(tools)
    print("cores: " + (f"every program pinned to {tools.cores}" if tools.cores else "not pinned (all usable)"))
    if not tools.fd:
        print("fd is not installed (Debian package fd-find): its column stays empty")
    if tools.runs < 7:
        print(f"note: {tools.runs} runs per program; the figures of record take at least 7")

    cases, skipped = [], []
    if "warm100k" in wanted:
        cases += [Case("warm 100k", tools.tree_100k, NO_MATCH), Case("warm 100k", tools.tree_100k, SOME_100K)]
    if "warm1m" in wanted:
        cases += [Case("warm 1M", tools.tree_1m, NO_MATCH, memory=True),
                  Case("warm 1M", tools.tree_1m, SOME_1M, memory=True)]
    if "onefile" in wanted:
        cases.append(Case("100k folders of 1 file", tools.tree_one_file, NO_MATCH))
    if "busy" in wanted:
        cases += [Case("busy: warm 100k", tools.tree_100k, NO_MATCH, busy=True),
                  Case("busy: 100k folders of 1 file", tools.tree_one_file, NO_MATCH, busy=True)]
    if "cold" in wanted:
        if can_drop_page_cache():
            cases.append(Case("cold 100k", tools.tree_100k, NO_MATCH, cold=True))
        else:
            skipped.append(("cold 100k", "dropping the page cache needs root"))
    if "slow" in wanted:
        if tools.slow_root:
            cases.append(Case(f"slow FUSE 20k (ref-parallel -j {SLOW_THREADS})", tools.slow_root, NO_MATCH,
                              threads=SLOW_THREADS))
        else:
            skipped.append(("slow FUSE 20k", "the slow filesystem could not be built or mounted"))

    for case in cases:
        measure(tools, case, tools.runs)
    print(f"\nmedians of {tools.runs} runs per program, order rotated every round")
    print_table(cases, skipped)
    print_memory(cases)
    if "syscalls" in wanted:
        print_syscalls(tools, tools.tree_100k)
    return 0


def end_on_signal(number, _frame):
    # A plain exit unwinds the runs in progress, which end their velk child.
    sys.exit(128 + number)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, end_on_signal)
    signal.signal(signal.SIGHUP, end_on_signal)
    try:
        sys.exit(main())
    except RunFailed as failure:
        print(f"walk benchmark: {failure}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print("walk benchmark: interrupted", file=sys.stderr)
        sys.exit(130)
