"""How the walk benchmark starts each program and what it takes from a run.

velk runs end to end in a pseudo-terminal of 80x25: the driver answers the cursor
position report (ESC[6n) as a terminal does and types the keys that end the program
ahead, so that they wait in the input until velk asks for a key. They are typed at the
query of its alternate-screen probe (ESC[?1049l ESC[6n), sent once velk holds the
terminal raw for good: typed at the first query, they could come while velk has given
the terminal back to the line discipline for a moment (between that query and
full-screen mode), which echoes them and turns Enter into Ctrl-J. Esc Esc ends both the
browser (the first Esc; the second one is not waited for) and the "No Matches Found"
box. The other programs write their paths into a pipe that is read and counted.

Peak memory is not taken from these runs: a child's max RSS includes the pages of the
forked driver before its exec, so it is measured under GNU time (peak_memory_kib).
"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
from dataclasses import dataclass

QUIT_KEYS = b"\x1b\x1b"
CURSOR_QUERY = b"\x1b[6n"
PROBE_END = b"\x1b[?1049l"  # the alternate screen left just before the probe's query
CURSOR_ANSWER = b"\x1b[24;1R"


@dataclass
class Run:
    seconds: float
    lines: int  # paths written (plain programs); 0 for velk


class RunFailed(RuntimeError):
    pass


def _exit_code(status):
    return os.waitstatus_to_exitcode(status)


def _spawn_in_pty(argv, env):
    """Starts argv in a new session whose controlling terminal is a new pseudo-terminal
    of 80x25; returns the child's pid and the terminal's master side. The child is
    started with posix_spawn (a vfork, as subprocess starts the other programs), not a
    fork of this interpreter, whose page tables alone cost milliseconds a run: a fork
    would time the driver's size into velk's runs only. The terminal, opened after
    setsid, becomes the controlling one as with pty.fork."""
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        name = os.ttyname(slave)
        actions = [(os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        pid = os.posix_spawnp(argv[0], argv, env, setsid=True, file_actions=actions)
    except BaseException:
        os.close(master)
        raise
    finally:
        os.close(slave)
    return pid, master


def run_velk(argv, env, keys=QUIT_KEYS, timeout=600):
    """Runs velk (argv may start with a wrapper such as strace) in a new 80x25
    pseudo-terminal, typing keys ahead at its alternate-screen probe."""
    start = time.perf_counter()
    pid, fd = _spawn_in_pty(argv, env)
    try:
        tail = b""
        keys_sent = False
        transcript_end = b""
        deadline = start + timeout
        while True:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:  # EIO: the last holder of the terminal is gone
                    chunk = b""
                if not chunk:
                    break
                tail = (tail + chunk)[-64:]
                transcript_end = (transcript_end + chunk)[-8192:]
                while CURSOR_QUERY in tail:
                    at = tail.index(CURSOR_QUERY)
                    probe = tail[:at].endswith(PROBE_END)
                    os.write(fd, CURSOR_ANSWER)
                    tail = tail[at + len(CURSOR_QUERY):]
                    if probe and not keys_sent:
                        os.write(fd, keys)
                        keys_sent = True
            if time.perf_counter() > deadline:
                raise RunFailed(f"{argv[0]} did not end within {timeout} s")
        _, status = os.waitpid(pid, 0)
        seconds = time.perf_counter() - start
    except BaseException:
        # Ctrl-C, a time-out or a fault of the driver: the child has its own session and
        # would not see the terminal's Ctrl-C, so it is ended here.
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise
    finally:
        os.close(fd)
    if _exit_code(status) != 0:
        raise RunFailed(f"velk ended with exit code {_exit_code(status)}; last output: {transcript_end[-300:]!r}")
    if not keys_sent:
        raise RunFailed("velk never probed the alternate screen with a cursor query")
    return Run(seconds, 0)


def run_plain(argv, env=None):
    """Runs a program with its output in a pipe; counts the lines it wrote."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    lines = 0
    try:
        while True:
            block = child.stdout.read(1 << 16)
            if not block:
                break
            lines += block.count(b"\n")
        _, status = os.waitpid(child.pid, 0)
    except BaseException:
        child.kill()
        child.wait()
        raise
    finally:
        child.stdout.close()
    seconds = time.perf_counter() - start
    child.returncode = _exit_code(status)  # reaped here: keep Popen from waiting again
    # find and the reference walkers end with 1 when a folder could not be read; the run
    # still counts (the same folders fail for every program).
    if child.returncode not in (0, 1):
        raise RunFailed(f"{argv[0]} ended with exit code {child.returncode}")
    return Run(seconds, lines)


GNU_TIME = "/usr/bin/time"


def peak_memory_kib(run_wrapped):
    """Max RSS in KiB of one run that run_wrapped makes with the given command in front;
    None without GNU time. Its floor is GNU time's own size at the fork (/bin/true shows
    it)."""
    if not os.access(GNU_TIME, os.X_OK):
        return None
    with tempfile.TemporaryDirectory(prefix="velk-bench-rss.") as folder:
        report = os.path.join(folder, "rss")
        run_wrapped([GNU_TIME, "-f", "%M", "-o", report, "--"])
        with open(report) as text:
            return int(text.read().split()[-1])
