#!/usr/bin/env python3
"""The desktop program's figures, from whole processes on a display of their own.

start:  the time from starting a program to all its windows mapped (the X server's
        MapNotify of each, by title), in alternating runs of the programs given,
        against a minimal Qt Widgets program that shows one window built from the
        same dialog template. Xvfb without a window manager, so that only the
        programs' own work is timed.
memory: the program's peak resident memory (VmHWM) after one forced reload of a
        50-thread day (1000 posts each) and a View, then after N more
        reload-and-View cycles, driven with keys as a user would press them.
lines:  the lines of platform/qt/ and app/ (sources and headers, tests left out).

Usage: desktop_figures.py --sim SIM --minimal MINIMAL PROGRAM [PROGRAM...]
                          [--pairs 20] [--cycles 100] [--source DIR]
Needs Xvfb and xdotool. Prints one table per figure.
"""

import argparse
import ctypes
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class Display:
    """An Xlib connection that reports the titles of top-level windows as they map."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_char_p)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            sys.exit("desktop_figures: cannot open the display")
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)

    def drain(self):
        event = (ctypes.c_long * 24)()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, event)

    def wait_for_titles(self, titles, deadline):
        """Seconds until every title has mapped, or None at the deadline."""
        wanted = set(titles)
        event = (ctypes.c_long * 24)()
        while wanted:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, event)
                if event[0] & 0xFFFFFFFF != MAP_NOTIFY:
                    continue
                name = ctypes.c_char_p()
                if self.x.XFetchName(self.display, event[5], ctypes.byref(name)) and name.value:
                    wanted.discard(name.value.decode("latin-1"))
            if not wanted:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self.fd], [], [], left)
        return True


def start_xvfb(width, height):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{width}x{height}x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("desktop_figures: Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


# The dialog's title until its first reload has ended.
STARTING_TITLE = "nothing loaded yet - Velmora06Counter"


def start_simulator(sim, *args):
    process = subprocess.Popen([sim, "--port", "0", *args], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if "http://" not in line:
        sys.exit("desktop_figures: the simulator did not start: " + line)
    return process, line[line.index("http://"):].split()[0]


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def time_start(display, command, titles, env):
    display.drain()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    shown = display.wait_for_titles(titles, start + 20)
    took = time.monotonic() - start
    stop(process)
    return took if shown else None


def start_figures(args, display, env):
    runs = [(os.path.basename(os.path.dirname(args.minimal)) + "/minimal", [args.minimal],
             ["Minimal Qt dialog"])]
    for program in args.programs:
        runs.append((program, [program, "--board", env["VELMORA_FIGURES_BOARD"],
                               "--name-list-site", env["VELMORA_FIGURES_BOARD"] + "/"],
                     [STARTING_TITLE, "Velmora Log console"]))
    times = {label: [] for label, _, _ in runs}
    for _ in range(args.pairs):
        for label, command, titles in runs:
            took = time_start(display, command, titles, env)
            if took is None:
                sys.exit(f"desktop_figures: {label} showed no windows within 20 s")
            times[label].append(took * 1000)
    base = statistics.median(times[runs[0][0]])
    print(f"start to every window mapped, {args.pairs} alternating runs each (ms)")
    print(f"{'program':60} {'min':>7} {'median':>7} {'max':>7} {'ratio':>6}")
    for label, _, _ in runs:
        t = times[label]
        print(f"{label:60} {min(t):7.1f} {statistics.median(t):7.1f} {max(t):7.1f} "
              f"{statistics.median(t) / base:6.2f}")


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def key(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--delay", "20", *keys], check=True)


def memory_figures(args, display, env, work):
    print(f"\npeak memory (VmHWM), 50-thread day of 1000 posts, then {args.cycles} more "
          "reload-and-View cycles")
    print(f"{'program':60} {'first (MiB)':>12} {'after (MiB)':>12} {'growth':>8}")
    opener = os.path.join(work, "bin")
    os.makedirs(opener, exist_ok=True)
    opened = os.path.join(work, "opened")
    with open(os.path.join(opener, "xdg-open"), "w") as script:
        script.write(f"#!/bin/sh\necho \"$1\" >>{opened}\n")
    os.chmod(os.path.join(opener, "xdg-open"), 0o755)
    run_env = dict(env, PATH=opener + ":" + env["PATH"], TMPDIR=work)
    for program in args.programs:
        log_path = os.path.join(work, "program.out")
        with open(log_path, "w") as log:
            process = subprocess.Popen(
                [program, "--board", env["VELMORA_FIGURES_BOARD"], "--name-list-site",
                 env["VELMORA_FIGURES_BOARD"] + "/"], env=run_env, stdout=log,
                stderr=subprocess.DEVNULL)
        display.drain()
        if not display.wait_for_titles([STARTING_TITLE], time.monotonic() + 20):
            sys.exit("desktop_figures: no dialog")
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Velmora06Counter$"],
                                capture_output=True, text=True).stdout.split()[0]

        def banners():
            with open(log_path, errors="replace") as log:
                return log.read().count("Loading succeeded")

        def views():
            return sum(1 for _ in open(opened)) if os.path.exists(opened) else 0

        def cycle(first):
            done, seen = banners(), views()
            # From the date box, Tab reaches "Reload now"; two more reach View.
            key(window, *(["Tab"] if first else ["shift+Tab", "shift+Tab"]), "space")
            if not wait_until(lambda: banners() > done, 300):
                sys.exit("desktop_figures: the reload did not end")
            key(window, "Tab", "Tab", "space")
            if not wait_until(lambda: views() > seen, 60):
                sys.exit("desktop_figures: View opened nothing")

        cycle(True)
        first = peak_kib(process.pid)
        for _ in range(args.cycles):
            cycle(False)
        after = peak_kib(process.pid)
        stop(process)
        print(f"{program:60} {first / 1024:12.1f} {after / 1024:12.1f} "
              f"{(after - first) / 1024:8.1f}")


def line_figures(source):
    print("\nlines (sources and headers, tests and test helpers left out)")
    for folder in ("platform/qt", "app"):
        total = 0
        for root, _, files in os.walk(os.path.join(source, folder)):
            if "testing" in root.split(os.sep):
                continue
            for name in files:
                if name.endswith((".cpp", ".h")) and "_test" not in name:
                    with open(os.path.join(root, name)) as f:
                        total += sum(1 for _ in f)
        print(f"{folder:12} {total:6}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--pairs", type=int, default=20)
    parser.add_argument("--cycles", type=int, default=100)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--skip", choices=["start", "memory"], action="append", default=[])
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velmora-figures-")
    xvfb = start_xvfb(1366, 768)
    # Today's day, so that the dialog's default date counts it.
    sim, board = start_simulator(args.sim, "--seed", "50", "--vote-threads", "50",
                                 "--posts-per-thread", "1000")
    env = dict(os.environ, VELMORA_FIGURES_BOARD=board, XDG_RUNTIME_DIR=work)
    try:
        display = Display()
        if "start" not in args.skip:
            start_figures(args, display, env)
        if "memory" not in args.skip:
            memory_figures(args, display, env, work)
        line_figures(args.source)
    finally:
        stop(sim)
        stop(xvfb)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
