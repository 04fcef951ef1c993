"""The console on a terminal and on pipes, through the test-only probe."""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import KEYS, Session, ctrl, pc_attribute, pc_background, pc_foreground

PROBE = os.environ.get("CRT_PROBE", "crt_probe")

# The PC screen's glyphs of the codes below 20h and of 7Fh.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def expected_glyph(code):
    if code < 0x20:
        return LOW_GLYPHS[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


class TerminalTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        session = Session([PROBE, *args], **kwargs)
        self.addCleanup(session.close)
        return session

    def test_glyphs_and_colours(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.settle()
        for code in range(256):
            cell = s.cell(2 + code // 16, 1 + code % 16)
            self.assertEqual(cell.data, expected_glyph(code), f"code {code:02X}")
            self.assertEqual(pc_attribute(cell), 0x07, f"code {code:02X}")
        for fg in range(16):
            cell = s.cell(19, 1 + fg)
            self.assertEqual((cell.data, pc_foreground(cell), pc_background(cell)), ("X", fg, 1))
        for bg in range(8):
            cell = s.cell(20, 1 + bg)
            self.assertEqual((cell.data, pc_foreground(cell), pc_background(cell)), ("Y", 15, bg))
        self.assertEqual(s.cursor(), (23, 7, False))
        self.assertIn(b"\x1b[3 q", bytes(s.output))  # overwrite: underline cursor

    def test_keys_arrive_as_pc_codes(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        cases = [
            (KEYS["up"], "00 48"), (KEYS["down"], "00 50"), (KEYS["left"], "00 4B"),
            (KEYS["right"], "00 4D"), (KEYS["home"], "00 47"), (KEYS["end"], "00 4F"),
            (KEYS["pgup"], "00 49"), (KEYS["pgdn"], "00 51"), (KEYS["ins"], "00 52"),
            (KEYS["del"], "00 53"), (KEYS["shift-tab"], "00 0F"), (KEYS["tab"], "09"),
            (KEYS["ctrl-left"], "00 73"), (KEYS["ctrl-right"], "00 74"),
            (KEYS["ctrl-end"], "00 75"), (KEYS["f1"], "00 3B"), (KEYS["f10"], "00 44"),
            (KEYS["shift-f1"], "00 54"), (KEYS["ctrl-f5"], "00 62"), (KEYS["alt-f10"], "00 71"),
            (KEYS["enter"], "0D"), (KEYS["backspace"], "08"), (KEYS["esc"], "1B"),
            (ctrl("c"), "03"), (ctrl("s"), "13"), (ctrl("z"), "1A"), (ctrl("v"), "16"),
            (ctrl("q"), "11"), ("ß", "E1"), ("é", "82"), ("7", "37"),
        ]
        for sequence, codes in cases:
            s.send(sequence)
            try:
                s.wait_for("Key: " + codes, timeout=3)
            except AssertionError:
                self.fail(f"{sequence!r} did not give {codes}: {s.line(24)!r}")
            s.send("x")  # a different key in between, so a repeat shows too
            s.wait_for("Key: 78", timeout=3)
        self.assertIsNone(s.process.poll())  # Ctrl-C and Ctrl-Z did not stop it

    def test_a_lone_esc_waits_briefly_and_escdelay_overrides_the_wait(self):
        for env, pause, codes in (({}, 1.0, ["1B", "78"]), ({"ESCDELAY": "3000"}, 0.3, ["00 2D"])):
            with self.subTest(env=env):
                s = self.start(env=dict(os.environ, **env))
                s.wait_for("Glyphs and colours")
                s.send(b"\x1b")
                time.sleep(pause)
                s.send(b"x")
                s.wait_for("Key: " + codes[-1], timeout=3)
                self.assertIn(("Key: " + codes[0]).encode(), bytes(s.output))

    def test_the_bell(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        start = len(s.output)
        s.send("b")
        s.wait_for("Key: 62")
        s.settle()
        self.assertIn(b"\x07", bytes(s.output[start:]))

    def test_linux_console(self):
        s = self.start(term="linux")
        s.wait_for("Glyphs and colours")
        self.assertEqual(s.cell(2, 2).data, "☺")
        for sequence, codes in ((b"\x1b\t", "00 0F"), (b"\x1b[[A", "00 3B"), (b"\x1b[1~", "00 47"),
                                (b"\x1b[4~", "00 4F"), (b"\x1b[D", "00 4B"),
                                (b"\x1b[23~", "00 54"), (b"\x1b[34~", "00 5D")):  # Shift-F1, F10
            s.send(sequence)
            s.wait_for("Key: " + codes, timeout=3)

    def test_monochrome_adapter(self):
        s = self.start(env=dict(os.environ, VIDEO_MODE="7"))
        s.wait_for("Glyphs and colours")
        s.settle()
        # Attribute 11h is underlined grey on a monochrome screen, 1Fh bright.
        underlined = s.cell(19, 2)
        self.assertTrue(underlined.underscore)
        self.assertEqual((pc_foreground(underlined), pc_background(underlined)), (7, 0))
        bright = s.cell(19, 16)
        self.assertEqual((pc_foreground(bright), pc_background(bright)), (15, 0))
        self.assertFalse(bright.underscore)

    def test_read_line(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.send("r")
        s.wait_for("Line: ")
        s.send("hello")
        s.send(KEYS["backspace"])
        s.send("p")
        s.wait_for("Line: hellp")
        s.send(KEYS["enter"])
        s.wait_for("Got [hellp]")

    def test_cursor_shapes(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.settle()
        self.assertEqual(s.cursor_style(), "underline")
        for key, style, hidden in ((b"i", "block", False), (b"h", "block", True),
                                   (b"o", "underline", False)):
            s.send(key)
            s.wait_for("Key: %02X" % key[0])
            s.settle()
            self.assertEqual((s.cursor_style(), s.cursor()[2]), (style, hidden))

    def test_the_end_restores_the_terminal_and_keeps_the_page(self):
        s = self.start(columns=80, rows=30)
        s.wait_for("Glyphs and colours")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.restore_problems(), [])
        self.assertEqual(s.line(1).rstrip(), "Glyphs and colours")
        self.assertTrue(s.line(24).startswith("Key: 71"))
        # The prompt comes right below the page's last text, not below the page.
        self.assertEqual(s.cursor()[:2], (25, 1))

    def test_a_signal_restores_the_terminal(self):
        for number, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=number):
                s = self.start()
                s.wait_for("Glyphs and colours")
                s.send("h")  # hidden cursor, to see it come back
                s.wait_for("Key: 68")
                s.settle()
                s.signal(number)
                self.assertEqual(s.wait_exit(), code)
                self.assertEqual(s.restore_problems(), [])

    def test_a_child_program_writes_at_the_cursor_in_the_terminals_own_modes(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.send("e")
        row, column = s.wait_for("child says hello")
        self.assertEqual((row, column), (23, 7))
        s.settle()
        self.assertNotIn("-icanon", s.line(23) + s.line(24))
        s.send("x")  # the page changes: the whole page comes back
        s.wait_for("Key: 78")
        s.settle()
        self.assertIsNone(s.find("child says hello"))
        self.assertEqual(s.cell(2, 2).data, "☺")
        s.send(KEYS["up"])  # and the keyboard is raw and decoded again
        s.wait_for("Key: 00 48")

    def test_keys_typed_while_a_child_runs_wait_for_the_next_read(self):
        hold = tempfile.TemporaryDirectory(prefix="crt-probe-hold-")
        self.addCleanup(hold.cleanup)
        go = os.path.join(hold.name, "go")
        s = self.start(env=dict(os.environ, CRT_PROBE_HOLD=go))
        s.wait_for("Glyphs and colours")
        s.send("e")
        s.wait_for("child says hello")
        s.send("rtyped ahead\r")  # into the terminal in its own modes, the child's
        time.sleep(0.2)
        open(go, "w").close()
        s.wait_for("Got [typed ahead]")

    def test_a_crash_gives_the_terminal_back(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.send("c")
        self.assertEqual(s.wait_exit(), -signal.SIGABRT)
        lflag = s.terminal_modes()[3]
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO)
        self.assertIn(b"\x1b[?25h", bytes(s.output[-100:]))

    def test_a_signal_during_a_delay_ends_the_program(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.send("w")
        s.wait_for("Key: 77")
        s.signal(signal.SIGINT)
        self.assertEqual(s.wait_exit(), 130)
        self.assertEqual(s.restore_problems(), [])

    def test_a_small_terminal_gets_plain_lines(self):
        s = self.start("text", columns=60, rows=20)
        s.wait_for("Direct row")
        s.send("q\r")  # the terminal's own line editing stays on
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual([line.rstrip() for line in s.lines()[:4]],
                         ["First line", "           Direct row", "q", "Key: 71"])
        _, _, _, lflag = s.terminal_modes()[:4]
        self.assertTrue(lflag & termios.ICANON)

    def test_24_rows_show_the_rows_being_written(self):
        glyph_row = "".join(expected_glyph(code) for code in range(16))
        s = self.start(rows=24)
        s.wait_for("Glyphs and colours")
        self.assertEqual(s.line(1).rstrip(), "Glyphs and colours")
        s.press("l")  # the page's 25th row: the view moves down one row
        self.assertEqual(s.line(24).rstrip(), "Bottom row")
        self.assertEqual(s.line(1).rstrip(), glyph_row.rstrip())
        self.assertEqual(s.line(23).rstrip(), "Key: 6C")
        self.assertEqual(s.cursor()[:2], (22, 7))  # the page's row 23
        s.press("t")  # the first row again
        self.assertEqual(s.line(1).rstrip(), "Glyphs and colours" + " " * 11 + "Top row")
        self.assertEqual(s.line(24).rstrip(), "Key: 74")
        s.resize(80, 25)  # a larger terminal: the whole page
        s.press("x")
        self.assertEqual(s.line(25).rstrip(), "Bottom row")
        s.resize(80, 24)  # redrawn whole, from the top as before
        s.press("x")
        self.assertTrue(s.line(1).startswith("Glyphs and colours"))
        self.assertEqual(s.line(24).rstrip(), "Key: 78")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.restore_problems(), [])

    def test_vt100_gets_no_padding_text(self):
        for scenario in ("glyphs", "text"):
            with self.subTest(scenario=scenario):
                s = self.start(scenario, term="vt100", rows=24)
                s.wait_for("Glyphs and colours" if scenario == "glyphs" else "Direct row")
                s.press("l", "q")
                self.assertEqual(s.wait_exit(), 0)
                self.assertNotIn(b"$<", bytes(s.output))

    def test_the_c_locale_gets_ascii_and_the_line_drawing_set(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        for term in ("xterm-256color", "vt100"):
            for lang in ("C", "POSIX"):
                with self.subTest(term=term, lang=lang):
                    s = self.start("text", term=term, env=dict(env, LANG=lang))
                    s.wait_for("Direct row")
                    s.press("q")
                    self.assertEqual(s.wait_exit(), 0)
                    self.assertFalse([b for b in bytes(s.output) if b >= 0x80])
                    # drawn by the terminal's line-drawing set
                    self.assertEqual(s.line(9)[9:23], "┌────────────┐")
                    self.assertEqual(s.line(10)[9:23], "│ Direct row │")
                    self.assertEqual(s.line(11)[9:23], "└────────────┘")
        s = self.start(env=dict(env, LANG="C"))
        s.wait_for("Glyphs and colours")
        self.assertFalse([b for b in bytes(s.output) if b >= 0x80])
        self.assertEqual(s.line(10).rstrip(), "CueaaaaceeeiiiAA")  # 80h..8Fh, the nearest ASCII
        self.assertEqual(s.line(13)[3:11], "│┤┤┤┐┐┤│")  # B3h.. single and double lines alike

    def test_resizing_redraws(self):
        s = self.start()
        s.wait_for("Glyphs and colours")
        s.resize(70, 25)
        s.wait_for("The screen needs at least 80 columns")
        s.resize(80, 25)
        s.wait_for("Glyphs and colours")
        s.settle()
        self.assertEqual(s.cell(2, 2).data, "☺")
        self.assertEqual(s.cursor(), (23, 7, False))

    def test_resume_after_stop_redraws(self):
        for stop in (signal.SIGSTOP, signal.SIGTSTP):
            with self.subTest(signal=stop):
                s = self.start()
                s.wait_for("Glyphs and colours")
                s.settle()
                s.signal(stop)
                time.sleep(0.3)
                lflag = s.terminal_modes()[3]
                # A stop the program sees gives the terminal back meanwhile.
                self.assertEqual(bool(lflag & termios.ICANON), stop == signal.SIGTSTP)
                with s.lock:
                    s.screen.reset()  # only a whole new frame brings the page back
                s.signal(signal.SIGCONT)
                s.wait_for("Glyphs and colours")
                self.assertFalse(s.terminal_modes()[3] & termios.ICANON)
                s.send(KEYS["f2"])
                s.wait_for("Key: 00 3C")

    def test_a_terminal_that_cannot_place_the_cursor_gets_plain_text(self):
        s = self.start("text", term="dumb")
        s.wait_for("Direct row")
        s.send("q\r")  # the terminal's own line editing stays on
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual([line.rstrip() for line in s.lines()[:4]],
                         ["First line", "           Direct row", "q", "Key: 71"])


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TmuxTest(unittest.TestCase):
    """The probe inside tmux, whose terminal type has no auto-wrap switch."""

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=10).stdout

    def setUp(self):
        self.socket = f"crt-probe-{os.getpid()}"
        command = f"{shlex.quote(PROBE)}; echo exit=$?; sleep 60"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command)
        self.addCleanup(self.tmux, "kill-server")

    def screen(self):
        return self.tmux("capture-pane", "-t", "t", "-p").split("\n")

    def wait_for(self, text):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if any(text in line for line in self.screen()):
                return
            time.sleep(0.05)
        self.fail(f"{text!r} did not appear:\n" + "\n".join(self.screen()))

    def test_page_keys_and_end(self):
        self.wait_for("Glyphs and colours")
        self.assertEqual(self.screen()[1], " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼")
        self.assertEqual(self.screen()[15], "αßΓπΣσµτΦΘΩδ∞φε∩")
        for key, codes in (("Up", "00 48"), ("BTab", "00 0F"), ("C-Left", "00 73"),
                           ("C-End", "00 75"), ("F1", "00 3B"), ("S-F1", "00 54"),
                           ("Escape", "1B"), ("C-c", "03")):
            self.tmux("send-keys", "-t", "t", key)
            self.wait_for("Key: " + codes)
        self.tmux("send-keys", "-t", "t", "-l", "ß")
        self.wait_for("Key: E1")
        self.tmux("send-keys", "-t", "t", "q")
        self.wait_for("exit=0")
        # The last page stays on view with the shell's line right below its
        # last text (in 25 rows the page moves up one line for the line after).
        screen = self.screen()
        self.assertEqual(screen[21:25], ["", "Key: 71", "exit=0", ""], "\n".join(screen))
        self.assertEqual(screen[0], " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼")


class PlainTest(unittest.TestCase):
    def run_probe(self, data, *args):
        return subprocess.run([PROBE, *args], input=data, capture_output=True, timeout=30)

    def test_a_scripted_run_shows_the_text_stream_and_changed_rows(self):
        result = self.run_probe(b"rhello\n\0\x48q", "text")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").split("\n"), [
            "First line",
            "           Direct row",
            "Key: 72",
            "Line: hello",
            "Got [hello]",
            "Key: 00 48",
            "Key: 71",
            "",
        ])

    def test_end_of_input(self):
        message = b"crt_probe: input ended while the program waited for a key.\n"
        cases = [
            # A last line without its line end still gets its Enter.
            (b"ab", ["Key: 61", "Key: 62", "Key: 0D"]),
            (b"a\r\n", ["Key: 61", "Key: 0D"]),
            (b"a\xe1", ["Key: 61", "Key: E1", "Key: 0D"]),  # code page 437 as the last byte
            (b"", []),
        ]
        for data, keys in cases:
            with self.subTest(data=data):
                result = self.run_probe(data, "text")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, message)
                lines = result.stdout.decode("utf-8").split("\n")
                self.assertEqual(lines[2:], keys + [""])


if __name__ == "__main__":
    unittest.main()
