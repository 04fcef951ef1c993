"""Extraction speed of an imploded archive: our archive tool against
Debian's unzip.

Makes one imploded entry (8 KB dictionary, three trees, by the test-only
writer in ../tests) whose archive is about KILOBYTES KB, or with
--deflate64-blocks N one Deflate64 entry of dynamic blocks of N bytes each,
each block's literal code reaching 15 bits (the table work per byte at its
worst); checks that unzip
extracts it to the original bytes, then extracts it ROUNDS times with
`unzip -o -qq` and with our tool into fresh directories, alternating, and
prints the best and median times and their ratio. With --decode-entry it
also times the decoders alone (the test tool that writes the entry to
standard output). Figures only; nothing here is a timed test.

    bench_implode.py PKUNZIP [--decode-entry TOOL] [--kilobytes N] [--rounds N]
                     [--deflate64-blocks N]
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
import dos_zip_writer  # noqa: E402

WORDS = ("offering tithe budget ledger member pledge deacon elder choir hymnal mission "
         "building fund sunday school youth visitation memorial flowers kitchen coffee "
         "bulletin newsletter envelope treasurer secretary pastor").split()


def content(kilobytes):
    """Text (words and amounts) with a third as many random bytes: an
    archive of about `kilobytes` KB."""
    rng = random.Random(1989)
    parts = []
    size = 0
    while size < kilobytes * 1000 * 1.72:
        text = " ".join(rng.choice(WORDS) + f" {rng.randint(0, 9999)}.{rng.randint(0, 99):02d}"
                        for _ in range(700)).encode() + b"\r\n"
        parts += [text, rng.randbytes(len(text) // 3)]
        size += len(text) * 4 // 3
    return b"".join(parts)


def timed(command, cwd, env=None, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=stdout)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pkunzip")
    parser.add_argument("--decode-entry")
    parser.add_argument("--kilobytes", type=int, default=600)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--deflate64-blocks", type=int)
    args = parser.parse_args()
    tool = os.path.abspath(args.pkunzip)

    with tempfile.TemporaryDirectory(prefix="pkunzip-implode-") as scratch:
        root = pathlib.Path(scratch)
        archive = root / "IMPLODE.ZIP"
        if args.deflate64_blocks:
            rng = random.Random(1989)
            data = bytes(rng.choice(b"0123456789 .,\r\n") for _ in range(args.kilobytes * 150))
            compressed = dos_zip_writer.deflate64_tiny_blocks(data, args.deflate64_blocks)
            dos_zip_writer.write_zip(archive, "LEDGER.TXT", data, 9, compressed)
            kind = f"Deflate64 entry in blocks of {args.deflate64_blocks} bytes"
        else:
            data = content(args.kilobytes)
            compressed, flags = dos_zip_writer.implode(data, eight_kilobytes=True,
                                                       literal_tree=True)
            dos_zip_writer.write_zip(archive, "LEDGER.TXT", data, 6, compressed, flags)
            kind = "imploded entry"
        print(f"archive: {archive.stat().st_size / 1000:.0f} KB, one {kind} of "
              f"{len(data) / 1000:.0f} KB")
        check = subprocess.run(["unzip", "-p", str(archive)], capture_output=True, check=True)
        if check.stdout != data:
            raise SystemExit("unzip extracts the archive otherwise")

        env = dict(os.environ, DOS_DRIVE_C=str(root))
        runs = {
            "unzip -o -qq": lambda out: timed(
                ["unzip", "-o", "-qq", str(archive), "-d", str(out)], root),
            "pkunzip -o": lambda out: timed([tool, "-o", "IMPLODE", "C:\\" + out.name], root, env),
        }
        if args.decode_entry:
            decode = os.path.abspath(args.decode_entry)
            runs["decoders alone"] = lambda out: timed([decode, str(archive)], root)
        times = {name: [] for name in runs}
        for round_number in range(args.rounds):
            for index, (name, run) in enumerate(list(runs.items())):
                out = root / f"OUT{index}"
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir()
                try:
                    times[name].append(run(out))
                except subprocess.CalledProcessError as failure:
                    if round_number > 0 or not name.startswith("pkunzip"):
                        raise SystemExit(f"{name} failed (exit {failure.returncode})")
                    print(f"{name} cannot extract it (exit {failure.returncode}): left out")
                    del runs[name], times[name]
                    continue
                if round_number == 0 and name.startswith("pkunzip"):
                    written = out / "LEDGER.TXT"
                    if not written.is_file() or written.read_bytes() != data:
                        raise SystemExit("pkunzip wrote other bytes than the entry's")

        baseline = times["unzip -o -qq"]
        for name, values in times.items():
            best = min(values)
            print(f"{name:15s} best {best * 1000:7.1f} ms  median "
                  f"{statistics.median(values) * 1000:7.1f} ms  ratio to unzip "
                  f"{best / min(baseline):.2f} (best), "
                  f"{statistics.median(values) / statistics.median(baseline):.2f} (median)")


if __name__ == "__main__":
    main()
