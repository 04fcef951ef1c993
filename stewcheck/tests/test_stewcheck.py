"""Whole stewcheck runs against the resident run time, in a scratch directory each.

Each test starts its own xbase-runtime on a socket of its own
(XBASE_RUNTIME_SOCKET) and stops it afterwards. Input tables come from
python3-dbf (the 400,000 records of the Escape test from the sample's own
byte writer, for speed); the outputs are read back with dbfread and byte by
byte. The program runs on a pseudo-terminal shown by pyte.
"""

import array
import datetime
import os
import pathlib
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

import dbfread

import dbf_writer
import stewtables
from dbfcheck import Table, digest
from harness import Session

STEWCHECK = os.environ.get("STEWCHECK", "stewcheck")
RUNTIME = os.environ.get("XBASE_RUNTIME", "xbase-runtime")
RUNTIME_FAULTS = os.environ.get("XBASE_RUNTIME_FAULTS")
D = datetime.date

PROMPT = "Enter File Name : "
REFUSAL = "This is not a Stewardship File !!!"
ABSENT = "dBFast/DOS not active"
REPORT = "** Runtime Error **"
ANY_KEY = "Press any key to continue..."

# Exit codes (README).
REBUILT, NOTHING_TYPED, REFUSED, ABSENT_CODE, RUN_TIME_ERROR, ESCAPED, LOST = 0, 0, 3, 4, 5, 0, 7

PLEDGES = [
    ("000101", "Abbott, Ruth", 1040.0, D(1995, 1, 8), 860.0, True),
    ("000102", "Baker, Henry", 520.0, D(1995, 1, 8), 520.0, False),
    ("000117", "Carver Family", 2600.5, D(1995, 1, 15), 1950.25, True),
    ("000123", "Delgado, María", 780.0, None, 0.0, False),
    ("000130", "Ellis, Frank", 300.0, D(1995, 1, 8), 75.0, True),
]
DELETED = (1, 4)


def row_after_prompt(s):
    """The screen row below the prompt's, where the program's own line after
    the name comes."""
    rows = [line.rstrip() for line in s.lines()]
    prompt = next(i for i, row in enumerate(rows) if row.startswith(PROMPT.rstrip()))
    return rows[prompt + 1]


class Stewcheck(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="stewcheck-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        sockets = tempfile.mkdtemp(prefix="stewcheck-rt-")
        self.addCleanup(shutil.rmtree, sockets, ignore_errors=True)
        self.env = dict(os.environ, XBASE_RUNTIME_SOCKET=os.path.join(sockets, "socket"))

    def start_run_time(self):
        subprocess.run([RUNTIME], env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(subprocess.run, [RUNTIME, "--stop"], env=self.env, timeout=20,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def write_pledges(self, name="STEWARD.DBF", records=PLEDGES, deleted=DELETED):
        path = self.work / name
        stewtables.write_table(path, stewtables.PLEDGE_FIELDS, records, deleted)
        return path

    def snapshot(self):
        return {p.name: digest(p) for p in sorted(self.work.iterdir())}

    def run_stewcheck(self, typed, after=None, timeout=60, ahead="", env=None, **terminal):
        """Types the name and Enter at the prompt (and `ahead` in the same
        write); `after(session)` may go on (answer a report, press Escape).
        `terminal`: the Session's size and TERM. Returns the session and
        exit code."""
        s = Session([STEWCHECK], env=env or self.env, cwd=self.work, **terminal)
        self.addCleanup(s.close)
        s.wait_for(PROMPT)
        s.send(typed + "\r" + ahead)
        if after:
            after(s)
        code = s.wait_exit(timeout)
        self.assertEqual(s.restore_problems(), [])
        return s, code

    def answer_report(self, s):
        s.wait_for(ANY_KEY, timeout=60)
        self.report = s.text()
        s.send(" ")


class ShrunkTerminal(Stewcheck):
    """The terminal made too small for the page at each prompt: what is typed
    then acts on nothing; grown again, the prompt takes the answer. Ended
    while too small, the last screen stays readable."""

    def setUp(self):
        super().setUp()
        self.start_run_time()
        self.write_pledges()
        stewtables.write_template(self.work)

    def test_keys_typed_at_a_prompt_the_user_cannot_see_act_on_nothing(self):
        # (what, prompts: (prompt, typed unseen, answer), exit code)
        for what, prompts, code in (
                ("the name", [(PROMPT, "codes.dbf\r", "steward\r")], REBUILT),
                ("a report's key", [(PROMPT, "\r", "nothere\r"), (ANY_KEY, " ", " ")],
                 RUN_TIME_ERROR)):
            with self.subTest(what):
                files = self.snapshot()
                with Session([STEWCHECK], env=self.env, cwd=self.work, columns=100, rows=30) as s:
                    for prompt, unseen, answer in prompts:
                        s.wait_for(prompt)
                        s.type_unseen(unseen)
                        self.assertEqual(self.snapshot(), files)
                        s.answer_seen_again(prompt, answer)
                    self.assertEqual(s.wait_exit(60), code, s.text())
                if code == REBUILT:
                    self.assertEqual([f[0] for f in Table(self.work / "STEWARD.DBF").fields][-2:],
                                     ["ENVELOPE", "NOTE"])

    def test_escape_while_the_terminal_is_too_small_leaves_the_last_screen_readable(self):
        s = Session([STEWCHECK], env=self.env, cwd=self.work, columns=100, rows=30)
        self.addCleanup(s.close)
        s.wait_for(PROMPT)
        s.type_unseen("steward\r")
        s.key("esc")  # Escape keeps its meaning unseen
        self.assertEqual(s.wait_exit(), ESCAPED)
        self.assertIsNone(s.find(s.SIZE_NOTICE))
        self.assertIsNotNone(s.find(PROMPT.rstrip()))
        self.assertEqual(s.restore_problems(), [])


class Rebuilds(Stewcheck):
    def setUp(self):
        super().setUp()
        self.start_run_time()

    def test_rebuild_keeps_old_fields_blanks_new_ones_and_drops_deleted_marks(self):
        old = Table(self.write_pledges())
        stewtables.write_template(self.work)
        template = digest(self.work / "DEFAULT.HLP")
        (self.work / "STW-WORK.DBF").write_bytes(b"left by the package")
        s, code = self.run_stewcheck("steward")
        self.assertEqual(code, REBUILT, s.text())
        # The screen cleared at the end, and what was done said in one line.
        self.assertEqual(s.text().strip(),
                         "STEWARD.DBF rebuilt: 5 records, with the fields of DEFAULT.HLP.")
        new = Table(self.work / "STEWARD.DBF")
        self.assertEqual([f[0] for f in new.fields],
                         [f[0] for f in old.fields] + ["ENVELOPE", "NOTE"])
        self.assertTrue(new.well_formed())
        self.assertEqual(len(new.records()), len(PLEDGES))
        for before, after in zip(old.records(), new.records()):
            self.assertEqual(after[:len(before)], b" " + before[1:])  # unmarked, same bytes
            self.assertEqual(after[len(before):], b" " * 25)         # the two new fields
        read = list(dbfread.DBF(self.work / "STEWARD.DBF", encoding="cp437"))
        self.assertEqual([r["NAME"] for r in read], [p[1] for p in PLEDGES])
        self.assertEqual([r["PLEDGE"] for r in read], [p[2] for p in PLEDGES])
        self.assertEqual([(r["ENVELOPE"], r["NOTE"]) for r in read], [("", "")] * len(PLEDGES))
        self.assertEqual(len(dbfread.DBF(self.work / "STEWARD.DBF").deleted), 0)
        self.assertFalse((self.work / "ME.XYZ").exists())
        self.assertFalse((self.work / "STW-WORK.DBF").exists())
        self.assertEqual(digest(self.work / "DEFAULT.HLP"), template)  # read, never written

    def write_raw_table(self, name, fields, records):
        """A table of `fields` ((name, type, length, decimals), any widths)
        holding `records` (their bytes behind the deletion mark)."""
        head, _ = dbf_writer.raw_header(fields, len(records))
        path = self.work / name
        path.write_bytes(head + b"".join(b" " + r for r in records) + b"\x1a")
        return path

    def test_a_new_layout_that_would_lose_a_field_is_refused(self):
        C, D, L, N = (lambda n, w, d=0, t=t: (n, t, w, d) for t in "CDLN")
        foreign = [C("MEMBERNO", 6), D("SINCE", 10), L("ACTIVE", 2), N("PLEDGE", 8, 2)]
        foreign_records = [b"000101" + b"19780101  " + b"T " + b"   12.00",
                           b"000102" + b"          " + b"F " + b"  300.50"]
        pledges = [C("MEMBERNO", 6), C("NAME", 30), N("PLEDGE", 10, 2)]
        pledge_records = [b"000101" + b"Abbott, Ruth and Walter".ljust(30) + b"   1040.00"]
        blank_name = [b"000101" + b" " * 30 + b"   1040.00"]
        # (case, fields, records, template, refused with, the fields read after a rebuild)
        cases = [
            ("D(10) and L(2) fields, a template of the same fields", foreign, foreign_records,
             foreign, "Field SINCE at position 7, width 10, would not come back whole: "
             "the new layout has it at position 7, width 8", None),
            ("NAME and MEMBERNO swapped", pledges, pledge_records,
             [C("NAME", 30), C("MEMBERNO", 6), N("PLEDGE", 10, 2)],
             "Field MEMBERNO at position 1, width 6", None),
            ("NAME narrowed", pledges, pledge_records,
             [C("MEMBERNO", 6), C("NAME", 25), N("PLEDGE", 10, 2)],
             "Field NAME at position 7, width 30, would not come back whole: "
             "the new layout has it at position 7, width 25", None),
            ("PLEDGE dropped", pledges, pledge_records, pledges[:2],
             "Field PLEDGE at position 37, width 10, would not come back whole: "
             "the new layout has no field of that name", None),
            ("a field renamed and retyped at its place and width", pledges, pledge_records,
             [C("MEMBERNO", 6), C("FULLNAME", 30), C("AMOUNT", 10), C("EXTRA", 2)], None,
             [("000101", "Abbott, Ruth and Walter", "   1040.00", "")]),
            ("a field that is blank in every record narrowed", pledges, blank_name,
             [C("MEMBERNO", 6), C("NAME", 20), C("GAP", 10), N("PLEDGE", 10, 2)], None,
             [("000101", "", "", 1040.0)]),
        ]
        for case, fields, records, template, refused, read in cases:
            with self.subTest(case):
                for p in self.work.iterdir():
                    p.unlink()
                self.write_raw_table("STEWARD.DBF", fields, records)
                head, _ = dbf_writer.raw_header(template, 0)
                (self.work / "DEFAULT.HLP").write_bytes(head + b"\x1a")
                before = digest(self.work / "STEWARD.DBF")
                if refused is None:
                    s, code = self.run_stewcheck("STEWARD")
                    self.assertEqual(code, REBUILT, s.text())
                    got = [tuple(r.values()) for r in dbfread.DBF(self.work / "STEWARD.DBF")]
                    self.assertEqual(got, read)
                    continue
                s, code = self.run_stewcheck("STEWARD", after=self.answer_report)
                self.assertEqual(code, RUN_TIME_ERROR, s.text())
                report = " ".join(line.strip() for line in self.report.splitlines())
                self.assertIn("would lose a field", report)
                self.assertIn(refused, report)
                self.assertIn("nothing was changed", report)
                self.assertEqual(digest(self.work / "STEWARD.DBF"), before)
                self.assertIn("STEWARD.DBF is unchanged.", s.text())

    def test_a_table_without_records_is_left_rebuilt_empty_and_the_work_file_stays(self):
        self.write_pledges("EMPTY.DBF", records=[], deleted=())
        stewtables.write_template(self.work)
        s, code = self.run_stewcheck("EMPTY", after=self.answer_report)
        self.assertEqual(code, RUN_TIME_ERROR)
        self.assertIn(REPORT, self.report)
        self.assertIn("ME.XYZ", self.report)  # at the import, whose source it names
        new = Table(self.work / "EMPTY.DBF")
        self.assertEqual(new.fields[-1][0], "NOTE")
        self.assertEqual(new.count, 0)
        self.assertEqual((self.work / "ME.XYZ").read_bytes(), b"\x1a")

    def test_the_template_missing_leaves_the_table_and_every_record_in_the_work_file(self):
        self.write_pledges()
        before = digest(self.work / "STEWARD.DBF")
        s, code = self.run_stewcheck("STEWARD.DBF", after=self.answer_report)
        self.assertEqual(code, RUN_TIME_ERROR)
        self.assertIn(REPORT, self.report)
        self.assertIn("DEFAULT.HLP", self.report)
        self.assertEqual(digest(self.work / "STEWARD.DBF"), before)
        lines = (self.work / "ME.XYZ").read_bytes().split(b"\r\n")
        self.assertEqual(lines[-1], b"\x1a")
        self.assertEqual(len(lines) - 1, len(PLEDGES))
        # Run again, the work file is never overwritten: it may be the only copy.
        stewtables.write_template(self.work)
        before = self.snapshot()
        s, code = self.run_stewcheck("STEWARD.DBF")
        self.assertEqual(code, REFUSED)
        self.assertTrue(row_after_prompt(s).startswith("ME.XYZ is left from an earlier run"),
                        s.text())
        self.assertEqual(self.snapshot(), before)

    def test_the_named_table_missing_is_reported_and_nothing_is_written(self):
        stewtables.write_template(self.work)
        before = self.snapshot()
        s, code = self.run_stewcheck("MISSING", after=self.answer_report)
        self.assertEqual(code, RUN_TIME_ERROR)
        self.assertIn("File not found - ", self.report)
        self.assertIn("MISSING", self.report)
        self.assertEqual(self.snapshot(), before)

    def test_refused_names_touch_nothing(self):
        self.write_pledges("CODES.DBF")
        self.write_pledges("MEMBRSHP.DBF")
        self.write_pledges("SYSTEM.DBF")
        stewtables.write_template(self.work)
        before = self.snapshot()
        here = "C:" + str(self.work).upper().replace("/", "\\")
        for typed in ("codes.dbf  ", "CODES.DBF.BAK", "codes", "  CODES.DBF", "C:CODES.DBF",
                      ".\\membrshp", here + "\\System.dbf", "../" + self.work.name + "/SYSTEM",
                      "stw-work.dbf", "ME1", "me.xyz", "DEFAULT.HLP"):
            with self.subTest(typed=typed):
                s, code = self.run_stewcheck(typed)
                self.assertEqual(code, REFUSED)
                self.assertEqual(row_after_prompt(s), REFUSAL)
                self.assertEqual(self.snapshot(), before)

    def test_a_memo_table_is_refused_before_anything_is_written(self):
        stewtables.write_table(self.work / "NOTES.DBF", "MEMBERNO C(6); REMARKS M",
                               [("000101", "Called about the building fund.")])
        stewtables.write_template(self.work)
        before = self.snapshot()
        self.assertIn("NOTES.DBT", before)
        s, code = self.run_stewcheck("notes")
        self.assertEqual(code, REFUSED)
        self.assertTrue(row_after_prompt(s).startswith("NOTES has memo fields"), s.text())
        self.assertEqual(self.snapshot(), before)

    def test_enter_alone_ends_at_once(self):
        self.write_pledges()
        stewtables.write_template(self.work)
        before = self.snapshot()
        s, code = self.run_stewcheck("")
        self.assertEqual(code, NOTHING_TYPED)
        # The prompt on the second row, below an empty first one, and nothing else.
        self.assertEqual([line.rstrip() for line in s.lines()[:3]], ["", PROMPT.rstrip(), ""])
        self.assertEqual([line for line in s.lines() if line.strip()], [s.lines()[1]])
        self.assertEqual(self.snapshot(), before)

    def test_escape_typed_ahead_ends_it_at_the_next_call(self):
        self.write_pledges()
        stewtables.write_template(self.work)
        before = self.snapshot()
        s, code = self.run_stewcheck("STEWARD", ahead="\x1b")
        self.assertEqual(code, ESCAPED)
        self.assertNotIn(ANY_KEY, s.text())
        self.assertEqual(self.snapshot(), before)

    def test_escape_while_it_works_ends_it_and_loses_no_record(self):
        count = 400000
        path = self.work / "BIG.DBF"
        stewtables.write_raw(path, stewtables.PLEDGE_FIELDS, count, stewtables.pledge)
        stewtables.write_template(self.work)
        before = digest(path)
        there = set(self.work.iterdir())
        run_time = int(pathlib.Path(self.env["XBASE_RUNTIME_SOCKET"] + ".lock").read_text())

        def escape_once_the_export_begins(s):
            # The first new file is the work file being written. The run
            # time is held still while Escape arrives, so that the key comes
            # in the middle of the work, however busy the machine is.
            deadline = time.monotonic() + 30
            while set(self.work.iterdir()) == there and time.monotonic() < deadline:
                time.sleep(0.0005)
            os.kill(run_time, signal.SIGSTOP)
            try:
                s.send("\x1b")
                time.sleep(0.1)
            finally:
                os.kill(run_time, signal.SIGCONT)

        s, code = self.run_stewcheck("BIG", after=escape_once_the_export_begins)
        self.assertEqual(code, ESCAPED)
        self.assertNotIn(ANY_KEY, s.text())
        # The table is as it was (or, had Escape come after the import, whole).
        if digest(path) != before:
            self.assertEqual(Table(path).count, count)
        self.assertEqual([p.name for p in self.work.glob("XB*")], [])


# A table whose text fields hold every byte a line could trip on.
BYTES_FIELDS = "MEMBERNO C(6); NAME C(12); PLEDGE N(8,2)"
BYTES_NAMES = [n.ljust(12) for n in (
    b"Ab\x1acd", b"CR LF\r\nhere", b"lone CR\rx", b"lone LF\nx", b"NUL\x00inside",
    b"\x00NUL first", b"\r\n at start", b"end\x1a\r\n\x00\r\n\x1a")]


def bytes_table(path):
    fields = dbf_writer.parse_fields(BYTES_FIELDS)
    head, _ = dbf_writer.raw_header(fields, len(BYTES_NAMES))
    # The second record begins with the end-of-file mark 1Ah.
    records = [b" " + (b"\x1a0%04d" if i == 1 else b"%06d") % (101 + i) + name +
               b"%8.2f" % (10.5 * i) for i, name in enumerate(BYTES_NAMES)]
    path.write_bytes(head + b"".join(records) + b"\x1a")
    return records


class OwnRunTimes(Stewcheck):
    """Tests that start their run times themselves, the faulty one among
    them; no tests of its own."""

    COUNT = 12000  # the import spans many writes

    def setUp(self):
        super().setUp()
        self.clean = None

    def run_time(self, faults=None):
        """Starts a run time (the faulty one with `faults`); stopped at the end."""
        program = RUNTIME_FAULTS if faults else RUNTIME
        env = dict(self.env, FAULT_DIR=str(self.work), **(faults or {}))
        subprocess.run([program], env=env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(subprocess.run, [RUNTIME, "--stop"], env=self.env, timeout=20,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_run_time(self):
        subprocess.run([RUNTIME, "--stop"], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pledges(self):
        for p in self.work.iterdir():
            p.unlink()
        stewtables.write_raw(self.work / "STEWARD.DBF", stewtables.PLEDGE_FIELDS, self.COUNT,
                             stewtables.pledge)
        stewtables.write_template(self.work)
        return (self.work / "STEWARD.DBF").read_bytes()

    def rebuilt(self):
        """The table one clean run makes of the pledges."""
        if self.clean is None:
            self.pledges()
            self.run_time()
            s, code = self.run_stewcheck("STEWARD")
            self.assertEqual(code, REBUILT, s.text())
            self.clean = (self.work / "STEWARD.DBF").read_bytes()
            self.stop_run_time()
        return self.clean

    def assert_tidy(self):
        self.assertEqual(sorted(p.name for p in self.work.iterdir()
                                if p.name.startswith("XB") or p.name == "ME.XYZ"), [])


class EveryRecordKept(OwnRunTimes):
    """The table is at every moment as it was or wholly rebuilt, whatever
    its bytes, its header or the run time's fate."""

    def test_a_table_of_any_bytes_rebuilds_byte_for_byte(self):
        self.run_time()
        old = bytes_table(self.work / "GIFTS.DBF")
        stewtables.write_template(self.work, BYTES_FIELDS + "; EXTRA C(3)")
        s, code = self.run_stewcheck("GIFTS")
        self.assertEqual(code, REBUILT, s.text())
        new = Table(self.work / "GIFTS.DBF")
        self.assertTrue(new.well_formed())
        self.assertEqual(new.records(), [r + b"   " for r in old])
        self.assert_tidy()

    def test_a_damaged_header_is_refused_and_the_table_left_as_it_was(self):
        self.run_time()
        stewtables.write_template(self.work)
        path = self.work / "STEWARD.DBF"

        def count(n):
            return lambda b: b[:4] + struct.pack("<I", n) + b[8:]
        cases = [("a count of 3 of 7 records", count(3), "counts 3 records"),
                 ("a count of 0", count(0), "counts 0 records"),
                 ("a field of length 0", lambda b: b[:32 + 32 + 16] + b"\0" + b[32 + 32 + 17:],
                  "length 0"),
                 # Headers the engine's open refuses outright get the same report.
                 ("a record length of -1", lambda b: b[:10] + b"\xff\xff" + b[12:],
                  "record length 65535"),
                  ("a header length of 4513",
                  lambda b: b[:8] + struct.pack("<H", 32 * 141 + 1) + b[10:],
                  "header length 4513")]
        for what, damage, said in cases:
            with self.subTest(what):
                self.write_pledges(records=PLEDGES + PLEDGES[:2], deleted=())
                path.write_bytes(damage(path.read_bytes()))
                before = self.snapshot()
                s, code = self.run_stewcheck("STEWARD", after=self.answer_report)
                self.assertEqual(code, RUN_TIME_ERROR, s.text())
                self.assertIn("damaged", self.report)
                self.assertIn(said, self.report)
                self.assertEqual(self.snapshot(), before)

    def test_a_kill_at_each_write_rename_and_flush_keeps_the_table_whole(self):
        rebuilt, seen = self.rebuilt(), set()
        for call in ("rename", "fsync", "write"):
            n, killed = 1, True
            while killed:
                with self.subTest(kill=f"{call}:{n}"):
                    original = self.pledges()
                    self.run_time({"KILL_AT": f"{call}:{n}"})
                    s, code = self.run_stewcheck("STEWARD")
                    killed = code == LOST
                    now = (self.work / "STEWARD.DBF").read_bytes()
                    if killed:
                        screen = s.text().replace("\n", "")
                        if now == original:
                            self.assertIn("STEWARD.DBF is unchanged", screen)
                        else:
                            self.assertEqual(now, rebuilt)
                            self.assertIn("STEWARD.DBF rebuilt: 12,000 records", screen)
                        seen.add(now == original)
                        # As the screen says: ME.XYZ deleted, the run time started, run again.
                        if (self.work / "ME.XYZ").exists():
                            self.assertIn("delete it", screen)
                            (self.work / "ME.XYZ").unlink()
                        self.run_time()
                        s, code = self.run_stewcheck("STEWARD")
                    self.assertEqual(code, REBUILT, s.text())
                    self.assertEqual((self.work / "STEWARD.DBF").read_bytes(), rebuilt)
                    self.assert_tidy()
                    self.stop_run_time()
                n += 1
        self.assertEqual(seen, {True, False})  # both outcomes were met

    def test_the_terminal_is_given_back_before_the_program_ends(self):
        # The program and the shell after it run on as soon as the last
        # answer comes: a run time slow after its answers must have given the
        # terminal back already.
        self.pledges()
        self.run_time({"REPLY_DELAY_MS": "150"})
        s = Session([STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        s.wait_for(PROMPT)
        s.send("STEWARD\r")
        deadline = time.monotonic() + 120
        while s.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        lflag = s.terminal_modes()[3]
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO,
                        "the terminal was still in the run time's modes when the program ended")
        self.assertEqual(s.wait_exit(30), REBUILT, s.text())
        self.assertEqual(s.restore_problems(), [])

    def test_a_full_disk_leaves_the_table_as_it_was(self):
        rebuilt = self.rebuilt()
        export = self.COUNT * (len(rebuilt) // self.COUNT)  # about the work file's size
        for room in (0, 2000, export // 2, export + 1000, export + len(rebuilt) // 2):
            with self.subTest(room=room):
                original = self.pledges()
                self.run_time({"FULL_DISK_BYTES": str(room)})
                s, code = self.run_stewcheck("STEWARD", after=self.answer_report)
                self.assertEqual(code, RUN_TIME_ERROR, s.text())
                self.assertIn(REPORT, self.report)
                self.assertIn("The disk is full; the table is unchanged", self.report)
                self.assertEqual((self.work / "STEWARD.DBF").read_bytes(), original)
                self.assertEqual([p.name for p in self.work.glob("XB*")], [])
                self.stop_run_time()
                (self.work / "ME.XYZ").unlink(missing_ok=True)
                self.run_time()
                s, code = self.run_stewcheck("STEWARD")
                self.assertEqual(code, REBUILT, s.text())
                self.assertEqual((self.work / "STEWARD.DBF").read_bytes(), rebuilt)
                self.stop_run_time()

    def test_a_fifo_named_as_the_table_is_refused_at_once(self):
        self.run_time()
        stewtables.write_template(self.work)
        os.mkfifo(self.work / "PIPE.DBF")
        s, code = self.run_stewcheck("PIPE", after=self.answer_report, timeout=20)
        self.assertEqual(code, RUN_TIME_ERROR)
        self.assertIn("PIPE.DBF", self.report)
        self.assertEqual(sorted(p.name for p in self.work.iterdir()), ["DEFAULT.HLP", "PIPE.DBF"])

    def test_a_read_only_table_is_reported_as_such_and_left_as_it_was(self):
        self.run_time()
        stewtables.write_template(self.work)
        self.write_pledges().chmod(0o444)  # a copy from a CD keeps this mode
        before = self.snapshot()
        s, code = self.run_stewcheck("STEWARD", after=self.answer_report, timeout=20)
        self.assertEqual(code, RUN_TIME_ERROR)
        self.assertIn("Error while writing the file - STEWARD.DBF", self.report)
        self.assertIn("Access denied: a read-only file or disk", self.report)
        self.assertEqual(self.snapshot(), before)


class WhatTheEndSays(OwnRunTimes):
    """Each way a run that reached the table ends says what became of it,
    with an exit code that follows."""

    COUNT = 2000

    def test_a_rebuild_through_a_link_rebuilds_the_file_it_leads_to(self):
        self.run_time()
        stewtables.write_template(self.work)
        (self.work / "data").mkdir()
        real = self.work / "data" / "PLEDGES.DBF"
        stewtables.write_table(real, stewtables.PLEDGE_FIELDS, PLEDGES, DELETED)
        (self.work / "STEWARD.DBF").symlink_to("data/PLEDGES.DBF")
        s, code = self.run_stewcheck("STEWARD")
        self.assertEqual(code, REBUILT, s.text())
        self.assertEqual(os.readlink(self.work / "STEWARD.DBF"), "data/PLEDGES.DBF")
        self.assertEqual(Table(real).fields[-1][0], "NOTE")
        self.assertEqual(len(Table(real).records()), len(PLEDGES))
        self.assertEqual(sorted(p.name for p in (self.work / "data").iterdir()), ["PLEDGES.DBF"])
        self.assert_tidy()

    def test_a_run_whose_interpreter_cannot_start_says_the_table_is_whole(self):
        # A run time with no dos-command beside it, and a COMSPEC naming
        # another MS-DOS program: the DEL cannot run.
        alone = pathlib.Path(tempfile.mkdtemp(prefix="stewcheck-alone-"))
        self.addCleanup(shutil.rmtree, alone, ignore_errors=True)
        shutil.copy(RUNTIME, alone / "xbase-runtime")
        without_comspec = {k: v for k, v in self.env.items() if k != "COMSPEC"}
        cases = [("no dos-command beside the run time", str(alone / "xbase-runtime"),
                  without_comspec),
                 ("COMSPEC naming another MS-DOS program", RUNTIME,
                  dict(self.env, COMSPEC="SHELL.COM"))]
        for case, run_time, env in cases:
            with self.subTest(case):
                self.pledges()
                (self.work / "SHELL.COM").write_bytes(b"MZ an MS-DOS program")
                subprocess.run([run_time], env=env, check=True, timeout=20,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                s, code = self.run_stewcheck("STEWARD", after=self.answer_report, env=env)
                self.assertEqual(code, RUN_TIME_ERROR, s.text())
                self.assertIn("The command interpreter could not be started", self.report)
                self.assertEqual(Table(self.work / "STEWARD.DBF").count, self.COUNT)
                self.assertIn("STEWARD.DBF rebuilt: 2,000 records", s.text())
                self.assertIn("ME.XYZ holds only a copy: delete it, then run again.", s.text())
                self.stop_run_time()

    def test_a_template_that_is_no_plain_file_is_refused_before_anything_is_written(self):
        self.run_time()
        for kind in ("directory", "fifo"):
            with self.subTest(kind):
                self.pledges()
                (self.work / "DEFAULT.HLP").unlink()
                if kind == "directory":
                    (self.work / "DEFAULT.HLP").mkdir()
                else:
                    os.mkfifo(self.work / "DEFAULT.HLP")
                before = digest(self.work / "STEWARD.DBF")
                s, code = self.run_stewcheck("STEWARD", timeout=20)
                self.assertEqual(code, REFUSED, s.text())
                self.assertTrue(row_after_prompt(s).startswith("DEFAULT.HLP is no plain file"),
                                s.text())
                self.assertEqual(sorted(p.name for p in self.work.iterdir()),
                                 ["DEFAULT.HLP", "STEWARD.DBF"])
                self.assertEqual(digest(self.work / "STEWARD.DBF"), before)
                if kind == "directory":
                    (self.work / "DEFAULT.HLP").rmdir()

    def test_escape_after_the_rebuilt_table_was_placed_says_it_was_rebuilt(self):
        rebuilt = self.rebuilt()
        self.pledges()
        path = self.work / "STEWARD.DBF"
        old = path.stat().st_ino
        # Each answer of the run time waits, so that Escape comes between
        # the placing of the table and the end.
        self.run_time({"REPLY_DELAY_MS": "150"})

        def escape_once_placed(s):
            deadline = time.monotonic() + 60
            while path.stat().st_ino == old and time.monotonic() < deadline:
                time.sleep(0.001)
            s.send("\x1b")

        s, code = self.run_stewcheck("STEWARD", after=escape_once_placed)
        self.assertEqual(code, REBUILT, s.text())
        self.assertEqual(path.read_bytes(), rebuilt)
        self.assertIn("STEWARD.DBF rebuilt: 2,000 records, with the fields of DEFAULT.HLP.",
                      s.text())

    def test_a_full_standard_output_ends_with_74_and_says_so(self):
        self.run_time()
        for typed in ("steward", "codes"):
            with self.subTest(typed):
                self.pledges()
                with open("/dev/full", "wb") as full:
                    run = subprocess.run([STEWCHECK], env=self.env, cwd=self.work,
                                         input=typed.encode() + b"\n \n", stdout=full,
                                         stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(run.returncode, 74, run.stderr)
                self.assertIn(b"cannot write to standard output", run.stderr)

    def test_two_run_times_rebuilding_in_one_directory_never_mix_their_tables(self):
        # A second run time on a socket of its own, as a second user's. Both
        # pause after each answer, so that the two runs overlap.
        second = dict(self.env, XBASE_RUNTIME_SOCKET=self.env["XBASE_RUNTIME_SOCKET"] + "2")
        slow = {"REPLY_DELAY_MS": "10"}
        self.run_time(slow)
        subprocess.run([RUNTIME_FAULTS], env=dict(second, FAULT_DIR=str(self.work), **slow),
                       check=True, timeout=20, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.addCleanup(subprocess.run, [RUNTIME, "--stop"], env=second, timeout=20,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        count = 3000
        tables = {"STEWARD.DBF": lambda n: stewtables.pledge(n),
                  "GIVING.DBF": lambda n: stewtables.pledge(n + 500000)}
        refused = 0
        for trial in range(8):
            with self.subTest(trial=trial):
                for p in self.work.iterdir():
                    p.unlink()
                stewtables.write_template(self.work)
                old = {}
                for name, make in tables.items():
                    stewtables.write_raw(self.work / name, stewtables.PLEDGE_FIELDS, count, make)
                    old[name] = Table(self.work / name).records()
                runs = {name: subprocess.Popen(
                    [STEWCHECK], env=env, cwd=self.work, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    for name, env in zip(tables, (self.env, second))}
                said = {}

                def talk(name, run):
                    said[name] = run.communicate(name.encode() + b"\n \n", timeout=120)[0]
                talks = [threading.Thread(target=talk, args=item) for item in runs.items()]
                for t in talks:
                    t.start()
                for t in talks:
                    t.join()
                for name, run in runs.items():
                    records = Table(self.work / name).records()
                    if records == old[name]:
                        refused += 1
                        self.assertIn(b"Another program is working in this directory",
                                      said[name])
                        # The directory's name, past the row's end, on the next row.
                        if run.returncode == RUN_TIME_ERROR:
                            self.assertIn(b"\nC:" + str(self.work).upper().replace(
                                "/", "\\").encode() + b"\n", said[name])
                        self.assertIn(run.returncode, (REFUSED, RUN_TIME_ERROR))
                        if run.returncode == RUN_TIME_ERROR:
                            self.assertIn(name.encode() + b" is unchanged.", said[name])
                    else:
                        self.assertEqual(run.returncode, REBUILT, said[name])
                        self.assertEqual(records, [b" " + r[1:] + b" " * 25 for r in old[name]])
                self.assertFalse((self.work / "ME.XYZ").exists())
                self.assert_tidy()
        self.assertGreater(refused, 0, "the two runs never met")


class InTheTerminalsPeopleHave(Stewcheck):
    """80 x 24, a vt100 in the C locale, and a terminal too small for the page."""

    def setUp(self):
        super().setUp()
        self.start_run_time()

    def test_a_rebuild_in_24_rows_on_a_vt100_and_in_the_c_locale(self):
        plain_env = {k: v for k, v in self.env.items() if not k.startswith("LC_")}
        for term, lang in (("xterm-256color", "C.UTF-8"), ("vt100", "C")):
            with self.subTest(term=term, lang=lang):
                self.write_pledges()
                stewtables.write_template(self.work)
                s, code = self.run_stewcheck("steward", env=dict(plain_env, LANG=lang),
                                             rows=24, term=term)
                self.assertEqual(code, REBUILT, s.text())
                self.assertEqual(len(Table(self.work / "STEWARD.DBF").records()), len(PLEDGES))
                self.assertNotIn(b"$<", bytes(s.output))
                if lang == "C":
                    self.assertFalse([b for b in bytes(s.output) if b >= 0x80])

    def test_a_small_terminal_gets_plain_lines_that_end(self):
        self.write_pledges()
        stewtables.write_template(self.work)
        before = self.snapshot()
        for typed, code, after in (("codes.dbf", REFUSED, [REFUSAL]), ("", NOTHING_TYPED, [])):
            with self.subTest(typed=typed):
                s = Session([STEWCHECK], env=self.env, cwd=self.work, columns=60, rows=20)
                self.addCleanup(s.close)
                s.wait_for(PROMPT.rstrip())
                s.send(typed + "\r")
                self.assertEqual(s.wait_exit(30), code)
                rows = [line.rstrip() for line in s.lines()]
                prompt = rows.index((PROMPT + typed).rstrip())  # the name shown once
                self.assertEqual(rows[prompt + 1:prompt + 2 + len(after)], after + [""])
                self.assertEqual(s.cursor()[:2], (prompt + 2 + len(after), 1))  # a line ended
                self.assertEqual(self.snapshot(), before)


    def test_piped_keys_get_a_report_on_lines_of_its_own(self):
        path = self.write_pledges()
        stewtables.write_template(self.work)
        path.write_bytes(path.read_bytes()[:-20])  # cut inside the last record
        run = subprocess.run([STEWCHECK], env=self.env, cwd=self.work, input=b"steward\n",
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, RUN_TIME_ERROR, run.stdout)
        lines = run.stdout.decode().splitlines()
        self.assertIn(PROMPT + "steward", lines)
        self.assertIn(REPORT, lines[lines.index(PROMPT + "steward") + 1])



class Killed(Stewcheck):
    def test_a_terminating_signal_gives_the_terminal_its_modes_back_before_the_end(self):
        # The run time keeps the terminal raw while it serves; a script's
        # stty right after the program's end must find it as it was, at the
        # prompt (the run time's raw modes) and in the wait for a busy one
        # (the program's own).
        self.start_run_time()
        self.write_pledges()
        for where in ("the prompt", "the wait"):
            for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT) * 3:
                with self.subTest(where=where, signal=number.name):
                    if where == "the wait":
                        busy = Session([STEWCHECK], env=self.env, cwd=self.work)
                        self.addCleanup(busy.close)
                        busy.wait_for(PROMPT)
                    s = Session([STEWCHECK], env=self.env, cwd=self.work)
                    self.addCleanup(s.close)
                    s.wait_for("Waiting for dBFast/DOS" if where == "the wait" else PROMPT)
                    s.settle(quiet=0.1)
                    self.assertFalse(s.terminal_modes()[3] & termios.ICANON)
                    s.signal(number)
                    s.process.wait(20)
                    lflag = s.terminal_modes()[3]
                    self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO,
                                    "the terminal was still raw when the program ended")
                    self.assertEqual(s.wait_exit(20), -number)
                    if where == "the wait":
                        busy.send("\r")
                        self.assertEqual(busy.wait_exit(20), NOTHING_TYPED)


class Waiting(Stewcheck):
    def test_a_stopped_run_time_is_said_and_escape_ends_the_wait(self):
        self.start_run_time()
        self.write_pledges()
        before = self.snapshot()
        run_time = int(pathlib.Path(self.env["XBASE_RUNTIME_SOCKET"] + ".lock").read_text())
        os.kill(run_time, signal.SIGSTOP)
        self.addCleanup(os.kill, run_time, signal.SIGCONT)
        s = Session([STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        s.wait_for("Waiting for dBFast/DOS", timeout=20)  # first: it may only be busy
        s.wait_for("does not answer: its process is stopped", timeout=20)
        s.send("\x1b")
        self.assertEqual(s.wait_exit(20), ESCAPED)
        lflag = s.terminal_modes()[3]  # the modes of the wait given back
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO)
        self.assertEqual(self.snapshot(), before)
        os.kill(run_time, signal.SIGCONT)
        # The run time serves the next program as before.
        s2, code = self.run_stewcheck("")
        self.assertEqual(code, NOTHING_TYPED)


class Absent(Stewcheck):
    def test_no_run_time_gives_the_absence_message_and_touches_nothing(self):
        self.write_pledges()
        before = self.snapshot()
        s = Session([STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        self.assertEqual(s.wait_exit(), ABSENT_CODE)
        self.assertEqual(s.line(1).rstrip(), ABSENT)
        self.assertIn("xbase-runtime", s.line(2))  # how to start it, on the next row
        self.assertEqual(self.snapshot(), before)

    def test_a_read_only_folder_is_said_in_words_before_the_name_is_asked(self):
        self.write_pledges()
        self.work.chmod(0o555)
        self.addCleanup(self.work.chmod, 0o755)
        before = self.snapshot()
        # Root may write anywhere: the run is made as another user.
        argv = ([] if os.geteuid() != 0 else
                ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        s = Session(argv + [STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        self.assertEqual(s.wait_exit(), 3, s.text())
        text = s.text().replace("\n", " ")
        for words in ("is read-only.", "cannot write its work file there",
                      "copy the tables to a folder you can write", "Nothing was changed."):
            self.assertIn(words, text)
        self.assertNotIn(PROMPT, text)
        self.assertEqual(self.snapshot(), before)

    def test_a_working_directory_on_no_drive_is_refused_at_once(self):
        other = tempfile.mkdtemp(prefix="stewcheck-other-")
        self.addCleanup(shutil.rmtree, other, ignore_errors=True)
        fake = FakeHandler(self.env["XBASE_RUNTIME_SOCKET"])
        self.addCleanup(fake.close)
        s = Session([STEWCHECK], env=dict(self.env, DOS_DRIVE_C=other), cwd=self.work)
        self.addCleanup(s.close)
        self.assertEqual(s.wait_exit(), 78)
        self.assertIn(str(self.work), s.text().replace("\n", ""))
        self.assertEqual(fake.requests, [])

    def test_a_handler_that_answers_another_dx_is_not_the_run_time(self):
        fake = FakeHandler(self.env["XBASE_RUNTIME_SOCKET"])
        self.addCleanup(fake.close)
        s = Session([STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        self.assertEqual(s.wait_exit(), ABSENT_CODE)
        self.assertIn(ABSENT, s.text())
        self.assertEqual([regs[1] for regs in fake.requests], [0xFF00])  # Attach alone


class FakeHandler:
    """A resident handler on the run time's socket that answers Attach with DX 0000h."""

    def __init__(self, path):
        self.requests = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(path)
        self.listener.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                while True:
                    fds = array.array("i")
                    data, ancillary, _, _ = connection.recvmsg(64, socket.CMSG_SPACE(4 * 4))
                    for level, kind, payload in ancillary:
                        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                            fds.frombytes(payload[:len(payload) - len(payload) % 4])
                    for fd in fds:
                        os.close(fd)
                    if len(data) != 16:
                        break
                    regs = list(struct.unpack("<8H", data))
                    self.requests.append(regs)
                    regs[3] = 0  # DX
                    connection.sendmsg([struct.pack("<8HBBxx", *regs, 0, 0)])

    def close(self):
        self.listener.close()


if __name__ == "__main__":
    unittest.main()
