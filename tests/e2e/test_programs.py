"""What every one of the six programs does with the standard arguments, and
with a standard output that takes nothing."""

import os
import subprocess
import tempfile
import unittest

PROGRAMS = {name: os.environ.get(variable, name) for name, variable in (
    ("ruv2tep", "RUV2TEP"), ("installer", "INSTALLER"), ("stewcheck", "STEWCHECK"),
    ("xbase-runtime", "XBASE_RUNTIME"), ("pkunzip", "PKUNZIP"), ("dos-command", "DOS_COMMAND"))}


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, timeout=30, **kwargs)


class StandardArguments(unittest.TestCase):
    def test_help_fits_80_columns_with_one_usage_line(self):
        for name, path in PROGRAMS.items():
            with self.subTest(name):
                done = run([path, "--help"])
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.decode().splitlines()
                self.assertTrue(lines[0].startswith(f"Usage: {name} "), lines[0])
                self.assertEqual([l for l in lines if "Usage:" in l], lines[:1])
                self.assertEqual([l for l in lines if len(l) > 80], [])

    def test_the_usage_line_of_a_program_with_options_names_them(self):
        for name, words in (("xbase-runtime", ("--stop", "--foreground")),
                            ("pkunzip", ("-o", "ARCHIVE"))):
            with self.subTest(name):
                first = run([PROGRAMS[name], "--help"]).stdout.decode().splitlines()[0]
                for word in words:
                    self.assertIn(word, first)

    def test_version_names_the_package(self):
        for name, path in PROGRAMS.items():
            with self.subTest(name):
                done = run([path, "--version"])
                self.assertEqual(done.returncode, 0)
                self.assertRegex(done.stdout.decode(), rf"^{name} \(churchsuite\) \d+\.\d+\.\d+\n$")


class AFullStandardOutput(unittest.TestCase):
    def test_help_and_version_to_a_full_device_fail_with_a_message(self):
        for name, path in PROGRAMS.items():
            for argument in ("--help", "--version"):
                with self.subTest(name=name, argument=argument):
                    with open("/dev/full", "wb") as full:
                        done = subprocess.run([path, argument], stdout=full,
                                              stderr=subprocess.PIPE, timeout=30)
                    self.assertEqual(done.returncode, 74)
                    self.assertEqual(done.stderr.decode(),
                                     f"{name}: cannot write to standard output: "
                                     "No space left on device\n")

    def test_a_program_whose_plain_lines_cannot_be_written_ends_with_74(self):
        with tempfile.TemporaryDirectory() as work:
            # the converter's banner and question in plain lines; N ends it with 0
            # (the question is asked only where the old tables are)
            open(os.path.join(work, "RUVSETUP.DBF"), "wb").close()
            with open("/dev/full", "wb") as full:
                done = subprocess.run([PROGRAMS["ruv2tep"]], input=b"N\n", stdout=full,
                                      stderr=subprocess.PIPE, cwd=work, timeout=30)
            self.assertEqual(done.returncode, 74, done.stderr)
            self.assertEqual(done.stderr, b"ruv2tep: cannot write to standard output: "
                                          b"No space left on device\n")
            # an end that is a failure already keeps its own code
            with open("/dev/full", "wb") as full:
                done = subprocess.run([PROGRAMS["dos-command"], "/C", "DIR"], stdout=full,
                                      stderr=subprocess.PIPE, cwd=work, timeout=30)
            self.assertEqual(done.returncode, 2)
            self.assertIn(b"dos-command: cannot write to standard output", done.stderr)


class ProgramNames(unittest.TestCase):
    def test_messages_on_standard_error_begin_with_the_programs_name(self):
        with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as other:
            env = dict(os.environ, DOS_DRIVE_C=other)  # the working directory on no drive
            for name in ("ruv2tep", "installer", "stewcheck", "pkunzip"):
                with self.subTest(name):
                    done = run([PROGRAMS[name]] + (["X.ZIP"] if name == "pkunzip" else []),
                               cwd=work, env=env, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 78)
                    self.assertTrue(done.stderr.decode().startswith(name + ": "), done.stderr)
                    # the variable that would make it a drive, named
                    self.assertIn(f"set DOS_DRIVE_D={os.path.realpath(work)} ", done.stderr.decode())

    def test_a_command_line_not_understood_is_64_on_standard_error(self):
        # Every program in one form: what is wrong, the usage line, where to read more.
        cases = [(name, ["-x"]) for name in PROGRAMS]
        cases += [("dos-command", []), ("dos-command", ["DEL", "X"])]
        with tempfile.TemporaryDirectory() as work:
            for name, argv in cases:
                with self.subTest(name=name, argv=argv):
                    done = run([PROGRAMS[name]] + argv, cwd=work, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 64)
                    self.assertEqual(done.stdout, b"")
                    shown = os.path.basename(PROGRAMS[name])
                    lines = done.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 3, done.stderr)
                    self.assertTrue(lines[0].startswith(shown + ": "), done.stderr)
                    self.assertTrue(lines[1].startswith(f"Usage: {shown} "), done.stderr)
                    self.assertEqual(lines[2], f"Try '{shown} --help'.")


class DosCommand(unittest.TestCase):
    def test_del_ends_0_when_done_or_declined_and_1_or_2_when_not_done(self):
        for argv, answer, code, line, left in (
                (["/C", "DEL", "a.txt"], b"", 0, b"", ["B.TXT"]),
                (["/C", "ERASE", "*.TXT"], b"", 0, b"", []),
                (["/C", "DEL", "*.*"], b"N\n", 0, b"Are you sure (Y/N)?", ["A.TXT", "B.TXT"]),
                (["/C", "DEL", "*.*"], b"Y\n", 0, b"Are you sure (Y/N)?", []),
                (["/C", "DEL", "C.TXT"], b"", 1, b"File not found", ["A.TXT", "B.TXT"]),
                (["/C", "DEL"], b"", 2, b"Required parameter missing", ["A.TXT", "B.TXT"]),
                (["/C", "DIR"], b"", 2, b"Bad command or file name", ["A.TXT", "B.TXT"])):
            with self.subTest(argv=argv, answer=answer), tempfile.TemporaryDirectory() as work:
                for name in ("A.TXT", "B.TXT"):
                    open(os.path.join(work, name), "w").close()
                done = run([PROGRAMS["dos-command"]] + argv, cwd=work, input=answer)
                self.assertEqual(done.returncode, code, done.stdout)
                self.assertIn(line, done.stdout)
                self.assertEqual(sorted(os.listdir(work)), left)


if __name__ == "__main__":
    unittest.main()
