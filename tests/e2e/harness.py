"""Runs a program in a pseudo-terminal and reads back what a person sees.

A Session starts the program on the slave side of a pty of the chosen size
(as its controlling terminal, so resizes raise SIGWINCH), feeds everything
the program writes into a pyte screen, and offers keys as xterm sends them.

    with Session([program], cwd=work) as s:
        s.wait_for("Month")
        s.send(KEYS["down"])
        s.settle()
        print(s.line(8), s.cursor(), s.cell(8, 42).bg)
        code = s.wait_exit()
"""

import errno
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import threading
import time

import pyte

# Keys as xterm sends them with the keypad in application mode, which is
# the mode the programs switch it to.
KEYS = {
    "up": b"\x1bOA", "down": b"\x1bOB", "right": b"\x1bOC", "left": b"\x1bOD",
    "home": b"\x1bOH", "end": b"\x1bOF",
    "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~", "ins": b"\x1b[2~", "del": b"\x1b[3~",
    "ctrl-left": b"\x1b[1;5D", "ctrl-right": b"\x1b[1;5C",
    "ctrl-end": b"\x1b[1;5F", "ctrl-home": b"\x1b[1;5H",
    "tab": b"\t", "shift-tab": b"\x1b[Z", "enter": b"\r", "backspace": b"\x7f",
    "esc": b"\x1b",
    "f1": b"\x1bOP", "f2": b"\x1bOQ", "f3": b"\x1bOR", "f4": b"\x1bOS",
    "f5": b"\x1b[15~", "f6": b"\x1b[17~", "f7": b"\x1b[18~", "f8": b"\x1b[19~",
    "f9": b"\x1b[20~", "f10": b"\x1b[21~",
}
_FKEY_FINAL = {1: b"P", 2: b"Q", 3: b"R", 4: b"S"}
_FKEY_NUMBER = {5: 15, 6: 17, 7: 18, 8: 19, 9: 20, 10: 21}
_MODIFIER = {"shift": 2, "alt": 3, "ctrl": 5}
for _name, _mod in _MODIFIER.items():
    for _n in range(1, 11):
        if _n in _FKEY_FINAL:
            KEYS[f"{_name}-f{_n}"] = b"\x1b[1;%d" % _mod + _FKEY_FINAL[_n]
        else:
            KEYS[f"{_name}-f{_n}"] = b"\x1b[%d;%d~" % (_FKEY_NUMBER[_n], _mod)


def ctrl(letter):
    """The byte of Ctrl with a letter."""
    return bytes([ord(letter.upper()) - 64])


# pyte names of the PC colours 0..7; the bright ones (8..15) show as bold.
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def pc_foreground(cell):
    """The PC colour number (0..15) a pyte character is shown in."""
    base = 7 if cell.fg == "default" else PC_COLOURS.index(cell.fg)
    return base + (8 if cell.bold else 0)


def pc_background(cell):
    """The PC background colour number (0..7) of a pyte character."""
    return 0 if cell.bg == "default" else PC_COLOURS.index(cell.bg)


def pc_attribute(cell):
    """The PC attribute byte a pyte character shows."""
    return pc_foreground(cell) | (pc_background(cell) << 4)


class Session:
    def __init__(self, argv, env=None, cwd=None, columns=80, rows=25, term="xterm-256color"):
        self.columns, self.rows = columns, rows
        self.term = term
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.output = bytearray()  # everything the program wrote
        self.lock = threading.Lock()
        self.changed = time.monotonic()
        master, slave = os.openpty()
        self.master = master
        self._set_size(columns, rows)
        child_env = dict(os.environ if env is None else env)
        child_env["TERM"] = term
        child_env.setdefault("LANG", "C.UTF-8")
        # A terminal in a locale that is not UTF-8 takes single bytes, and
        # with them the switch to its line-drawing set.
        locale = next((child_env[name] for name in ("LC_ALL", "LC_CTYPE", "LANG")
                       if child_env.get(name)), "C")
        if "utf-8" not in locale.lower() and "utf8" not in locale.lower():
            self.stream.select_other_charset("@")

        def controlling_tty():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=child_env,
            preexec_fn=controlling_tty, close_fds=True)
        os.close(slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _set_size(self, columns, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.1)
            except (OSError, ValueError):
                return
            if not ready:
                if self.process.poll() is not None and not self._pending():
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError as error:
                if error.errno in (errno.EIO, errno.EBADF):
                    return
                raise
            if not data:
                return
            with self.lock:
                self.output += data
                self.stream.feed(data)
                self.changed = time.monotonic()

    def _pending(self):
        try:
            ready, _, _ = select.select([self.master], [], [], 0)
            return bool(ready)
        except (OSError, ValueError):
            return False

    # Input.
    def send(self, data):
        """Writes bytes (or a str, as UTF-8) to the program's terminal."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self.master, data)

    def key(self, *names, pause=0.1):
        """Sends named keys (see KEYS) one by one, with a short pause between."""
        for name in names:
            self.send(KEYS[name])
            time.sleep(pause)

    def press(self, *keys, quiet=0.2):
        """Sends keys (names from KEYS, or bytes/text) one by one, each time
        waiting until the program has been quiet for `quiet` seconds."""
        for key in keys:
            with self.lock:
                self.changed = time.monotonic()
            self.send(KEYS[key] if isinstance(key, str) and key in KEYS else key)
            self.settle(quiet=quiet)

    def resize(self, columns, rows):
        with self.lock:
            self.columns, self.rows = columns, rows
            self.screen.resize(rows, columns)
        self._set_size(columns, rows)

    def signal(self, number):
        self.process.send_signal(number)

    # A terminal too small for the page: the notice stands in its place.
    SIZE_NOTICE = "The screen needs at least 80 columns"

    def type_unseen(self, keys, columns=70, rows=20):
        """Shrinks the terminal below the page's size, types the keys there
        and checks that none acted on the prompt the user cannot see: the
        program still runs, shows the notice and wrote nothing since."""
        self.resize(columns, rows)
        self.wait_for(self.SIZE_NOTICE)
        self.settle()
        with self.lock:
            before = len(self.output)
        self.press(keys)
        if self.process.poll() is not None:
            raise AssertionError(f"keys typed unseen ended the program ({self.process.returncode})")
        with self.lock:
            since = bytes(self.output[before:])
        if since or not self.find(self.SIZE_NOTICE):
            raise AssertionError(f"keys typed unseen were taken: {since!r}\n{self.text()}")

    def answer_seen_again(self, prompt, keys, columns=100, rows=30):
        """Grows the terminal back: the screen returns with the prompt, and
        the keys go to it."""
        self.resize(columns, rows)
        self.wait_for(prompt)
        self.settle()
        self.send(keys)

    # Waiting.
    def wait_for(self, text, timeout=30.0):
        """Waits until the text is on the screen; returns its (row, column), 1-based.
        The default wait leaves room for a loaded machine: a text that comes
        returns at once, only a failure waits it out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find(text)
            if found:
                return found
            if self.process.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.02)
        # The program may have written the text and ended between the look
        # above and the check of its end: the reader has fed it all by now.
        found = self.find(text)
        if found:
            return found
        raise AssertionError(f"{text!r} did not appear; the screen shows:\n{self.text()}")

    def _running(self):
        """True while the program is runnable (on a loaded machine it may not
        have had the processor yet to answer the last key)."""
        try:
            with open(f"/proc/{self.process.pid}/stat", "rb") as stat:
                state = stat.read().rsplit(b")", 1)[1].split()[0]
        except (OSError, IndexError):
            return False
        return state == b"R"

    def settle(self, quiet=0.3, timeout=20.0):
        """Waits until the program has written nothing for `quiet` seconds
        and is waiting (not runnable), and the reader has taken in all it
        wrote (on a loaded machine the reader may get the processor late)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                idle = time.monotonic() - self.changed
            unread = self.reader.is_alive() and self._pending()
            if idle >= quiet and not self._running() and not unread:
                return
            time.sleep(0.02)

    def wait_exit(self, timeout=30.0):
        """Waits for the program to end; returns its exit code (-n for signal n).
        Returns once the reader has fed the screen all the program wrote: on a
        loaded machine that can take a while after the end, and what is seen
        then is checked."""
        code = self.process.wait(timeout)
        self.reader.join(30.0)
        if self.reader.is_alive():
            raise AssertionError("the program ended but its output was still being read "
                                 f"30 s later; the screen shows:\n{self.text()}")
        return code

    # What a person sees.
    def lines(self):
        with self.lock:
            return list(self.screen.display)

    def line(self, row):
        """Screen row (1-based) as text."""
        return self.lines()[row - 1]

    def text(self):
        return "\n".join(line.rstrip() for line in self.lines())

    def find(self, text):
        for number, line in enumerate(self.lines(), 1):
            column = line.find(text)
            if column >= 0:
                return number, column + 1
        return None

    def cell(self, row, column):
        """The pyte character (data, fg, bg, bold, underscore, reverse) at a 1-based place."""
        with self.lock:
            return self.screen.buffer[row - 1][column - 1]

    def cursor(self):
        """(row, column), 1-based, and whether the cursor is hidden."""
        with self.lock:
            c = self.screen.cursor
            return c.y + 1, c.x + 1, bool(c.hidden)

    def cursor_style(self):
        """The last cursor style the program chose: "block", "underline", "bar",
        or None when it set none (pyte does not keep it, so the output is read)."""
        with self.lock:
            found = re.findall(rb"\x1b\[([0-6]) q", bytes(self.output))
        if not found:
            return None
        return {b"0": "block", b"1": "block", b"2": "block", b"3": "underline",
                b"4": "underline", b"5": "bar", b"6": "bar"}[found[-1]]

    def terminal_modes(self):
        """The pty's current termios attributes (as tcgetattr returns them)."""
        return termios.tcgetattr(self.master)

    def restore_problems(self):
        """What is left undone of giving the terminal back after the program
        ended: an empty list when modes, cursor and auto-wrap are restored."""
        problems = []
        iflag, _, _, lflag = self.terminal_modes()[:4]
        for name in ("ICANON", "ECHO", "ISIG", "IEXTEN"):
            if not lflag & getattr(termios, name):
                problems.append(f"local mode {name} not restored")
        for name in ("ICRNL", "IXON"):
            if not iflag & getattr(termios, name):
                problems.append(f"input mode {name} not restored")
        output = bytes(self.output)
        # The strings of an xterm; other terminals have other ones, or none.
        # Each must come after the last string that undid it (what the
        # program says after giving the terminal back may be long).
        xterm_strings = () if not self.term.startswith("xterm") else (
            (b"\x1b[?25h", (b"\x1b[?25l",), "cursor visible"),
            (b"\x1b[?7h", (b"\x1b[?7l",), "auto-wrap on"),
            (b"\x1b[2 q", tuple(b"\x1b[%d q" % n for n in (0, 1, 3, 4, 5, 6)),
             "the terminal's own cursor style"))
        for sequence, undone_by, what in xterm_strings:
            if output.rfind(sequence) < max([0] + [output.rfind(u) + 1 for u in undone_by]) or \
                    sequence not in output:
                problems.append(f"no {what} at the end")
        if self.cursor()[2]:
            problems.append("cursor still hidden")
        return problems

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join(2.0)
        try:
            os.close(self.master)
        except OSError:
            pass
