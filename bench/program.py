#!/usr/bin/env python3
"""Times the whole program, a fresh process each run, as the user waits for it,
with the floor (iconv of the 1,000,000-record file) timed between its runs.

Usage: program.py EXE DATA_DIR REPS OUT_CSV
       program.py --iconv FILE RUNS OUT_CSV

For each case the program starts in a folder of its own with a fresh copy of
the record file beside it (offscreen), and PELLARO_BENCH_ACTION tells it what
to do once its window answers after start-up:
- start-up: launch until the window answers with the check done and any
  save it made on disk, for the full file, minus the same for an empty file;
- reload, mark-main, mark-results, delete, add: from the action until the
  window answers again, its saves included (the program measures this);
- mark-all-rounds: Ctrl+A, mark, unmark, five times; its peak memory counts;
- close: from the close until the process has ended.
Each run's peak memory (maximum resident set) is kept too.

Before each run of the program, iconv converts the 1,000,000-record file, so
the program and its floor are timed in the same stretch of the machine's load
(iconv, program, iconv, program, ...): the ratios divide medians of the same
stretch. Writes one line per case: name, median ms, median peak MB, median
iconv ms of its stretch, iconv's spread in % ((slowest - fastest) / median).

--iconv times iconv alone RUNS times and writes: file, median ms, spread %.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FLOOR_FILE = "records-1000000.txt"

# (case, record file, action)
CASES_ALL = [
    ("start-up/empty", None, "shown"),
    ("start-up/32766", "records-32766.txt", "shown"),
    ("start-up/1000000", "records-1000000.txt", "shown"),
    ("start-up/1000000/alldue", "records-1000000-alldue.txt", "shown"),
    ("reload/1000000", "records-1000000.txt", "reload"),
    ("mark-main/1000000", "records-1000000.txt", "mark-main"),
    ("mark-results/1000000", "records-1000000.txt", "mark-results"),
    ("delete/1000000", "records-1000000.txt", "delete"),
    ("add/1000000", "records-1000000.txt", "add"),
    ("mark-all-rounds/1000000", "records-1000000.txt", "mark-all-rounds"),
    ("close/1000000", "records-1000000.txt", "close"),
    ("mark-main/32766", "records-32766.txt", "mark-main"),
    ("delete/32766", "records-32766.txt", "delete"),
    ("add/32766", "records-32766.txt", "add"),
]


def iconv_once(path):
    start = time.monotonic_ns()
    subprocess.run(["iconv", "-f", "GB18030", "-t", "UTF-16LE", "-o", "/dev/null", path], check=True)
    return (time.monotonic_ns() - start) / 1e6


def spread(values):
    m = statistics.median(values)
    return 100.0 * (max(values) - min(values)) / m if m > 0 else 0.0


def run_once(exe, data, work, records, action):
    folder = tempfile.mkdtemp(dir=work)
    try:
        shutil.copy(exe, os.path.join(folder, "pellaro"))
        if records:
            shutil.copy(os.path.join(data, records), os.path.join(folder, "Data.txt"))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PELLARO_BENCH_ACTION=action)
        start = time.monotonic_ns()
        proc = subprocess.Popen([os.path.join(folder, "pellaro")], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        output = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        end = time.monotonic_ns()
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError(f"{action} on {records}: exit status {proc.returncode}")
        peak_mb = usage.ru_maxrss / 1024
        if action == "shown":
            return (end - start) / 1e6, peak_mb
        if action == "close":
            for line in output.splitlines():
                if line.startswith("bench close-from "):
                    return (end - int(line.split()[2])) / 1e6, peak_mb
        for line in output.splitlines():
            if line.startswith(f"bench {action} "):
                return float(line.split()[2]), peak_mb
        raise RuntimeError(f"{action}: no timing in the output: {output!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def program(exe, data, reps, out_csv):
    # PELLARO_BENCH_CASES: a regular expression choosing cases by name.
    cases = [c for c in CASES_ALL if re.search(os.environ.get("PELLARO_BENCH_CASES", "."), c[0])]
    floor = os.path.join(data, FLOOR_FILE)
    work = tempfile.mkdtemp(prefix="pellaro-bench-")
    rows = []
    try:
        for name, records, action in cases:
            run_once(exe, data, work, records, action)  # warm-up: caches, the copy's pages
            iconv_once(floor)
            times, peaks, floors = [], [], []
            for _ in range(reps):
                floors.append(iconv_once(floor))
                t, m = run_once(exe, data, work, records, action)
                times.append(t)
                peaks.append(m)
            rows.append((name, statistics.median(times), statistics.median(peaks), statistics.median(floors),
                         spread(floors)))
            print(f"  {name}: {rows[-1][1]:.1f} ms, {rows[-1][2]:.0f} MB; iconv {rows[-1][3]:.0f} ms "
                  f"(spread {rows[-1][4]:.0f}%)", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(out_csv, "w") as f:
        for name, ms, mb, floor_ms, floor_spread in rows:
            f.write(f"{name},{ms:.3f},{mb:.1f},{floor_ms:.3f},{floor_spread:.1f}\n")


def iconv_only(path, runs, out_csv):
    iconv_once(path)  # warm-up
    times = [iconv_once(path) for _ in range(runs)]
    with open(out_csv, "a") as f:
        f.write(f"{os.path.basename(path)},{statistics.median(times):.3f},{spread(times):.1f}\n")


if sys.argv[1] == "--iconv":
    iconv_only(sys.argv[2], int(sys.argv[3]), sys.argv[4])
else:
    program(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
