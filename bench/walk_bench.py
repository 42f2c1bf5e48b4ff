#!/usr/bin/env python3
"""Times a whole-drive search by velk against find and fd on one generated tree.

velk runs end to end in a pseudo-terminal of 80x25: the driver answers the cursor
position report (ESC[6n) as a terminal does and types the key that ends
"No Matches Found" ahead. The runs alternate between the programs, after one warm-up
run of each, and the medians and ratios are printed.
"""
import argparse
import os
import pty
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time

TREE_VERSION = "1"


def build_tree(root, directories, files, seed):
    stamp = os.path.join(root, ".velk-bench-stamp")
    wanted = f"{TREE_VERSION} {directories} {files} {seed}\n"
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    rng = random.Random(seed)
    words = ["alpha", "build", "cache", "data", "src", "lib", "test", "docs", "tmp", "core", "util",
             "net", "io", "img", "font", "locale", "python3.11", "v2.0", "sources.list.d", "node"]
    extensions = [".c", ".h", ".cpp", ".txt", ".md", ".py", ".json", ".o", ".png", ".html", ".js", "",
                  ".tar.gz", ".conf", ".log", ".xml"]

    def name(kind, index):
        base = rng.choice(words)
        roll = rng.random()
        if roll < 0.05:   # long names
            base = "-".join(rng.choice(words) for _ in range(rng.randint(6, 12)))
        elif roll < 0.10:  # names with blanks
            base = f"{base} {rng.choice(words)}"
        elif roll < 0.30:
            base = base.upper()
        return f"{base}_{kind}{index}"

    dirs = [root]
    depth = {root: 0}
    for i in range(directories):
        # Prefer recent folders a little, so that the tree gets some depth.
        parent = dirs[max(0, len(dirs) - 1 - int(rng.expovariate(1 / 200)))] if rng.random() < 0.7 else rng.choice(dirs)
        if depth[parent] >= 14:
            parent = root
        path = os.path.join(parent, name("d", i))
        os.mkdir(path)
        dirs.append(path)
        depth[path] = depth[parent] + 1
    for i in range(files):
        folder = rng.choice(dirs)
        fname = name("f", i) + rng.choice(extensions)
        if rng.random() < 0.02:
            fname = "." + fname  # hidden files
        with open(os.path.join(folder, fname), "wb") as f:
            if rng.random() < 0.1:
                f.write(b"x" * rng.randint(1, 4000))
    with open(stamp, "w") as f:
        f.write(wanted)


def run_in_pty(argv, env, key=b"\r", timeout=120):
    """Runs argv in a new 80x25 pseudo-terminal; returns (seconds, exit code)."""
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    key_sent = False
    matches_seen_at = None
    deadline = start + timeout
    status = None
    while True:
        ready, _, _ = select.select([fd], [], [], 0.02)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            seen = (seen + chunk)[-4096:]
            while b"\x1b[6n" in seen:
                os.write(fd, b"\x1b[24;1R")
                seen = seen.replace(b"\x1b[6n", b"", 1)
                if not key_sent:
                    os.write(fd, key)  # typed ahead: waiting in the input before it is asked for
                    key_sent = True
            if matches_seen_at is None and b"No Matches" in seen:
                matches_seen_at = time.perf_counter()
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        # A terminal that asked nothing gets the key once the message is up.
        if matches_seen_at is not None and (not key_sent or time.perf_counter() - matches_seen_at > 1.0):
            os.write(fd, key)
            key_sent = True
            matches_seen_at = time.perf_counter()
        if time.perf_counter() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise RuntimeError("velk did not end in time")
    if status is None:
        _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    os.close(fd)
    return seconds, os.waitstatus_to_exitcode(status)


def run_plain(argv):
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if result.stdout.strip():
        raise RuntimeError(f"{argv[0]} found something: {result.stdout[:200]!r}")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--directories", type=int, default=10000)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1989)
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()

    build_tree(args.tree, args.directories, args.files, args.seed)
    total_files = sum(len(f) for _, _, f in os.walk(args.tree)) - 1  # less the stamp
    total_dirs = sum(len(d) for _, d, _ in os.walk(args.tree))
    print(f"tree: {args.tree}: {total_dirs} directories, {total_files} files")

    env = dict(os.environ, VELK_DRIVES=f"C={args.tree}", TERM="xterm-256color")
    velk = [os.path.abspath(args.velk), "*.ZZQ", "C"]
    find = ["find", args.tree, "-iname", "*.zzq"]
    fd_program = shutil.which("fdfind") or shutil.which("fd")
    fd = [fd_program, "-u", "-g", "-i", "*.zzq", args.tree] if fd_program else None
    if fd is None:
        print("fd-find is not installed (Debian package fd-find): fd is skipped")

    def velk_once():
        seconds, code = run_in_pty(velk, env)
        if code != 0:
            raise RuntimeError(f"velk ended with exit code {code}")
        return seconds

    programs = [("velk", velk_once), ("find", lambda: run_plain(find))]
    if fd:
        programs.append(("fd", lambda: run_plain(fd)))
    times = {label: [] for label, _ in programs}
    for _, once in programs:  # warm-up: caches filled, pages mapped
        once()
    for _ in range(args.runs):
        for label, once in programs:
            times[label].append(once())

    medians = {label: statistics.median(values) for label, values in times.items()}
    for label, values in times.items():
        print(f"{label:5} median {medians[label] * 1000:8.1f} ms   runs: " +
              " ".join(f"{v * 1000:.0f}" for v in values))
    print(f"find/velk {medians['find'] / medians['velk']:.2f}")
    if fd:
        print(f"fd/velk   {medians['fd'] / medians['velk']:.2f}")


if __name__ == "__main__":
    sys.exit(main())
