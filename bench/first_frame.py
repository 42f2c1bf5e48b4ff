#!/usr/bin/env python3
"""How soon the frame reaches the terminal: velk in an 80x25 pty on an empty drive and on
a drive of 300 folders, the time from start to the first bytes of the frame's title,
medians of 9 runs each (alternating), and their ratio. The frame is painted before the
walk, so the two should be alike. Usage: bench/first_frame.py [path-to-velk]"""
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VELK = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "build", "velk")
MARK = b"Version 3.0"


def first_frame_ms(tree):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["VELK_DRIVES"] = "C=" + tree
        os.environ["TERM"] = "xterm-256color"
        os.chdir(tree)
        os.execv(VELK, [VELK, "*.TXT"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.monotonic()
    seen = b""
    found = None
    while found is None and time.monotonic() - start < 5:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if b"\x1b[6n" in data:
            os.write(fd, b"\x1b[1;1R")  # the start row the program asks for
        seen += data
        if MARK in seen:
            found = (time.monotonic() - start) * 1000
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(fd)
    return found


def main():
    base = tempfile.mkdtemp(prefix="velk-first-frame-")
    try:
        empty = os.path.join(base, "empty")
        full = os.path.join(base, "full")
        os.makedirs(empty)
        for d in range(300):
            os.makedirs(os.path.join(full, "d%d" % d, "e"))
            open(os.path.join(full, "d%d" % d, "e", "F.TXT"), "w").close()
        times = {empty: [], full: []}
        for run in range(9):
            for tree in (empty, full) if run % 2 == 0 else (full, empty):
                times[tree].append(first_frame_ms(tree))
        e = statistics.median(times[empty])
        f = statistics.median(times[full])
        print("first frame, median of 9")
        print("  empty drive        %7.1f ms" % e)
        print("  300 folders        %7.1f ms" % f)
        print("  ratio              %7.2fx" % (f / e))
    finally:
        shutil.rmtree(base)


if __name__ == "__main__":
    main()
