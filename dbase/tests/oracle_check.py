"""Cross-checks of the table engine with independent dBASE readers and writers.

usage: oracle_check.py TOOL MODE   (works in a fresh scratch directory)
  write  tables made by the engine, read by dbfread, python-dbf and ogrinfo
  read   a table written by python-dbf, read by the engine
  exit   the end-of-program paths: a report, a signal, a failed copy
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TOOL = os.path.abspath(sys.argv[1])
MODE = sys.argv[2]
SCRATCH = tempfile.mkdtemp(prefix="dbase_oracle_")
os.chdir(SCRATCH)
CENTURY = str(datetime.date.today().year)[:2]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


FIELDS = [("NAME", "C", 10, 0), ("AMOUNT", "N", 11, 2), ("COUNT", "N", 4, 0),
          ("DATE", "D", 8, 0), ("PAID", "L", 1, 0)]
# name, amount, count, date, paid, deleted
ROWS = [
    ("ALPHA", 1234.5, 12, datetime.date(int(CENTURY + "93"), 4, 15), True, False),
    ("beta x", -0.25, -7, datetime.date(1899, 12, 31), False, True),
    ("", 0.0, 0, None, False, False),
    ("ROUND", 2.68, 1, datetime.date(2024, 2, 29), True, False),
]


def check_with_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, char_decode_errors="strict")
    check(f"dbfread fields of {path}",
          [(f.name, f.type, f.length, f.decimal_count) for f in table.fields], FIELDS)
    live = [r for r in ROWS if not r[5]]
    records = list(table)
    check(f"dbfread live records of {path}", len(records), len(live))
    for rec, want in zip(records, live):
        check(f"dbfread {path} {want[0]}",
              (rec["NAME"], rec["AMOUNT"], rec["COUNT"], rec["DATE"], rec["PAID"]),
              (want[0], want[1], want[2], want[3], want[4]))
    deleted = list(table.deleted)
    check(f"dbfread deleted of {path}", [r["NAME"] for r in deleted],
          [r[0] for r in ROWS if r[5]])


def check_with_dbf(path):
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        check(f"dbf record count of {path}", len(table), len(ROWS))
        names = table.field_names
        check(f"dbf field names of {path}", [n.upper() for n in names], [f[0] for f in FIELDS])
        for rec, want in zip(table, ROWS):
            date = rec["date"]
            date = None if not date else datetime.date(date.year, date.month, date.day)
            check(f"dbf {path} {want[0]}",
                  (rec["name"].rstrip(), float(rec["amount"]), int(rec["count"]), date,
                   bool(rec["paid"]), dbf.is_deleted(rec)),
                  (want[0], want[1], want[2], want[3], want[4], want[5]))
    finally:
        table.close()


def check_with_ogrinfo(path):
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-so", path],
                         capture_output=True, text=True).stdout
    count = [l for l in out.splitlines() if l.startswith("Feature Count:")]
    check(f"ogrinfo feature count of {path}", count, [f"Feature Count: {len(ROWS)}"])
    for name, kind in [("NAME", "String (10.0)"), ("AMOUNT", "Real (11.2)"),
                       ("COUNT", "Integer (4.0)"), ("DATE", "Date (10.0)")]:
        if f"{name}: {kind}" not in out:
            failures.append(f"ogrinfo field {name}: want {kind!r} in\n{out}")
    full = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path],
                          capture_output=True, text=True).stdout
    # ogrinfo lists live records only.
    for want in ["NAME (String) = ALPHA", "AMOUNT (Real) = 1234.50", "COUNT (Integer) = 12",
                 f"DATE (Date) = {CENTURY}93/04/15", "DATE (Date) = 2024/02/29",
                 "AMOUNT (Real) = 2.68", "PAID (String) = T"]:
        if want not in full:
            failures.append(f"ogrinfo value {want!r} missing in\n{full}")


def header(path):
    with open(path, "rb") as f:
        data = f.read()
    count, header_length, record_length = struct.unpack("<IHH", data[4:12])
    return data, count, header_length, record_length


def mode_write():
    result = run("make")
    check("tool exit code", result.returncode, 0)
    for path in ["ORACLE.DBF", "COPY.DBF"]:
        check_with_dbfread(path)
        check_with_dbf(path)
        check_with_ogrinfo(path)
    data, count, hl, rl = header("OVERFLOW.DBF")
    check("overflow record", data[hl:hl + rl].decode(), " OVERFLOW  " + "*" * 15 + "20000101T")


def mode_read():
    import dbf
    table = dbf.Table("PYDBF.DBF", "NAME C(10); AMOUNT N(11,2); COUNT N(4,0); DATE D; PAID L",
                      dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append(("First", 12.34, 5, datetime.date(1991, 3, 15), True))
    table.append(("Second", -1000.5, -12, None, False))
    table.append(("Third", 0, 0, datetime.date(2001, 12, 1), None))
    dbf.delete(table[1])
    table.close()
    out = run("dump", "PYDBF").stdout.splitlines()
    want = ["count 3",
            "field NAME C 10 0", "field AMOUNT N 11 2", "field COUNT N 4 0",
            "field DATE D 8 0", "field PAID L 1 0",
            "record 1 deleted 0", "C [First]", "N 12.34", "I 5", "D [19910315]", "L 1",
            "record 2 deleted 1", "C [Second]", "N -1000.50", "I -12", "D [        ]", "L 0",
            "record 3 deleted 0", "C [Third]", "N 0.00", "I 0", "D [20011201]", "L 0"]
    check("engine dump of a python-dbf table", out, want)


def mode_exit():
    result = run("report")
    check("report exit code", result.returncode, 220)
    lines = result.stdout.replace("\r", "").split("\n")
    if "Error # 220 (Invalid parameter)" not in lines or "Program halted." not in lines:
        failures.append(f"report text: {result.stdout!r}")
    data, count, hl, rl = header("REPORT.DBF")
    check("report: records counted", count, 3)
    check("report: file size", len(data), hl + 3 * rl + 1)
    check("report: end mark", data[-1], 0x1A)

    result = run("signal")
    data, count, hl, rl = header("SIGNAL.DBF")
    check("signal: records counted", count, 2)
    check("signal: end mark", data[hl + 2 * rl], 0x1A)
    check("signal: third record not written", len(data), hl + 2 * rl + 1)

    result = run("copyfail")
    check("copyfail exit code", result.returncode, 213)
    data, count, hl, rl = header("TARGET.DBF")
    check("copyfail: target header still counts", count, 0)
    check("copyfail: target keeps the records copied", len(data) >= hl + 3000 * rl, True)
    check("copyfail: last copied record", data[hl + 2999 * rl: hl + 3000 * rl].decode(),
          " ROW3000   ")


try:
    {"write": mode_write, "read": mode_read, "exit": mode_exit}[MODE]()
finally:
    os.chdir("/")
    shutil.rmtree(SCRATCH, ignore_errors=True)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
