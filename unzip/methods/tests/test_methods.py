"""The decoders on archives made by dos_zip_writer in every variant of each
method: what they decode must be the original bytes and, where Info-ZIP's
unzip decodes the method, unzip's bytes too. Needs PKUNZIP_DECODE_ENTRY,
the test tool that decodes an archive's first entry; with PKUNZIP, the
archive tool itself extracts them as well, and the public test suites'
archives in data/."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest
import zlib

import dos_zip_writer as writer

DECODE_ENTRY = os.environ.get("PKUNZIP_DECODE_ENTRY", "")
PKUNZIP = os.environ.get("PKUNZIP", "")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
WORDS = ("church choir vestry hymn psalm deacon tithe parish elder sexton offering "
         "pulpit pew steeple candle\r\n").split(" ")


def words(size, seed):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += (rng.choice(WORDS) + " ").encode()
    return bytes(out[:size])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def mixed(seed):
    """Text, noise, a run of one byte, and the noise again from far back."""
    block = noise(20000, seed)
    return words(30000, seed) + block + b"\x90" * 700 + words(20000, seed + 1) + block


class MethodsTest(unittest.TestCase):
    def setUp(self):
        if not DECODE_ENTRY:
            self.skipTest("PKUNZIP_DECODE_ENTRY not set")
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def archive(self, name, data, method, compressed, flags=0):
        path = os.path.join(self.dir, name + ".zip")
        writer.write_zip(path, name.upper() + ".TXT", data, method, compressed, flags)
        return path

    def extract(self, path):
        """What the archive tool writes of an archive's only entry."""
        drive = os.path.join(self.dir, "C")
        shutil.rmtree(drive, ignore_errors=True)
        os.makedirs(os.path.join(drive, "OUT"))
        shutil.copy(path, os.path.join(drive, "ENTRY.ZIP"))
        run = subprocess.run([PKUNZIP, "-o", "ENTRY", "C:\\OUT"], cwd=drive, capture_output=True,
                             timeout=60, env=dict(os.environ, DOS_DRIVE_C=drive))
        self.assertEqual(run.returncode, 0, run.stdout.decode() + run.stderr.decode())
        written = os.listdir(os.path.join(drive, "OUT"))
        self.assertEqual(len(written), 1, written)
        with open(os.path.join(drive, "OUT", written[0]), "rb") as out:
            return out.read()

    def check(self, path, data, unzip_decodes=True):
        ours = subprocess.run([DECODE_ENTRY, path], capture_output=True, timeout=60)
        self.assertEqual(ours.returncode, 0, ours.stderr.decode())
        self.assertEqual(ours.stdout, data)
        if PKUNZIP:
            self.assertEqual(self.extract(path), data, "the archive tool writes it otherwise")
        if unzip_decodes and shutil.which("unzip"):
            theirs = subprocess.run(["unzip", "-p", path], capture_output=True, timeout=60)
            self.assertEqual(theirs.returncode, 0, theirs.stderr.decode())
            self.assertEqual(theirs.stdout, data, "unzip reads it otherwise")

    def test_public_archives_through_the_archive_tool(self):
        if not PKUNZIP or not shutil.which("unzip"):
            self.skipTest("PKUNZIP not set or unzip missing")
        shrunk = subprocess.run(["unzip", "-p", os.path.join(DATA, "zip2-shrink.zip")],
                                capture_output=True, check=True).stdout
        for archive in ("zip2-shrink.zip", "zip2-implode.zip", "zip2-reduce.zip",
                        "commons-lorem-ipsum-deflate64.zip"):
            with self.subTest(archive):
                path = os.path.join(DATA, archive)
                if archive == "zip2-reduce.zip":
                    # unzip has no Reduce; the entry holds the same text as the shrunk one.
                    expected = shrunk
                else:
                    expected = subprocess.run(["unzip", "-p", path], capture_output=True,
                                              check=True).stdout
                self.assertEqual(self.extract(path), expected)

    def test_implode_in_every_variant(self):
        data = mixed(1)
        for eight_kilobytes in (False, True):
            for literal_tree in (False, True):
                with self.subTest(eight_kilobytes=eight_kilobytes, literal_tree=literal_tree):
                    compressed, flags = writer.implode(data, eight_kilobytes, literal_tree)
                    self.check(self.archive("implode%d" % flags, data, 6, compressed, flags),
                               data)

    def test_shrink_widens_and_clears(self):
        cases = [
            ("text filling the table", words(150000, 2), None),
            ("noise, cleared every 300 codes", noise(30000, 3), 300),
            ("text, cleared every 1000 codes", words(60000, 4), 1000),
            ("one byte repeated", b"A" * 40000, None),
        ]
        for what, data, clear_every in cases:
            with self.subTest(what):
                self.check(self.archive("shrink", data, 1, writer.shrink(data, clear_every)), data)

    def test_deflate64_reaches_64_kib_back_and_copies_long(self):
        far = noise(30000, 5)
        data = far + words(36000, 6) + far + b"\x00" * 70000 + words(5000, 7)
        self.check(self.archive("deflate64", data, 9, writer.deflate64(data)), data)

    def test_deflate64_in_tiny_dynamic_blocks_with_15_bit_codes(self):
        rng = random.Random(12)
        data = bytes(rng.choice(b"abcdefghijklmno") for _ in range(3000))
        self.check(self.archive("tiny blocks", data, 9, writer.deflate64_tiny_blocks(data, 3)),
                   data)

    def test_raw_deflate_from_python_zlib_is_deflate64(self):
        # Valid as long as no copy is 258 long (Deflate64 codes that length
        # otherwise): inputs without long runs of one byte.
        for what, data, level in [("text", words(200000, 9), 9), ("noise", noise(50000, 10), 6),
                                  ("text, stored blocks", words(80000, 11), 0)]:
            with self.subTest(what):
                packer = zlib.compressobj(level, zlib.DEFLATED, -15)
                compressed = packer.compress(data) + packer.flush()
                self.check(self.archive("deflate", data, 9, compressed), data)

    def test_reduce_in_every_factor(self):
        # unzip has no Reduce: the original bytes (and the CRC-32 the tool checks) are the test.
        data = mixed(8)
        for factor in (1, 2, 3, 4):
            for set_size in (32, 3, 1, 0):
                with self.subTest(factor=factor, set_size=set_size):
                    compressed = writer.reduce(data, factor, set_size)
                    path = self.archive("reduce", data, 1 + factor, compressed)
                    self.check(path, data, unzip_decodes=False)


if __name__ == "__main__":
    unittest.main()
