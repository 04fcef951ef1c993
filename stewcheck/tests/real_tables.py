"""Real tables of other projects' test suites through the table check, the
engine and a whole stewcheck rebuild, judged by dbfread.

usage: real_tables.py ORACLE_TOOL EXPECTED.tsv CORPUS_DIR [--write]

Each table (with its memo file, when it has one) is copied into a scratch
folder of its own. The oracle tool prints the table check's verdict and,
when the engine opens the table, its fields and every raw record: the
record count, the fields and each record must agree with what dbfread
reads of the file (a fault, whatever the expected outcome). A dBASE II or
III table (version byte 02h, 03h or 83h) is then rebuilt by stewcheck with
its own field list as DEFAULT.HLP: it must come back byte for byte
(deletion marks aside), or be refused. The outcome of each file, "CHECK /
REBUILD", is compared with EXPECTED.tsv (file, outcome, why): any change
fails with the file's name. --write rewrites the expected outcomes (keeping
each unchanged row's why) for a person to judge. Without the corpus the run
says so and exits with 77 (skipped).

Environment: STEWCHECK, XBASE_RUNTIME (with dos-command beside it).
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import dbfread

TOOL, EXPECTED, CORPUS = (os.path.abspath(a) for a in sys.argv[1:4])
WRITE = "--write" in sys.argv[4:]
STEWCHECK = os.environ["STEWCHECK"]
RUNTIME = os.environ["XBASE_RUNTIME"]
TABLES = pathlib.Path(CORPUS) / "real" / "dbf"
MEMO_SUFFIXES = (".dbt", ".fpt")
REBUILT_VERSIONS = (0x02, 0x03, 0x83)

# The run-time reports stewcheck can end with, by the start of their message.
REPORTS = [
    ("The table is damaged", "damaged"),
    ("The file opened is not a valid DBF file", "not a table"),
    ("The new layout would lose a field", "layout loses"),
    ("No lines to append from", "no records"),
    ("Too many fields", "too many fields"),
    ("Error while reading the file", "cannot read"),
    ("Error while writing the file", "cannot write"),
    ("Not every record came back", "records differ"),
    ("File not found", "not found"),
]


def tables():
    for path in sorted(TABLES.rglob("*")):
        if path.is_file() and path.suffix.lower() == ".dbf":
            yield path


def memo_of(path):
    for other in path.parent.iterdir():
        if other.stem == path.stem and other.suffix.lower() in MEMO_SUFFIXES:
            return other
    return None


def oracle(work):
    run = subprocess.run([TOOL, "raw", "T.DBF"], cwd=work, capture_output=True, timeout=60)
    lines = run.stdout.decode("latin-1").splitlines()
    verdict = lines[0].split(":")[0] if lines else f"exit {run.returncode}"
    fields, records, count = [], [], None
    for line in lines[1:]:
        if line.startswith("field "):
            name, kind, length, decimals, offset = line[len("field "):].rsplit(" ", 4)
            fields.append((name, kind, int(length), int(decimals), int(offset)))
        elif line.startswith("records "):
            count = int(line.split()[1])
        elif line.startswith(("open:", "read ")):
            records.append(line)
        else:
            records.append(bytes.fromhex(line))
    return verdict, fields, count, records


def differences(work, fields, count, records):
    """Where the engine and dbfread part about the table; empty when they agree."""
    try:
        table = dbfread.DBF(work / "T.DBF", raw=True, load=False, encoding="latin-1",
                            ignore_missing_memofile=True, recfactory=list)
        live = list(table)
    except Exception as error:  # dbfread cannot read it: nothing to compare
        return [f"dbfread cannot read it ({type(error).__name__}: {error})"]
    header = table.header
    out = []
    if count != header.numrecords:
        out.append(f"record count {count}, dbfread {header.numrecords}")
    theirs = [(f.name, f.type, f.length) for f in table.fields]
    ours = [(f[0], f[1], f[2]) for f in fields]
    # dbfread reads a character field with decimals as a longer one (a
    # Clipper extension); the record length says which reading is right.
    if ours != theirs and not (sum(f[2] for f in ours) + 1 == header.recordlen and
                               [f[:2] for f in ours] == [f[:2] for f in theirs]):
        out.append(f"fields {ours}, dbfread {theirs}")
        return out
    # Where dbfread's reading of the fields is off, so are its records: only
    # the file's own bytes are compared then.
    dbfread_right = ours == theirs
    data = (work / "T.DBF").read_bytes()
    at = header.headerlen
    for n, record in enumerate(records, 1):
        stored = data[at + (n - 1) * header.recordlen: at + n * header.recordlen]
        if record != stored:
            out.append(f"record {n} differs from the file's")
            break
    if not dbfread_right:
        return out
    kept = [r for r in records if isinstance(r, bytes) and r[:1] != b"*"]
    if len(kept) != len(live):
        out.append(f"{len(kept)} live records, dbfread {len(live)}")
    for n, (record, values) in enumerate(zip(kept, live), 1):
        for i, (name, _, length, _, offset) in enumerate(fields):
            if record[offset:offset + length] != values[i][1]:
                out.append(f"live record {n}, field {name} differs from dbfread's")
                break
    return out


def rebuild(work, env):
    """stewcheck over the table with its own fields as the template: the
    outcome, and a fault when records came back otherwise."""
    table = (work / "T.DBF").read_bytes()
    if len(table) < 12 or table[0] not in REBUILT_VERSIONS:
        return "-", None
    header_length = struct.unpack_from("<H", table, 8)[0]
    template = bytearray(table[:header_length])
    template[4:8] = b"\0\0\0\0"
    (work / "DEFAULT.HLP").write_bytes(bytes(template) + b"\x1a")
    old = oracle(work)[3]
    run = subprocess.run([STEWCHECK], cwd=work, env=env, input=b"T\n \n", capture_output=True,
                         timeout=120)
    said = run.stdout.decode("latin-1")
    if run.returncode == 0:
        new = oracle(work)[3]
        same = len(new) == len(old) and all(
            isinstance(a, bytes) and a[1:] == b[1:] for a, b in zip(new, old))
        return "rebuilt", None if same else "records came back otherwise: scrambled"
    lines = [line.strip() for line in said.splitlines()]
    if run.returncode == 3:
        prompt = next(i for i, line in enumerate(lines) if line.startswith("Enter File Name"))
        refusal = lines[prompt + 1]
        return "refused: " + ("memo fields" if "memo fields" in refusal else refusal), None
    text = " ".join(lines)
    for start, short in REPORTS:
        if start in text:
            if short == "layout loses":
                field = text.split("Field ", 1)[1].split(" ", 1)[0]
                return f"error: {short} {field}", None
            return f"error: {short}", None
    return f"exit {run.returncode}", f"ended with {run.returncode}: {text[-200:]}"


def main():
    if not TABLES.is_dir():
        print(f"skipped: no real tables at {TABLES} (the corpus is not beside the project)")
        return 77
    expected = {}
    with open(EXPECTED, encoding="utf-8") as rows:
        for row in rows:
            if row.startswith("#") or not row.strip():
                continue
            name, outcome, why = row.rstrip("\n").split("\t")
            expected[name] = (outcome, why)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="real_tables_"))
    sockets = pathlib.Path(tempfile.mkdtemp(prefix="real_tables_rt_"))
    # Without COMSPEC the run time's RUN takes its own dos-command.
    env = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
    env["XBASE_RUNTIME_SOCKET"] = str(sockets / "socket")
    subprocess.run([RUNTIME], env=env, check=True, timeout=20, stdout=subprocess.DEVNULL)
    faults, changed, seen, rows = [], [], set(), []
    try:
        for path in tables():
            name = str(path.relative_to(TABLES))
            seen.add(name)
            work = scratch / "t"
            shutil.rmtree(work, ignore_errors=True)
            work.mkdir()
            # Copies the program may write (some files of the corpus are read-only).
            shutil.copyfile(path, work / "T.DBF")
            memo = memo_of(path)
            if memo is not None:
                shutil.copyfile(memo, work / ("T" + memo.suffix.upper()))
            for copy in work.iterdir():
                copy.chmod(0o644)
            verdict, fields, count, records = oracle(work)
            if count is None:  # the engine refused to open it
                verdict += ", " + (records[0] if records else "no answer")
            elif verdict == "sound":
                faults += [f"{name}: {d}" for d in differences(work, fields, count, records)]
            outcome, fault = rebuild(work, env)
            if fault:
                faults.append(f"{name}: {fault}")
            outcome = f"{verdict} / {outcome}"
            want, why = expected.get(name, (None, "?"))
            if outcome != want:
                changed.append(f"{name}: {outcome} (expected {want})")
                why = "?"
            rows.append((name, outcome, why))
    finally:
        subprocess.run([RUNTIME, "--stop"], env=env, timeout=20, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(sockets, ignore_errors=True)
    changed += [f"{name}: no longer in the corpus" for name in sorted(set(expected) - seen)]
    if WRITE:
        with open(EXPECTED, encoding="utf-8") as old:
            comments = [row for row in old if row.startswith("#")]
        with open(EXPECTED, "w", encoding="utf-8") as out:
            out.writelines(comments)
            for row in rows:
                out.write("\t".join(row) + "\n")
    print(f"{len(rows)} tables: {len(faults)} faults, {len(changed)} changed outcomes")
    for line in faults + changed:
        print(line)
    return 1 if faults or changed else 0


if __name__ == "__main__":
    sys.exit(main())
