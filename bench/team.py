#!/usr/bin/env python3
"""Times team mode as the user waits for it, against a PostgreSQL server of
its own (run under tests/team/with_postgres.sh), a fresh process each run.

Usage: team.py EXE DATA_DIR REPS OUT_CSV

For 100,000 and 1,000,000 records (bench/data's generated files, imported
once with `pellaro --database URL --import`):
- start-up: launch until the window answers with the records arrived and the
  check done (offscreen); the floor is `psql -c "COPY (SELECT ...) TO STDOUT"`
  of the same rows in the list's order, the server's own fastest export,
  timed between the program's runs (COPY, program, COPY, ...);
- start-up on an empty database, for the fixed cost of a process;
- seen by a second agent (1,000,000 records): a program that waits for
  another agent's change (PELLARO_BENCH_ACTION=team-watch) runs beside one
  that makes it (mark-main, add, delete); the time is from the action until
  the watching program's list has it.
Each run's peak memory (maximum resident set) is kept for the start-ups.

Writes one line per case: name, median ms, median peak MB, median floor ms.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [100000, 1000000]
SEEN_SIZE = 1000000
ROW = "record_date || '|' || qq || '|' || wangwang || '|' || remind_date || '|' || status || '|' || remark"


def psql(database, sql):
    return subprocess.run(["psql", "-XAtq", "-d", database, "-c", sql], check=True, capture_output=True,
                          text=True).stdout.strip()


def url_of(database):
    base = os.environ["PELLARO_TEST_DATABASE"]
    head, _, query = base.partition("?")
    return head.rsplit("/", 1)[0] + "/" + database + ("?" + query if query else "")


def copy_once(database):
    start = time.monotonic_ns()
    with open(os.devnull, "w") as null:
        subprocess.run(["psql", "-XAtq", "-d", database, "-c",
                        f"COPY (SELECT {ROW} FROM pellaro.records ORDER BY seq DESC) TO STDOUT"],
                       check=True, stdout=null)
    return (time.monotonic_ns() - start) / 1e6


def launch(exe, work, database, action):
    folder = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PELLARO_BENCH_ACTION=action)
    proc = subprocess.Popen([exe, "--data-folder", folder, "--database", url_of(database)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, folder


def finish(proc, what):
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{what}: exit status {os.waitstatus_to_exitcode(status)}: {output!r}")
    return output, usage.ru_maxrss / 1024


def start_up(exe, work, database):
    start = time.monotonic_ns()
    proc, _ = launch(exe, work, database, "shown")
    _, peak = finish(proc, f"start-up on {database}")
    return (time.monotonic_ns() - start) / 1e6, peak


def value(output, key):
    for line in output.splitlines():
        if line.startswith(f"bench {key} "):
            return int(line.split()[2])
    raise RuntimeError(f"no '{key}' in {output!r}")


def seen_once(exe, work, database, action):
    watcher, _ = launch(exe, work, database, "team-watch")
    # Its list is there once it says it watches.
    line = watcher.stdout.readline()
    while line and not line.startswith("bench watching "):
        line = watcher.stdout.readline()
    actor, _ = launch(exe, work, database, action)
    acted, _ = finish(actor, action)
    watched, _ = finish(watcher, "team-watch")
    return (value(watched, "seen") - value(acted, f"{action}-from")) / 1e6


def main(exe, data, reps, out_csv):
    work = tempfile.mkdtemp(prefix="pellaro-team-bench-")
    rows = []
    try:
        psql("postgres", "CREATE DATABASE team_empty")
        start_up(exe, work, "team_empty")  # makes the schema
        times, peaks = [], []
        for _ in range(reps):
            t, m = start_up(exe, work, "team_empty")
            times.append(t)
            peaks.append(m)
        rows.append(("team-start-up/empty", statistics.median(times), statistics.median(peaks), 0.0))
        print(f"  team-start-up/empty: {rows[-1][1]:.1f} ms, {rows[-1][2]:.0f} MB", file=sys.stderr)

        for n in SIZES:
            database = f"team_{n}"
            psql("postgres", f"CREATE DATABASE {database}")
            start = time.monotonic_ns()
            subprocess.run([exe, "--database", url_of(database), "--import",
                            os.path.join(data, f"records-{n}.txt")], check=True, stdout=subprocess.DEVNULL)
            import_ms = (time.monotonic_ns() - start) / 1e6
            rows.append((f"team-import/{n}", import_ms, 0.0, 0.0))
            print(f"  team-import/{n}: {import_ms:.0f} ms", file=sys.stderr)
            psql(database, "VACUUM ANALYZE")
            start_up(exe, work, database)  # warm-up
            copy_once(database)
            times, peaks, floors = [], [], []
            for _ in range(reps):
                floors.append(copy_once(database))
                t, m = start_up(exe, work, database)
                times.append(t)
                peaks.append(m)
            rows.append((f"team-start-up/{n}", statistics.median(times), statistics.median(peaks),
                         statistics.median(floors)))
            print(f"  team-start-up/{n}: {rows[-1][1]:.1f} ms, {rows[-1][2]:.0f} MB; COPY {rows[-1][3]:.0f} ms",
                  file=sys.stderr)

        database = f"team_{SEEN_SIZE}"
        for action in ["mark-main", "add", "delete"]:
            times = []
            for _ in range(reps):
                if action == "mark-main":
                    # The top record, not handled, so that the mark changes it.
                    psql(database, "UPDATE pellaro.records SET status = '' WHERE key = "
                                   "(SELECT key FROM pellaro.records ORDER BY seq DESC LIMIT 1)")
                times.append(seen_once(exe, work, database, action))
            rows.append((f"team-seen/{action}", statistics.median(times), 0.0, 0.0))
            print(f"  team-seen/{action}: {rows[-1][1]:.1f} ms (runs {', '.join(f'{t:.0f}' for t in times)})",
                  file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(out_csv, "w") as f:
        for name, ms, mb, floor_ms in rows:
            f.write(f"{name},{ms:.3f},{mb:.1f},{floor_ms:.3f}\n")


main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
