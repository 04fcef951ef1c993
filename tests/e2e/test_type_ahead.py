"""Keys typed ahead: every answer typed at once, before the prompt that
takes it is on the screen, reaches that prompt as typed (as the PC's
keyboard buffer keeps keys until a program reads them). The programs run in
a pseudo-terminal shown by pyte; the keys are written the moment a program
starts, while the terminal is still in its own modes, or while the program
is stopped and the terminal given back."""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import dbfread

from harness import KEYS, Session

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path[:0] = [str(ROOT / "convert" / "sample"), str(ROOT / "stewcheck" / "sample")]
import make_sample  # noqa: E402
import stewtables  # noqa: E402

RUV2TEP = os.environ.get("RUV2TEP", "ruv2tep")
INSTALLER = os.environ.get("INSTALLER", "installer")
STEWCHECK = os.environ.get("STEWCHECK", "stewcheck")
RUNTIME = os.environ.get("XBASE_RUNTIME", "xbase-runtime")
MAKE_DISKETTE = os.environ.get("MAKE_DISKETTE", str(ROOT / "install" / "sample" / "make_diskette.sh"))

PRODUCT = {"WYN.EXE", "WYN.OVR", "WYN.MNU", "WYN.CLR", "WYNUTIL.EXE", "WYN.DOC", "DEFAULT.HLP"}


def fiscal(work):
    (setup,) = dbfread.DBF(str(work / "TEPSETUP.DBF"), load=True).records
    return setup["FISCAL"]


class Programs:
    """Each program in a scratch folder of its own: (argv, env, cwd)."""

    def __init__(self, test):
        self.test = test
        scratch = tempfile.TemporaryDirectory(prefix="type-ahead-")
        test.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)

    def ruv2tep(self):
        work = self.root / "church"
        work.mkdir()
        make_sample.main(work)
        return [RUV2TEP], {}, work

    def installer(self):
        for drive in "ABC":
            (self.root / drive).mkdir()
        subprocess.run([MAKE_DISKETTE, str(self.root / "A")], check=True, capture_output=True)
        return [INSTALLER], {f"DOS_DRIVE_{d}": str(self.root / d) for d in "ABC"}, self.root / "A"

    def stewcheck(self):
        work = self.root / "stewards"
        work.mkdir()
        stewtables.write_table(work / "STEWARD.DBF", stewtables.PLEDGE_FIELDS,
                               [stewtables.pledge(n)[0] for n in range(5)])
        stewtables.write_template(work)
        sockets = self.root / "run-time"
        sockets.mkdir()
        env = {"XBASE_RUNTIME_SOCKET": str(sockets / "socket")}
        full = dict(os.environ, **env)
        subprocess.run([RUNTIME], env=full, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.test.addCleanup(subprocess.run, [RUNTIME, "--stop"], env=full, timeout=20,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return [STEWCHECK], env, work


class TypedAhead(unittest.TestCase):
    def start(self, program, term, lang):
        argv, env, cwd = getattr(Programs(self), program)()
        full_env = dict(os.environ)
        for name in ("COUNTRY", "DOS_VERSION", "LC_ALL"):
            full_env.pop(name, None)
        full_env.update(env, LANG=lang)
        s = Session(argv, env=full_env, cwd=cwd, columns=80, rows=24, term=term)
        self.addCleanup(s.close)
        return s, cwd

    def type_while_stopped(self, s, first_prompt, keys):
        """At the first prompt the program is stopped (it gives the terminal
        back), the keys typed, and the program continued."""
        s.wait_for(first_prompt)
        s.settle()
        s.signal(signal.SIGTSTP)
        deadline = time.monotonic() + 10
        while not s.terminal_modes()[3] & termios.ICANON and time.monotonic() < deadline:
            time.sleep(0.05)
        s.send(keys)
        time.sleep(0.2)
        s.signal(signal.SIGCONT)

    def test_answers_typed_before_their_prompts_are_drawn_reach_them(self):
        church = fiscal
        installed = lambda work: {p.name for p in (work.parent / "C" / "CHURCH").iterdir()}
        on_floppy = lambda work: {p.name for p in (work.parent / "B").iterdir()}
        rebuilt = lambda work: [f.name for f in dbfread.DBF(str(work / "STEWARD.DBF")).fields]
        cases = [
            # (program, terminal, locale, when, the keys typed at once, the first prompt,
            #  the text on the last screen, what was done, as read from the disk)
            ("ruv2tep", "vt100", "C", "at start", "y\r7\r", None,
             "Conversion Complete ... Type TEP to run Program", church, 7),
            ("ruv2tep", "xterm-256color", "C.UTF-8", "at start", "Y\r10\r", None,
             "Conversion Complete ... Type TEP to run Program", church, 10),
            ("ruv2tep", "vt100", "C", "while stopped", "y\r7\r", "Do You Wish to Continue",
             "Conversion Complete ... Type TEP to run Program", church, 7),
            ("installer", "vt100", "C", "at start", "h\ry\r\ry\r", None,
             "INSTALLATION COMPLETE", installed, PRODUCT | {"WYN.X01"}),
            # Across the three archive passes, each run with the terminal handed over.
            ("installer", "xterm-256color", "C.UTF-8", "at start",
             "f\r" + KEYS["f10"].decode() + "\r\r\r", None,
             "INSTALLATION COMPLETE", on_floppy, PRODUCT),
            ("stewcheck", "vt100", "C", "at start", "steward\r", None,
             "STEWARD.DBF rebuilt: 5 records, with the fields of DEFAULT.HLP.", rebuilt,
             ["MEMBERNO", "NAME", "PLEDGE", "PLEDGED", "PAID", "WEEKLY", "ENVELOPE", "NOTE"]),
        ]
        for program, term, lang, when, keys, first_prompt, shown, result, expected in cases:
            with self.subTest(program=program, term=term, when=when, keys=keys):
                s, work = self.start(program, term, lang)
                if when == "at start":
                    s.send(keys)
                else:
                    self.type_while_stopped(s, first_prompt, keys)
                try:
                    code = s.wait_exit(20)
                except subprocess.TimeoutExpired:
                    self.fail(f"{program} still waits for a key:\n{s.text()}")
                self.assertEqual(code, 0, s.text())
                self.assertIsNotNone(s.find(shown), s.text())
                self.assertEqual(result(work), expected)


if __name__ == "__main__":
    unittest.main()
