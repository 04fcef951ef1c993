"""Kills at random moments while the archive tool writes onto a diskette image.

The image already holds files; the tool unpacks an archive of many files
onto it (B: is the image) and is killed with SIGKILL after a random part
of the time a whole run takes. Whatever the moment, the image passes
fsck.fat -n, every file it held before is there as it was, and every file
of the archive it holds is whole.
"""

import os
import pathlib
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

PKUNZIP = os.environ.get("PKUNZIP", "pkunzip")
TRIALS = int(os.environ.get("IMAGE_KILL_TRIALS", "50"))
TOOL_PATH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
TOOLS = {tool: shutil.which(tool, path=TOOL_PATH) for tool in ("mkfs.fat", "mcopy", "mtype", "mdir", "fsck.fat")}


def tool(name, *args, **kwargs):
    return subprocess.run([TOOLS[name], *args], capture_output=True,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1", LANG="C"), **kwargs)


@unittest.skipIf(None in TOOLS.values(), "mtools or dosfstools missing")
class KilledWhileWritingAnImage(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="image-kills-")
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.folder = self.root / "A"
        self.folder.mkdir()
        chance = random.Random(32)
        # What the diskette held before: files the run must never touch.
        self.before = {f"KEEP{i}.DAT": chance.randbytes(chance.randrange(1, 30000)) for i in range(5)}
        self.base = self.root / "base.img"
        self.assertEqual(tool("mkfs.fat", "-C", str(self.base), "1440").returncode, 0)
        for name, data in self.before.items():
            (self.root / name).write_bytes(data)
            self.assertEqual(tool("mcopy", "-i", str(self.base), str(self.root / name),
                                  "::/" + name).returncode, 0)
        # The archive: many files, some of several clusters, stored and deflated.
        self.packed = {}
        with zipfile.ZipFile(self.folder / "BIG.ZIP", "w") as archive:
            for i in range(60):
                data = chance.randbytes(chance.randrange(500, 12000))
                if i % 2:
                    data = data[:200] * (len(data) // 200)
                name = f"F{i:02}.BIN"
                self.packed[name] = data
                archive.writestr(name, data, zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED)
        self.image = self.root / "FLOPPY.IMG"

    def run_tool(self):
        env = dict(os.environ, DOS_DRIVE_A=str(self.folder), DOS_DRIVE_B=str(self.image))
        for name in ("DOS_START", "DOS_DRIVE_C"):
            env.pop(name, None)
        return subprocess.Popen([PKUNZIP, "-o", "A:\\BIG", "B:"], cwd=self.folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fresh_image(self):
        for leftover in self.root.glob(".FLOPPY.IMG.*"):
            leftover.unlink()
        shutil.copyfile(self.base, self.image)

    def test_every_kill_leaves_the_image_whole(self):
        self.fresh_image()
        started = time.monotonic()
        self.assertEqual(self.run_tool().wait(timeout=60), 0)
        whole = time.monotonic() - started
        self.assertEqual(tool("mtype", "-i", str(self.image), "::/F59.BIN").stdout, self.packed["F59.BIN"])
        chance = random.Random(5)
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                self.fresh_image()
                child = self.run_tool()
                time.sleep(chance.uniform(0, whole))
                child.send_signal(signal.SIGKILL)
                child.wait(timeout=60)
                checked = tool("fsck.fat", "-n", str(self.image), text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                for name, data in self.before.items():
                    self.assertEqual(tool("mtype", "-i", str(self.image), "::/" + name).stdout, data,
                                     name)
                listed = tool("mdir", "-b", "-i", str(self.image), "::", text=True)
                names = {line.strip().removeprefix("::/").upper()
                         for line in listed.stdout.splitlines() if line.strip()}
                for name in names & set(self.packed):
                    self.assertEqual(tool("mtype", "-i", str(self.image), "::/" + name).stdout,
                                     self.packed[name], name)


if __name__ == "__main__":
    unittest.main()
