"""The test-only form program in an 80x25 pseudo-terminal, read back through pyte."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Session, ctrl, pc_attribute  # noqa: E402

FORM = os.environ.get("CONSOLE_FORM", "console_form")

UNDERLINE_CURSOR = b"\x1b[3 q"  # overwrite mode
BLOCK_CURSOR = b"\x1b[1 q"      # insert mode


class FormTest(unittest.TestCase):
    def start(self, *args, **environment):
        session = Session([FORM, *args], env=dict(os.environ, **environment), columns=80, rows=25)
        self.addCleanup(session.close)
        session.wait_for("Name:")
        session.settle()
        return session

    def field(self, s, row, column, width):
        return s.line(row)[column - 1:column - 1 + width]

    def test_frames_colours_and_the_waiting_cursor(self):
        s = self.start()
        corners = {(1, 1): "┌", (1, 2): "─", (1, 80): "┐", (5, 1): "│", (5, 80): "│",
                   (10, 1): "└", (10, 40): "─", (10, 80): "┘",
                   (12, 46): "╔", (12, 76): "╗", (15, 46): "║", (18, 46): "╚", (18, 76): "╝"}
        for (row, column), glyph in corners.items():
            self.assertEqual(s.cell(row, column).data, glyph, (row, column))
            self.assertEqual(pc_attribute(s.cell(row, column)), 0x07, (row, column))
        self.assertEqual(s.line(12)[58:64], " Help ")
        # The shadow: dark grey right of the help box and along its bottom.
        for row in range(13, 20):
            for column in (77, 78):
                self.assertEqual(pc_attribute(s.cell(row, column)), 0x08, (row, column))
        for column in range(48, 79):
            self.assertEqual(pc_attribute(s.cell(19, column)), 0x08, column)
        self.assertEqual(pc_attribute(s.cell(19, 47)), 0x07)
        # Prompts in light grey, every field black on light grey while it waits.
        self.assertEqual(s.line(12)[1:9], "Name:   ")
        self.assertEqual(pc_attribute(s.cell(12, 2)), 0x07)
        for row, width in ((12, 20), (13, 2), (14, 8), (15, 5), (16, 8), (17, 1), (18, 3)):
            for column in range(10, 10 + width):
                self.assertEqual(pc_attribute(s.cell(row, column)), 0x70, (row, column))
            self.assertEqual(pc_attribute(s.cell(row, 10 + width)), 0x07, row)
        self.assertEqual(self.field(s, 13, 10, 2), " 1")
        self.assertEqual(self.field(s, 16, 10, 8), "    0.00")
        self.assertEqual(s.cursor(), (12, 10, False))
        self.assertIn(UNDERLINE_CURSOR, bytes(s.output))

    def test_editing_keys_as_the_terminal_sends_them(self):
        s = self.start()
        s.press("end")
        self.assertEqual(s.cursor()[:2], (12, 15))
        s.press("home", "del")
        self.assertEqual(self.field(s, 12, 10, 6), "mith  ")
        s.press("right", "right")
        self.assertEqual(s.cursor()[:2], (12, 12))
        start = len(s.output)
        s.press("ins")
        self.assertIn(BLOCK_CURSOR, bytes(s.output[start:]))
        s.press("X")
        self.assertEqual(self.field(s, 12, 10, 6), "miXth ")
        start = len(s.output)
        s.press("ins", "left")
        self.assertIn(UNDERLINE_CURSOR, bytes(s.output[start:]))
        self.assertEqual(s.cursor()[:2], (12, 12))
        # Keys that do nothing in a field: nothing of their sequences is typed.
        s.press("ctrl-left", "ctrl-right", "f1", "shift-f1", "ctrl-f5", "alt-f10", "f10", "esc")
        self.assertEqual(self.field(s, 12, 10, 20), "miXth" + " " * 15)
        self.assertEqual(s.cursor()[:2], (12, 12))
        s.press("backspace")
        self.assertEqual(self.field(s, 12, 10, 6), "mXth  ")
        self.assertEqual(s.cursor()[:2], (12, 11))
        # Tab to the month, Enter there stores the typed digit alone.
        s.press("tab")
        self.assertEqual(s.cursor()[:2], (13, 10))
        self.assertEqual(pc_attribute(s.cell(12, 10)), 0x70)
        s.press("7", "enter")
        self.assertEqual(self.field(s, 13, 10, 2), " 7")
        self.assertEqual(s.cursor()[:2], (14, 10))
        s.press("shift-tab")
        self.assertEqual(s.cursor()[:2], (13, 10))
        s.press("down")
        self.assertEqual(s.cursor()[:2], (14, 10))
        s.press("up", "down")
        self.assertEqual(s.cursor()[:2], (14, 10))
        # The date: digits skip the slashes.
        s.press("0", "7", "0", "4")
        self.assertEqual(self.field(s, 14, 10, 8), "07/04/89")
        self.assertEqual(s.cursor()[:2], (14, 16))
        s.press("pgdn")
        self.assertEqual(s.wait_exit(), 0)
        s.settle()
        self.assertTrue(s.find("Name=[mXth                ] Month=7 Date=[07/04/89] Time=[12:30]"),
                        s.text())
        self.assertTrue(s.find("Amount=0.00 Member=1 Count=5"), s.text())
        self.assertEqual(s.restore_problems(), [])

    def test_range_message_on_the_first_row(self):
        s = self.start()
        s.press(ctrl("c"))  # to the last field
        self.assertEqual(s.cursor()[:2], (18, 10))
        s.press("3", "0", "0")
        message = "Range = 0 to 255   Press any key..."
        self.assertEqual(s.line(1), " " * 18 + message + " " * (80 - 18 - len(message)))
        self.assertEqual(s.cursor()[:2], (1, 19 + len(message)))
        s.press("x")
        self.assertEqual(s.line(1), "┌" + "─" * 78 + "┐")
        self.assertEqual(s.cursor()[:2], (18, 10))
        self.assertEqual(self.field(s, 18, 10, 3), "300")
        s.press("2", "0", "0")
        self.assertEqual(s.wait_exit(), 0)
        s.settle()
        self.assertTrue(s.find("Count=200"), s.text())

    def test_a_report_after_the_form_restores_the_terminal(self):
        s = self.start("report")
        s.press("ctrl-end")
        self.assertEqual(s.wait_exit(), 217)
        s.settle()
        for line in ("Program halted.", "Error # 217 (Insufficient memory)", "[SayGet]"):
            self.assertTrue(s.find(line), s.text())
        self.assertEqual(s.restore_problems(), [])

    def test_monochrome_adapter_cursor_shapes(self):
        s = self.start(VIDEO_MODE="7")
        self.assertIn(UNDERLINE_CURSOR, bytes(s.output))  # 0C0Dh
        self.assertEqual(pc_attribute(s.cell(12, 10)), 0x70)
        start = len(s.output)
        s.press("ins")
        self.assertIn(BLOCK_CURSOR, bytes(s.output[start:]))  # 070Dh
        s.press("pgdn")
        self.assertEqual(s.wait_exit(), 0)

    def test_country_conventions_in_the_fields(self):
        s = self.start(COUNTRY="49")
        self.assertEqual(self.field(s, 14, 10, 8), "12.31.89")
        self.assertEqual(self.field(s, 16, 10, 8), "    0,00")
        self.assertEqual(self.field(s, 17, 10, 1), "J")
        s.press(ctrl("c"), ctrl("e"), "n")  # to the logical field, then false
        self.assertEqual(self.field(s, 17, 10, 1), "N")
        self.assertEqual(s.cursor()[:2], (18, 10))
        s.press(ctrl("e"), ctrl("e"), "1", "2", ",", "5", "enter")
        self.assertEqual(self.field(s, 16, 10, 8), "   12,50")
        s.press(ctrl("w"))
        self.assertEqual(s.wait_exit(), 0)
        s.settle()
        self.assertTrue(s.find("Amount=12.50 Member=0 Count=5"), s.text())


class PlainFormTest(unittest.TestCase):
    def test_keys_from_a_pipe_fill_the_form(self):
        keys = b"Jones\r7\r" + b"\0\x50" * 3 + b"n" + b"\x17"  # Down as its PC code, Ctrl-W
        result = subprocess.run([FORM], input=keys, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertIn(" Name:   Jones" + " " * 45 + "Help", lines)
        self.assertEqual(lines[-2:], ["Name=[Jones               ] Month=7 Date=[12/31/89] Time=[12:30]",
                                      "Amount=0.00 Member=0 Count=5"])


if __name__ == "__main__":
    unittest.main()
