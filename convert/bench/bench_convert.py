"""Times a whole conversion against `cp` of its inputs and against the floor
of the ledger's work, in one run, and prints the ratios.

For each size it generates an old data set (at size 1: LEDGER of 1,000,000
records, BALANCES and the four copied tables of 100,000 each; size 10 has
ten times as many), then runs interleaved rounds of three timed jobs:

- `cp` of the seven input tables into an empty directory (the baseline);
- the same `cp` followed by `sync` of its copies, which commits them to the
  disk as the converter commits what it writes (the fair baseline: `cp`
  alone leaves its copies to the disk's own time);
- ruv2tep, the whole conversion, with scripted answers;
- ledger_floor (ledger_floor.c beside this script, built here with cc -O2):
  the ledger alone converted by a minimal exact C loop, the least the
  ledger's work can cost.

Each job starts with the page cache clean (a sync before it, not timed).
Prints the medians, the ratios of the medians (against `cp` and against
`cp` with the commit) and the converter's peak memory (its maximum resident
set).

    /usr/bin/python3 convert/bench/bench_convert.py [path/to/ruv2tep] \\
        [--sizes 0.05,0.1,1,10] [--rounds 5] [--save DIR]

Size 0.05 and 0.1 are a church's books (50,000 and 100,000 entries).

--save keeps the files of each size's last conversion in DIR/SIZE/, to be
compared byte for byte with those of another build. --other PATH times
another build of ruv2tep as a fourth job of the same rounds (a build before
a change, say) and prints its figures beside this one's.
"""

import argparse
import multiprocessing
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "sample"))
import oldtables  # noqa: E402

INPUTS = ("RUVSETUP", "ACCOUNTS", "BUDGET", "CHECKS", "SUBACCTS", "BALANCES", "LEDGER")
COPIED = ("ACCOUNTS", "BUDGET", "CHECKS", "SUBACCTS")
PER_SIZE = {"LEDGER": 1_000_000, "BALANCES": 100_000, "ACCOUNTS": 100_000, "BUDGET": 100_000,
            "CHECKS": 100_000, "SUBACCTS": 100_000}
OUTPUTS = ("TEPSETUP.DBF", "TEPACCTS.DBF", "TEPBUDGT.DBF", "TEPCHECK.DBF", "TEPSUBAC.DBF",
           "TEPBALNC.DBF", "TEPLEDGR.DBF", "RUV2TEP.LOG")
FISCAL = 7
ANSWERS = f"Y\r{FISCAL}\r".encode()
CHUNK = 50_000


def maker(name):
    if name == "LEDGER":
        return oldtables.ledger_entry
    if name == "BALANCES":
        return oldtables.balance_entry
    return oldtables.copy_entry(oldtables.STRUCTURES[name])


def records_between(job):
    """The stored records start..stop of one table (run in a worker)."""
    name, start, stop = job
    fields = oldtables.parse_fields(oldtables.STRUCTURES[name])
    make = maker(name)
    out = []
    for n in range(start, stop):
        values, deleted = make(n)
        out.append(oldtables.raw_record(fields, values, deleted))
    return b"".join(out)


def write_table(pool, path, name, count):
    """The same bytes as oldtables.write_raw, made by several workers."""
    fields = oldtables.parse_fields(oldtables.STRUCTURES[name])
    head, _ = oldtables.raw_header(fields, count)
    jobs = [(name, start, min(start + CHUNK, count)) for start in range(0, count, CHUNK)]
    with open(path, "wb") as out:
        out.write(head)
        for block in pool.imap(records_between, jobs):
            out.write(block)
        out.write(b"\x1a")


def generate(pool, directory, size):
    counts = {name: int(n * size) for name, n in PER_SIZE.items()}
    oldtables.write_raw(directory / "RUVSETUP.DBF", oldtables.SETUP_FIELDS, 1, lambda n: (
        ("Grace Community Church", "12 Elm Street", "", "Riverton", "555-0142", "C", "",
         "MAIN", "2001", "06"), False))
    for name, count in counts.items():
        write_table(pool, directory / f"{name}.DBF", name, count)
    return counts


def build_floor(directory):
    floor = directory / "ledger_floor"
    subprocess.run(["cc", "-O2", "-o", str(floor), str(HERE / "ledger_floor.c")], check=True)
    return str(floor)


def timed(argv, cwd, stdin=None):
    """Wall time and peak resident memory (KiB) of one child, the page cache
    clean before it. The peak comes from /usr/bin/time: a child forked straight
    from this interpreter would count the interpreter's own pages."""
    os.sync()
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *argv], cwd=cwd,
                              input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"{argv[0]} failed with {done.returncode}: {done.stderr.decode()}")
        return elapsed, int(report.read().split()[-1])


def fresh(directory):
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    return directory


def measure(pool, program, floor, size, rounds, save, other=None):
    with tempfile.TemporaryDirectory(prefix="ruv2tep-bench-", dir=os.environ.get("BENCH_DIR"))\
            as scratch:
        root = pathlib.Path(scratch)
        source = fresh(root / "old")
        counts = generate(pool, source, size)
        inputs = [str(source / f"{name}.DBF") for name in INPUTS]
        input_bytes = sum(os.path.getsize(p) for p in inputs)

        def copy_run():
            return timed(["cp", *inputs, str(fresh(root / "cp"))], root)

        def committed_copy_run():
            target = fresh(root / "cp-sync")
            copied = timed(["cp", *inputs, str(target)], root)[0]
            copies = [str(target / os.path.basename(p)) for p in inputs]
            start = time.perf_counter()  # the page cache holds the copies: no sync before
            subprocess.run(["sync", *copies], check=True)
            return copied + time.perf_counter() - start

        def convert_run(build=program, place="work"):
            work = fresh(root / place)
            for p in inputs:
                shutil.copy(p, work)
            return timed([build], work, stdin=ANSWERS)

        def floor_run():
            target = fresh(root / "floor") / "TEPLEDGR.DBF"
            return timed([floor, inputs[-1], str(target), str(FISCAL)], root)

        times = {"cp": [], "cp+commit": [], "ruv2tep": [], "floor": [], "other": []}
        peaks = []
        for _ in range(rounds):
            times["cp"].append(copy_run()[0])
            times["cp+commit"].append(committed_copy_run())
            elapsed, peak = convert_run()
            times["ruv2tep"].append(elapsed)
            peaks.append(peak)
            times["floor"].append(floor_run()[0])
            if other:
                times["other"].append(convert_run(other, "other")[0])
        if save:
            kept = fresh(pathlib.Path(save) / f"{size:g}")
            for name in OUTPUTS:
                shutil.copy(root / "work" / name, kept)
    return counts, input_bytes, times, max(peaks)


def goal(size):
    """The most ruv2tep/cp may be: a church's ledger pays the fixed cost of
    a run, a large one only the work per entry."""
    return 1.5 if size >= 1 else 2.0


def main():
    parser = argparse.ArgumentParser()
    default = pathlib.Path(__file__).resolve().parents[2] / "build" / "bin" / "ruv2tep"
    parser.add_argument("program", nargs="?", default=str(default))
    parser.add_argument("--sizes", default="0.05,0.1,1,10")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--save", help="keep each size's converted files in SAVE/SIZE/")
    parser.add_argument("--other", help="another build of ruv2tep, timed in the same rounds")
    args = parser.parse_args()
    program = str(pathlib.Path(args.program).resolve())
    other = str(pathlib.Path(args.other).resolve()) if args.other else None
    with tempfile.TemporaryDirectory(prefix="ruv2tep-floor-") as build, \
            multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        floor = build_floor(pathlib.Path(build))
        print(f"medians of {args.rounds} interleaved rounds; the page cache clean before each job; "
              f"load average {os.getloadavg()[0]:.1f} at the start")
        print(f"{'size':>4} {'ledger':>9} {'input MB':>8} {'cp s':>7} {'cp+commit s':>11} "
              f"{'ruv2tep s':>9} {'floor s':>7} {'ruv2tep/cp':>10} {'/cp+commit':>10} "
              f"{'floor/cp':>8} {'ruv2tep/floor':>13} {'peak MB':>7} {'goal':>5} {'met':>4}")
        for size in (float(s) for s in args.sizes.split(",")):
            counts, input_bytes, times, peak = measure(pool, program, floor, size, args.rounds,
                                                       args.save, other)
            cp, committed, convert, work = (statistics.median(times[k])
                                            for k in ("cp", "cp+commit", "ruv2tep", "floor"))
            print(f"{size:>4g} {counts['LEDGER']:>9} {input_bytes / 1e6:>8.1f} {cp:>7.3f} "
                  f"{committed:>11.3f} {convert:>9.3f} {work:>7.3f} {convert / cp:>10.2f} "
                  f"{convert / committed:>10.2f} {work / cp:>8.2f} {convert / work:>13.2f} "
                  f"{peak / 1024:>7.1f} {goal(size):>5.1f} "
                  f"{'yes' if convert / cp <= goal(size) else 'NO':>4}", flush=True)
            if other:
                before = statistics.median(times["other"])
                print(f"{'':>4} the other build: {before:.3f} s, {before / cp:.2f} x cp; "
                      f"this build takes {convert / before:.2f} x its time", flush=True)
    print("cp: the seven input tables; cp+commit: the same cp, then sync of its copies (the "
          "converter commits all it writes); floor: the ledger alone by a minimal exact C loop, "
          "without a commit")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    print("goals: ruv2tep/cp within 1.5 from 1,000,000 entries, within 2 for a church's "
          "50,000 to 100,000; peak memory flat (the same at every size)")


if __name__ == "__main__":
    main()
