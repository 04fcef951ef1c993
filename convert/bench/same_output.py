"""Converts the same old data sets with two builds of ruv2tep and checks that
they write the same files, byte for byte: before a change to the
conversion's speed is kept, its output must be what the build before it
wrote.

The data sets:

- sample: the small church of convert/sample (make_sample.py);
- edges: a set made to leave the conversion's fast ways: amounts that tie
  or nearly tie at the rounded decimal, that have more digits than the
  exact integer way takes, signs, blanks, exponents, commas and asterisks,
  damaged and odd dates, deletion marks, and record counts one past the
  chunks' sizes;
- the benchmark's sets at the sizes asked for (--sizes 1,10: 1,000,000 and
  10,000,000 ledger entries).

Each build runs in the same directory name with the answers Y and 7; the
log's heading line (directory and time) is the only text left out of the
comparison.

    /usr/bin/python3 convert/bench/same_output.py OLD_RUV2TEP NEW_RUV2TEP \\
        [--sizes 1,10] [--sets sample,edges,sizes]

Prints one line per set and file; exits 1 when any file differs.
"""

import argparse
import multiprocessing
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "sample"))
sys.path.insert(0, str(HERE))
import bench_convert  # noqa: E402
import oldtables  # noqa: E402

ANSWERS = b"Y\r7\r"
OUTPUTS = bench_convert.OUTPUTS

# Stored texts of an N(11,2) ledger AMOUNT and an N(15,2) balance amount
# that take every way the conversion has: exact integers, ties and
# near-ties through the real, too many digits, texts that do not read.
LEDGER_AMOUNTS = [
    "      12.50", "     12.345", "    -12.345", "     12.355", "    0.005  ", "   -0.005  ",
    "  0.0049999", "  0.0050001", "     2.675 ", "     1.005 ", "  1234567.1", " 1234567.125",
    "99999999.99", "-9999999.99", "12345678901", "-1234567890", "         .5", "         5.",
    "       +1.5", "         -0", "      -0.00", "           ", "      1.0e3", "      1e-50",
    "   12,345.6", "***********", "          -", "          .", "0.123456789", "-0.99999999",
    "  000000.01", "      12   ", "  -3.25    ", "    7.77777", "    4.444445", "   5.5555555",
]
LEDGER_AMOUNTS = [t[-11:].rjust(11) for t in LEDGER_AMOUNTS]
BALANCE_AMOUNTS = [
    "          12.50", "   10737418.245", "   10737418.235", "  -10737418.255", " 10737417.2449",
    " 1073741824.005", "274877906943.99", "274877906944.01", "999999999999.99",
    "-99999999999.99", "123456789012345", "       0.004999", "       0.005001", "        -0.0050",
    "               ", "          1.5E2", "     12,345.67 ", "***************", "          1e39",
    "    0.000000001", "  4503599627370.5", "   2.6749999999", "  -2.6750000001",
]
BALANCE_AMOUNTS = [t[-15:].rjust(15) for t in BALANCE_AMOUNTS]
DATES = ["19990715", "20001231", "19991301", "2000  01", "        ", "abcdefgh", "00000000",
         "19000229", "20000229", "18991201", "2100 1 1", "1999-7-1"]
MARKS = [b" ", b" ", b" ", b"*", b"X"]


def edge_ledger(directory, count):
    fields = oldtables.parse_fields(oldtables.LEDGER_FIELDS)
    head, _ = oldtables.raw_header(fields, count)
    records = []
    for n in range(count):
        texts = (f"{1000 + n % 7:06d}", f"R{n:05d}"[-6:], "U1", "CD"[n % 2], f"Edge {n}",
                 LEDGER_AMOUNTS[n % len(LEDGER_AMOUNTS)], "BANK01",
                 DATES[(n // len(LEDGER_AMOUNTS)) % len(DATES)])
        body = b"".join(t.ljust(f[2])[:f[2]].encode() for f, t in zip(fields, texts))
        records.append(MARKS[n % len(MARKS)] + body)
    (directory / "LEDGER.DBF").write_bytes(head + b"".join(records) + b"\x1a")


def edge_balances(directory, count):
    fields = oldtables.parse_fields(oldtables.BALANCES_FIELDS)
    head, _ = oldtables.raw_header(fields, count)
    records = []
    for n in range(count):
        amounts = [BALANCE_AMOUNTS[(n * 13 + i) % len(BALANCE_AMOUNTS)] for i in range(13)]
        body = f"{n:06d}".encode() + b"".join(a.encode() for a in amounts)
        records.append(MARKS[n % len(MARKS)] + body)
    (directory / "BALANCES.DBF").write_bytes(head + b"".join(records) + b"\x1a")


def make_edges(directory):
    oldtables.write_raw(directory / "RUVSETUP.DBF", oldtables.SETUP_FIELDS, 1, lambda n: (
        ("Edge Church", "1 Corner Street", "", "Boundary", "555-0100", "C", "", "MAIN", "2001",
         "06"), False))
    for name in bench_convert.COPIED:
        oldtables.write_raw(directory / f"{name}.DBF", oldtables.STRUCTURES[name], 3,
                            bench_convert.maker(name))
    # One past two ledger chunks and three balance chunks.
    edge_ledger(directory, 2 * 8192 + 1)
    edge_balances(directory, 3 * 2048 + 1)


def make_sample(directory):
    subprocess.run([sys.executable, str(HERE.parent / "sample" / "make_sample.py"),
                    str(directory)], check=True, stdout=subprocess.DEVNULL)


def converted(program, source, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(source, work)
    done = subprocess.run([program], cwd=work, input=ANSWERS, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit(f"{program} failed with {done.returncode}: {done.stderr.decode()}")
    files = {}
    for name in OUTPUTS:
        data = (work / name).read_bytes()
        if name.endswith(".LOG"):
            data = data.split(b"\n", 1)[1]
        files[name] = data
    return files


def compare(label, old, new, source, root):
    work = root / "work"
    before = converted(old, source, work)
    after = converted(new, source, work)
    same = True
    for name in OUTPUTS:
        equal = before[name] == after[name]
        same = same and equal
        print(f"{label:>8} {name:<13} {len(after[name]):>12} bytes  "
              f"{'same' if equal else 'DIFFERENT'}", flush=True)
    return same


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--sizes", default="1,10")
    parser.add_argument("--sets", default="sample,edges,sizes")
    args = parser.parse_args()
    old, new = (str(pathlib.Path(p).resolve()) for p in (args.old, args.new))
    sets = args.sets.split(",")
    same = True
    with tempfile.TemporaryDirectory(prefix="ruv2tep-same-", dir=os.environ.get("BENCH_DIR"))\
            as scratch, multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        root = pathlib.Path(scratch)
        makers = []
        if "sample" in sets:
            makers.append(("sample", make_sample))
        if "edges" in sets:
            makers.append(("edges", make_edges))
        if "sizes" in sets:
            for size in (float(s) for s in args.sizes.split(",")):
                makers.append((f"size {size:g}",
                               lambda d, size=size: bench_convert.generate(pool, d, size)))
        for label, make in makers:
            source = root / "old"
            shutil.rmtree(source, ignore_errors=True)
            source.mkdir()
            make(source)
            same = compare(label, old, new, source, root) and same
    print("all the same" if same else "the builds wrote different files")
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
