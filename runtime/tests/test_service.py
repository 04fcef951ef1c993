"""The run time as a user service: in the foreground it tells the service
manager that it serves (the sd_notify datagram of Type=notify, once its
socket listens) and logs one line per program served and per failure on
standard error, where the journal keeps them. Drives stewcheck in plain
mode; the manager's notification socket is one the test binds."""
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import unittest

import stewtables

RUNTIME = os.environ["XBASE_RUNTIME"]
STEWCHECK = os.environ["STEWCHECK"]


class UserService(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="xbase-service-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.work = self.scratch / "church"
        self.work.mkdir()
        self.socket_path = str(self.scratch / "socket")
        self.env = dict(os.environ, XBASE_RUNTIME_SOCKET=self.socket_path)
        self.manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(self.manager.close)
        self.manager.bind(str(self.scratch / "notify"))
        self.manager.settimeout(20)
        self.log = open(self.scratch / "log", "w+b")
        self.addCleanup(self.log.close)
        self.server = subprocess.Popen(
            [RUNTIME, "--foreground"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.log, env=dict(self.env, NOTIFY_SOCKET=str(self.scratch / "notify")))
        self.addCleanup(self.stop)

    def stop(self):
        if self.server.poll() is None:
            subprocess.run([RUNTIME, "--stop"], env=self.env, timeout=20,
                           stdout=subprocess.DEVNULL)
            self.server.wait(timeout=20)

    def stewcheck(self, name):
        program = subprocess.Popen([STEWCHECK], cwd=self.work, env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        program.communicate(name.encode() + b"\n", timeout=60)
        return program

    def test_ready_once_listening_then_a_line_per_program_and_per_failure(self):
        message = self.manager.recv(4096)
        self.assertIn(b"READY=1", message.split(b"\n"))
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as probe:
            probe.connect(self.socket_path)  # it listens once it says so
        stewtables.write_table(self.work / "STEWARD.DBF", stewtables.PLEDGE_FIELDS,
                               [stewtables.pledge(n)[0] for n in range(3)])
        stewtables.write_template(self.work)
        rebuilt = self.stewcheck("steward")
        self.assertEqual(rebuilt.returncode, 0)
        missing = self.stewcheck("nothere")
        self.assertEqual(missing.returncode, 5)
        self.stop()
        self.assertEqual(self.server.returncode, 0)
        self.log.seek(0)
        lines = self.log.read().decode().splitlines()
        # The probes (ours and stewcheck's look for a run time) say nothing.
        self.assertEqual(lines, [
            f"xbase-runtime: served program {rebuilt.pid} in {self.work}: exit code 0",
            f"xbase-runtime: program {missing.pid} in {self.work}: run-time error 3: "
            "File not found - nothere.DBF",
            f"xbase-runtime: served program {missing.pid} in {self.work}: exit code 3",
        ])


if __name__ == "__main__":
    unittest.main()
