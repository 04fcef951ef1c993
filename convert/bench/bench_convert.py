"""Times a whole conversion against `cp` of the same input files.

Generates an old data set (LEDGER of 1,000,000 records, BALANCES and the
four copied tables of 100,000 each at full size; a tenth of that at the
small size), runs ruv2tep on it with scripted input, and in the same run
copies the seven input files with cp as the baseline. Prints the times,
records per second, the ratio to the baseline and the converter's peak
memory (its maximum resident set).

    /usr/bin/python3 convert/bench/bench_convert.py [path/to/ruv2tep] [--sizes 0.1,1]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "sample"))
import oldtables  # noqa: E402

INPUTS = ("RUVSETUP", "ACCOUNTS", "BUDGET", "CHECKS", "SUBACCTS", "BALANCES", "LEDGER")
FULL = {"LEDGER": 1_000_000, "BALANCES": 100_000, "ACCOUNTS": 100_000, "BUDGET": 100_000,
        "CHECKS": 100_000, "SUBACCTS": 100_000}


def generate(directory, scale):
    counts = {name: int(n * scale) for name, n in FULL.items()}
    oldtables.write_raw(directory / "RUVSETUP.DBF", oldtables.SETUP_FIELDS, 1, lambda n: (
        ("Grace Community Church", "12 Elm Street", "", "Riverton", "555-0142", "C", "",
         "MAIN", "2001", "06"), False))
    oldtables.write_raw(directory / "LEDGER.DBF", oldtables.LEDGER_FIELDS, counts["LEDGER"],
                        oldtables.ledger_entry)
    oldtables.write_raw(directory / "BALANCES.DBF", oldtables.BALANCES_FIELDS,
                        counts["BALANCES"], oldtables.balance_entry)
    for name in ("ACCOUNTS", "BUDGET", "CHECKS", "SUBACCTS"):
        structure = oldtables.STRUCTURES[name]
        oldtables.write_raw(directory / f"{name}.DBF", structure, counts[name],
                            oldtables.copy_entry(structure))
    return sum(counts.values())


def timed(argv, cwd, stdin=None):
    """Wall time and peak resident memory (KiB) of one child.

    The peak comes from /usr/bin/time: a child forked straight from this
    interpreter would count the interpreter's own pages in its maximum.
    """
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *argv], cwd=cwd,
                              input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"{argv[0]} failed with {done.returncode}: {done.stderr.decode()}")
        return elapsed, int(report.read().split()[-1])


def best_of(runs, make):
    return min((make() for _ in range(runs)), key=lambda result: result[0])


def measure(program, scale, runs):
    with tempfile.TemporaryDirectory(prefix="ruv2tep-bench-") as scratch:
        root = pathlib.Path(scratch)
        source = root / "old"
        source.mkdir()
        records = generate(source, scale)
        inputs = [str(source / f"{name}.DBF") for name in INPUTS]
        size = sum(os.path.getsize(p) for p in inputs)

        def copy_run():
            target = root / "cp"
            shutil.rmtree(target, ignore_errors=True)
            target.mkdir()
            return timed(["cp", *inputs, str(target)], root)

        def convert_run():
            work = root / "work"
            shutil.rmtree(work, ignore_errors=True)
            work.mkdir()
            for p in inputs:
                shutil.copy(p, work)
            return timed([program], work, stdin=b"Y\r7\r")

        cp_time, _ = best_of(runs, copy_run)
        convert_time, peak = best_of(runs, convert_run)
    return records, size, cp_time, convert_time, peak


def main():
    parser = argparse.ArgumentParser()
    default = pathlib.Path(__file__).resolve().parents[2] / "build" / "convert" / "ruv2tep"
    parser.add_argument("program", nargs="?", default=str(default))
    parser.add_argument("--sizes", default="0.1,1")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = str(pathlib.Path(args.program).resolve())
    print(f"{'size':>5} {'records':>9} {'input MB':>8} {'cp s':>7} {'ruv2tep s':>9} "
          f"{'records/s':>10} {'ratio':>6} {'peak MB':>7}")
    for scale in (float(s) for s in args.sizes.split(",")):
        records, size, cp_time, convert_time, peak = measure(program, scale, args.runs)
        print(f"{scale:>5g} {records:>9} {size / 1e6:>8.1f} {cp_time:>7.3f} {convert_time:>9.3f} "
              f"{records / convert_time:>10.0f} {convert_time / cp_time:>6.2f} "
              f"{peak / 1024:>7.1f}")
    print("targets: ratio within 5 (conversion time / cp time), peak memory under 16 MB")


if __name__ == "__main__":
    main()
