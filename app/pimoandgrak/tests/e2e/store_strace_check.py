#!/usr/bin/env python3
"""The saves checked from outside: the real game under strace's fault injection.

For each back end (local, --steam-enabled=0; cloud, the default) a clean run
is traced first (strace -f -k -y -P on the data folder, the store's folder and
its files), once over an empty data folder ("fresh") and once over stored
progress ("stored"), to find the system calls the program makes on the
store's files and how often each thread makes them; each must store its win.
Then every such call is failed at each occurrence (when=1..count, capped)
with each error, one run of its own each, and fsync and write are held
(longer than the end waits for them) while the run is ended by SIGTERM. A
"stored" run's progress is stored first by a clean run that wins level 2;
the run under strace loads it, wins level 1 and ends once the win's write
has ended (stored, or failed: the end then tries once more); a clean run
then wins level 3. Every run but the held ones waits for its writes before
it ends, so that none depends on how loaded the machine is. After each run:

  status      the run did not crash: status 0 (a run ended by SIGTERM: the
              driver's 1 for a script it could not play to its end)
  kept        the stored highest level never fell below what was stored
              before (a held write: the store unchanged)
  working     nothing was written in the run's working folder
  temporary   no temporary file is left in the store's folder after the
              clean run that follows
  next win    the clean run's win is stored
  told        an injected failure that the run tells of is told with its
              error's text; one it does not tell of changed nothing (the
              run's win is stored)
  retried     an injected EINTR is made again: nothing logged, the win stored
  unlocked    an ENOLCK of the lock (a file system without locks) fails no
              look-up and no save: the store is changed without the lock,
              and the win stored
  slow end    a run ended while a store call is held says the store did not
              answer within its bound
  hit         the injection came: the run made the call that often

strace's stack of each call (-k) names its site, and a call on the store's
files made past platform/services/yl_store_files.cpp is listed at the end
and fails the check; so does an exclusive lock of the store in a clean
traced run taken on a descriptor not opened for writing (a network file
system takes no other).
Without STORE_STRACE_FULL=1 in the environment a small fixed subset runs.
Exits 0 when every run keeps every invariant, 1 otherwise, 2 on bad options
and 77 (skipped) when strace is missing or may not trace.
"""

import argparse
import concurrent.futures
import errno
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "build", "ci-release"))
ERRORS = ["EIO", "ENOSPC", "EACCES", "EROFS", "EINTR"]
# Occurrences failed per call and thread, at most.
WHEN_CAP = 8
# A held call lasts far longer than the end's bound (1.5 s); once the program
# has ended without it, strace lets it go.
HOLD_MICROS = 30_000_000
# A run that takes longer is killed and fails: nothing it stored is touched.
WATCHDOG_SECONDS = 180
SAVE_KEY = "org.tumbleroot.game.levelprogress"
LOCAL_FOLDER = "Tumbleroot"
SLOW_END = "Your progress could not be saved (the store did not answer within 1500 ms)."
# The lines that tell of a look-up or a save that failed.
STORE_FAILED = re.compile(r"Savegame (look-up|write) failed|Your progress (could not be|will not be saved)")
# The lines that tell of a failure of the store (not of a recovery).
FAILURE = re.compile(STORE_FAILED.pattern + r"|saved progress was damaged|stored savegame is damaged|Couldn't")
# A line the game never logs: the run under SIGTERM waits for it, and the
# driver says it ended there.
NEVER = "the run is ended by SIGTERM"
UNFINISHED = "e2e: the game ended at script line"
# Script steps: the win's write stored; the win's write ended, stored or
# failed (a failed one the run's end tries once more).
SAVED = 'wait log "Savegame state changed from Saving to Saved"'
WRITTEN = 'wait log "Savegame state changed from Saving to"'
# The CI subset: a few runs per class of call (the folder, reading, writing,
# the lock, a held write), each run where the clean run makes the call that often.
CI_RUNS = [
    "local.fresh.mkdir.EIO.1",
    "local.stored.openat.EACCES.1",
    "local.stored.pread64.EIO.1",
    "local.stored.write.EINTR.1",
    "local.stored.fsync.ENOSPC.2",
    "local.stored.flock.ENOLCK.1",
    "local.stored.renameat.EROFS.1",
    "local.stored.newfstatat.EIO.4",
    "cloud.fresh.mkdir.EINTR.1",
    "cloud.stored.flock.ENOLCK.1",
    "cloud.stored.pread64.EIO.1",
    "cloud.stored.renameat.ENOSPC.1",
    "cloud.stored.fsync.EIO.1",
    "local.stored.fsync.hold",
]
# Replaces @PID@ in strace's arguments with the shell's pid, which -D keeps
# for the traced program: the stores' temporary files carry it.
PID_SHELL = ('for a do shift; case $a in *@PID@*) a="${a%%@PID@*}$$${a#*@PID@}";; esac; '
             'set -- "$@" "$a"; done; exec "$@"')


class Backend:
    def __init__(self, name, program):
        self.name = name
        self.args = ["--steam-enabled=0"] if name == "local" else []
        self.folder_name = LOCAL_FOLDER if name == "local" else os.path.basename(program)
        self.file_name = SAVE_KEY if name == "local" else "cloudkv.store"

    def folder(self, data):
        return os.path.join(data, self.folder_name)

    def file(self, data):
        return os.path.join(self.folder(data), self.file_name)

    def traced_paths(self, data):
        """The paths strace watches; @PID@ stands for the program's pid."""
        file = self.file(data)
        paths = [data, self.folder(data), file, file + ".corrupt", file + ".corrupt.2"]
        paths += ["%s.@PID@-%d.tmp" % (file, n) for n in range(4)]
        paths += [file + ".lock"]
        return paths

    def site(self, data, path):
        file = self.file(data)
        if path == data:
            return "data folder"
        if path == self.folder(data):
            return "folder"
        if path == file:
            return "file"
        if path.endswith(".tmp"):
            return "temporary"
        if path.endswith(".lock"):
            return "lock"
        if ".corrupt" in path:
            return "aside"
        return "other"

    def record(self, data):
        """The stored progress: (version, level, highest), None when nothing
        is stored, or a text saying why it cannot be read."""
        try:
            with open(self.file(data), "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return None
        if self.name == "cloud":
            raw = cloud_value(raw, SAVE_KEY)
            if isinstance(raw, str) or raw is None:
                return raw
        if len(raw) != 20:
            return "a record of %d bytes, not 20" % len(raw)
        version, _, _, level, highest = struct.unpack("<IIIii", raw)
        return (version, level, highest)


def cloud_value(raw, key):
    """The bytes of `key` in a cloud store file, None when it holds no such
    key, or a text saying why the file cannot be read."""
    if len(raw) < 24 or raw[:4] != b"YLKV":
        return "not a store file (%d bytes)" % len(raw)
    version, count, size = struct.unpack_from("<IIQ", raw, 4)
    if version != 1 or 20 + size + 4 != len(raw):
        return "store version %d, payload %d in %d bytes" % (version, size, len(raw))
    if zlib.crc32(raw[:20 + size]) != struct.unpack_from("<I", raw, 20 + size)[0]:
        return "store checksum mismatch"
    at = 20
    for _ in range(count):
        (length,) = struct.unpack_from("<I", raw, at)
        name = raw[at + 4:at + 4 + length].decode()
        at += 4 + length
        kind = raw[at]
        (length,) = struct.unpack_from("<I", raw, at + 1)
        value = raw[at + 5:at + 5 + length]
        at += 5 + length
        if name == key:
            return value if kind == 1 else "the key's value is of type %d" % kind
    return None


def level_steps(levels, index):
    """The script steps that win the level from its start (as
    level_steps.cmake), and the level's world."""
    level = levels[index]
    steps = ["wait flow Game", "wait state 1"]
    for i, step in enumerate(level["steps"]):
        select = re.fullmatch(r"select (pimo|grak)", step)
        tap = re.fullmatch(r"(?:tap|talk) tile (-?\d+) (-?\d+)", step)
        if select:
            steps.append("tap entity " + select.group(1).capitalize())
        elif tap:
            steps.append("tap tile %s %s" % tap.groups())
            if i != len(level["steps"]) - 1:
                steps.append("wait rest")
        else:
            raise SystemExit("level %d: unknown step '%s'" % (index + 1, step))
    return level["world"], steps


class Run:
    def __init__(self, backend, phase, call, error=None, when=None):
        self.backend, self.phase, self.call, self.error, self.when = backend, phase, call, error, when

    @property
    def hold(self):
        return self.error is None

    @property
    def name(self):
        tail = "hold" if self.hold else "%s.%d" % (self.error, self.when)
        return "%s.%s.%s.%s" % (self.backend.name, self.phase, self.call, tail)

    def inject(self):
        if self.hold:
            return "inject=%s:delay_enter=%d" % (self.call, HOLD_MICROS)
        return "inject=%s:error=%s:when=%d" % (self.call, self.error, self.when)


class Checker:
    def __init__(self, options, root):
        self.program = options.program
        self.root = root
        with open(options.solutions) as f:
            self.levels = json.load(f)["levels"]
        self.backends = {name: Backend(name, self.program) for name in ("local", "cloud")}

    # -- one process --------------------------------------------------------

    def script(self, folder, name, level, ending):
        world, steps = level_steps(self.levels, level)
        lines = ['wait log "Event: SavegameLoaded"'] + steps + ['wait log "Event: LevelFinished"'] + ending
        path = os.path.join(folder, name + ".txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path, world

    def launch(self, backend, data, work, script, world, strace=None, log=None):
        env = dict(os.environ, ALSOFT_DRIVERS="null", XDG_DATA_HOME=data, HOME=data)
        game = [self.program, "--script", script, "--graphics-backEnd=null", "--audio-backEnd=Null",
                "--startLevel=" + world] + backend.args
        command = game
        if strace is not None:
            # LeakSanitizer cannot work under ptrace: a traced run of a
            # sanitizer build leaves leaks to the untraced runs.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            paths = [arg for path in backend.traced_paths(data) for arg in ("-P", path)]
            command = ["sh", "-c", PID_SHELL, "sh", "strace", "-D", "-f", "-k", "-y", "-o", log] + strace + paths \
                + ["--"] + game
        return subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)

    def finish(self, process, output_path):
        """Reads the run's output to its end (strace's too: -D keeps it on
        the pipe) and its status, None for a run the watchdog killed."""
        try:
            output, _ = process.communicate(timeout=WATCHDOG_SECONDS)
            status = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            status = None
        output = output.decode(errors="replace")
        with open(output_path, "w") as f:
            f.write(output)
        return status, output

    def clean(self, backend, data, work, level, name):
        script, world = self.script(data, name, level, [SAVED, "quit"])
        process = self.launch(backend, data, work, script, world)
        return self.finish(process, os.path.join(data, name + ".log"))

    # -- the clean traced run -------------------------------------------------

    def discover(self, backend, phase):
        folder = os.path.join(self.root, "clean.%s.%s" % (backend.name, phase))
        data, work = os.path.join(folder, "data"), os.path.join(folder, "work")
        os.makedirs(data)
        os.makedirs(work)
        if phase == "stored":
            status, output = self.clean(backend, data, work, 1, "seed")
            if status != 0:
                raise SystemExit("the run storing progress failed (status %s):\n%s" % (status, output))
        script, world = self.script(data, "run", 0, [SAVED, "quit"])
        log = os.path.join(folder, "strace.log")
        process = self.launch(backend, data, work, script, world, strace=[], log=log)
        status, output = self.finish(process, os.path.join(folder, "run.log"))
        if status != 0:
            raise SystemExit("the clean traced run %s.%s failed (status %s):\n%s"
                             % (backend.name, phase, status, output))
        # Its calls are the sweep's plan: a run that lost its win made fewer.
        record = backend.record(data)
        highest = 2 if phase == "stored" else 1
        if not isinstance(record, tuple) or record[1] != 2 or record[2] < highest:
            raise SystemExit("the clean traced run %s.%s did not store its win of level 1 (stored %r):\n%s"
                             % (backend.name, phase, record, last_lines(output, 8)))
        return parse_trace(log, backend, data)

    # -- one run of the sweep -------------------------------------------------

    def check(self, run):
        folder = os.path.join(self.root, run.name)
        data, work = os.path.join(folder, "data"), os.path.join(folder, "work")
        os.makedirs(data)
        os.makedirs(work)
        backend = run.backend
        broken = []
        before = None
        if run.phase == "stored":
            status, output = self.clean(backend, data, work, 1, "seed")
            before = backend.record(data)
            if status != 0 or not isinstance(before, tuple):
                why = "the run storing progress failed: status %s, stored %r" % (status, before)
                return run, [("setup", why)], "", set()
        before_bytes = read_bytes(backend.file(data))

        log = os.path.join(folder, "strace.log")
        ending = ['wait log "%s"' % NEVER] if run.hold else [WRITTEN, "quit"]
        script, world = self.script(data, "faulted", 0, ending)
        process = self.launch(backend, data, work, script, world, strace=["-e", run.inject()], log=log)
        ended = None
        if run.hold:
            ended = self.term_when_held(process, log, run.call)
        status, output = self.finish(process, os.path.join(folder, "faulted.log"))
        if ended:
            ended.watcher.join()
        calls = parse_trace(log, backend, data)
        outside = {"%s: %s" % (backend.name, c.describe()) for c in calls if c.through_seam is False}
        hit = [c for c in calls if c.tampered]
        note = ""
        if not hit and not run.hold:
            made = "never made %s" % run.call if run.when == 1 else \
                "made %s fewer than %d times in any thread" % (run.call, run.when)
            broken.append(("hit", "the injection never came: the run %s" % made))
        if ended:
            if ended.sent is None:
                broken.append(("slow end", "the held %s was never seen begun, no SIGTERM sent" % run.call))
            else:
                note = "ended %.1f s after SIGTERM" % (ended.exited - ended.sent)

        # The run itself.
        if status is None:
            broken.append(("status", "still running after %d s: killed" % WATCHDOG_SECONDS))
        elif status < 0:
            broken.append(("status", "killed by signal %d" % -status))
        elif run.hold and (status != 1 or UNFINISHED not in output):
            broken.append(("status", "status %d, not the driver's 1 with '%s': %s"
                           % (status, UNFINISHED, last_lines(output))))
        elif not run.hold and status != 0:
            broken.append(("status", "status %d: %s" % (status, last_lines(output))))
        after = backend.record(data)
        if run.hold:
            if ended and ended.sent is not None and SLOW_END not in output:
                broken.append(("slow end", "no '%s' in the log: %s" % (SLOW_END, last_lines(output))))
            if ended and ended.sent is not None and not ended.still_held:
                broken.append(("slow end", "the program ended %.1f s after SIGTERM, once the held %s had returned"
                               % (ended.exited - ended.sent, run.call)))
            if read_bytes(backend.file(data)) != before_bytes:
                broken.append(("kept", "the store changed under a held %s: %r, before %r" % (run.call, after, before)))
        elif before is not None and (not isinstance(after, tuple) or after[2] < before[2]):
            broken.append(("kept", "stored %r after the run, %r before" % (after, before)))
        written = sorted(os.listdir(work))
        if written:
            broken.append(("working", "written in the working folder: %s" % written))
        told = [line for line in output.splitlines() if FAILURE.search(line)]
        won = isinstance(after, tuple) and after[1] == 2 and (before is None or after[2] >= before[2])
        if run.error and run.error != "EINTR" and hit:
            text = os.strerror(getattr(errno, run.error))
            if told and not any(text in line for line in told):
                broken.append(("told", "'%s' not in the failure logged: %s; injected into %s"
                               % (text, told[0], hit[0].describe())))
            elif not told and not won:
                broken.append(("told", "nothing logged and the run's win of level 1 not stored (%r); injected into %s"
                               % (after, hit[0].describe())))
        if run.error == "ENOLCK" and hit:
            failed = [line for line in output.splitlines() if STORE_FAILED.search(line)]
            if failed:
                broken.append(("unlocked", "a failure logged: %s; injected into %s" % (failed[0], hit[0].describe())))
            if not won:
                broken.append(("unlocked", "the run's win of level 1 is not stored: %r; injected into %s"
                               % (after, hit[0].describe())))
        if run.error == "EINTR" and hit:
            if told:
                broken.append(("retried", "a failure logged: %s; injected into %s" % (told[0], hit[0].describe())))
            if not won:
                broken.append(("retried", "the run's win of level 1 is not stored: %r; injected into %s"
                               % (after, hit[0].describe())))

        # A clean run after it.
        status, output = self.clean(backend, data, work, 2, "next")
        record = backend.record(data)
        if status != 0:
            broken.append(("next win", "the clean run after it: status %s: %s" % (status, last_lines(output))))
        elif not isinstance(record, tuple) or record[2] < 3:
            broken.append(("next win", "the clean run's win of level 3 is not stored: %r" % (record,)))
        left = [name for name in list_folder(backend.folder(data)) if name.endswith(".tmp")]
        if left:
            broken.append(("temporary", "left in the store's folder: %s" % left))
        more = sorted(set(os.listdir(work)) - set(written))
        if more:
            broken.append(("working", "written in the working folder by the clean run: %s" % more))
        if not broken:
            shutil.rmtree(folder)
        return run, broken, note, outside

    def term_when_held(self, process, log, call):
        """Sends SIGTERM once strace's log shows the held call begun and not
        yet ended (only the win's save writes); notes when the program's main
        thread ended and whether the held call was still held then."""
        ended = Ended()
        begun = re.compile(r"^(\d+)\s+%s\(" % re.escape(call))

        def held_thread():
            try:
                with open(log, errors="replace") as f:
                    lines = [line for line in f if not line.startswith(" >")]
            except FileNotFoundError:
                return None
            for line in lines[-8:]:
                match = begun.match(line)
                if match and (" = " not in line or "<unfinished ...>" in line):
                    return match.group(1)
            return None

        def watch():
            deadline = time.monotonic() + WATCHDOG_SECONDS
            tid = None
            while tid is None and process.poll() is None and time.monotonic() < deadline:
                tid = held_thread()
                if tid is None:
                    time.sleep(0.05)
            if tid is None:
                return
            ended.sent = time.monotonic()
            process.send_signal(signal.SIGTERM)
            # strace keeps the held thread stopped after the others are gone:
            # the program's end is its main thread's.
            while time.monotonic() < deadline and thread_state(process.pid, process.pid) not in (None, "Z", "X"):
                time.sleep(0.05)
            ended.exited = time.monotonic()
            ended.still_held = thread_state(process.pid, tid) == "t"
            if ended.still_held:
                # With its tracer gone, the held thread ends with the rest.
                tracer = tracer_of(process.pid, tid)
                if tracer:
                    os.kill(tracer, signal.SIGKILL)

        ended.watcher = threading.Thread(target=watch, daemon=True)
        ended.watcher.start()
        return ended


def thread_state(pid, tid):
    """The state letter of a thread of the process, None when it is gone."""
    try:
        with open("/proc/%s/task/%s/stat" % (pid, tid)) as f:
            return f.read().rsplit(") ", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def tracer_of(pid, tid):
    """The pid of the strace that traces the thread, 0 when none does."""
    try:
        with open("/proc/%s/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith("TracerPid:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


class Ended:
    def __init__(self):
        self.watcher = None
        self.sent = None
        self.exited = None
        self.still_held = False


class Call:
    def __init__(self, tid, name, site, text, stack):
        self.tid, self.name, self.site, self.text, self.stack = tid, name, site, text, stack
        self.tampered = "(INJECTED)" in text or "(DELAYED)" in text

    @property
    def through_seam(self):
        """None where strace gave no stack (a call the run's end cut short)."""
        return None if not self.stack else self.seam is not None

    @property
    def seam(self):
        """The outermost frame of the seam, None for a call made past it."""
        names = [name for name in self.functions() if name.startswith("ylStore_")]
        return names[-1] if names else None

    @property
    def caller(self):
        """The first function of the program's own above the seam (above the
        libraries for a call made past it)."""
        names = self.functions()
        inside = [i for i, name in enumerate(names) if name.startswith("ylStore_")]
        above = names[inside[-1] + 1:] if inside else names
        return above[0] if above else "?"

    def functions(self):
        """The stack's functions in the program, innermost first, without
        their arguments; the seam's inner templates as the seam's call."""
        names = []
        for frame in self.stack:
            match = re.match(r"^(.*?)\((.*)\+0x[0-9a-f]+\) \[0x[0-9a-f]+\]$", frame)
            if not match or re.search(r"\.so(\.|$)", match.group(1)):
                continue
            name = match.group(2).replace("(anonymous namespace)::", "")
            inner = re.search(r"through<(ylStore_\w+)", name)
            names.append(inner.group(1) if inner else name.split("(")[0].split(" ")[-1])
        return names

    def describe(self):
        way = self.seam + " from " + self.caller if self.seam else "outside the seam, from " + self.caller
        return "%s on the %s (%s)" % (self.name, self.site, way)


def parse_trace(log, backend, data):
    """The calls of strace's log (-f -k -y) on the store's paths, each with its
    stack; unfinished calls joined to their ends."""
    calls = []
    pending = {}
    try:
        with open(log, errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return calls
    paths = [re.escape(p).replace("@PID@", r"\d+") for p in backend.traced_paths(data)]
    path_re = re.compile('"(%s)"|<(%s)>' % ("|".join(paths), "|".join(paths)))
    current = None
    for line in text.splitlines():
        if line.startswith(" >"):
            if current is not None:
                current.stack.append(line[3:])
            continue
        match = re.match(r"^(\d+)\s+(.*)$", line)
        if not match:
            continue
        tid, rest = int(match.group(1)), match.group(2)
        resumed = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
        if resumed:
            call = pending.pop(tid, None)
            if call is not None:
                call.text += resumed.group(2)
                call.tampered = "(INJECTED)" in call.text or "(DELAYED)" in call.text
                current = call
            continue
        call_match = re.match(r"^(\w+)\((.*)$", rest)
        if not call_match:
            current = None
            continue
        path = path_re.search(rest)
        site = backend.site(data, path.group(1) or path.group(2)) if path else "other"
        call = Call(tid, call_match.group(1), site, rest, [])
        calls.append(call)
        current = call
        if rest.endswith("<unfinished ...>"):
            pending[tid] = call
    return calls


def locks_not_for_writing(calls):
    """The exclusive locks among the calls (in the order made) taken on a
    descriptor whose open, traced before, was not for writing, or whose open
    was not traced; each described."""
    opened = {}
    found = []
    for call in calls:
        if call.name in ("open", "openat", "openat2"):
            result = re.search(r"\) = (\d+)<", call.text)
            flags = re.search(r"\bO_[A-Z]+(?:\|O_[A-Z_]+)*", call.text)
            if result:
                opened[result.group(1)] = flags.group(0) if flags else "no flags"
        elif call.name == "close":
            closed = re.match(r"close\((\d+)", call.text)
            if closed:
                opened.pop(closed.group(1), None)
        elif call.name == "flock" and "LOCK_EX" in call.text:
            lock = re.match(r"flock\((\d+)(<[^>]*>)?", call.text)
            flags = opened.get(lock.group(1)) if lock else None
            if flags is None or not re.search(r"\bO_(RDWR|WRONLY)\b", flags):
                found.append("%s on the %s: its descriptor opened %s"
                             % (call.text.split(" = ")[0], call.site, flags or "where the trace did not show"))
    return found


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def list_folder(folder):
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []


def last_lines(output, count=3):
    lines = [line for line in output.splitlines() if line.strip()]
    return " | ".join(lines[-count:])


def occurrences(calls):
    """Per call name, the most times one thread made it."""
    counts = {}
    for call in calls:
        key = (call.name, call.tid)
        counts[key] = counts.get(key, 0) + 1
    most = {}
    for (name, _), count in counts.items():
        most[name] = max(most.get(name, 0), count)
    return most


def plan(checker, full):
    """The runs, and the clean traced runs' calls per back end and phase."""
    found = {}
    runs = []
    for backend in checker.backends.values():
        for phase in ("fresh", "stored"):
            calls = checker.discover(backend, phase)
            found[(backend.name, phase)] = calls
            for name, count in sorted(occurrences(calls).items()):
                errors = ERRORS + (["ENOLCK"] if name == "flock" else [])
                for error in errors:
                    for when in range(1, min(count, WHEN_CAP) + 1):
                        runs.append(Run(backend, phase, name, error, when))
        for name in ("fsync", "write"):
            runs.append(Run(backend, "stored", name))
    if not full:
        missing = set(CI_RUNS) - {run.name for run in runs}
        if missing:
            print("Not in the subset, the program no longer making the call that often: " + ", ".join(sorted(missing)))
        runs = [run for run in runs if run.name in CI_RUNS]
    return runs, found


def skip_reason():
    if shutil.which("strace") is None:
        return "strace is not installed"
    probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "strace may not trace here (ptrace not permitted?): " + probe.stderr.strip()
    return None


def report_calls(found):
    print("Calls on the store's files in the clean traced runs (the most one thread made):")
    for (backend, phase), calls in found.items():
        seen = {}
        for call in calls:
            way = "no stack" if call.through_seam is None else call.seam or "OUTSIDE THE SEAM"
            key = (call.name, call.site, way, call.caller)
            seen.setdefault(key, {})
            seen[key][call.tid] = seen[key].get(call.tid, 0) + 1
        print("  %s.%s:" % (backend, phase))
        for (name, site, seam, caller), counts in sorted(seen.items()):
            print("    %-11s %-12s x%d  %s from %s" % (name, site, max(counts.values()), seam, caller))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="print the runs and end")
    parser.add_argument("-j", type=int, default=1, metavar="N", help="runs at once")
    parser.add_argument("--program", default=os.path.join(BUILD, "bin", "tumbleroot_e2e"))
    parser.add_argument("--solutions", default=os.path.join(BUILD, "content", "solutions.json"))
    options = parser.parse_args()
    if options.j < 1:
        parser.error("-j takes a number above 0")
    for path in (options.program, options.solutions):
        if not os.path.isfile(path):
            parser.error("%s is not there" % path)
    reason = skip_reason()
    if reason:
        print("skipped: " + reason)
        return 77
    options.program = os.path.abspath(options.program)
    full = os.environ.get("STORE_STRACE_FULL") == "1"
    root = tempfile.mkdtemp(prefix="store_strace.")
    checker = Checker(options, root)
    start = time.monotonic()
    runs, found = plan(checker, full)
    if options.list:
        for run in runs:
            print(run.name)
        shutil.rmtree(root)
        return 0
    report_calls(found)
    print("%d runs (%s), %d at once" % (len(runs), "the whole sweep" if full else "the CI subset", options.j))
    failed = []
    classes = {}
    invariants = {}
    outside = {"%s: %s" % (backend, call.describe()) for (backend, _), calls in found.items()
               for call in calls if call.through_seam is False}
    unwritable = ["%s.%s: %s" % (backend, phase, lock) for (backend, phase), calls in found.items()
                  for lock in locks_not_for_writing(calls)]
    with concurrent.futures.ThreadPoolExecutor(options.j) as pool:
        for run, broken, note, calls in pool.map(checker.check, runs):
            outside |= calls
            tally = classes.setdefault(run.call, [0, 0, 0])
            tally[0] += 1
            tally[1] += bool(broken)
            tally[2] += any(invariant == "hit" for invariant, _ in broken)
            if broken:
                failed.append((run, broken))
                for invariant in {invariant for invariant, _ in broken}:
                    invariants[invariant] = invariants.get(invariant, 0) + 1
                for invariant, evidence in broken:
                    print("FAIL %s: %s: %s [%.0f s]" % (run.name, invariant, evidence, time.monotonic() - start),
                          flush=True)
            else:
                print("ok   %s%s [%.0f s]" % (run.name, " (%s)" % note if note else "", time.monotonic() - start),
                      flush=True)
    print("\nPer call: runs, failed, not hit")
    for name, (count, bad, missed) in sorted(classes.items()):
        print("  %-11s %4d %4d %4d" % (name, count, bad, missed))
    counts = ", ".join("%s %d" % pair for pair in sorted(invariants.items()))
    print("Runs per invariant broken: %s" % (counts or "none"))
    print("Calls on the store's files made outside the seam: %s" % (len(outside) or "none"))
    for text in sorted(outside):
        print("  " + text)
    print("Exclusive locks of the store on a descriptor not open for writing: %s" % (len(unwritable) or "none"))
    for text in unwritable:
        print("  " + text)
    print("%d runs, %d failed, %.0f s" % (len(runs), len(failed), time.monotonic() - start))
    if outside:
        print("FAIL: calls on the store's files made outside the seam, which no test of the seam faults")
    if unwritable:
        print("FAIL: locks of the store that a network file system refuses")
    if failed:
        print("The failed runs' folders are kept in " + root)
    else:
        shutil.rmtree(root)
    return 1 if failed or outside or unwritable else 0


if __name__ == "__main__":
    sys.exit(main())
