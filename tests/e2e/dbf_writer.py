"""dBASE III tables for the samples, the tests and the benchmarks.

`write_table` writes through python3-dbf, an independent writer, under
exactly the name given. The raw writer (`write_raw` and its parts) writes
the bytes itself, fast enough for a million records: fields are
(name, type, length, decimals) descriptors parsed from a python3-dbf
structure text, values are Python values turned into their stored texts.
"""

import os
import pathlib
import struct

import dbf


def write_table(path, fields, records=(), deleted=()):
    """Writes a dBASE III table with python3-dbf; `deleted` holds 0-based record
    numbers. python3-dbf itself wants a .dbf name: another name (DEFAULT.HLP)
    is written under a work name and renamed, its memo file with it."""
    path = pathlib.Path(path)
    direct = path.suffix.upper() == ".DBF"
    work = path if direct else path.with_name(path.stem + "_tmp.dbf")
    table = dbf.Table(str(work), fields, dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for number, values in enumerate(records):
        table.append(tuple(values))
        if number in deleted:
            dbf.delete(table[-1])
    table.close()
    if not direct:
        os.replace(work, path)
        memo = work.with_suffix(".dbt")
        if memo.exists():
            os.replace(memo, path.with_suffix(".DBT"))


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
    """The header bytes and the record length."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 * (len(fields) + 1) + 1
    head = struct.pack("<BBBBIHH20x", 3, 126, 12, 22, count, header_length, record_length)
    for name, kind, length, decimals in fields:
        head += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, decimals)
    return head + b"\r", record_length


def stored_value(field, value):
    _, kind, length, decimals = field
    if kind == "N":
        text = f"{value:.{decimals}f}" if decimals else str(int(value))
        return text.rjust(length).encode()
    if kind == "D":
        return (value.strftime("%Y%m%d") if value else " " * 8).encode()
    if kind == "L":
        return b"T" if value else b"F"
    return str(value).ljust(length)[:length].encode("cp437")


def raw_record(fields, values, deleted=False):
    return (b"*" if deleted else b" ") + b"".join(
        stored_value(f, v) for f, v in zip(fields, values))


def write_raw(path, structure, count, make_record, chunk=20000):
    """Writes `count` records made by make_record(n) -> (values, deleted) directly."""
    fields = parse_fields(structure)
    head, _ = raw_header(fields, count)
    with open(path, "wb") as out:
        out.write(head)
        batch = []
        for n in range(count):
            values, deleted = make_record(n)
            batch.append(raw_record(fields, values, deleted))
            if len(batch) >= chunk:
                out.write(b"".join(batch))
                batch.clear()
        out.write(b"".join(batch))
        out.write(b"\x1a")
