#!/usr/bin/env python3
"""How the real game ends when it is signalled after a win.

Each run: a fresh data folder, an Xvfb of its own, the game in a 1280 x 720
window at level 1 (a development run), the level won with the debug key N
sent through XTest as the window tests send it, then SIGTERM. Per run it
records the exit status, whether the watchdog ended the run (its line),
the end's line on the progress, and the seconds from SIGTERM to the exit.
The watchdog keeps its usual time (YL_SHELL_WATCHDOG_SECONDS is unset).

Usage (the script, its busy loops and the game on processors 4-5):
  taskset -c 4-5 python3 tools/figures/signalled_ends.py --runs 100 --busy 10 \
      --program build/ci-release/bin/tumbleroot --out /tmp/signalled_ends
--busy N starts N busy loops on the script's own processors and stops them
at the end. Each run's output and a results.jsonl are kept in --out. Ctrl-C
(SIGINT) stops early with the summary of the runs finished.
"""
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

WATCHDOG_LINE = "the run did not end within"
ORDERLY_LINE = "The run ends: its worlds, window, graphics and sound are left to the process's end"
# The end's line on the progress, as the store's closing says it.
END_LINES = ("Your progress is saved", "Your progress could not be saved", "Your progress is stored",
             "The run stopped waiting for the store")
WAIT = 120.0  # seconds for a window, a level, a win or an end on a loaded machine


class X:
    """The few Xlib and XTest calls the runs need, through ctypes."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window gone between the look-up and the focus is no reason to end the script.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore = handler_type(lambda display, event: 0)
        x11.XSetErrorHandler(self._ignore)

    def open(self, name):
        return self.x11.XOpenDisplay(name.encode())

    def close(self, display):
        self.x11.XCloseDisplay(display)

    def find(self, display, title):
        """The first window titled `title` below the root, or 0."""
        pending = [self.x11.XDefaultRootWindow(display)]
        while pending:
            window = pending.pop()
            name = ctypes.c_char_p()
            if self.x11.XFetchName(display, window, ctypes.byref(name)) and name.value:
                found = name.value.decode(errors="replace") == title
                self.x11.XFree(name)
                if found:
                    return window
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children = ctypes.POINTER(ctypes.c_ulong)()
            count = ctypes.c_uint()
            if self.x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
                pending.extend(children[i] for i in range(count.value))
                if children:
                    self.x11.XFree(children)
        return 0

    def key(self, display, window, name, press):
        code = self.x11.XKeysymToKeycode(display, self.x11.XStringToKeysym(name.encode()))
        self.x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.xtst.XTestFakeKeyEvent(display, code, 1 if press else 0, 0)
        self.x11.XSync(display, 0)


def start_xvfb():
    """An Xvfb on a display number it picks itself: (process, ":N")."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        byte = os.read(read, 1)
        if not byte:
            break
        number += byte
    os.close(read)
    if not number.strip():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def wait_for(log, text, seconds, after=0):
    """The offset just past `text` in the log once it is there, or -1."""
    end = time.monotonic() + seconds
    while True:
        with open(log, errors="replace") as f:
            f.seek(after)
            at = f.read().find(text)
        if at >= 0:
            return after + at + len(text)
        if time.monotonic() > end:
            return -1
        time.sleep(0.05)


def end_line(output):
    """The last line on the progress, or None."""
    found = None
    for line in output.splitlines():
        if any(text in line for text in END_LINES):
            found = line
    return found


def one_run(number, args, x, out):
    folder = os.path.join(out, "run%03d" % number)
    shutil.rmtree(folder, ignore_errors=True)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    log = os.path.join(folder, "output.log")
    record = {"run": number}
    server, name = start_xvfb()
    display = x.open(name)
    env = dict(os.environ, DISPLAY=name, ALSOFT_DRIVERS="null", XDG_DATA_HOME=data, HOME=data)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("YL_SHELL_WATCHDOG_SECONDS", None)
    game = None
    exited = None
    try:
        with open(log, "wb") as sink:
            game = subprocess.Popen([args.program, "--fullscreen=0", "--windowWidth=1280", "--windowHeight=720",
                                     "--showInfo=0", "--development-enabled", "--startLevel=levels/level01.xml"]
                                    + args.game_argument, env=env, stdout=sink, stderr=subprocess.STDOUT)
        exited = os.pidfd_open(game.pid)
        window = 0
        end = time.monotonic() + WAIT
        while not window and time.monotonic() < end and game.poll() is None:
            window = x.find(display, "Tumbleroot")
            time.sleep(0.05)
        if not window:
            record["failed"] = "no window"
            return record
        # The key is taken once the level's intro is over and its buttons are in.
        at = wait_for(log, "Slid gameplay buttons in", WAIT)
        if at < 0:
            record["failed"] = "the level's buttons never slid in"
            return record
        won = -1
        for _ in range(5):
            x.key(display, window, "n", True)
            won = wait_for(log, "Event: LevelFinished", 10.0, at)
            x.key(display, window, "n", False)
            if won >= 0:
                break
        if won < 0:
            record["failed"] = "N did not win the level"
            return record
        record["load"] = os.getloadavg()[0]
        before = os.path.getsize(log)
        signalled = time.monotonic()
        game.send_signal(signal.SIGTERM)
        # When the orderly end's first line and the end's line on the
        # progress show in the output, and when the process is gone.
        seen = {}
        ready = []
        while not ready and time.monotonic() - signalled < WAIT:
            ready, _, _ = select.select([exited], [], [], 0.01)
            record["seconds"] = round(time.monotonic() - signalled, 3)
            with open(log, errors="replace") as f:
                f.seek(before)
                output = f.read()
            for key, found in (("orderly_seconds", ORDERLY_LINE in output),
                               ("line_seconds", end_line(output) is not None)):
                if found and key not in seen:
                    seen[key] = round(time.monotonic() - signalled, 3)
        record.update(seen)
        if not ready:
            record["failed"] = "still running %d s after SIGTERM" % WAIT
            return record
        record["status"] = game.wait()
        with open(log, errors="replace") as f:
            output = f.read()
        record["watchdog"] = WATCHDOG_LINE in output
        record["orderly"] = ORDERLY_LINE in output
        record["line"] = end_line(output)
        return record
    finally:
        if exited is not None:
            os.close(exited)
        if game is not None:
            stop(game)
        x.close(display)
        stop(server)


def summary(records):
    ended = [r for r in records if "status" in r]
    seconds = sorted(r["seconds"] for r in ended)
    loads = sorted(r["load"] for r in records if "load" in r)
    good = [r for r in ended if r["status"] == 0 and r["line"] and not r["watchdog"]]
    lines = ["runs: %d (%d signalled and ended)" % (len(records), len(ended)),
             "ended by the watchdog: %d" % sum(r["watchdog"] for r in ended),
             "with the end's line and status 0, not by the watchdog: %d" % len(good),
             "without the end's line: %d" % sum(not r["line"] for r in ended),
             "statuses: %s" % dict(sorted({s: sum(r["status"] == s for r in ended)
                                           for s in {r["status"] for r in ended}}.items()))]
    if seconds:
        lines.append("seconds from SIGTERM to exit: median %.2f, max %.2f" % (statistics.median(seconds), seconds[-1]))
    if loads:
        lines.append("load average (1 min) at the signals: min %.1f, median %.1f, max %.1f"
                     % (loads[0], statistics.median(loads), loads[-1]))
    said = {}
    for r in ended:
        text = r["line"] or "(none)"
        text = text[text.find("] ") + 2:] if "] " in text else text
        said[text] = said.get(text, 0) + 1
    lines.append("end's lines:")
    lines.extend("  %3d  %s" % (count, text) for text, count in sorted(said.items(), key=lambda item: -item[1]))
    failed = [r for r in records if "failed" in r]
    lines.extend("run %d failed: %s" % (r["run"], r["failed"]) for r in failed)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--program", default="build/ci-release/bin/tumbleroot")
    parser.add_argument("--out", default="/tmp/signalled_ends")
    parser.add_argument("--busy", type=int, default=0, help="busy loops on the script's processors")
    parser.add_argument("--game-argument", action="append", default=[], help="more for the game's command line")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    os.makedirs(args.out, exist_ok=True)
    x = X()
    # A shell starts a job in the background with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    loops = [subprocess.Popen(["bash", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    records = []
    try:
        with open(os.path.join(args.out, "results.jsonl"), "w") as results:
            for number in range(1, args.runs + 1):
                record = one_run(number, args, x, args.out)
                records.append(record)
                results.write(json.dumps(record) + "\n")
                results.flush()
                print(json.dumps(record), flush=True)
    except KeyboardInterrupt:
        print("interrupted: the runs finished so far", flush=True)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    print(summary(records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
