"""Stewardship tables and templates for the sample, the tests and the benchmark.

`write_table` writes a dBASE III table through python3-dbf, an independent
writer; a template is such a table without records under the name
DEFAULT.HLP. `write_raw` writes the bytes itself, fast enough for the
benchmark's 200,000 records.
"""

import datetime
import os
import pathlib
import struct

import dbf

# The stewardship pledges of the sample: one line per household and year.
PLEDGE_FIELDS = ("MEMBERNO C(6); NAME C(30); PLEDGE N(10,2); PLEDGED D; "
                 "PAID N(10,2); WEEKLY L")
# The new layout: the old fields where they were, and two more behind them.
TEMPLATE_FIELDS = PLEDGE_FIELDS + "; ENVELOPE C(5); NOTE C(20)"


def write_table(path, fields, records=(), deleted=()):
    """Writes a dBASE III table with python3-dbf; `deleted` holds 0-based record numbers.
    The file gets exactly the name in `path` (python3-dbf itself wants .dbf)."""
    path = pathlib.Path(path)
    work = path.with_name(path.stem + "_tmp.dbf")
    table = dbf.Table(str(work), fields, dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for number, values in enumerate(records):
        table.append(tuple(values))
        if number in deleted:
            dbf.delete(table[-1])
    table.close()
    os.replace(work, path)
    memo = work.with_suffix(".dbt")
    if memo.exists():
        os.replace(memo, path.with_suffix(".DBT"))


def write_template(directory, fields=TEMPLATE_FIELDS):
    write_table(pathlib.Path(directory) / "DEFAULT.HLP", fields)


# The raw writer: descriptors (name, type, length, decimals) and stored texts.
def parse_fields(structure):
    fields = []
    for part in structure.split(";"):
        name, kind = part.split()
        if kind in ("D", "L", "M"):
            fields.append((name, kind, {"D": 8, "L": 1, "M": 10}[kind], 0))
        else:
            length, _, decimals = kind[2:-1].partition(",")
            fields.append((name, kind[0], int(length), int(decimals or 0)))
    return fields


def raw_header(fields, count):
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 * (len(fields) + 1) + 1
    head = struct.pack("<BBBBIHH20x", 3, 126, 1, 10, count, header_length, record_length)
    for name, kind, length, decimals in fields:
        head += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, decimals)
    return head + b"\r"


def stored_value(field, value):
    _, kind, length, decimals = field
    if kind == "N":
        return (f"{value:.{decimals}f}" if decimals else str(int(value))).rjust(length).encode()
    if kind == "D":
        return (value.strftime("%Y%m%d") if value else " " * 8).encode()
    if kind == "L":
        return b"T" if value else b"F"
    return str(value).ljust(length)[:length].encode("cp437")


def write_raw(path, structure, count, make_record, chunk=20000):
    """Writes `count` records made by make_record(n) -> (values, deleted) directly."""
    fields = parse_fields(structure)
    with open(path, "wb") as out:
        out.write(raw_header(fields, count))
        batch = []
        for n in range(count):
            values, deleted = make_record(n)
            batch.append((b"*" if deleted else b" ") +
                         b"".join(stored_value(f, v) for f, v in zip(fields, values)))
            if len(batch) >= chunk:
                out.write(b"".join(batch))
                batch.clear()
        out.write(b"".join(batch))
        out.write(b"\x1a")


def pledge(n):
    """A generated pledge: every twentieth marked deleted."""
    values = (f"{n % 1000000:06d}", f"Household {n}", 520.0 + n % 2000, 
              datetime.date(1994, 1 + n % 12, 1 + n % 28), (n % 5200) / 10.0, n % 3 == 0)
    return values, n % 20 == 0
