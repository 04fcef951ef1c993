"""The keyboard check the run time makes before every call, on a real
terminal: a Ctrl-S typed ahead holds the program until the next key.
Drives stewcheck (the program the run time serves) in a pseudo-terminal;
the run time is started and stopped by the test."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

import stewtables
from harness import Session

RUNTIME = os.environ["XBASE_RUNTIME"]
STEWCHECK = os.environ["STEWCHECK"]


class KeyboardCheck(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="xbase-keys-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        sockets = tempfile.mkdtemp(prefix="xbase-keys-rt-")
        self.addCleanup(shutil.rmtree, sockets, ignore_errors=True)
        self.env = dict(os.environ, XBASE_RUNTIME_SOCKET=os.path.join(sockets, "socket"))
        subprocess.run([RUNTIME], env=self.env, check=True, timeout=20)
        self.addCleanup(subprocess.run, [RUNTIME, "--stop"], env=self.env, timeout=20)

    def test_ctrl_s_holds_the_program_until_the_next_key(self):
        stewtables.write_table(self.work / "STEWARD.DBF", stewtables.PLEDGE_FIELDS,
                               [stewtables.pledge(n)[0] for n in range(3)])
        stewtables.write_template(self.work)
        s = Session([STEWCHECK], env=self.env, cwd=self.work)
        self.addCleanup(s.close)
        s.wait_for("Enter File Name : ")
        s.send("steward\r\x13")
        time.sleep(0.5)
        self.assertIsNone(s.process.poll())
        self.assertFalse((self.work / "ME.XYZ").exists())  # held before the export
        s.send(" ")
        self.assertEqual(s.wait_exit(30), 0, s.text())
        self.assertFalse((self.work / "ME.XYZ").exists())  # exported, read back, deleted
        self.assertEqual(s.restore_problems(), [])


if __name__ == "__main__":
    unittest.main()
