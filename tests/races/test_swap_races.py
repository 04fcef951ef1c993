"""Swap races: nothing a program writes or deletes leaves its drive.

While each program runs, over and over, a second process swaps a directory
the program works in for a link to a folder outside the drive that holds
files of the same names (renameat2 with RENAME_EXCHANGE, so the name is at
every moment the one or the other); afterwards the folder outside is as it
was, entry for entry and byte for byte. The program may refuse a round
(error 96: a link leads out of the drive) or finish it; both are fine.

Each program runs for RACE_SECONDS (default 3) seconds of rounds, or
RACE_ROUNDS rounds when that is set. Nothing here needs the superuser.
"""

import ctypes
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import make_sample
import stewtables

PROGRAMS = {name: os.environ[variable] for name, variable in (
    ("pkunzip", "PKUNZIP"), ("installer", "INSTALLER"), ("dos-command", "DOS_COMMAND"),
    ("stewcheck", "STEWCHECK"), ("xbase-runtime", "XBASE_RUNTIME"), ("ruv2tep", "RUV2TEP"))}
MAKE_DISKETTE = os.environ["MAKE_DISKETTE"]
SECONDS = float(os.environ.get("RACE_SECONDS", "3"))
ROUNDS = int(os.environ.get("RACE_ROUNDS", "0"))

# The swapper: exchanges two names until SIGTERM, then leaves the directory
# under its own name.
SWAPPER = r"""
import ctypes, os, random, signal, sys, time
libc = ctypes.CDLL(None, use_errno=True)
real, link = sys.argv[1].encode(), sys.argv[2].encode()
stop = []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
sys.stdout.write("ready\n")
sys.stdout.flush()
swaps = 0
while not stop:
    if libc.renameat2(-100, real, -100, link, 2) != 0:
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    swaps += 1
    if random.random() < 0.5:
        time.sleep(random.random() / 10000)
if os.path.islink(real):
    libc.renameat2(-100, real, -100, link, 2)
sys.stdout.write(f"{swaps}\n")
"""


def snapshot(folder):
    """Every entry below `folder`: a link's target, a file's bytes, a directory."""
    seen = {}
    for path in sorted(pathlib.Path(folder).rglob("*")):
        key = str(path.relative_to(folder))
        if path.is_symlink():
            seen[key] = ("link", os.readlink(path))
        elif path.is_dir():
            seen[key] = ("directory",)
        else:
            seen[key] = ("file", path.read_bytes(), path.stat().st_mode & 0o7777)
    return seen


class SwapRace(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="swap-race-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        self.scratch = pathlib.Path(scratch)
        self.drive = self.scratch / "C"  # drive C:
        self.outside = self.scratch / "OUTSIDE"  # beside it, off the drive
        self.drive.mkdir()
        self.outside.mkdir()
        self.env = dict(os.environ, DOS_DRIVE_C=str(self.drive), LANG="C")
        for name in ("COMSPEC", "COUNTRY", "DOS_VERSION"):
            self.env.pop(name, None)

    def place(self, directory, names, text=b"outside\r\n"):
        """The directory on the drive, and its twin outside holding the same
        names; returns a descriptor of the real directory, which the rounds
        use whatever name it has at the moment."""
        directory.mkdir(parents=True, exist_ok=True)
        twin = self.outside / directory.name
        twin.mkdir()
        for name in names:
            (twin / name).write_bytes(text)
        os.symlink(twin, directory.with_name(directory.name + ".LNK"))
        fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, fd)
        return fd

    def race(self, directory, round_, what):
        """Runs `round_` while `directory` is swapped, for the time or the
        rounds asked; then checks the folder outside."""
        before = snapshot(self.outside)
        swapper = subprocess.Popen(
            [sys.executable, "-c", SWAPPER, str(directory),
             str(directory.with_name(directory.name + ".LNK"))],
            stdout=subprocess.PIPE, text=True)
        self.assertEqual(swapper.stdout.readline(), "ready\n")
        rounds, outcomes = 0, {}
        deadline = time.monotonic() + SECONDS
        try:
            while (rounds < ROUNDS) if ROUNDS else (time.monotonic() < deadline or rounds == 0):
                code = round_()
                outcomes[code] = outcomes.get(code, 0) + 1
                rounds += 1
        finally:
            swapper.send_signal(signal.SIGTERM)
            swaps = swapper.communicate(timeout=30)[0].strip()
        print(f"{what}: {rounds} rounds, {swaps} swaps, exit codes {sorted(outcomes.items())}",
              file=sys.stderr)
        self.assertFalse(directory.is_symlink())
        self.assertEqual(snapshot(self.outside), before, what)

    def run_program(self, argv, cwd_fd=None, cwd=None, typed="", env=None):
        """One run; its exit code. `cwd_fd`: the real directory, entered by
        its descriptor (its name may be the link at that moment)."""
        done = subprocess.run(
            argv, input=typed.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            cwd=cwd, env=env or self.env, timeout=60,
            preexec_fn=(lambda: os.fchdir(cwd_fd)) if cwd_fd is not None else None)
        return done.returncode

    def test_pkunzip_writes_and_sweeps_its_target(self):
        names = [f"F{i:02d}.TXT" for i in range(30)]
        with zipfile.ZipFile(self.drive / "A.ZIP", "w") as archive:
            for name in names:
                archive.writestr("SUB/" + name, "inside\r\n")
        sub = self.drive / "T" / "SUB"
        # A killed run's work file in the target, and one of its name outside.
        work = "PK000001.$01"
        real = self.place(sub, names + [work])

        def round_():
            os.close(os.open(work, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=real))
            return self.run_program([PROGRAMS["pkunzip"], "-o", "A", "C:\\T"], cwd=self.drive)
        self.race(sub, round_, "pkunzip")

    def test_installer_copies_its_one_line_file(self):
        diskette = self.scratch / "A"
        diskette.mkdir()
        subprocess.run([MAKE_DISKETTE, str(diskette)], check=True, stdout=subprocess.DEVNULL)
        church = self.drive / "CHURCH"
        product = [p.name for p in diskette.iterdir()] + ["WYN.X$$", "WYN.EXE", "WYN.OVR"]
        real = self.place(church, product)
        env = dict(self.env, DOS_DRIVE_A=str(diskette))

        def round_():
            # A stale work file, which the installer deletes first.
            os.close(os.open("WYN.X$$", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=real))
            return self.run_program([PROGRAMS["installer"]], cwd=diskette, env=env,
                                    typed="h\ny\n\ny\n")
        self.race(church, round_, "installer")

    def test_dos_command_deletes(self):
        names = [f"X{i:03d}.DBF" for i in range(100)] + ["STW-WORK.DBF"]
        data = self.drive / "DATA"
        real = self.place(data, names)

        def round_():
            for name in names:
                os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=real))
            wild = self.run_program([PROGRAMS["dos-command"], "/C", "DEL", "C:\\DATA\\*.DBF"],
                                    cwd=self.drive)
            os.close(os.open("STW-WORK.DBF", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=real))
            one = self.run_program([PROGRAMS["dos-command"], "/C", "DEL", "STW-WORK.DBF"],
                                   cwd_fd=real)
            return (wild, one)
        self.race(data, round_, "dos-command DEL")

    def test_stewcheck_rebuilds_its_table(self):
        sockets = tempfile.mkdtemp(prefix="swap-race-rt-")
        self.addCleanup(shutil.rmtree, sockets, ignore_errors=True)
        env = dict(self.env, XBASE_RUNTIME_SOCKET=os.path.join(sockets, "socket"))
        subprocess.run([PROGRAMS["xbase-runtime"]], env=env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL)
        self.addCleanup(subprocess.run, [PROGRAMS["xbase-runtime"], "--stop"], env=env,
                        timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pristine = self.scratch / "pristine"
        pristine.mkdir()
        stewtables.write_raw(pristine / "STEWARD.DBF", stewtables.PLEDGE_FIELDS, 300,
                             stewtables.pledge)
        stewtables.write_template(pristine)
        church = self.drive / "CHURCH"
        real = self.place(church, ["STEWARD.DBF", "DEFAULT.HLP", "ME.XYZ", "STW-WORK.DBF"])
        files = {p.name: p.read_bytes() for p in pristine.iterdir()}

        def round_():
            for name in ("ME.XYZ", "STW-WORK.DBF"):
                try:
                    os.unlink(name, dir_fd=real)
                except FileNotFoundError:
                    pass
            for name, data in files.items():
                fd = os.open(name, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644, dir_fd=real)
                os.write(fd, data)
                os.close(fd)
            return self.run_program([PROGRAMS["stewcheck"]], cwd_fd=real, env=env,
                                    typed="STEWARD\n")
        self.race(church, round_, "stewcheck")

    def test_ruv2tep_converts(self):
        pristine = self.scratch / "pristine"
        make_sample.main(pristine)
        files = {p.name: p.read_bytes() for p in pristine.iterdir()}
        made = ["TEPSETUP.DBF", "TEPACCTS.DBF", "TEPBUDGT.DBF", "TEPCHECK.DBF", "TEPSUBAC.DBF",
                "TEPLEDGR.DBF", "TEPBALNC.DBF", "RUV2TEP.LOG", "RUV2TEP.JNL"]
        data = self.drive / "DATA"
        real = self.place(data, list(files) + made)

        def round_():
            for name in os.listdir(real):
                os.unlink(name, dir_fd=real)
            for name, contents in files.items():
                fd = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=real)
                os.write(fd, contents)
                os.close(fd)
            return self.run_program([PROGRAMS["ruv2tep"]], cwd_fd=real, typed="Y\n7\n\n\n")
        self.race(data, round_, "ruv2tep")


if __name__ == "__main__":
    unittest.main()
