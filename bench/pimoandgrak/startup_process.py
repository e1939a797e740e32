#!/usr/bin/env python3
"""The game's start-up as whole processes beside `true`.

Runs, in alternation, `true`, the game headless on the null graphics and audio
devices, and the game headless on the GPU back end (null audio), each until
the end of its first frame, its shut-down and exit (the program
pimoandgrak_first_frame beside the depot), and the GPU back end's floor: a
process that only starts the driver, clears one target and exits
(egl_first_frame). Prints the median wall time, CPU
time (user + system of the process and its threads) and peak resident size of
each, and of the game less `true`.

    bench/pimoandgrak/startup_process.py [--bin build/release/bin] [--rounds 21]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

NULL_ARGS = ["--graphics-backEnd=null", "--audio-backEnd=Null"]
GPU_ARGS = ["--audio-backEnd=Null"]


def run(command, env):
    """Wall seconds, CPU seconds and peak resident KiB of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} exited with {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default="build/release/bin", help="the directory of the program and its depot")
    parser.add_argument("--rounds", type=int, default=21, help="runs of each process")
    options = parser.parse_args()

    program = os.path.abspath(os.path.join(options.bin, "pimoandgrak_first_frame"))
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    runs = {
        "true": ["true"],
        "game, null devices": [program] + NULL_ARGS,
        "game, GPU back end": [program] + GPU_ARGS,
        "driver start, one clear": [os.path.abspath(os.path.join(options.bin, "egl_first_frame"))],
    }
    results = {name: [] for name in runs}
    for name, command in runs.items():  # one unmeasured run each: the page cache and the shader cache
        run(command, env)
    for _ in range(options.rounds):
        for name, command in runs.items():
            results[name].append(run(command, env))

    def medians(samples):
        return [statistics.median(column) for column in zip(*samples)]

    base = medians(results["true"])
    print(f"{options.rounds} rounds, load average {os.getloadavg()[0]:.2f}")
    print(f"{'process':<24}{'wall ms':>10}{'CPU ms':>10}{'peak MiB':>10}{'wall - true':>13}{'CPU - true':>12}")
    for name, samples in results.items():
        wall, cpu, peak = medians(samples)
        print(f"{name:<24}{wall * 1000:>10.2f}{cpu * 1000:>10.2f}{peak / 1024:>10.1f}"
              f"{(wall - base[0]) * 1000:>13.2f}{(cpu - base[1]) * 1000:>12.2f}")


if __name__ == "__main__":
    main()
