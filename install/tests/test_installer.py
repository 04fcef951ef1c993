"""Whole installer runs in a pseudo-terminal, on the sample product diskette.

Each run gets a scratch directory with A/ (the diskette, made by the sample
script and write-protected, its PKUNZIP.EXE an MS-DOS program as on a real
one), B/ (a floppy) and C/ (a hard disk), mapped as those drives; the
installer starts in A:. The screen is read back through pyte.
"""

import os
import shutil
import pathlib
import subprocess
import tempfile
import unittest

from harness import KEYS, Session

INSTALLER = os.environ.get("INSTALLER", "installer")
MAKE_DISKETTE = os.environ["MAKE_DISKETTE"]

STAR = "*" * 63
DASH = "*" + "-" * 61 + "*"
EMPTY = "*" + " " * 61 + "*"
PRODUCT = {"WYN.EXE", "WYN.OVR", "WYN.MNU", "WYN.CLR", "WYNUTIL.EXE", "WYN.DOC", "DEFAULT.HLP"}
FLOPPY_LIST = {"WYN.OVR", "WYN.MNU", "WYN.CLR"}
UTILITY_LIST = {"WYNUTIL.EXE", "WYN.DOC", "DEFAULT.HLP"}
ONE_LINE = b"WYN 5.5 licensed to: Sample Community Church\r\n"
CONFIG = ["*  Be sure you have the following statements in your          *",
          "*  CONFIG.SYS file:                                           *", EMPTY,
          "*       FILES=35                                              *",
          "*       BUFFERS=30                                            *"]
HARD_DISK_DONE = ["", "", STAR, "*             WYN 5.5  - INSTALLATION COMPLETE                *",
                  STAR, EMPTY, "*  Remove Diskette from Drive and store in a safe place       *",
                  EMPTY, "*  Now Run Program:  WYN                                      *", EMPTY,
                  DASH, EMPTY] + CONFIG + [
                  EMPTY, STAR, '*  To print the Manual select "DOC" from the Main Menu        *',
                  STAR]
FLOPPY_DONE = ["", STAR, "*             WYN 5.5  - INSTALLATION COMPLETE                *", STAR,
               EMPTY, "*  Put PROGRAM Diskette into Drive A:                         *", EMPTY,
               "*  Put DATA Diskette into Drive B:                            *", EMPTY,
               "*  Log onto Drive B:   Type  B: <enter>                       *", EMPTY,
               "*  Type  A:WYN     <enter>                                    *", EMPTY,
               DASH] + CONFIG + [
               STAR, '*  To print the Manual select "DOC" from Main Menu            *', STAR]
HF = "Are you Installing to a (H)ard or (F)loppy Disk  (H/F)? "
DRIVE_A = "Is Your Floppy Drive A: (Y/N) ...: "
WHICH_DRIVE = "What is your floppy drive? Enter A or B ...: "
TARGET = "Directory ==>> "
CREATE = "Do you wish to create it (Y/N)?"
HINT = ['You must supply the Drive and ":\\" .. Example', "    C:\\Church  <-- the :\\ must be supplies"]
# 120 characters typed: the unpack arguments come to 130.
LONG_TARGET = "C:\\" + "D" * 60 + "\\" + "E" * 56


class InstallerBase(unittest.TestCase):
    """A scratch A:, B: and C: for each run, and the dialogue's helpers."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="installer-")
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        for drive in "ABC":
            (self.root / drive).mkdir()
        subprocess.run([MAKE_DISKETTE, "--read-only", str(self.root / "A")], check=True)
        self.addCleanup(self.unprotect, self.root)
        self.assertEqual((self.root / "A" / "PKUNZIP.EXE").read_bytes()[:2], b"MZ")
        self.final = self.root / "final.txt"

    def unprotect(self, root=None):
        """Takes the write protection off the diskette (to change it, or remove it)."""
        diskette = (root or self.root) / "A"
        if diskette.is_dir():
            for path in [diskette] + list(diskette.iterdir()):
                os.chmod(path, 0o755)

    def start(self, env=None, unmapped="", cwd="A", **terminal):
        full_env = dict(os.environ)
        for name in ("COUNTRY", "DOS_VERSION"):
            full_env.pop(name, None)
        full_env.update({f"DOS_DRIVE_{d}": str(self.root / d) for d in "ABC" if d not in unmapped})
        full_env["INSTALLER_FINAL_DIRECTORY"] = str(self.final)
        full_env.update(env or {})
        s = Session([INSTALLER], cwd=self.root / cwd, env=full_env, **terminal)
        self.addCleanup(s.close)
        return s

    def converse(self, s, steps):
        """Answers each prompt (text on the screen) with a line."""
        for prompt, answer in steps:
            s.wait_for(prompt)
            s.settle()
            s.send(answer + "\r")

    def screen(self, s):
        return [line.rstrip() for line in s.lines()]

    def files(self, directory):
        return {p.name for p in directory.iterdir()} if directory.is_dir() else None

class InstallerRun(InstallerBase):
    def test_hard_disk_installations(self):
        # (what, directories there before, dialogue, where the product lands below C/)
        created = [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")]
        cases = [
            ("creates the default target", [], created, "CHURCH"),
            ("no WYN.X01 on the diskette", [], created, "CHURCH"),
            ("existing target, small letters, drive a", ["CHURCH"],
             [(HF, "h"), (DRIVE_A, "n"), (WHICH_DRIVE, "a"), (TARGET, "c:\\church   ")], "CHURCH"),
            ("the root of a drive", [], [(HF, "H"), (DRIVE_A, "Y"), (TARGET, "C:\\")], ""),
            ("a target past 126 characters", [LONG_TARGET[3:].replace("\\", "/")],
             [(HF, "H"), (DRIVE_A, "Y"), (TARGET, LONG_TARGET)], LONG_TARGET[3:].replace("\\", "/")),
        ]
        for what, before, steps, lands in cases:
            with self.subTest(what):
                self.setUp()
                for directory in before:
                    (self.root / "C" / directory).mkdir(parents=True)
                copied = "WYN.X01" not in what
                if not copied:
                    self.unprotect()
                    (self.root / "A" / "WYN.X01").unlink()
                s = self.start()
                self.converse(s, steps)
                self.assertEqual(s.wait_exit(), 0, s.text())
                # The last screen stays whole (the prompt comes below its text).
                self.assertEqual(self.screen(s)[:len(HARD_DISK_DONE)], HARD_DISK_DONE)
                target = self.root / "C" / lands
                self.assertEqual(self.files(target) - {p.split("/")[0] for p in before},
                                 PRODUCT | ({"WYN.X01"} if copied else set()))
                if copied:
                    self.assertEqual((target / "WYN.X01").read_bytes(), ONE_LINE)
                shown = "C:\\" + lands.replace("/", "\\")
                self.assertEqual(self.final.read_text(), shown + "\n")
                self.assertEqual(s.restore_problems(), [])

    def test_in_the_terminals_people_have(self):
        # 80 x 24, a vt100 in the C locale, and a terminal too small for the page
        cases = [("xterm-256color", "C.UTF-8", 80, 24), ("vt100", "C", 80, 24),
                 ("xterm-256color", "C.UTF-8", 60, 20)]
        for term, lang, columns, rows in cases:
            with self.subTest(term=term, lang=lang, size=(columns, rows)):
                self.setUp()
                s = self.start(env={"LANG": lang, "LC_ALL": ""}, term=term, columns=columns,
                               rows=rows)
                self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")])
                self.assertEqual(s.wait_exit(), 0, s.text())
                self.assertIn("INSTALLATION COMPLETE", bytes(s.output).decode("utf-8", "replace"))
                self.assertEqual(self.files(self.root / "C" / "CHURCH"), PRODUCT | {"WYN.X01"})
                self.assertNotIn(b"$<", bytes(s.output))
                if lang == "C":
                    self.assertFalse([b for b in bytes(s.output) if b >= 0x80])

    def test_created_target_shows_its_lines(self):
        s = self.start()
        self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")])
        s.wait_for("INSTALLATION COMPLETE")
        output = bytes(s.output).decode("utf-8", "replace")
        for line in ("Directory ==> C:\\CHURCH does not exist", "Directory ==> C:\\CHURCH Created",
                     "Inflating: C:\\CHURCH\\WYN.EXE"):
            self.assertIn(line, output)
        self.assertEqual(s.wait_exit(), 0)

    def test_aborts(self):
        # (dialogue, lines on the screen at the end, exit code)
        bad_drive = "*** Install Aborted - Floppy Drive ({}) not A: or B:  ***"
        must = '***  Installation Aborted - Must be "H" or "F"  ***'
        cases = [
            ([(HF, "x")], [must], 20),
            ([(HF, "HD")], [must], 20),
            ([(HF, " h")], [must], 20),
            ([(HF, "h"), (DRIVE_A, "yes"), (WHICH_DRIVE, "A:")], [bad_drive.format("A::")], 21),
            ([(HF, "h"), (DRIVE_A, "n"), (WHICH_DRIVE, "c")], [bad_drive.format("C:")], 21),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "C:CHURCH")], HINT, 22),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "C:")], HINT, 22),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "C:\\NEW"), (CREATE, "n")],
             ["Directory ==> C:\\NEW does not exist", "*** Install Aborted ***"], 0),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "C:\\NEW"), (CREATE, "yes")],
             ["*** Install Aborted ***"], 0),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "C:\\NO\\SUCH"), (CREATE, "y")],
             ["*** Install Aborted - Directory Not Created ***"], 23),
            ([(HF, "h"), (DRIVE_A, "y"), (TARGET, "Q:\\WYN"), (CREATE, "y")],
             ["Directory ==> Q:\\WYN does not exist",
              "*** Install Aborted - Directory Not Created ***"], 23),
        ]
        for steps, lines, code in cases:
            with self.subTest(steps=steps):
                self.setUp()
                s = self.start()
                self.converse(s, steps)
                self.assertEqual(s.wait_exit(), code, s.text())
                screen = self.screen(s)
                for line in lines:
                    self.assertIn(line, screen)
                self.assertEqual(self.files(self.root / "C"), set())

    def test_one_line_file_that_cannot_be_replaced(self):
        target = self.root / "C" / "CHURCH"
        target.mkdir()
        (target / "WYN.X01").write_bytes(b"old\r\n")
        os.chmod(target / "WYN.X01", 0o444)
        s = self.start()
        self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, "")])
        self.assertEqual(s.wait_exit(), 5, s.text())
        self.assertTrue(any(line.startswith("Runtime error 005 at ") for line in self.screen(s)),
                        s.text())
        self.assertEqual(self.files(target), {"WYN.X01"})
        self.assertEqual((target / "WYN.X01").read_bytes(), b"old\r\n")

    def test_a_failed_file_step_is_said_in_words(self):
        outside = self.root / "OUTSIDE.TXT"
        outside.write_bytes(b"outside")

        def full_disk(target):
            return {"INSTALLER_FULL_DISK": "1"}

        def directory_at_the_work_file(target):
            (target / "WYN.X$$").mkdir()
            return {}

        def one_line_file_leading_out(target):
            self.unprotect()
            (self.root / "A" / "WYN.X01").unlink()
            os.symlink(outside, self.root / "A" / "WYN.X01")
            return {}

        for make, code, words in (
                (full_disk, 101, "The disk is full or cannot be written (error 101)."),
                (directory_at_the_work_file, 5,
                 "Access denied: a read-only file, or a directory where a file goes (error 5)."),
                (one_line_file_leading_out, 96,
                 "A link there leads out of the drive, and is not followed (error 96).")):
            with self.subTest(make.__name__):
                target = self.root / "C" / "CHURCH"
                shutil.rmtree(target, ignore_errors=True)
                target.mkdir()
                s = self.start(env=make(target))
                self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, "")])
                self.assertEqual(s.wait_exit(), code, s.text())
                screen = self.screen(s)
                self.assertTrue(any(line.startswith(f"Runtime error {code:03d} at ")
                                    for line in screen), s.text())
                self.assertIn(words, screen)
                self.assertEqual(outside.read_bytes(), b"outside")
                self.assertNotIn("WYN.X01", self.files(target))

    def test_work_file_never_follows_a_link(self):
        # A link at the work file's name (leading out of C:) and at the
        # one-line file's: both are replaced, nothing outside changes.
        outside = self.root / "OUTSIDE.TXT"
        outside.write_bytes(b"outside")
        target = self.root / "C" / "CHURCH"
        target.mkdir()
        os.symlink(outside, target / "WYN.X$$")
        os.symlink(outside, target / "WYN.X01")
        s = self.start()
        self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, "")])
        self.assertEqual(s.wait_exit(), 0, s.text())
        self.assertEqual(outside.read_bytes(), b"outside")
        self.assertFalse((target / "WYN.X01").is_symlink())
        self.assertEqual((target / "WYN.X01").read_bytes(), ONE_LINE)
        self.assertEqual(self.files(target), PRODUCT | {"WYN.X01"})

    def test_dos_2_advisory(self):
        advisory = ["You are running DOS Version 2.x.  If you receive a message that the Path",
                    "could not be found then type the following:", "", "           A:\\WYN.ZIP",
                    "", HF.rstrip()]
        for version, shown in (("2.11", True), ("3.30", False), (None, False)):
            with self.subTest(version=version):
                s = self.start({"DOS_VERSION": version} if version else {})
                s.wait_for(HF)
                s.settle()
                screen = self.screen(s)
                self.assertEqual(screen[5:7], [STAR, ""])
                self.assertEqual(screen[7:7 + len(advisory)] == advisory, shown, s.text())
                self.assertEqual(any("DOS Version 2.x" in line for line in screen), shown)
                s.send("x\r")
                self.assertEqual(s.wait_exit(), 20)

    def test_keys_typed_at_a_prompt_the_user_cannot_see_act_on_nothing(self):
        """The terminal made too small for the page at each prompt: what is
        typed then acts on nothing; grown again, the prompt takes the answer."""
        hard = [(HF, "f\r", "h\r"), (DRIVE_A, "n\r", "y\r"), (TARGET, "C:\\OTHER\r", "\r"),
                (CREATE, "n\r", "y\r")]
        floppy = [(HF, "h\r", "f\r"),
                  ("Press Any Key when Ready <ESC> to Abort", "x", "x"),
                  ("Insert PROGRAM DISKETTE into B:", "\r", "\r"),
                  ("Insert OVERLAY DISKETTE into B:", "\r", "\r"),
                  ("Insert UTILITY DISKETTE into B:", "\r", "\r")]
        # (what, prompts: (prompt, typed unseen, answer), where the product lands)
        for what, prompts, lands, files in (("hard disk", hard, "C/CHURCH", PRODUCT | {"WYN.X01"}),
                                            ("floppy", floppy, "B", PRODUCT)):
            with self.subTest(what):
                self.setUp()
                s = self.start(columns=100, rows=30)
                for prompt, unseen, answer in prompts:
                    s.wait_for(prompt)
                    before = {d: self.files(self.root / d) for d in "BC"}
                    s.type_unseen(unseen)
                    self.assertEqual({d: self.files(self.root / d) for d in "BC"}, before)
                    s.answer_seen_again(prompt, answer)
                s.wait_for("INSTALLATION COMPLETE", timeout=60)
                self.assertEqual(s.wait_exit(), 0, s.text())
                self.assertEqual(self.files(self.root / lands), files)

    def test_esc_while_the_terminal_is_too_small_leaves_the_last_screen_readable(self):
        s = self.start(columns=100, rows=30)
        self.converse(s, [(HF, "f")])
        s.wait_for("Press Any Key when Ready <ESC> to Abort")
        s.type_unseen("x")
        s.key("esc")  # Esc keeps its meaning unseen
        self.assertEqual(s.wait_exit(), 0)
        self.assertIsNone(s.find(s.SIZE_NOTICE))
        self.assertIsNotNone(s.find("*** Installation Aborted ***"))
        self.assertEqual(s.restore_problems(), [])

    def test_a_drive_that_is_not_set_up_is_said_before_it_is_needed(self):
        # (what, drives left unmapped, dialogue, the drive named)
        for what, unmapped, steps, drive in (
                ("neither A: nor B:", "AB", [], "A"),
                ("a hard disk from B:", "B", [(HF, "h"), (DRIVE_A, "n"), (WHICH_DRIVE, "b")], "B"),
                ("a hard disk from A:", "A", [(HF, "h"), (DRIVE_A, "y")], "A"),
                ("floppies", "B", [(HF, "f")], "B")):
            with self.subTest(what):
                self.setUp()
                # started where a user forgot A: is: on C:
                s = self.start(unmapped=unmapped, cwd="C" if "A" in unmapped else "A")
                self.converse(s, steps)
                self.assertEqual(s.wait_exit(), 25, s.text())
                screen = self.screen(s)
                self.assertIn(f"*** Install Aborted - Drive {drive}: is not set up ***", screen)
                self.assertTrue(any(line.startswith(f"Drive {drive}: is the folder of the") and
                                    line.endswith(f"Set DOS_DRIVE_{drive} to it and")
                                    for line in screen), s.text())
                self.assertIn(f"start the installer again: DOS_DRIVE_{drive}=/path/to/folder "
                              "wyn-installer", screen)
                self.assertFalse(any(line.startswith(TARGET) for line in screen))
                self.assertEqual((self.files(self.root / "B"), self.files(self.root / "C")),
                                 (set(), set()))

    def test_floppy_esc_at_the_start(self):
        s = self.start()
        self.converse(s, [(HF, "f")])
        s.wait_for("Press Any Key when Ready <ESC> to Abort")
        s.settle()
        s.key("esc")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn("*** Installation Aborted ***", self.screen(s))
        self.assertEqual(self.files(self.root / "B"), set())

    def test_floppy_all_three_passes(self):
        s = self.start()
        self.converse(s, [(HF, "f")])
        s.wait_for("Press Any Key when Ready <ESC> to Abort")
        s.settle()
        s.key("f10")
        passes = [("*             INSTALL WYN.EXE PROGRAM                         *",
                   "Insert PROGRAM DISKETTE into B:", {"WYN.EXE"}),
                  ("*             INSTALL OVERLAY                                 *",
                   "Insert OVERLAY DISKETTE into B:", {"WYN.EXE"} | FLOPPY_LIST),
                  ("*             INSTALL UTILITIES                               *",
                   "Insert UTILITY DISKETTE into B:", PRODUCT)]
        for heading, request, after in passes:
            s.wait_for(request)
            s.settle()
            self.assertEqual(self.screen(s)[:8], ["", STAR, heading, STAR, request, "",
                                                  "Press <Enter> when ready......", ""])
            s.send("typed and ignored\r")
            s.wait_for("INSTALL" if after == PRODUCT else "Insert", timeout=20)
            while s.find(request):  # until the next screen is up
                s.settle()
            self.assertEqual(self.files(self.root / "B"), after)
        self.assertEqual(s.wait_exit(), 0, s.text())
        self.assertEqual(self.screen(s)[:len(FLOPPY_DONE)], FLOPPY_DONE)
        self.assertNotIn(b"DATA DISKETTE into", bytes(s.output))
        self.assertEqual(self.final.read_text(), "B:\\\n")

    def test_nothing_on_the_diskette_runs_as_a_host_program(self):
        ran = self.root / "RAN"
        script = f"#!/bin/sh\ntouch {ran}\n".encode()

        def executable(path, data):
            path.write_bytes(data)
            os.chmod(path, 0o755)

        def a_host_program(tool):
            executable(tool, pathlib.Path("/bin/true").read_bytes())

        def a_script(tool):
            executable(tool, script)

        def a_link_inside(tool):
            executable(tool.with_name("REAL.EXE"), script)
            os.symlink("REAL.EXE", tool)

        def a_link_to_a_shell(tool):
            os.symlink("/bin/sh", tool)

        def a_fifo(tool):
            os.mkfifo(tool)

        # Our pkunzip installs for each name-alike; what is no plain file of
        # the diskette is refused at once, never opened or run.
        for make, code, said in (
                (a_host_program, 0, None), (a_script, 0, None), (a_link_inside, 0, None),
                (a_link_to_a_shell, 24, "A:PKUNZIP.EXE could not be started (error 96: Path "
                                        "leads outside the drive)"),
                (a_fifo, 24, "A:PKUNZIP.EXE could not be started (error 5: File access "
                             "denied)")):
            with self.subTest(make.__name__):
                self.unprotect()
                tool = self.root / "A" / "PKUNZIP.EXE"
                tool.unlink(missing_ok=True)
                make(tool)
                shutil.rmtree(self.root / "C" / "CHURCH", ignore_errors=True)
                s = self.start()
                self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")])
                self.assertEqual(s.wait_exit(timeout=20), code, s.text())
                self.assertFalse(ran.exists(), make.__name__)
                if said:
                    self.assertIn(said, self.screen(s))
                else:
                    self.assertEqual(self.files(self.root / "C" / "CHURCH"),
                                     PRODUCT | {"WYN.X01"})
                tool.unlink()  # a link first: the write protection's removal follows links
                (self.root / "A" / "REAL.EXE").unlink(missing_ok=True)

    def test_failed_unpacks(self):
        def no_tool():
            self.unprotect()
            (self.root / "A" / "PKUNZIP.EXE").unlink()

        def damaged():
            self.unprotect()
            archive = self.root / "A" / "WYN.ZIP"
            archive.write_bytes(archive.read_bytes()[:200])

        hard = [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")]
        cases = [
            (no_tool, ["A:PKUNZIP.EXE could not be started (error 2: File not found)"]),
            (damaged, ["A:PKUNZIP.EXE ended with exit code 3"]),
        ]
        for damage, lines in cases:
            with self.subTest(damage.__name__):
                self.setUp()
                damage()
                s = self.start()
                self.converse(s, hard)
                self.assertEqual(s.wait_exit(), 24, s.text())
                screen = self.screen(s)
                for line in ["*** Install Aborted - WYN 5.5 Is NOT Installed ***"] + lines:
                    self.assertIn(line, screen)
                self.assertFalse(any("INSTALLATION COMPLETE" in line for line in screen))
                if damage is damaged:
                    self.assertTrue(any(line.startswith("Archive damaged: A:\\WYN.ZIP")
                                        for line in screen), s.text())

    def test_floppy_without_the_tool(self):
        self.unprotect()
        (self.root / "A" / "PKUNZIP.EXE").unlink()
        s = self.start()
        self.converse(s, [(HF, "f")])
        s.wait_for("Press Any Key when Ready <ESC> to Abort")
        s.settle()
        s.key("enter")
        for diskette in ("PROGRAM", "OVERLAY", "UTILITY"):
            self.converse(s, [(f"Insert {diskette} DISKETTE into B:", "")])
            s.wait_for("Press Any Key to go on......")
            s.settle()
            self.assertIn(f"*** {diskette} DISKETTE NOT Complete ***", self.screen(s))
            self.assertIn("PKUNZIP.EXE could not be started (error 2: File not found)",
                          self.screen(s))
            s.key("enter")
        self.assertEqual(s.wait_exit(), 24, s.text())
        failed = "*" + "     PKUNZIP.EXE could not be started (error 2)".ljust(61) + "*"
        self.assertEqual(self.screen(s)[:18], ["",
            STAR, "*             WYN 5.5  - INSTALLATION NOT COMPLETE            *", STAR,
            EMPTY, "*  These diskettes are incomplete:                            *",
            EMPTY, "*  Label #1:  PROGRAM DISKETTE                                *", failed,
            EMPTY, "*  Label #2:  OVERLAY DISKETTE                                *", failed,
            EMPTY, "*  Label #4:  UTILITY DISKETTE                                *", failed,
            EMPTY, "*  Check the MEMBERSHIP DISKETTE and run the installation     *",
            "*  again with new blank diskettes for these.                  *"])
        self.assertEqual(self.final.read_text(), "B:\\\n")


def dos_tools():
    """mtools and dosfstools, the judges of the images; None when missing."""
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    found = {tool: shutil.which(tool, path=path) for tool in ("mdir", "mcopy", "mkfs.fat", "fsck.fat")}
    return None if None in found.values() else found


@unittest.skipIf(dos_tools() is None, "mtools or dosfstools missing")
class InstallerOnImages(InstallerBase):
    """The product diskette as an image, and the floppy set written as images."""

    def setUp(self):
        super().setUp()
        self.tools = dos_tools()
        self.image = self.root / "WYN55.IMG"
        subprocess.run([MAKE_DISKETTE, "--read-only", "--image", str(self.image)], check=True)

    def start(self, env=None, **terminal):
        images = {"DOS_DRIVE_A": str(self.image), "DOS_DRIVE_B": str(self.root / "floppy-%n.IMG"),
                  "DOS_START": "A:\\"}
        images.update(env or {})
        return super().start(images, **terminal)

    def tool(self, name, *args):
        return subprocess.run([self.tools[name], *args], capture_output=True, text=True,
                              env=dict(os.environ, MTOOLS_SKIP_CHECK="1", LANG="C"))

    def names_on(self, image):
        listing = self.tool("mdir", "-b", "-i", str(image), "::")
        self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
        return {line.strip().removeprefix("::/").upper() for line in listing.stdout.splitlines()
                if line.strip()}

    def assert_clean(self, image):
        checked = self.tool("fsck.fat", "-n", str(image))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def floppy_passes(self, s):
        self.converse(s, [(HF, "f")])
        s.wait_for("Press Any Key when Ready <ESC> to Abort")
        s.settle()
        s.key("enter")

    def test_hard_disk_installation_from_the_image(self):
        s = self.start()
        self.converse(s, [(HF, "h"), (DRIVE_A, "y"), (TARGET, ""), (CREATE, "y")])
        self.assertEqual(s.wait_exit(), 0, s.text())
        self.assertEqual(self.screen(s)[:len(HARD_DISK_DONE)], HARD_DISK_DONE)
        self.assertEqual(self.files(self.root / "C" / "CHURCH"), PRODUCT | {"WYN.X01"})
        self.assertEqual((self.root / "C" / "CHURCH" / "WYN.X01").read_bytes(), ONE_LINE)
        self.assert_clean(self.image)
        self.assertEqual(list(self.root.glob(".*.new")), [])

    def test_floppy_installation_onto_three_images(self):
        s = self.start()
        self.floppy_passes(s)
        for diskette in ("PROGRAM", "OVERLAY", "UTILITY"):
            self.converse(s, [(f"Insert {diskette} DISKETTE into B:", "")])
        self.assertEqual(s.wait_exit(), 0, s.text())
        self.assertEqual(self.screen(s)[:len(FLOPPY_DONE)], FLOPPY_DONE)
        self.assertEqual(self.final.read_text(), "B:\\\n")
        for number, names in ((1, {"WYN.EXE"}), (2, FLOPPY_LIST), (3, UTILITY_LIST)):
            floppy = self.root / f"floppy-{number}.IMG"
            self.assertEqual(floppy.stat().st_size, 1474560)
            self.assertEqual(self.names_on(floppy), names)
            self.assert_clean(floppy)
        self.assertFalse((self.root / "floppy-4.IMG").exists())
        self.assert_clean(self.image)

    def test_a_full_diskette_fails_its_pass_alone(self):
        # The OVERLAY diskette is a 160 KB one already full.
        full = self.root / "floppy-2.IMG"
        self.assertEqual(self.tool("mkfs.fat", "-C", str(full), "160").returncode, 0)
        listing = self.tool("mdir", "-i", str(full), "::").stdout
        free = int(listing.split("bytes free")[0].split("\n")[-1].replace(" ", ""))
        (self.root / "filler").write_bytes(b"f" * free)
        self.assertEqual(self.tool("mcopy", "-i", str(full), str(self.root / "filler"),
                                   "::/FILLER").returncode, 0)
        s = self.start()
        self.floppy_passes(s)
        self.converse(s, [("Insert PROGRAM DISKETTE into B:", ""),
                          ("Insert OVERLAY DISKETTE into B:", "")])
        s.wait_for("Press Any Key to go on......")
        s.settle()
        screen = self.screen(s)
        self.assertIn("*** OVERLAY DISKETTE NOT Complete ***", screen)
        self.assertTrue(any(line.startswith("Too large:") for line in screen), s.text())
        s.key("enter")
        self.converse(s, [("Insert UTILITY DISKETTE into B:", "")])
        self.assertEqual(s.wait_exit(), 24, s.text())
        self.assertIn("*  Label #2:  OVERLAY DISKETTE                                *",
                      self.screen(s))
        self.assertEqual(self.names_on(full), {"FILLER"})
        for number in (1, 2, 3):
            self.assert_clean(self.root / f"floppy-{number}.IMG")
        self.assertEqual(self.names_on(self.root / "floppy-3.IMG"), UTILITY_LIST)


if __name__ == "__main__":
    unittest.main()
