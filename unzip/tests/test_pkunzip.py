"""Whole runs of the archive tool on archives made by python3's zipfile.

Each case gets a scratch directory mapped as drive C:, with the target
directory T below it; afterwards nothing outside T may have changed. Where
Info-ZIP's unzip can read an archive it is the oracle of what must be
written.
"""

import calendar
import io
import os
import pathlib
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

PKUNZIP = os.environ.get("PKUNZIP", "pkunzip")
PKUNZIP_FULL_DISK = os.environ.get("PKUNZIP_FULL_DISK", "pkunzip_full_disk")
CORPUS = pathlib.Path(__file__).resolve().parents[1] / "methods" / "tests" / "data"
WHEN = (1994, 3, 15, 10, 20, 30)


def writing_unnamed_file(pid, directory):
    """Whether the process holds a file open in `directory` that has no name yet."""
    directory = os.path.realpath(directory) + "/"
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for descriptor in descriptors:
        try:
            link = os.readlink(f"/proc/{pid}/fd/{descriptor}")
        except OSError:
            continue
        if link.startswith(directory) and link.endswith(" (deleted)"):
            return True
    return False


def file(name, data=b"", method=zipfile.ZIP_DEFLATED):
    return ("file", name, data, method)


def symlink(name, target):
    return ("symlink", name, target.encode(), zipfile.ZIP_STORED)


def make_zip(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for kind, name, data, method in entries:
            info = zipfile.ZipInfo(name, WHEN)
            info.compress_type = method
            if kind == "symlink":
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            archive.writestr(info, data)


def unix(name, mode, data=b"", dos_byte=0, host=3):
    """An entry with a Unix mode (the host Unix) and a DOS attribute byte."""
    return ("unix", name, data, zipfile.ZIP_STORED, mode << 16 | dos_byte, host)


def zip_bytes(entries, comment=b"", zip64=False, level=None):
    """An archive in memory, every entry forced to zip64 when asked."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compresslevel=level) as archive:
        for kind, name, data, method, *attributes in entries:
            info = zipfile.ZipInfo(name, WHEN)
            info.compress_type = method
            if kind == "unix":
                info.external_attr, info.create_system = attributes
            with archive.open(info, "w", force_zip64=zip64) as entry:
                entry.write(data)
        archive.comment = comment
    return out.getvalue()


def signed_directory(raw):
    """The archive with a digital signature record after its central records."""
    end = raw.rindex(b"PK\5\6")
    size = struct.unpack_from("<I", raw, end + 12)[0]
    signature = struct.pack("<IH", 0x05054B50, 4) + b"sign"
    return (raw[:end] + signature + raw[end:end + 12] + struct.pack("<I", size + len(signature))
            + raw[end + 16:])


def encrypted_directory(raw):
    """The archive as PKWARE's strong encryption leaves it when it encrypts
    the central directory: a version 2 zip64 end record naming the cipher."""
    end = raw.rindex(b"PK\5\6")
    entries, size, offset = struct.unpack_from("<HII", raw, end + 10)
    zip64_end = struct.pack("<IQHHIIQQQQHQQHHHHH", 0x06064B50, 44 + 28, 62, 62, 0, 0, entries,
                            entries, size, offset, 8, size, size, 0x6610, 256, 1, 0, 0)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    return raw[:end] + zip64_end + locator + raw[end:]


def classic_end_of_ffff_disks(raw):
    """The archive with a zip64 end record and its locator before a classic
    end record whose disk numbers (and other fields) are all ones, as some
    writers leave it: the zip64 record's disk numbers are 0."""
    end = raw.rindex(b"PK\5\6")
    entries, size, offset = struct.unpack_from("<HII", raw, end + 10)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, entries, entries,
                            size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    classic = struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                          0xFFFFFFFF, 0xFFFFFFFF, 0)
    return raw[:end] + zip64_end + locator + classic


def written_names(below, dos_names):
    """The files below a directory by their names in capitals: ours are code
    page 437 bytes on the host, unzip's UTF-8."""
    out = {}
    for path in sorted(below.rglob("*")):
        if path.is_file():
            raw = os.fsencode(path.relative_to(below))
            name = raw.decode("cp437" if dos_names else "utf-8")
            out[name.upper()] = path.read_bytes()
    return out


def damage_first_entry(path):
    """Flips a byte of the first entry's stored data (its CRC no longer fits)."""
    raw = bytearray(path.read_bytes())
    name_length, extra_length = struct.unpack_from("<HH", raw, 26)
    raw[30 + name_length + extra_length] ^= 0xFF
    path.write_bytes(bytes(raw))


class ArchiveTool(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="pkunzip-")
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.target = self.root / "T"
        self.target.mkdir()
        (self.root / "OUTSIDE.TXT").write_bytes(b"outside")

    def run_tool(self, args, program=PKUNZIP, env=None):
        full_env = dict(os.environ, DOS_DRIVE_C=str(self.root), TZ="UTC", LANG="C.UTF-8",
                        LC_ALL="", LC_CTYPE="")
        full_env.update(env or {})
        done = subprocess.run([program] + args, cwd=self.root, capture_output=True,
                              env=full_env, timeout=60)
        return done.returncode, done.stdout.decode() + done.stderr.decode()

    def files(self, below):
        return {str(p.relative_to(below)): (p.read_bytes() if p.is_file() else None)
                for p in sorted(below.rglob("*")) if not p.is_symlink()} | {
                str(p.relative_to(below)): "link" for p in below.rglob("*") if p.is_symlink()}

    def outside(self):
        return {name: data for name, data in self.files(self.root).items()
                if not name.startswith("T")}

    def check_run(self, entries, args, code, written, lines=(), before=None):
        make_zip(self.root / "A.ZIP", entries)
        for name, data in (before or {}).items():
            (self.target / name).write_bytes(data)
        outside = self.outside()
        got, output = self.run_tool(args)
        self.assertEqual(got, code, output)
        self.assertEqual(self.files(self.target), written, output)
        for line in lines:
            self.assertIn(line, output.splitlines())
        self.assertEqual(self.outside(), outside)
        return output

    def test_entries_that_must_not_leave_the_target(self):
        # (entries, what must be written in T, a line of the report)
        ok = file("OK.TXT", b"ok")
        cases = [
            ([file("../EVIL.TXT", b"x"), ok], "Refused: ../EVIL.TXT (a \"..\" part); not written"),
            ([file("SUB/../../EVIL.TXT", b"x"), ok],
             "Refused: SUB/../../EVIL.TXT (a \"..\" part); not written"),
            ([file("..\\EVIL.TXT", b"x"), ok], "Refused: ../EVIL.TXT (a \"..\" part); not written"),
            ([file("/OUTSIDE.TXT", b"x"), ok], "Refused: /OUTSIDE.TXT (an absolute path); not written"),
            ([file("\\OUTSIDE.TXT", b"x"), ok],
             "Refused: /OUTSIDE.TXT (an absolute path); not written"),
            ([file("C:\\OUTSIDE.TXT", b"x"), ok],
             "Refused: C:/OUTSIDE.TXT (a drive letter); not written"),
            ([file("c:OUTSIDE.TXT", b"x"), ok], "Refused: c:OUTSIDE.TXT (a drive letter); not written"),
            ([symlink("UP", ".."), ok], "Refused: UP (a symbolic link); not written"),
            ([symlink("ROOT", "/"), ok], "Refused: ROOT (a symbolic link); not written"),
            ([file("ESC\x1b[2J.TXT", b"x"), ok],
             "Refused: ESC?[2J.TXT (a character no DOS name may hold); not written"),
        ]
        for entries, line in cases:
            with self.subTest(line=line):
                self.setUp()
                self.check_run(entries, ["-o", "A", "C:\\T"], 5, {"OK.TXT": b"ok"}, [line])
        # A link refused, then a file below its name: a plain directory in T.
        self.setUp()
        self.check_run([symlink("LINK", "/"), file("LINK/PASSWD", b"p")], ["-o", "A", "C:\\T"], 5,
                       {"LINK": None, "LINK/PASSWD": b"p"})

    def test_extraction_and_overwrite_rules(self):
        big = bytes(range(256)) * 400
        entries = [file("wyn.exe", b"program", zipfile.ZIP_STORED), file("Sub/Dir/Big.dat", big),
                   file("readme.txt", b"first"), file("README.TXT", b"second")]
        cases = [
            # (args, files there before, exit code, files after, lines)
            (["-o", "A", "C:\\T"], {}, 0,
             {"WYN.EXE": b"program", "SUB": None, "SUB/DIR": None, "SUB/DIR/BIG.DAT": big,
              "README.TXT": b"second"},
             ["Extracting: C:\\T\\WYN.EXE", "Inflating: C:\\T\\SUB\\DIR\\BIG.DAT"]),
            (["A.ZIP", "T", "WYN.EXE"], {"WYN.EXE": b"old"}, 0, {"WYN.EXE": b"old"},
             ["Kept: C:\\T\\WYN.EXE (it exists; -o replaces it)"]),
            (["-o", "a", "t\\", "wyn.exe"], {"WYN.EXE": b"old"}, 0, {"WYN.EXE": b"program"}, []),
            (["-o", "A", "C:\\T", "*.TXT", "NOSUCH.EXE"], {}, 4, {"README.TXT": b"second"},
             ["Not in archive: NOSUCH.EXE"]),
            (["-o", "A", "C:\\NOSUCH"], {}, 8, {}, ["Target directory not found: C:\\NOSUCH"]),
            (["-o", "MISSING", "C:\\T"], {}, 2, {}, ["Archive not found: C:\\MISSING.ZIP"]),
            (["-x", "A"], {}, 64, {}, ["pkunzip: Unknown option: -x"]),
        ]
        for args, before, code, after, lines in cases:
            with self.subTest(args=args):
                self.setUp()
                self.check_run(entries, args, code, after, lines, before)
                if code == 0 and after.get("README.TXT"):  # the entry's time is kept
                    self.assertEqual(os.stat(self.target / "README.TXT").st_mtime,
                                     calendar.timegm(WHEN + (0, 0, 0)))

    def test_existing_files_that_cannot_be_replaced(self):
        (self.target / "DIR").mkdir()
        (self.target / "RO.TXT").write_bytes(b"old")
        os.chmod(self.target / "RO.TXT", 0o444)
        self.check_run([file("RO.TXT", b"new"), file("DIR", b"new")], ["-o", "A", "C:\\T"], 6,
                       {"RO.TXT": b"old", "DIR": None},
                       ["Cannot write: C:\\T\\RO.TXT (access denied: a read-only file or a "
                        "directory is there)",
                        "Cannot write: C:\\T\\DIR (access denied: a read-only file or a "
                        "directory is there)"])

    def test_list_files(self):
        entries = [file("WYN.EXE", b"e"), file("WYN.OVR", b"o"), file("WYN.HLP", b"h"),
                   file("UTIL.EXE", b"u")]
        cases = [
            # (list file name on disk and its text, args, code, files, lines)
            ("floppy", b"WYN.OVR\r\n  wyn.hlp  \r\n\r\n\x1aUTIL.EXE\r\n", ["-o", "A", "C:\\T", "@FLOPPY"],
             0, {"WYN.OVR": b"o", "WYN.HLP": b"h"}, []),
            ("UTILITY", b"UTIL.EXE\nNOSUCH.DOC\n", ["-o", "A", "C:\\T", "@utility"], 4,
             {"UTIL.EXE": b"u"}, ["Not in archive: NOSUCH.DOC"]),
            ("OTHER", b"x", ["-o", "A", "C:\\T", "@MISSING"], 4, {},
             ["List file not found: C:\\MISSING"]),
            ("EMPTY", b"\r\n", ["-o", "A", "C:\\T", "@EMPTY"], 4, {},
             ["No names in list file: C:\\EMPTY"]),
        ]
        for list_name, text, args, code, after, lines in cases:
            with self.subTest(args=args):
                self.setUp()
                (self.root / list_name).write_bytes(text)
                self.check_run(entries, args, code, after, lines)

    def test_damaged_archives(self):
        entries = [file("BAD.TXT", b"stored data", zipfile.ZIP_STORED), file("GOOD.TXT", b"good")]
        make_zip(self.root / "A.ZIP", entries)
        damage_first_entry(self.root / "A.ZIP")
        (self.target / "BAD.TXT").write_bytes(b"old")
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual(code, 3, output)
        self.assertIn("Damaged: C:\\T\\BAD.TXT", output)
        self.assertEqual(self.files(self.target), {"BAD.TXT": b"old", "GOOD.TXT": b"good"})

        # A damaged bzip2 entry: libarchive's message on the same line.
        self.setUp()
        make_zip(self.root / "A.ZIP", [file("BAD.TXT", b"text " * 1000, zipfile.ZIP_BZIP2)])
        raw = bytearray((self.root / "A.ZIP").read_bytes())
        raw[30 + len("BAD.TXT") + 20] ^= 0xFF
        (self.root / "A.ZIP").write_bytes(bytes(raw))
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual(code, 3, output)
        damaged = [line for line in output.splitlines() if line.startswith("Damaged: ")]
        self.assertEqual(len(damaged), 1, output)
        self.assertTrue(damaged[0].endswith("); not written"), output)

        # An entry encrypted by Info-ZIP's zip: named, not written, the others are.
        self.setUp()
        (self.root / "S.TXT").write_bytes(b"secret")
        (self.root / "P.TXT").write_bytes(b"plain")
        subprocess.run(["zip", "-q", "-P", "pw", "A.ZIP", "S.TXT"], cwd=self.root, check=True)
        subprocess.run(["zip", "-q", "A.ZIP", "P.TXT"], cwd=self.root, check=True)
        code, output = self.run_tool(["A", "C:\\T"])
        self.assertEqual(code, 3, output)
        self.assertIn("Encrypted: C:\\T\\S.TXT (it needs a password, which this tool does not "
                      "take); not written", output.splitlines())
        self.assertEqual(self.files(self.target), {"P.TXT": b"plain"})
        # A central directory encrypted as a whole: said so, not "damaged".
        self.setUp()
        (self.root / "A.ZIP").write_bytes(encrypted_directory(zip_bytes(entries)))
        code, output = self.run_tool(["A", "C:\\T"])
        self.assertEqual((code, self.files(self.target)), (3, {}), output)
        self.assertEqual(output.splitlines(), [
            "Encrypted: C:\\A.ZIP (its central directory is encrypted, and this tool takes no "
            "password); nothing written"])

        for cut in (100, 30, 0):
            with self.subTest(cut=cut):
                self.setUp()
                make_zip(self.root / "A.ZIP", entries)
                raw = (self.root / "A.ZIP").read_bytes()
                (self.root / "A.ZIP").write_bytes(raw[:cut])
                code, output = self.run_tool(["-o", "A", "C:\\T"])
                self.assertEqual(code, 3, output)
                self.assertTrue(output.startswith("Archive damaged: C:\\A.ZIP ("), output)
                self.assertEqual(self.files(self.target), {})

    def test_real_archives_as_unzip_reads_them(self):
        text = b"Wynforth Records Manager " * 400
        utf8 = [file("M\u00fcller/\u00c4rger.txt", text), file("caf\u00e9.TXT", b"cafe"),
                file("na\u00efve/r\u00e9sum\u00e9.doc", b"cv", zipfile.ZIP_STORED)]
        plain = [file("WYN.EXE", text), file("DOC/WYN.DOC", b"manual")]
        prefix = b"MZ" + bytes(range(256)) * 4  # a self-extractor's program before the archive
        cases = [
            # (what, the archive's bytes)
            ("UTF-8 names", zip_bytes(utf8)),
            ("a 60,000-byte comment", zip_bytes(plain, comment=b"c" * 60000)),
            ("a prefix", prefix + zip_bytes(plain, comment=b"made by us")),
            ("zip64", zip_bytes(plain, zip64=True)),
            ("zip64 behind a prefix", b"0123456789" + zip_bytes(plain, zip64=True)),
            ("bzip2 entries", zip_bytes([file("BLANKS.TXT", b" " * (8 << 20), zipfile.ZIP_BZIP2),
                                         file("TEXT.TXT", text, zipfile.ZIP_BZIP2)])),
        ] + [(path.name, path.read_bytes()) for path in sorted(CORPUS.glob("*.zip"))
             if "reduce" not in path.name]  # unzip does not unreduce
        for what, raw in cases:
            with self.subTest(what):
                self.setUp()
                (self.root / "A.ZIP").write_bytes(raw)
                code, output = self.run_tool(["-o", "A", "C:\\T"])
                self.assertEqual(code, 0, output)
                oracle = self.root / "U"
                done = subprocess.run(["unzip", "-o", "-qq", str(self.root / "A.ZIP"), "-d",
                                       str(oracle)], env=dict(os.environ, LC_ALL="C.UTF-8"),
                                      capture_output=True)
                self.assertIn(done.returncode, (0, 1), done.stderr)  # 1: a warning (a prefix)
                expected = written_names(oracle, dos_names=False)
                self.assertTrue(expected)
                self.assertEqual(written_names(self.target, dos_names=True), expected, output)
                shutil.rmtree(oracle)

        # What unzip cannot decode: Reduce (its CRC-32 is checked) and LZMA.
        for what, raw in [(p.name, p.read_bytes()) for p in sorted(CORPUS.glob("*reduce*.zip"))] + [
                ("LZMA", zip_bytes([file("L.TXT", text, zipfile.ZIP_LZMA)]))]:
            with self.subTest(what):
                self.setUp()
                (self.root / "A.ZIP").write_bytes(raw)
                code, output = self.run_tool(["-o", "A", "C:\\T"])
                self.assertEqual(code, 0, output)
                self.assertTrue(any(p.is_file() for p in self.target.rglob("*")), output)
                if what == "LZMA":
                    self.assertEqual(self.files(self.target), {"L.TXT": text})

    def test_archives_as_other_archivers_write_them(self):
        """Entries as real archivers store them, each once refused or mangled:
        deflated data ending at a piece boundary of the inflate loop, an
        empty LZMA entry, Unix modes against DOS attribute bytes, FIFOs,
        bsdtar's "./" and zip64 end records behind a classic one of FFFFh."""
        piece = 256 * 1024
        sizes = [piece * k + d for k in (1, 2) for d in (-1, 0, 1, 100, 160, 258, 1000)]
        deflated = [file(f"B{size}.TXT", b" " * size) for size in sizes]
        fifo, device, socket_mode = stat.S_IFIFO | 0o644, stat.S_IFCHR | 0o644, stat.S_IFSOCK | 0o644
        cases = [
            # (what, archive bytes, exit code, files written)
            ("deflate at piece boundaries", zip_bytes(deflated, level=9), 0,
             {f"B{size}.TXT": b" " * size for size in sizes}),
            ("an empty LZMA entry", zip_bytes([file("EMPTY.TXT", b"", zipfile.ZIP_LZMA),
                                               file("FULL.TXT", b"lzma", zipfile.ZIP_LZMA)]), 0,
             {"EMPTY.TXT": b"", "FULL.TXT": b"lzma"}),
            ("a Unix file whose DOS byte is FFh",
             zip_bytes([unix("PLAIN", stat.S_IFREG | 0o775, dos_byte=0xFF)]), 0, {"PLAIN": b""}),
            ("a Unix directory and a DOS one",
             zip_bytes([unix("UDIR", stat.S_IFDIR | 0o755), unix("DDIR", 0, dos_byte=0x10, host=0),
                        file("F.TXT", b"f")]), 0, {"UDIR": None, "DDIR": None, "F.TXT": b"f"}),
            ("a FIFO's data, as zip - writes it",
             zip_bytes([unix("PIPE.TXT", fifo, b"from a pipe")]), 0, {"PIPE.TXT": b"from a pipe"}),
            ("a device and a socket",
             zip_bytes([unix("DEV", device), unix("SOCK", socket_mode), file("OK.TXT", b"ok")]), 5,
             {"OK.TXT": b"ok"}),
            ("bsdtar's ./", zip_bytes([unix("./", stat.S_IFDIR | 0o755), file("A.TXT", b"a")]), 0,
             {"A.TXT": b"a"}),
            ("zip64 behind a classic end record of FFFFh disks",
             classic_end_of_ffff_disks(zip_bytes([file("Z.TXT", b"zip64")], zip64=True)), 0,
             {"Z.TXT": b"zip64"}),
            ("a signed central directory", signed_directory(zip_bytes([file("S.TXT", b"s")])), 0,
             {"S.TXT": b"s"}),
        ]
        for what, raw, code, written in cases:
            with self.subTest(what):
                self.setUp()
                (self.root / "A.ZIP").write_bytes(raw)
                got, output = self.run_tool(["-o", "A", "C:\\T"])
                self.assertEqual((got, self.files(self.target)), (code, written), output)
                self.assertNotIn("Damaged", output)

    def test_overlapping_entries_are_refused_before_any_write(self):
        """Entries sharing one compressed stream (a zip bomb), or whose data
        runs into the central directory: nothing is written."""
        def shared_stream(raw):
            # Every central record points at the first entry's local header.
            raw = bytearray(raw)
            first = raw.index(b"PK\1\2")
            at = first
            while (at := raw.find(b"PK\1\2", at + 1)) >= 0:
                raw[at + 42:at + 46] = raw[first + 42:first + 46]
            return bytes(raw)

        def into_directory(raw):
            # The last entry's compressed size reaches into the central directory.
            raw = bytearray(raw)
            last = raw.rindex(b"PK\1\2")
            local = struct.unpack_from("<I", raw, last + 42)[0]
            size = struct.unpack_from("<I", raw, last + 20)[0] + 10
            struct.pack_into("<I", raw, last + 20, size)
            struct.pack_into("<I", raw, local + 18, size)
            return bytes(raw)

        entries = [file(f"F{i}.TXT", b"bomb " * 2000) for i in range(3)]
        for what, damage in (("a shared stream", shared_stream),
                             ("data into the directory", into_directory)):
            with self.subTest(what):
                self.setUp()
                (self.root / "A.ZIP").write_bytes(damage(zip_bytes(entries)))
                code, output = self.run_tool(["-o", "A", "C:\\T"])
                self.assertEqual((code, self.files(self.target)), (5, {}), output)
                self.assertEqual(output.splitlines(), [
                    "Refused: C:\\A.ZIP (overlapping entries: a zip bomb, nothing written)"])

    def test_a_target_that_cannot_be_written(self):
        """A target that takes no new entries (read-only to us): no file is
        said to be extracted, and the cause named is the directory's."""
        make_zip(self.root / "A.ZIP", [file("ONE.TXT", b"1"), file("SUB/TWO.TXT", b"2")])
        code, output = self.run_tool(["-o", "A", "C:\\T"], program=PKUNZIP_FULL_DISK,
                                     env={"FULL_DISK_BYTES": str(1 << 40),
                                          "READ_ONLY_DIRECTORIES": "1"})
        self.assertEqual((code, self.files(self.target)), (6, {}), output)
        self.assertEqual(output.splitlines(), [
            "Cannot write: C:\\T\\ONE.TXT (its directory cannot be written to)",
            "Cannot write: C:\\T\\SUB\\TWO.TXT (its directory cannot be written to)"])

    def test_names_and_archives_that_hold_nothing(self):
        cases = [
            # (entries, exit code, written, a line of the report)
            ([file("\u65e5\u672c.TXT", b"x"), file("OK.TXT", b"ok")], 5, {"OK.TXT": b"ok"},
             "Refused: \u65e5\u672c.TXT (U+65E5, a character code page 437 has no place for); "
             "not written"),
            ([file("caf\u00e9.TXT", b"c")], 0, {"CAF\udc90.TXT": b"c"},
             "Inflating: C:\\T\\CAF\u00c9.TXT"),
            ([], 9, {}, "Nothing to extract: C:\\A.ZIP holds no files"),
        ]
        for entries, code, written, line in cases:
            with self.subTest(line=line):
                self.setUp()
                self.check_run(entries, ["-o", "A", "C:\\T"], code, written, [line])
        # A name stored without the UTF-8 flag is code page 437 as it stands.
        self.setUp()
        raw = bytearray(zip_bytes([file("CAFX.TXT", b"c")]))
        for at in (i for i in range(len(raw)) if raw[i:i + 8] == b"CAFX.TXT"):
            raw[at + 3] = 0x82  # é in code page 437
        (self.root / "A.ZIP").write_bytes(bytes(raw))
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual((code, self.files(self.target)), (0, {"CAF\udc90.TXT": b"c"}), output)
        self.assertIn("Inflating: C:\\T\\CAF\u00c9.TXT", output.splitlines())
        # Outside a UTF-8 locale the lines are ASCII, as every program's are;
        # the names on disk stay the same.
        make_zip(self.root / "B.ZIP", [file("M\u00fcller/\u00c4rger.txt", b"u")])
        for archive, shown in (("A", "C:\\T\\CAFE.TXT"), ("B", "C:\\T\\MULLER\\ARGER.TXT")):
            with self.subTest(locale="C", archive=archive):
                code, output = self.run_tool(["-o", archive, "C:\\T"], env={"LANG": "C"})
                self.assertEqual(code, 0, output)
                self.assertIn("Inflating: " + shown, output.splitlines())
                self.assertTrue(output.isascii(), output)
        self.assertIn("M\udc9aLLER", [p.name for p in self.target.iterdir()])  # 9Ah: Ü

    def test_links_planted_in_the_target(self):
        (self.root / "ELSEWHERE").mkdir()
        (self.target / "REAL").mkdir()
        links = {
            "SUB": str(self.root.parent),  # a directory link leading out of C:
            "IN": "REAL",  # a relative one that stays inside
            "ABS": str(self.target / "REAL"),  # an absolute one inside the drive
            "FILE.TXT": str(self.root / "OUTSIDE.TXT"),  # a file link out of C:
            "GONE.TXT": "/nonexistent/gone.txt",  # a link leading nowhere
        }
        for name, points_at in links.items():
            os.symlink(points_at, self.target / name)
        make_zip(self.root / "A.ZIP", [file("sub/PWNED.TXT", b"x"), file("in/ONE.TXT", b"1"),
                                       file("ABS/TWO.TXT", b"2"), file("FILE.TXT", b"f"),
                                       file("GONE.TXT", b"g")])
        outside = self.outside()
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual(code, 5, output)
        self.assertIn("Cannot write: C:\\T\\SUB\\PWNED.TXT (a link there leads out of the drive)",
                      output.splitlines())
        self.assertEqual(self.files(self.target),
                         {"REAL": None, "REAL/ONE.TXT": b"1", "REAL/TWO.TXT": b"2", "SUB": "link",
                          "IN": "link", "ABS": "link", "FILE.TXT": b"f", "GONE.TXT": b"g"})
        self.assertEqual(self.outside(), outside)
        self.assertFalse(any(p.name == "PWNED.TXT" for p in self.root.parent.iterdir()))

    def test_a_link_planted_during_the_run(self):
        """A directory of the target swapped for a link out of the drive once
        its name was checked: every write below it is refused, the new file,
        the file that replaces one and the new directory alike."""
        elsewhere = self.root.parent / f"{self.root.name}-elsewhere"
        (elsewhere / "DEEP").mkdir(parents=True)
        self.addCleanup(shutil.rmtree, elsewhere)
        (self.target / "SUB" / "DEEP").mkdir(parents=True)
        (self.target / "SUB" / "DEEP" / "OLD.TXT").write_bytes(b"old")
        make_zip(self.root / "A.ZIP", [file("SUB/DEEP/NEW.TXT", b"n"),
                                       file("SUB/DEEP/OLD.TXT", b"o"),
                                       file("SUB/DEEP/MORE/X.TXT", b"x")])
        for extra in ({}, {"NO_UNNAMED_FILES": "1"}):
            with self.subTest(extra=extra):
                code, output = self.run_tool(
                    ["-o", "A", "C:\\T"], program=PKUNZIP_FULL_DISK,
                    env={"FULL_DISK_BYTES": str(1 << 40), "PLANT_LINK": f"SUB:{elsewhere}",
                         **extra})
                self.assertEqual(code, 5, output)
                self.assertIn("Cannot write: C:\\T\\SUB\\DEEP\\NEW.TXT (a link there leads out "
                              "of the drive)", output.splitlines())
                self.assertEqual(self.files(elsewhere), {"DEEP": None})
                self.assertEqual(self.files(self.target / "SUB.aside"),
                                 {"DEEP": None, "DEEP/OLD.TXT": b"old"})
                (self.target / "SUB").unlink()
                (self.target / "SUB.aside").rename(self.target / "SUB")

    def test_a_killed_runs_work_files_go_with_the_next_run(self):
        big = zip_bytes([file("SUB/BIG.DAT", b"\0" * (200 << 20))])
        (self.root / "A.ZIP").write_bytes(big)
        # A new file is written without a name: a killed run leaves nothing
        # of it. Where the file system has no unnamed files it is written
        # under a work name, which a killed run leaves behind.
        for program, extra, work_files_left in (
                (PKUNZIP, {}, 0),
                (PKUNZIP_FULL_DISK, {"FULL_DISK_BYTES": str(1 << 40), "NO_UNNAMED_FILES": "1"}, 1)):
            shutil.rmtree(self.target)
            self.target.mkdir()
            env = dict(os.environ, DOS_DRIVE_C=str(self.root), **extra)
            tool = subprocess.Popen([program, "-o", "A", "C:\\T"], cwd=self.root, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while (not list(self.target.rglob("PK*"))
                   and not writing_unnamed_file(tool.pid, self.target / "SUB")
                   and time.monotonic() < deadline):
                time.sleep(0.001)
            tool.kill()  # no exit step runs
            tool.wait(30)
            left = [p.name for p in self.target.rglob("*") if p.is_file()]
            self.assertEqual(len(left), work_files_left, (program, left))
            self.assertTrue(all(name.startswith("PK") for name in left), left)
        (self.target / "PK00ABCD.$00").write_bytes(b"another killed run's")
        (self.target / "PKZIP.TXT").write_bytes(b"a file of the user's")
        make_zip(self.root / "A.ZIP", [file("SUB/SMALL.TXT", b"s"), file("TOP.TXT", b"t")])
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual(code, 0, output)
        self.assertEqual(self.files(self.target), {"SUB": None, "SUB/SMALL.TXT": b"s",
                                                   "TOP.TXT": b"t", "PKZIP.TXT": b"a file of the user's"})

    def test_the_size_bound(self):
        # An honest bzip2 entry packs far tighter than deflate ever could.
        blanks = b" " * (8 << 20)
        make_zip(self.root / "A.ZIP", [file("BLANKS.TXT", blanks, zipfile.ZIP_BZIP2)])
        self.assertLess((self.root / "A.ZIP").stat().st_size, 1000)
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual((code, self.files(self.target)), (0, {"BLANKS.TXT": blanks}), output)

        # More declared than the disk has free: nothing is written.
        self.setUp()
        make_zip(self.root / "A.ZIP", [file("ONE.TXT", b"1" * 3000), file("TWO.TXT", b"2" * 4000)])
        code, output = self.run_tool(["-o", "A", "C:\\T"], program=PKUNZIP_FULL_DISK,
                                     env={"FULL_DISK_BYTES": "99999", "FREE_BYTES": "6999"})
        self.assertEqual(code, 7, output)
        self.assertIn("Too large: the files of C:\\A.ZIP take 7000 bytes, and C:\\T has 6999 "
                      "bytes free", output)
        self.assertEqual(self.files(self.target), {})

        # An entry that unpacks to more than it declares (a bomb's shared
        # data) is stopped there; the others are written.
        self.setUp()
        make_zip(self.root / "A.ZIP", [file("BOMB.DAT", b"\0" * 100000), file("OK.TXT", b"ok")])
        raw = bytearray((self.root / "A.ZIP").read_bytes())
        for signature, offset in ((b"PK\3\4", 22), (b"PK\1\2", 24)):
            at = raw.index(signature)
            struct.pack_into("<I", raw, at + offset, 1000)
        (self.root / "A.ZIP").write_bytes(bytes(raw))
        code, output = self.run_tool(["-o", "A", "C:\\T"])
        self.assertEqual(code, 7, output)
        self.assertIn("Stopped: C:\\T\\BOMB.DAT (it unpacks to more than the 1000 bytes it "
                      "declares); not written", output)
        self.assertEqual(self.files(self.target), {"OK.TXT": b"ok"})

    def test_a_killed_run_leaves_no_part_of_a_file(self):
        info = zipfile.ZipInfo("BIG.DAT", WHEN)
        info.compress_type = zipfile.ZIP_DEFLATED
        with zipfile.ZipFile(self.root / "A.ZIP", "w", compresslevel=1) as archive:
            with archive.open(info, "w") as entry:
                for _ in range(200):
                    entry.write(b"\0" * (1 << 20))
        env = dict(os.environ, DOS_DRIVE_C=str(self.root))
        tool = subprocess.Popen([PKUNZIP, "-o", "A", "C:\\T"], cwd=self.root, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while (not any(self.target.iterdir()) and not writing_unnamed_file(tool.pid, self.target)
               and time.monotonic() < deadline):
            time.sleep(0.001)
        tool.send_signal(signal.SIGTERM)
        self.assertEqual(tool.wait(30), 128 + signal.SIGTERM)
        self.assertEqual(self.files(self.target), {})

    def test_full_disk(self):
        make_zip(self.root / "A.ZIP", [file("ONE.TXT", b"1" * 3000), file("TWO.TXT", b"2" * 4000),
                                       file("THREE.TXT", b"3")])
        (self.target / "TWO.TXT").write_bytes(b"old")
        code, output = self.run_tool(["-o", "A", "C:\\T"], program=PKUNZIP_FULL_DISK,
                                     env={"FULL_DISK_BYTES": "5000"})
        self.assertEqual(code, 6, output)
        self.assertIn("Cannot write: C:\\T\\TWO.TXT (the disk is full or cannot be written)",
                      output)
        self.assertIn("Stopped: nothing more can be written to C:\\T", output)
        self.assertEqual(self.files(self.target), {"ONE.TXT": b"1" * 3000, "TWO.TXT": b"old"})


if __name__ == "__main__":
    unittest.main()
