"""Whole converter runs in a scratch data directory each.

Input tables come from python3-dbf; the outputs are read back with dbfread
and byte by byte. The dialogue runs on a pseudo-terminal shown by pyte;
the early ends and the file cases use piped input (keys are the bytes).
"""

import datetime
import fcntl
import os
import pathlib
import signal
import subprocess
import tempfile
import time
import unittest

import dbf
import dbfread

import make_sample
import oldtables
from dbfcheck import Table, digest
from harness import Session, pc_attribute

RUV2TEP = os.environ.get("RUV2TEP", "ruv2tep")
RUV2TEP_FAULTS = os.environ.get("RUV2TEP_FAULTS", "ruv2tep_faults")
D = datetime.date

SETUP = ("First Baptist Church", "100 Church Street", "PO Box 12", "Springfield",
         "555-0100", "C", "27,15", "OLDBR1", "1999", "12")
LEDGER = [
    # (ACCTNO, REFNUM, UNITS, CDJ, DESC, AMOUNT, BANKCODE, DATE)
    ("4000", "R00001", "", "C", "Offering Income", 12.346, "BANK01", D(1999, 7, 4)),
    ("4000", "R00002", "", "C", "Offering Income", 250.0, "BANK01", D(1999, 12, 31)),
    ("5100", "R00003", "2", "D", "Missions", -75.5, "BANK01", D(2000, 1, 2)),
    ("1000", "R00004", "", "D", "General Fund", 10.0, "BANK02", D(2001, 6, 30)),
    ("1100", "R00005", "", "C", "Building Fund", 1000.0, "BANK02", D(1998, 10, 1)),
    ("1100", "R00006", "", "C", "Deleted entry", 3.0, "BANK02", D(2000, 2, 29)),
    ("1000", "R00007", "", "C", "No date", 1.0, "BANK01", None),
]
DELETED_LEDGER = (5,)
# Calendar amounts month * 100 + account, so every place shows where it came from.
BALANCES = [[acct, 9.99] + [m * 100.0 + i for m in range(1, 13)]
            for i, acct in enumerate(("1000", "1100", "5100"), 1)]
OLD_SET = {
    "RUVSETUP": [SETUP],
    "ACCOUNTS": [("1000", "General Fund", "A", 1, True), ("1100", "Building Fund", "A", 2, True),
                 ("4000", "Offering Income", "I", 1, True), ("5100", "Missions", "E", 3, False)],
    "BUDGET": [["4000"] + [1500.0] * 12, ["5100"] + [200.0 + m for m in range(12)]],
    "CHECKS": [("1001", D(1999, 3, 4), "Springfield Power", 120.5, "BANK01", True),
               ("1002", D(2000, 1, 15), "Hymnals Inc", 42.0, "BANK01", False)],
    "SUBACCTS": [("5100", "001", "Home Missions", "HM"), ("5100", "002", "Foreign Missions", "FM")],
    "BALANCES": BALANCES,
    "LEDGER": LEDGER,
}
OLD_DELETED = {"LEDGER": DELETED_LEDGER, "ACCOUNTS": (3,), "BALANCES": (2,)}
COPIES = (("ACCOUNTS", "TEPACCTS"), ("BUDGET", "TEPBUDGT"), ("CHECKS", "TEPCHECK"),
          ("SUBACCTS", "TEPSUBAC"))
OBSOLETE = ("RUV.EXE", "RUV.OVR", "RUV.CLR", "RUV.MNO", "RUV.DOC", "RUV2TEP.EXE",
            "ACCOUNTS.IND", "SUBACCTS.IND", "BALANCES.IND", "BUDGET.IND", "LEDGER.IND",
            "POST.IND", "CHECKS.IND", "TEPACCTS.IND", "TEPBUDGT.IND", "TEPCHECK.IND",
            "TEPSUBAC.IND", "TEPLEDGR.IND", "TEPBALNC.IND")
PROGRESS = [
    " Creating System Setup File",
    "CONVERTING --->  ACCOUNTS.DBF to TEPACCTS.DBF",
    "CONVERTING --->  BUDGET.DBF to TEPBUDGT.DBF",
    "CONVERTING --->  CHECKS.DBF to TEPCHECK.DBF",
    "CONVERTING --->  SUBACCTS.DBF to TEPSUBAC.DBF",
    " Creating Ledger Database File",
    " Creating Balances Database File",
    "CONVERTING --->  BALANCES.DBF to TEPBALNC.DBF",
    "CONVERTING --->  LEDGER.DBF to TEPLEDGR.DBF",
    "DELETING--->  RUV.EXE, RUV.OVR, RUV.CLR, RUV.MNO, RUV.DOC",
    "Conversion Complete ... Type TEP to run Program",
]
SETUP_STRUCTURE = oldtables.SETUP_FIELDS + "; FISCAL N(2,0)"


def period(month, fiscal):
    return (month - fiscal + 12) % 12 + 1


class ConverterRun(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="ruv2tep-")
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)

    # Fixtures and runs.
    def old_set(self, tables=None, deleted=None, skip=()):
        tables = dict(OLD_SET if tables is None else tables)
        for name in skip:
            tables.pop(name)
        oldtables.write_old_set(self.dir, tables, OLD_DELETED if deleted is None else deleted)

    def old_digests(self):
        return {p.name: digest(p) for p in self.dir.iterdir()
                if not p.name.startswith("TEP") and p.name != "RUV2TEP.LOG"}

    def files(self):
        return sorted(p.name for p in self.dir.iterdir())

    def run_piped(self, keys, env=None, timeout=60, program=RUV2TEP):
        full_env = dict(os.environ)
        full_env.pop("COUNTRY", None)
        full_env.update(env or {})
        done = subprocess.run([program], input=keys, cwd=self.dir, capture_output=True,
                              env=full_env, timeout=timeout)
        return done.returncode, done.stdout + done.stderr

    def session(self, env=None, **terminal):
        full_env = dict(os.environ)
        full_env.pop("COUNTRY", None)
        full_env.update(env or {})
        s = Session([RUV2TEP], cwd=self.dir, env=full_env, **terminal)
        self.addCleanup(s.close)
        return s

    def table(self, name):
        return Table(self.dir / f"{name}.DBF")

    def rows(self, name, path=None):
        """Every record as dbfread reads it, deleted ones included, in file order."""
        path = path or self.dir / f"{name}.DBF"
        table = dbfread.DBF(str(path), load=True)
        live, deleted = iter(table.records), iter(table.deleted)
        return [dict(next(deleted if raw[0:1] == b"*" else live))
                for raw in Table(path).records()]

    # Checks shared by the complete runs.
    def assert_in_order(self, screen, lines):
        position = 0
        for line in lines:
            found = screen.find(line, position)
            self.assertGreaterEqual(found, 0, f"{line!r} missing or out of order:\n{screen}")
            position = found + len(line)

    def assert_setup(self, fiscal, old=SETUP):
        (row,) = self.rows("TEPSETUP")
        expected = dict(zip(("NAME", "ADDR1", "ADDR2", "CITY", "PHONE", "MONITOR", "PRINTCODE",
                             "BRANCH", "PYEAR", "PMONTH"), old))
        expected["BRANCH"] = ""
        expected["FISCAL"] = fiscal
        self.assertEqual(row, expected)
        record = self.table("TEPSETUP").records()[0]
        self.assertEqual(self.table("TEPSETUP").field_text(record, "BRANCH"), " " * 6)

    def assert_copies(self):
        for old, new in COPIES:
            source, copy = self.table(old), self.table(new)
            self.assertEqual(copy.fields, source.fields, new)
            self.assertEqual(copy.records(), source.records(), new)
            self.assertTrue(copy.well_formed(), new)

    def assert_ledger(self, fiscal, ledger=LEDGER, times=1, deleted=DELETED_LEDGER):
        table = self.table("TEPLEDGR")
        self.assertTrue(table.well_formed())
        self.assertEqual(table.header_length, 321)
        self.assertEqual(table.record_length, 67)
        self.assertEqual([f[:2] for f in table.fields][7:], [("DATE", "D"), ("PERIOD", "N")])
        rows = self.rows("TEPLEDGR")
        self.assertEqual(len(rows), len(ledger) * times)
        for number, (row, raw) in enumerate(zip(rows, table.records())):
            acct, ref, units, cdj, desc, amount, bank, date = ledger[number % len(ledger)]
            mark = b"*" if number % len(ledger) in deleted else b" "
            self.assertEqual(raw[0:1], mark, "an entry keeps its deletion mark")
            self.assertEqual((row["ACCTNO"], row["REFNUM"], row["UNITS"], row["CDJ"],
                              row["DESC"], row["BANKCODE"]), (acct, ref, units, cdj, desc, bank))
            self.assertEqual(row["AMOUNT"], round(amount, 2))
            self.assertEqual(row["DATE"], date)
            self.assertEqual(row["PERIOD"], period(date.month, fiscal) if date else 0)
        if ledger is LEDGER:
            first = table.records()[0]
            self.assertEqual(table.field_text(first, "AMOUNT"), "      12.35")
            self.assertEqual(table.field_text(first, "DATE"), "19990704")

    def assert_balances(self, fiscal, times=1):
        rows = self.rows("TEPBALNC")
        self.assertTrue(self.table("TEPBALNC").well_formed())
        self.assertEqual(len(rows), len(BALANCES) * times)
        for number, row in enumerate(rows):
            old = BALANCES[number % len(BALANCES)]
            self.assertEqual((row["ACCTNO"], row["BALFWD"]), (old[0], old[1]))
            for month in range(1, 13):
                field = oldtables.MONTHS[period(month, fiscal) - 1]
                self.assertEqual(row[field], old[1 + month], f"{field} of {old[0]}")
        marks = [r[0:1] for r in self.table("TEPBALNC").records()]
        self.assertEqual(marks, [b"*" if n % len(BALANCES) in OLD_DELETED["BALANCES"] else b" "
                                 for n in range(len(marks))])

    def ogr_features(self, name):
        """The table as GDAL's ogrinfo reads it: one {field: text} per record."""
        done = subprocess.run(["ogrinfo", "-ro", "-al", "-q", str(self.dir / f"{name}.DBF")],
                              capture_output=True, text=True, check=True)
        features = []
        for line in done.stdout.splitlines():
            if line.startswith("OGRFeature("):
                features.append({})
            elif features and " = " in line:
                field, value = line.strip().split(" = ", 1)
                features[-1][field.split(" (")[0]] = value
        return features

    def assert_ogr_ledger(self, fiscal):
        # GDAL leaves deleted records out.
        expected = [(f"{d:%Y/%m/%d}" if d else "(null)",
                     str(period(d.month, fiscal) if d else 0), round(a, 2))
                    for n, (*_, a, _, d) in enumerate(LEDGER) if n not in DELETED_LEDGER]
        got = [(f.get("DATE", "(null)"), f["PERIOD"], float(f["AMOUNT"])) for f in self.ogr_features("TEPLEDGR")]
        self.assertEqual(got, expected)

    def add_obsolete_files(self):
        for name in OBSOLETE:
            (self.dir / name).write_bytes(b"old")

    def write_setup(self, fiscal):
        oldtables.write_table(self.dir / "TEPSETUP.DBF", SETUP_STRUCTURE, [SETUP + (fiscal,)])


class TerminalRuns(ConverterRun):
    """What a person sees: the banner, the dialogue and the progress lines."""

    def test_complete_run_with_a_july_year(self):
        self.old_set()
        self.add_obsolete_files()
        before = self.old_digests()
        s = self.session()
        s.wait_for("Do You Wish to Continue (Y/N)")
        s.settle()
        self.assertEqual(s.line(1).rstrip(), "-" * 74)
        self.assertEqual(s.line(2).rstrip(), "Orrindel Software")
        self.assertEqual(s.line(3).rstrip(), "RUV 2.0 --> TEP 2.5 Conversion")
        self.assertEqual(s.line(5).rstrip(), "This program will convert all files from RUV 2.0 to TEP 2.5")
        self.assertEqual(s.line(7).rstrip(), "-" * 74)
        self.assertEqual(s.line(9).rstrip(), "Do You Wish to Continue (Y/N)")
        s.send("y\r")
        s.wait_for("Input your Starting Month Now")
        s.settle()
        self.assertEqual(s.line(1), "┌" + "─" * 78 + "┐")
        self.assertEqual(s.line(10), "└" + "─" * 78 + "┘")
        for row in range(2, 10):
            self.assertEqual((s.cell(row, 1).data, s.cell(row, 80).data), ("│", "│"), row)
        self.assertEqual(s.line(2)[1:].rstrip(" │"), "What Month does your Year Begin In?")
        self.assertEqual(s.line(4)[1:46], "Example:  Calendar Year    Jan = 1  (Enter 1)")
        self.assertEqual(s.line(5)[1:46], "          Fiscal Year      Jul = 7  (Enter 7)")
        self.assertEqual(s.line(6)[1:47], "          October Year     Oct = 10 (Enter 10)")
        self.assertEqual(s.line(8)[1:41], "Input your Starting Month Now (1 - 12): ")
        self.assertEqual(s.line(8)[41:43], " 1")
        self.assertEqual([pc_attribute(s.cell(8, c)) for c in (41, 42, 43, 44)],
                         [0x07, 0x70, 0x70, 0x07])
        self.assertEqual(s.cursor()[0], 8)
        self.assertIn(s.cursor()[1], (42, 43))
        self.assertIn(b"\x07", bytes(s.output))
        s.send("7\r")
        s.wait_for("Conversion Complete ... Type TEP to run Program")
        self.assertEqual(s.wait_exit(), 0)
        self.assert_in_order(s.text(), PROGRESS)
        # Bells: the question, the dialogue, the completion.
        self.assertEqual(bytes(s.output).count(b"\x07"), 3)
        self.assert_setup(7)
        self.assert_copies()
        self.assert_ledger(7)
        self.assert_ogr_ledger(7)
        self.assert_balances(7)
        for name in OBSOLETE:
            self.assertFalse((self.dir / name).exists(), name)
        self.assertEqual(self.old_digests(), {k: v for k, v in before.items() if k not in OBSOLETE})

    def test_the_first_answer_ends_the_run_unless_it_is_yes(self):
        for answer in (b"N\r", b"x\r", b"\r", b"no thanks\r"):
            with self.subTest(answer=answer):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set()
                before = self.files()
                s = self.session()
                s.wait_for("Do You Wish to Continue (Y/N)")
                s.send(answer)
                self.assertEqual(s.wait_exit(), 0)
                s.settle(quiet=0.2)
                # The whole page stays, the top rule included; the prompt
                # would come on the row below the question.
                self.assertEqual(s.line(1).rstrip(), "-" * 74)
                self.assertEqual(s.line(9).rstrip(), ("Do You Wish to Continue (Y/N) " +
                                                      answer.decode().rstrip("\r")).rstrip())
                self.assertEqual(s.cursor()[0], 11)  # the row below the cursor's
                self.assert_in_order(s.text(), ["Orrindel Software",
                                                "RUV 2.0 --> TEP 2.5 Conversion", "-" * 74,
                                                "Do You Wish to Continue (Y/N)"])
                self.assertEqual(s.text().count("CONVERTING"), 0)
                self.assertEqual(self.files(), before)


class WordsBeforeAnyQuestion(ConverterRun):
    """What can be known at the start is said then, in words, before the
    first question: a folder without the old tables, a read-only folder."""

    def test_an_empty_or_read_only_folder_is_said_before_the_first_question(self):
        def read_only(d):
            self.old_set()
            d.chmod(0o555)
            self.addCleanup(d.chmod, 0o755)

        # (what, set-up, lines in order, exit code)
        for what, setup, lines, code in (
                ("no old tables", lambda d: None,
                 ["File RUVSETUP.DBF not found .....", "There are no RUV 2.0 tables in C:",
                  "Start ruv2tep in the folder that holds them"], 66),
                ("a read-only folder", read_only,
                 ["The folder C:", "is read-only.", "cannot write its new tables there",
                  "or copy the tables to a folder you can write, then run again."], 77)):
            with self.subTest(what):
                setup(self.dir)
                before = self.files()
                # Root may write anywhere: the run is made as another user.
                argv = ([] if os.geteuid() != 0 else
                        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
                s = Session(argv + [RUV2TEP], cwd=self.dir)
                self.addCleanup(s.close)
                self.assertEqual(s.wait_exit(), code, s.text())
                self.assert_in_order(s.text(), ["Orrindel Software"] + lines)
                self.assertIsNone(s.find("Do You Wish to Continue"))
                self.assertEqual(self.files(), before)


class ShrunkTerminal(ConverterRun):
    """The terminal made too small for the page at each prompt: what is typed
    then acts on nothing; grown again, the prompt is back and takes the
    answer. Ended while too small, the last screen stays readable."""

    def test_keys_typed_at_a_prompt_the_user_cannot_see_act_on_nothing(self):
        first = [("Do You Wish to Continue (Y/N)", b"N\r", b"Y\r"),
                 ("Input your Starting Month Now", b"12\r", b"7\r")]
        again = [("Do You Wish to Continue (Y/N)", b"N\r", b"Y\r"),
                 ("Add the old entries to them again (Y/N)", b"Y\r", b"N\r")]
        # (what, a run before, prompts: (prompt, typed unseen, answer), the end)
        for what, before, prompts, end in (
                ("a first conversion", False, first, "Conversion Complete"),
                ("a second one, declined", True, again, "Nothing was changed.")):
            with self.subTest(what):
                for path in self.dir.iterdir():
                    path.unlink()
                self.old_set()
                if before:
                    self.assertEqual(self.run_piped(b"Y\r7\r")[0], 0)
                files = {p.name: digest(p) for p in self.dir.iterdir()}
                s = self.session(columns=100, rows=30)
                for prompt, unseen, answer in prompts:
                    s.wait_for(prompt)
                    s.type_unseen(unseen)
                    self.assertEqual({p.name: digest(p) for p in self.dir.iterdir()}, files)
                    s.answer_seen_again(prompt, answer)
                s.wait_for(end)
                self.assertEqual(s.wait_exit(), 0)
                if before:
                    self.assertEqual(self.table("TEPLEDGR").count, len(LEDGER))
                else:
                    self.assert_setup(7)

    def test_a_run_ended_while_the_terminal_is_too_small_leaves_its_screen_readable(self):
        self.old_set()
        s = self.session(columns=100, rows=30)
        s.wait_for("Do You Wish to Continue (Y/N)")
        s.type_unseen(b"Y\r")
        s.signal(signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 128 + signal.SIGTERM)
        self.assertIsNone(s.find(s.SIZE_NOTICE))
        self.assert_in_order(s.text(), ["Orrindel Software", "RUV 2.0 --> TEP 2.5 Conversion",
                                        "Do You Wish to Continue (Y/N)"])
        self.assertEqual(s.restore_problems(), [])


class InTheTerminalsPeopleHave(ConverterRun):
    """A whole conversion in 80 x 24, on a vt100 in the C locale, and in a
    terminal too small for the page."""

    def test_24_rows_a_vt100_and_the_c_locale(self):
        for term, lang in (("xterm-256color", "C.UTF-8"), ("vt100", "C"), ("xterm", "POSIX")):
            with self.subTest(term=term, lang=lang):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set()
                s = self.session(env={"LANG": lang, "LC_ALL": ""}, rows=24, term=term)
                s.wait_for("Do You Wish to Continue (Y/N)")
                s.send("y\r")
                s.wait_for("Input your Starting Month Now")
                s.settle()
                # the frame whole, from the line-drawing set outside UTF-8
                self.assertEqual(s.line(1), "┌" + "─" * 78 + "┐")
                self.assertEqual(s.line(10), "└" + "─" * 78 + "┘")
                self.assertEqual(s.cursor()[0], 8)
                s.send("7\r")
                s.wait_for("Conversion Complete ... Type TEP to run Program")
                self.assertEqual(s.wait_exit(), 0)
                self.assert_setup(7)
                self.assert_ledger(7)
                output = bytes(s.output)
                self.assertNotIn(b"$<", output)
                if lang != "C.UTF-8":
                    self.assertFalse([b for b in output if b >= 0x80])

    def test_a_small_terminal_gets_plain_lines(self):
        self.old_set()
        s = self.session(columns=60, rows=20)
        s.wait_for("Do You Wish to Continue (Y/N)")
        s.send("y\r")
        s.wait_for("Input your Starting Month Now")
        s.send("7\r")
        s.wait_for("Conversion Complete ... Type TEP to run Program")
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn("The screen needs", s.text())
        self.assert_setup(7)
        self.assert_ledger(7)


class Arguments(ConverterRun):
    def test_standard_arguments_touch_nothing(self):
        self.old_set()
        before = self.old_digests()
        cases = [(["--help"], 0, b"Usage: ruv2tep [--help | --version]"),
                 (["--version"], 0, b"ruv2tep "), (["-y"], 64, b""), (["LEDGER.DBF"], 64, b"")]
        for arguments, code, start in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run([RUV2TEP] + arguments, cwd=self.dir, input=b"Y\r7\r",
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertTrue(done.stdout.startswith(start), done.stdout)
                self.assertEqual(bool(done.stderr), code != 0)
                self.assertEqual(self.old_digests(), before)
                self.assertFalse(any(p.name.startswith("TEP") for p in self.dir.iterdir()))


    def test_a_working_directory_on_no_drive_is_refused(self):
        self.old_set()
        (self.dir / "RUV.EXE").write_bytes(b"old")
        before = self.files()
        other = tempfile.TemporaryDirectory(prefix="ruv2tep-other-")
        self.addCleanup(other.cleanup)
        code, out = self.run_piped(b"Y\r7\r", env={"DOS_DRIVE_C": other.name})
        self.assertEqual(code, 78, out)
        self.assertIn(b"lies on no drive (C: is ", out)
        self.assertEqual(self.files(), before)
        self.assertEqual(os.listdir(other.name), [])


class DialogueAnswers(ConverterRun):
    def test_the_typed_month_becomes_fiscal(self):
        # Answers as typed into the field, each ended by Enter; one outside
        # 1..12 is refused with a bell and the field is edited again.
        cases = [([b"7"], 7), ([b"10"], 10), ([b"12"], 12), ([b""], 1), ([b"0", b"3"], 3),
                 ([b"13", b"7"], 7), ([b"99", b"-1", b"12"], 12), ([b"-5", b"4"], 4)]
        for answers, fiscal in cases:
            with self.subTest(answers=answers):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set()
                code, out = self.run_piped(b"Y\r" + b"".join(a + b"\r" for a in answers))
                self.assertEqual(code, 0, out)
                self.assert_setup(fiscal)
                self.assert_ledger(fiscal)
                self.assert_balances(fiscal)

    def test_the_month_field_refuses_13_with_a_bell_and_keeps_the_cursor(self):
        self.old_set()
        s = self.session()
        s.wait_for("Do You Wish to Continue (Y/N)")
        s.send("Y\r")
        s.wait_for("Input your Starting Month Now")
        s.settle()
        bells = bytes(s.output).count(b"\x07")
        s.send("13")  # a full field is left at once
        deadline = time.monotonic() + 10
        while bytes(s.output).count(b"\x07") == bells and time.monotonic() < deadline:
            s.settle(quiet=0.1)
        s.settle()
        self.assertEqual(bytes(s.output).count(b"\x07"), bells + 1)
        self.assertEqual(s.line(8)[41:43], "13")
        self.assertEqual(s.cursor()[0], 8)
        self.assertIn(s.cursor()[1], (41, 42, 43))
        self.assertFalse((self.dir / "TEPSETUP.DBF").exists())
        s.send("7\r")
        s.wait_for("Conversion Complete ... Type TEP to run Program")
        self.assertEqual(s.wait_exit(), 0)
        self.assert_setup(7)

    def test_an_empty_old_setup_gives_blank_texts(self):
        tables = dict(OLD_SET, RUVSETUP=[])
        self.old_set(tables)
        code, out = self.run_piped(b"Y\r3\r")
        self.assertEqual(code, 0, out)
        self.assert_setup(3, old=("",) * 10)


class EarlyEnds(ConverterRun):
    def test_missing_old_setup_writes_nothing(self):
        self.old_set(skip=("RUVSETUP",))
        before = self.old_digests()
        s = self.session()
        self.assertEqual(s.wait_exit(), 66)  # said before the question, which is not asked
        self.assertIsNone(s.find("Do You Wish to Continue"))
        # One bell, after the message.
        out = bytes(s.output)
        self.assertEqual(out.count(b"\x07"), 1)
        self.assertIn(b"\x07", out.split(b"File RUVSETUP.DBF not found .....", 1)[1])
        self.assertEqual(self.old_digests(), before)
        self.assertFalse(any(p.name.startswith("TEP") for p in self.dir.iterdir()))

    def test_each_missing_old_table_aborts_before_any_copy(self):
        for name in ("ACCOUNTS", "BALANCES", "BUDGET", "CHECKS", "SUBACCTS", "LEDGER"):
            with self.subTest(missing=name):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set(skip=(name,))
                code, out = self.run_piped(b"Y\r7\r")
                self.assertEqual(code, 66)
                line = f"File {name}.DBF not Found - Conversion Aborted".encode()
                self.assertIn(line, out)
                self.assertNotIn(b"CONVERTING", out)
                self.assertEqual([p for p in self.files() if p.startswith("TEP")], ["TEPSETUP.DBF"])
                self.assert_setup(7)

    def test_a_stored_fiscal_outside_1_to_12_is_refused(self):
        for fiscal, shown in ((0, b"0"), (13, b"13"), (None, b"0")):
            with self.subTest(fiscal=fiscal):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set()
                self.write_setup(fiscal)
                before = self.old_digests()
                setup = digest(self.dir / "TEPSETUP.DBF")
                code, out = self.run_piped(b"Y\r")
                self.assertEqual(code, 67)
                self.assertIn(b"File TEPSETUP.DBF has FISCAL = " + shown +
                              b", not a month from 1 to 12 - Conversion Aborted", out)
                self.assertNotIn(b"Starting Month", out)
                self.assertEqual(self.files(), sorted(list(before) + ["TEPSETUP.DBF"]))
                self.assertEqual(digest(self.dir / "TEPSETUP.DBF"), setup)

    def test_another_structure_stops_with_both_sizes(self):
        tables = dict(OLD_SET)
        wider = oldtables.LEDGER_FIELDS + "; POSTED L"
        self.old_set(tables, skip=("LEDGER",))
        oldtables.write_table(self.dir / "LEDGER.DBF", wider, [r + (True,) for r in LEDGER])
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 216, out)
        text = out.decode("cp437")
        self.assertIn("Program halted.", text)
        self.assertIn("Error # 216 (Invalid size)", text)
        self.assertIn("Database record/buffer size mismatch: ", text)
        self.assertIn("LEDGER.DBF [USE]", text)
        self.assertIn("Record Size=70, Buffer Size=69", text)
        # The balances were converted before, but the two tables take a
        # run's records together or not at all; no work file stays.
        self.assertEqual([p for p in self.files() if p.startswith("TEP") or "$" in p],
                         ["TEPACCTS.DBF", "TEPBUDGT.DBF", "TEPCHECK.DBF", "TEPSETUP.DBF",
                          "TEPSUBAC.DBF"])
        self.assert_copies()

    def test_the_report_on_a_terminal_rings_on_its_own_line(self):
        self.old_set(skip=("LEDGER",))
        oldtables.write_table(self.dir / "LEDGER.DBF", oldtables.LEDGER_FIELDS + "; POSTED L",
                              [r + (True,) for r in LEDGER])
        s = self.session()
        s.wait_for("Do You Wish to Continue (Y/N)")
        s.send("Y\r")
        s.wait_for("Input your Starting Month Now")
        s.settle()
        s.send("7\r")
        self.assertEqual(s.wait_exit(), 216)
        s.settle(quiet=0.2)
        lines = [line.rstrip() for line in s.lines()]
        at = lines.index("CONVERTING --->  LEDGER.DBF to TEPLEDGR.DBF")
        self.assertEqual(lines[at + 1:at + 4], ["", "Program halted.", "Error # 216 (Invalid size)"])
        self.assertTrue(lines[at + 4].startswith("Database record/buffer size mismatch: "))
        # Bells: the question, the dialogue and the report's first line.
        out = bytes(s.output)
        self.assertEqual(out.count(b"\x07"), 3)
        between = out.split(b"LEDGER.DBF to TEPLEDGR.DBF", 1)[1].split(b"Program halted.", 1)[0]
        self.assertIn(b"\x07", between)

    def test_a_file_that_is_not_a_table_stops_with_210_and_the_copies_before_it_are_made(self):
        # At each copy and at the two conversions: every copy made before
        # the failing table is placed whole; the others keep what they held.
        stale = b"an old copy of another year"
        for bad in [old for old, _ in COPIES] + ["BALANCES", "LEDGER"]:
            with self.subTest(bad):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set(skip=(bad,))
                (self.dir / f"{bad}.DBF").write_bytes(b"Pastor's notes, not a table\r\n" * 10)
                for _, new in COPIES:
                    (self.dir / f"{new}.DBF").write_bytes(stale)
                code, out = self.run_piped(b"Y\r7\r")
                self.assertEqual(code, 210, out)
                text = out.decode("cp437")
                self.assertIn("Error # 210 (Not a dBASE data file)", text)
                self.assertIn(f"{bad}.DBF is not a dBASE database.", text)
                made = True
                for old, new in COPIES:
                    made = made and old != bad
                    got = (self.dir / f"{new}.DBF").read_bytes()
                    if made:
                        self.assertEqual(Table(self.dir / f"{new}.DBF").records(),
                                         Table(self.dir / f"{old}.DBF").records(), new)
                    else:
                        self.assertEqual(got, stale, new)
                self.assertEqual([p.name for p in self.dir.iterdir() if "$" in p.name], [])

    def test_a_copy_not_on_the_disk_is_not_placed_when_the_run_stops(self):
        # BALANCES stops the run while the copies still wait for their
        # commits; on its way out the run places those on the disk, and the
        # one whose commit failed keeps what it held.
        stale = b"an old copy of another year"
        self.old_set(skip=("BALANCES",))
        (self.dir / "BALANCES.DBF").write_bytes(b"Pastor's notes, not a table\r\n" * 10)
        for _, new in COPIES:
            (self.dir / f"{new}.DBF").write_bytes(stale)
        code, out = self.run_piped(b"Y\r7\r", env={"FILE_COMMIT_FAILS": "TEPACCTS"},
                                   program=RUV2TEP_FAULTS)
        self.assertEqual(code, 210, out)
        self.assertEqual((self.dir / "TEPACCTS.DBF").read_bytes(), stale)
        for old, new in COPIES[1:]:
            self.assertEqual(Table(self.dir / f"{new}.DBF").records(),
                             Table(self.dir / f"{old}.DBF").records(), new)
        self.assertEqual([p.name for p in self.dir.iterdir() if "$" in p.name], [])


class ExistingNewTables(ConverterRun):
    def test_existing_setup_is_kept_and_used(self):
        self.old_set()
        self.write_setup(12)
        setup = digest(self.dir / "TEPSETUP.DBF")
        code, out = self.run_piped(b"Y\r")
        self.assertEqual(code, 0, out)
        self.assertNotIn(b"Starting Month", out)
        self.assertNotIn(b"Creating System Setup File", out)
        self.assertEqual(digest(self.dir / "TEPSETUP.DBF"), setup)
        self.assert_ledger(12)
        self.assert_balances(12)
        december = [r for r in self.rows("TEPLEDGR") if r["DATE"] == D(1999, 12, 31)]
        self.assertEqual(december[0]["PERIOD"], 1)

    def test_stale_copies_are_replaced_and_their_indexes_removed(self):
        self.old_set()
        oldtables.write_table(self.dir / "TEPACCTS.DBF", "OTHER C(3)", [("x",)] * 9)
        (self.dir / "TEPACCTS.IND").write_bytes(b"index")
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        self.assert_copies()
        self.assertFalse((self.dir / "TEPACCTS.IND").exists())

    def test_an_existing_ledger_is_appended_to(self):
        self.old_set()
        earlier = ("9999", "OLD001", "", "C", "Earlier entry", 5.0, "BANK09", D(1997, 5, 1), 11)
        ledger_structure = oldtables.LEDGER_FIELDS + "; PERIOD N(2,0)"
        oldtables.write_table(self.dir / "TEPLEDGR.DBF", ledger_structure, [earlier])
        (self.dir / "TEPLEDGR.IND").write_bytes(b"index")
        code, out = self.run_piped(b"Y\rY\r7\r")
        self.assertEqual(code, 0, out)
        self.assertIn(b"TEPLEDGR.DBF holds 1 record.\nAdd the old entries to them again (Y/N) Y",
                      out)
        self.assertNotIn(b"Creating Ledger Database File", out)
        rows = self.rows("TEPLEDGR")
        self.assertEqual(len(rows), 1 + len(LEDGER))
        self.assertEqual(rows[0]["DESC"], "Earlier entry")
        self.assertEqual(rows[0]["PERIOD"], 11)
        self.assertEqual([r["REFNUM"] for r in rows[1:]], [e[1] for e in LEDGER])
        self.assertTrue(self.table("TEPLEDGR").well_formed())
        self.assertFalse((self.dir / "TEPLEDGR.IND").exists())

    def test_a_second_run_asks_first_and_only_y_adds_the_entries_again(self):
        self.old_set()
        self.assertEqual(self.run_piped(b"Y\r7\r")[0], 0)
        after_one = {p.name: digest(p) for p in self.dir.iterdir()}
        for answer in (b"N\r", b"\r", b"x\r"):
            with self.subTest(answer=answer):
                code, out = self.run_piped(b"Y\r" + answer)
                self.assertEqual(code, 0, out)  # the user's own stop
                self.assertIn(b"TEPLEDGR.DBF holds 7 records, TEPBALNC.DBF 3.\n"
                              b"Add the old entries to them again (Y/N) ", out)
                self.assertIn(b"Nothing was changed.", out)
                self.assertEqual({p.name: digest(p) for p in self.dir.iterdir()}, after_one)
        code, out = self.run_piped(b"Y\rY\r")
        self.assertEqual(code, 0, out)
        self.assertNotIn(b"Creating", out)
        self.assert_setup(7)
        self.assert_copies()
        self.assert_ledger(7, times=2)
        self.assert_balances(7, times=2)

    def test_empty_old_ledger_and_balances_add_nothing(self):
        self.old_set(dict(OLD_SET, LEDGER=[], BALANCES=[]))
        code, out = self.run_piped(b"Y\r1\r")
        self.assertEqual(code, 0, out)
        for name in ("TEPLEDGR", "TEPBALNC"):
            table = self.table(name)
            self.assertEqual((table.count, len(table.data)), (0, table.header_length + 1))
            self.assertTrue(table.well_formed())


class DataVariants(ConverterRun):
    def test_small_letters_on_disk(self):
        self.old_set()
        for p in list(self.dir.iterdir()):
            p.rename(self.dir / p.name.lower())
        (self.dir / "ruv.exe").write_bytes(b"old")
        (self.dir / "ledger.ind").write_bytes(b"old")
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        self.assertIn(b"Conversion Complete", out)
        for name in ("TEPSETUP", "TEPACCTS", "TEPLEDGR", "TEPBALNC"):
            self.assertTrue((self.dir / f"{name}.DBF").exists(), name)
        self.assertFalse((self.dir / "ruv.exe").exists())
        self.assertFalse((self.dir / "ledger.ind").exists())
        for old in ("ledger.dbf", "accounts.dbf"):
            self.assertTrue((self.dir / old).exists())
        self.assert_ledger(7)

    def test_other_countries_keep_dates_and_periods(self):
        for country in ("049", "44", "39", "33"):
            with self.subTest(country=country):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set()
                code, out = self.run_piped(b"Y\r7\r", env={"COUNTRY": country})
                self.assertEqual(code, 0, out)
                self.assert_ledger(7)

    def test_damaged_dates_get_no_period(self):
        # Stored month texts: 13 is the year-end period, the rest read as no month.
        self.old_set(skip=("LEDGER",))
        cases = [("19991301", 13), ("19990001", 0), ("1999AB01", 0), ("        ", 0),
                 ("20000615", 12), ("19A91231", 6)]
        fields = oldtables.parse_fields(oldtables.LEDGER_FIELDS)
        head, _ = oldtables.raw_header(fields, len(cases))
        records = b""
        for stored, _ in cases:
            record = oldtables.raw_record(fields, ("1000", "R1", "", "C", "Damaged", 1.0, "B1", None))
            records += record[:-8] + stored.encode()
        (self.dir / "LEDGER.DBF").write_bytes(head + records + b"\x1a")
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        table = self.table("TEPLEDGR")
        got = [(table.field_text(r, "DATE"), int(table.field_text(r, "PERIOD")))
               for r in table.records()]
        self.assertEqual([p for _, p in got], [p for _, p in cases])
        # Every stored date, damaged or not, is kept as it was.
        self.assertEqual([d for d, _ in got], [d for d, _ in cases])

    def test_an_old_ledger_without_a_date_field_in_eighth_place(self):
        # The buffer size fits, so the entries are converted by position: the
        # eighth slot's text is the date (DATE as C(10)), or whatever stands
        # there (no eighth field at all).
        dated = [e for e in LEDGER if e[7] is not None]
        entries = [e[:7] for e in dated]
        cases = [
            ("DATE C(10)", oldtables.LEDGER_FIELDS.replace("DATE D", "DATE C(10)"),
             [e[:7] + (f"{e[7]:%m/%d/%Y}",) for e in dated],
             [(f"{e[7]:%Y%m%d}", period(e[7].month, 7)) for e in dated]),
            ("seven fields", oldtables.LEDGER_FIELDS.replace("BANKCODE C(6); DATE D",
                                                             "BANKCODE C(17)"),
             entries, [(" " * 8, 0)] * len(entries)),
        ]
        for name, structure, records, expected in cases:
            with self.subTest(name):
                for p in self.dir.iterdir():
                    p.unlink()
                self.old_set(skip=("LEDGER",))
                oldtables.write_table(self.dir / "LEDGER.DBF", structure, records)
                code, out = self.run_piped(b"Y\r7\r")
                self.assertEqual(code, 0, out)
                table = self.table("TEPLEDGR")
                self.assertTrue(table.well_formed())
                got = [(table.field_text(r, "DATE"), int(table.field_text(r, "PERIOD")))
                       for r in table.records()]
                self.assertEqual(got, expected)
                self.assertEqual([table.field_text(r, "REFNUM").strip() for r in table.records()],
                                 [e[1] for e in entries])


    def test_the_converter_deletes_its_own_program_file(self):
        self.old_set()
        program = self.dir / "RUV2TEP.EXE"
        program.write_bytes(pathlib.Path(RUV2TEP).read_bytes())
        program.chmod(0o755)
        done = subprocess.run([str(program)], input=b"Y\r7\r", cwd=self.dir,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertFalse(program.exists())
        self.assertTrue(done.stdout.rstrip().endswith(
            b"Conversion Complete ... Type TEP to run Program"))


class SampleData(ConverterRun):
    def test_the_sample_is_reproducible_and_converts(self):
        other = self.dir / "again"
        make_sample.main(self.dir)
        make_sample.main(other)
        for path in self.dir.glob("*.*"):
            self.assertEqual(digest(path), digest(other / path.name), path.name)
        for p in other.iterdir():
            p.unlink()
        other.rmdir()
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        ledger = make_sample.ledger()
        rows = self.rows("TEPLEDGR")
        self.assertEqual(len(rows), len(ledger))
        self.assertEqual({r["DATE"].year for r in rows}, {1998, 1999, 2000, 2001})
        self.assertEqual([r["PERIOD"] for r in rows], [period(e[7].month, 7) for e in ledger])
        self.assertFalse(any(self.dir.glob("*.IND")) or (self.dir / "RUV.EXE").exists())


def patched(path, offset, data):
    raw = bytearray(path.read_bytes())
    raw[offset:offset + len(data)] = data
    path.write_bytes(bytes(raw))


class Refusals(ConverterRun):
    """Every end other than completion: its line, its exit code, and files left as they were."""

    def test_each_refusal_has_its_exit_code(self):
        ledger = lambda d: d / "LEDGER.DBF"
        amount_length = 32 * 6 + 16  # AMOUNT is the sixth field
        hold = {}

        def lock(d):
            hold["fd"] = os.open(d, os.O_RDONLY)
            fcntl.flock(hold["fd"], fcntl.LOCK_EX | fcntl.LOCK_NB)

        def unlock():
            if "fd" in hold:
                os.close(hold.pop("fd"))

        cases = [
            # (what, set-up, keys, code, line, arguments, env)
            ("not Y", None, b"N\r", 0, b"Do You Wish to Continue (Y/N) N", [], {}),
            ("argument", None, b"Y\r7\r", 64, b"ruv2tep: unknown argument '-x'", ["-x"], {}),
            ("RUVSETUP missing", lambda d: (d / "RUVSETUP.DBF").unlink(), b"Y\r", 66,
             b"File RUVSETUP.DBF not found .....", [], {}),
            ("count smaller than the file", lambda d: patched(ledger(d), 4, b"\x05"), b"Y\r7\r",
             65, b"File LEDGER.DBF is damaged - Conversion Aborted\n"
             b"  its header counts 5 records, the file holds 7 records\n", [], {}),
            ("header length one byte off",
             lambda d: patched(ledger(d), 8, (290).to_bytes(2, "little")), b"Y\r7\r", 65,
             b"File LEDGER.DBF is damaged - Conversion Aborted\n  header length 290, its 8 fields need 289",
             [], {}),
            ("N field of length 0", lambda d: patched(ledger(d), amount_length, b"\x00"),
             b"Y\r7\r", 65, b"File LEDGER.DBF is damaged - Conversion Aborted\n"
             b"  field AMOUNT has length 0", [], {}),
            ("stored FISCAL 13", lambda d: self.write_setup(13), b"Y\r", 67,
             b"File TEPSETUP.DBF has FISCAL = 13", [], {}),
            ("re-add declined: the user's own stop", lambda d: self.write_ledger_of_one(),
             b"Y\rN\r", 0, b"Nothing was changed.", [], {}),
            ("conversion running", lock, b"Y\r7\r", 75,
             b"A conversion is already running in C:", [], {}),
            ("a table that cannot be opened",
             lambda d: (ledger(d).unlink(), ledger(d).mkdir()), b"Y\r7\r", 77,
             b"File LEDGER.DBF cannot be opened (File access denied) - Conversion Aborted", [],
             {}),
            ("a FIFO named as a table, refused at once",
             lambda d: (ledger(d).unlink(), os.mkfifo(ledger(d))), b"Y\r7\r", 77,
             b"File LEDGER.DBF cannot be opened (File access denied) - Conversion Aborted", [],
             {}),
            ("a read-only ledger to replace",
             lambda d: (self.write_ledger_of_one(), (d / "TEPLEDGR.DBF").chmod(0o444)),
             b"Y\rY\r7\r", 77, b"File TEPLEDGR.DBF is read-only and cannot be replaced", [], {}),
            ("no drive", None, b"Y\r7\r", 78,
             b"lies on no drive (no drive is mapped; DOS_DRIVE_C=/nonexistent-ruv2tep is no "
             b"directory)", [],
             {"DOS_DRIVE_C": "/nonexistent-ruv2tep"}),
        ]
        for what, prepare, keys, code, line, arguments, env in cases:
            with self.subTest(what):
                for p in self.dir.iterdir():
                    p.rmdir() if p.is_dir() else (p.chmod(0o644), p.unlink())
                self.old_set()
                self.add_obsolete_files()
                if prepare:
                    prepare(self.dir)
                before = {p.name: digest(p) for p in self.dir.iterdir() if p.is_file()}
                full_env = dict(os.environ, **env)
                full_env.pop("COUNTRY", None)
                done = subprocess.run([RUV2TEP] + arguments, input=keys, cwd=self.dir,
                                      capture_output=True, env=full_env, timeout=60)
                unlock()
                out = done.stdout + done.stderr
                self.assertEqual(done.returncode, code, out[-400:])
                self.assertIn(line, out)
                self.assertNotIn(b"CONVERTING", out)
                after = {p.name: digest(p) for p in self.dir.iterdir() if p.is_file()}
                self.assertEqual(after, before, "nothing written, nothing deleted")

    def write_ledger_of_one(self):
        earlier = ("9999", "OLD001", "", "C", "Earlier entry", 5.0, "BANK09", D(1997, 5, 1), 11)
        oldtables.write_table(self.dir / "TEPLEDGR.DBF", oldtables.LEDGER_FIELDS + "; PERIOD N(2,0)",
                              [earlier])

    def test_read_only_old_tables_convert(self):
        self.old_set()
        for p in self.dir.iterdir():
            p.chmod(0o444)
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        self.assert_copies()
        self.assert_ledger(7)
        self.assert_balances(7)

    def test_two_runs_at_once_convert_once(self):
        self.old_set(skip=("LEDGER",))
        oldtables.write_raw(self.dir / "LEDGER.DBF", oldtables.LEDGER_FIELDS, 30000,
                            oldtables.ledger_entry)
        for trial in range(3):
            with self.subTest(trial=trial):
                for p in self.dir.glob("TEP*"):
                    p.unlink()
                runs = [subprocess.Popen([RUV2TEP], cwd=self.dir, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                        for _ in range(2)]
                for run in runs:
                    run.stdin.write(b"Y\r7\r")
                    run.stdin.flush()
                outs = [run.communicate(timeout=120)[0] for run in runs]
                codes = sorted(run.returncode for run in runs)
                # One converts; the other finds it running, or finds its
                # tables and is asked whether to add them again ("7": no).
                self.assertIn(codes, ([0, 75], [0, 0]), outs)
                self.assertEqual(self.table("TEPLEDGR").count, 30000)
                self.assertEqual(self.table("TEPBALNC").count, len(BALANCES))


class RecordsKept(ConverterRun):
    """Memo texts, deletion marks and unreadable amounts reach the new tables; the log says so."""

    def test_a_memo_table_keeps_its_memo_text(self):
        # The same 41-byte buffer: ACCTNAME four shorter, NOTES M in its place.
        structure = "ACCTNO C(6); ACCTNAME C(21); ACCTTYPE C(1); FUNDNO N(3,0); ACTIVE L; NOTES M"
        notes = ["Opened by the session in 1987", "", "Closed; see the minutes\r\nof May 1999"]
        self.old_set(skip=("ACCOUNTS",))
        oldtables.write_table(self.dir / "ACCOUNTS.DBF", structure,
                              [(f"{1000 + n}", "Fund", "A", n, True, text)
                               for n, text in enumerate(notes)])
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        self.assertTrue((self.dir / "TEPACCTS.DBT").exists())
        read = [r["NOTES"] or "" for r in dbfread.DBF(str(self.dir / "TEPACCTS.DBF"))]
        self.assertEqual(read, notes)
        table = dbf.Table(str(self.dir / "TEPACCTS.DBF"))
        with table.open(dbf.READ_ONLY):
            self.assertEqual([(r.notes or "").rstrip() for r in table], notes)
        self.assertIn("memo file copied", (self.dir / "RUV2TEP.LOG").read_text())

    def test_a_memo_table_without_its_memo_file_is_refused(self):
        structure = "ACCTNO C(6); ACCTNAME C(21); ACCTTYPE C(1); FUNDNO N(3,0); ACTIVE L; NOTES M"
        self.old_set(skip=("ACCOUNTS",))
        oldtables.write_table(self.dir / "ACCOUNTS.DBF", structure, [("1000", "F", "A", 1, True, "x")])
        (self.dir / "ACCOUNTS.DBT").unlink()
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 66, out)
        self.assertIn(b"File ACCOUNTS.DBT not Found - Conversion Aborted", out)
        self.assertFalse(any(p.name.startswith("TEP") for p in self.dir.iterdir()))

    def test_unreadable_amounts_are_carried_over_and_listed(self):
        self.old_set(skip=("LEDGER", "BALANCES"))
        fields = oldtables.parse_fields(oldtables.LEDGER_FIELDS)
        amounts = ["      12.50", "   12,345.6", "***********", "  -3.25    "]
        head, _ = oldtables.raw_header(fields, len(amounts))
        body = b""
        for n, text in enumerate(amounts):
            record = oldtables.raw_record(fields, ("1000", f"R{n}", "", "C", "Gift", 0.0, "B1",
                                                   D(1999, 7, 1)), deleted=n == 3)
            if n == 1:  # a REFNUM holding a line end, DOS's end-of-file mark and a NUL
                record = record[:7] + b"R\r\n\x1a\x00 " + record[13:]
            body += record[:40] + text.encode() + record[51:]
        (self.dir / "LEDGER.DBF").write_bytes(head + body + b"\x1a")
        balances = [list(BALANCES[0]), list(BALANCES[1])]
        oldtables.write_table(self.dir / "BALANCES.DBF", oldtables.BALANCES_FIELDS, balances)
        jul = 1 + 6 + 15 + 15 * 6  # JUL, the eighth amount of the first record
        header_length = 32 * 15 + 1
        patched(self.dir / "BALANCES.DBF", header_length + jul, b"*" * 15)
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        ledger = self.table("TEPLEDGR")
        self.assertEqual([ledger.field_text(r, "AMOUNT") for r in ledger.records()], amounts)
        self.assertEqual([r[0:1] for r in ledger.records()], [b" ", b" ", b" ", b"*"])
        new_balances = self.table("TEPBALNC")
        first = new_balances.records()[0]
        self.assertEqual(new_balances.field_text(first, "JAN"), "*" * 15)  # July is period 1
        raw_log = (self.dir / "RUV2TEP.LOG").read_bytes()
        self.assertFalse([b for b in raw_log if b < 0x20 and b != 0x0A], raw_log)
        log = raw_log.decode("cp437").splitlines()
        self.assertTrue(log[0].startswith("RUV2TEP "), log)
        self.assertEqual([line.split()[0] for line in log if not line.startswith(" ")][1:],
                         ["TEPSETUP.DBF", "TEPACCTS.DBF", "TEPBUDGT.DBF", "TEPCHECK.DBF",
                          "TEPSUBAC.DBF", "TEPBALNC.DBF", "TEPLEDGR.DBF"])
        ledger_line = next(line for line in log if line.startswith("TEPLEDGR.DBF"))
        self.assertIn("4 records read, 4 written, 1 deleted mark kept", ledger_line)
        self.assertIn("AMOUNT total before 12.50, after 12.50", ledger_line)
        notes = [line.strip() for line in log if line.startswith("    ")]
        self.assertIn('LEDGER record 2 (REFNUM R???? ): AMOUNT "   12,345.6" does not read as a '
                      "number; carried over as stored, left out of the totals", notes)
        self.assertIn('LEDGER record 3 (REFNUM R2    ): AMOUNT "***********" does not read as a '
                      "number; carried over as stored, left out of the totals", notes)
        self.assertIn('BALANCES record 1 (ACCTNO 1000  ): JUL (TEPBALNC JAN) "' + "*" * 15 +
                      '" does not read as a number; carried over as stored, left out of the totals',
                      notes)

    def test_the_log_adds_up(self):
        self.old_set()
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        log = (self.dir / "RUV2TEP.LOG").read_text()
        self.assertIn("TEPSETUP.DBF  created from RUVSETUP.DBF, FISCAL 7", log)
        self.assertIn("TEPACCTS.DBF  from ACCOUNTS.DBF: 4 records read, 4 written, 1 deleted mark "
                      "kept", log)
        total = sum(round(e[5], 2) for e in LEDGER)
        self.assertIn(f"AMOUNT total before {sum(e[5] for e in LEDGER):.2f}, after {total:.2f}; "
                      "1 given PERIOD 0", log)
        self.assertIn('LEDGER record 7 (REFNUM R00007): PERIOD 0, its date "        " gives no '
                      "month", log)
        months = [sum(b[1 + m] for b in BALANCES) for m in range(1, 13)]
        self.assertIn("the twelve months " + f"{sum(months):.2f}", log)
        july_first = ", ".join(f"{name} {months[(m + 6) % 12]:.2f}"
                               for m, name in enumerate(oldtables.MONTHS))
        self.assertIn("after (TEPBALNC columns, this run's records): BALFWD 29.97, " + july_first,
                      log)


class RoundingNoted(ConverterRun):
    def test_amounts_with_more_decimals_than_the_new_field_are_counted_with_the_difference(self):
        # An old AMOUNT of three decimals (N(11,3), the same record size).
        self.old_set()
        entries = [(f"{a:.3f}", a) for a in (12.346, -0.005, 0.995, 5.120, 250.0, 10.004, 7.001)]
        oldtables.write_table(self.dir / "LEDGER.DBF", oldtables.LEDGER_FIELDS.replace(
            "AMOUNT N(11,2)", "AMOUNT N(11,3)"),
            [("4000", f"R{i:05}", "", "C", "Offering", a, "BANK01", D(1999, 7, 4))
             for i, (_, a) in enumerate(entries, 1)])
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        stored = [Table(self.dir / "TEPLEDGR.DBF").field_text(r, "AMOUNT").strip()
                  for r in Table(self.dir / "TEPLEDGR.DBF").records()]
        self.assertEqual(stored, ["12.35", "-0.01", "1.00", "5.12", "250.00", "10.00", "7.00"])
        # +0.004 -0.005 +0.005 -0.004 -0.001, five entries (5.120 and 250.000 lose nothing)
        log = (self.dir / "RUV2TEP.LOG").read_text()
        self.assertIn("\n    5 entries had more than 2 decimals in AMOUNT: rounding them to 2 "
                      "changed the total by -0.001\n", log)

    def test_no_note_when_nothing_was_rounded(self):
        self.old_set()
        code, out = self.run_piped(b"Y\r7\r")
        self.assertEqual(code, 0, out)
        self.assertNotIn("decimals in AMOUNT", (self.dir / "RUV2TEP.LOG").read_text())


class Interrupted(ConverterRun):
    """Failed and killed runs: each new table stays as it was or is whole, and
    a rerun gives exactly the tables of one clean run."""

    LEDGER_COUNT = 6000  # several blocks of writes

    def faults_set(self, directory):
        saved, self.dir = self.dir, directory
        self.old_set(skip=("LEDGER",))
        self.add_obsolete_files()
        self.dir = saved
        oldtables.write_raw(directory / "LEDGER.DBF", oldtables.LEDGER_FIELDS, self.LEDGER_COUNT,
                            oldtables.ledger_entry)

    def new_tables(self, directory):
        """Each new table as dbfread reads it: its fields and its records with their marks."""
        tables = {}
        for path in sorted(directory.glob("TEP*.DBF")):
            table = dbfread.DBF(str(path), load=True)
            fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
            marks = [raw[0:1] for raw in Table(path).records()]
            self.assertTrue(Table(path).well_formed(), path.name)
            tables[path.name] = (fields, marks, [dict(r) for r in table.records],
                                 [dict(r) for r in table.deleted])
        return tables

    def clean_tables(self):
        if not hasattr(Interrupted, "_clean"):
            with tempfile.TemporaryDirectory(prefix="ruv2tep-clean-") as name:
                clean = pathlib.Path(name)
                self.faults_set(clean)
                done = subprocess.run([RUV2TEP], input=b"Y\r7\r", cwd=clean,
                                      capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout[-300:])
                Interrupted._clean = self.new_tables(clean)
                Interrupted._clean_files = sorted(p.name for p in clean.iterdir())
        return Interrupted._clean

    def leftovers(self):
        return [p for p in self.files() if "$" in p or p.endswith(".JNL")]

    def fault_then_rerun(self, env):
        for p in self.dir.iterdir():
            p.unlink()
        self.faults_set(self.dir)
        old = {n: d for n, d in self.old_digests().items() if n not in OBSOLETE}
        code, out = self.run_piped(b"Y\r7\r", env=env, program=RUV2TEP_FAULTS, timeout=120)
        self.assertNotEqual(code, 0, out[-300:])
        self.assertNotIn(b"Conversion Complete", out)
        if code != -9:
            self.assertEqual(self.leftovers(), [], "a run that ends tidies its work files")
        # The rerun answers the month if asked, and N if asked to add again.
        rerun, again = self.run_piped(b"Y\r7\rN\r", timeout=120)
        self.assertEqual(rerun, 0, again[-300:])
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.new_tables(self.dir), self.clean_tables())
        if b"Conversion Complete" in again:  # and the clean-up done: obsolete files gone
            self.assertEqual(self.files(), Interrupted._clean_files)
        self.assertEqual({n: d for n, d in self.old_digests().items() if n not in OBSOLETE}, old)
        return code, out

    def test_a_kill_at_each_rename_and_at_writes(self):
        points = [f"rename:{n}" for n in range(1, 10)] + ["write:1", "write:4", "write:9",
                                                         "write:14"]
        for point in points:
            with self.subTest(kill=point):
                self.fault_then_rerun({"KILL_AT": point})

    def test_a_kill_at_each_step_of_the_last_placing_and_its_clean_up(self):
        """From the last rename on (the ledger group's mark, its three tables,
        then the erasures of the obsolete files): the rerun finishes all of
        it, says the conversion is complete, and asks nothing more."""
        self.clean_tables()
        for call in ("rename", "unlink"):
            n, killed = 1, True
            while killed:
                for p in self.dir.iterdir():
                    p.unlink()
                self.faults_set(self.dir)
                code, out = self.run_piped(b"Y\r7\r", env={"KILL_AT": f"{call}:{n}"},
                                           program=RUV2TEP_FAULTS, timeout=120)
                killed = code == -9
                if killed and (self.dir / "RUV2TEP.JNL").exists() and \
                        b"TEPLEDGR" in (self.dir / "RUV2TEP.JNL").read_bytes():
                    with self.subTest(kill=f"{call}:{n}"):
                        again, out = self.run_piped(b"Y\r", timeout=120)
                        self.assertEqual(again, 0, out[-300:])
                        self.assertIn(b"Conversion Complete", out)
                        self.assertNotIn(b"Add the old entries", out)
                        self.assertEqual(self.leftovers(), [])
                        self.assertEqual(self.new_tables(self.dir), self.clean_tables())
                        self.assertEqual(self.files(), Interrupted._clean_files)
                n += 1

    def test_the_directory_is_committed_after_the_last_rename(self):
        """The names the placings gave last a power loss once the run says it
        is complete, whether it converted or finished an earlier run's last
        placing; a directory that cannot be committed changes nothing the run
        did (its files are whole and named)."""
        self.clean_tables()
        directory = os.path.realpath(self.dir)

        def run(env):
            for p in self.dir.iterdir():
                p.unlink()
            self.faults_set(self.dir)
            with tempfile.NamedTemporaryFile(prefix="ruv2tep-calls-") as calls:
                code, out = self.run_piped(b"Y\r7\r", env={**env, "CALL_LOG": calls.name},
                                           program=RUV2TEP_FAULTS, timeout=120)
                return code, out, pathlib.Path(calls.name).read_text().splitlines()

        def assert_committed_last(lines):
            changed = [i for i, line in enumerate(lines) if line.startswith(("rename", "unlink"))]
            commits = [i for i, line in enumerate(lines)
                       if line == f"commit-directory {directory}"]
            self.assertTrue(commits and commits[-1] > changed[-1], lines[-6:])

        for env in ({}, {"DIRECTORY_COMMIT_FAILS": "1"}):
            with self.subTest(env=env):
                code, out, lines = run(env)
                self.assertEqual(code, 0, out[-300:])
                self.assertIn(b"Conversion Complete", out)
                self.assertEqual(self.new_tables(self.dir), self.clean_tables())
                self.assertEqual(self.files(), Interrupted._clean_files)
                if env:
                    self.assertNotIn(f"commit-directory {directory}", lines)
                else:
                    renames = sum(line.startswith("rename") for line in lines)
                    assert_committed_last(lines)
        with self.subTest("an earlier run's last placing finished"):
            code, _, _ = run({"KILL_AT": f"rename:{renames - 1}"})  # amid the ledger group
            self.assertEqual(code, -9)
            with tempfile.NamedTemporaryFile(prefix="ruv2tep-calls-") as calls:
                code, out = self.run_piped(b"Y\r", env={"CALL_LOG": calls.name},
                                           program=RUV2TEP_FAULTS, timeout=120)
                lines = pathlib.Path(calls.name).read_text().splitlines()
            self.assertEqual(code, 0, out[-300:])
            self.assertIn(b"The conversion of an earlier run that was stopped is now finished", out)
            assert_committed_last(lines)

    def test_a_terminating_signal_at_several_points(self):
        for point in ("write:2", "write:7", "write:12", "rename:3", "rename:7"):
            with self.subTest(signal=point):
                code, _ = self.fault_then_rerun({"KILL_AT": point, "KILL_SIGNAL": "15"})
                self.assertEqual(code, 143)

    def test_a_full_disk_at_several_points(self):
        with tempfile.TemporaryDirectory(prefix="ruv2tep-size-") as name:
            sized = pathlib.Path(name)
            self.faults_set(sized)
            subprocess.run([RUV2TEP], input=b"Y\r7\r", cwd=sized, capture_output=True,
                           timeout=120, check=True)
            total = sum(p.stat().st_size for p in sized.iterdir()
                        if p.name.startswith("TEP") or p.name == "RUV2TEP.LOG")
        contexts = set()
        for room in (0, 300, 4000, total // 3, total * 2 // 3, total - 20):
            with self.subTest(room=room):
                code, out = self.fault_then_rerun({"FULL_DISK_BYTES": str(room)})
                self.assertEqual(code, 101, out[-300:])
                self.assertIn(b"Program halted.\nError # 101 (Disk write error)\n", out)
                contexts.add(out.rstrip().splitlines()[-1].split(b"\\")[-1])
        # The report names the file and the step that failed.
        self.assertIn(b"TEPLEDGR.D$F [PutDbfRecord]", contexts)

    def test_a_signal_mid_ledger_leaves_no_part_of_it(self):
        self.old_set(skip=("LEDGER",))
        count = 400000
        oldtables.write_raw(self.dir / "LEDGER.DBF", oldtables.LEDGER_FIELDS, count,
                            oldtables.ledger_entry)
        process = subprocess.Popen([RUV2TEP], cwd=self.dir, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        process.stdin.write(b"Y\r7\r")
        process.stdin.flush()
        ledger = self.dir / "TEPLEDGR.D$F"
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if ledger.exists() and ledger.stat().st_size > 321 + 67 * 2000:
                break
            time.sleep(0.005)
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 143, out[-300:])
        self.assertFalse((self.dir / "TEPLEDGR.DBF").exists())
        self.assertFalse((self.dir / "TEPBALNC.DBF").exists())
        self.assertEqual(self.leftovers(), [])
        code, out = self.run_piped(b"Y\r", timeout=300)
        self.assertEqual(code, 0, out[-300:])
        again = self.table("TEPLEDGR")
        self.assertEqual(again.count, count)
        self.assertTrue(again.well_formed())


if __name__ == "__main__":
    unittest.main()
