"""Extraction speed of our archive tool against Debian's unzip.

Each archive is extracted several times with `unzip -o -qq` and with our
tool into fresh directories, the two alternating round by round; for each
the best and median times, their ratios and the throughput are printed,
and both tools must write the same files. A last table gives every row's
median ratio. Figures only; nothing here is a timed test.

- one: one-entry archives of about 10 KB of text, one for each method of
  the DOS archivers (Shrink, Reduce with factor 4, Implode, Deflate64, made
  by the test-only writer) and for Deflate; their time is the tool's fixed
  cost (--one-rounds rounds). Debian's unzip does not unreduce: the Reduce
  row's baseline is unzip on the same text deflated;
- imploded: one imploded entry whose archive is 605 KB;
- bulk: a few thousand files in a few dozen directories (about 100 MB with
  the defaults: incompressible data and text, packed by Debian's zip);
- large: one file of --large-megabytes MB of text, deflated (0 leaves it out);
- alternating: empty entries whose directories alternate between two, in
  archive order (--alternating entries; 0 leaves it out);
- small: small files dealt round-robin over 100 directories (--small files;
  0 leaves it out).

    bench_pkunzip.py PKUNZIP [--megabytes N] [--files N] [--rounds N] [--per-directory N]
                             [--one-rounds N] [--large-megabytes N] [--alternating N]
                             [--small N] [--only NAME]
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
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "methods" / "tests"))
import dos_zip_writer  # noqa: E402

WORDS = ("offering tithe budget ledger member pledge deacon elder choir hymnal mission "
         "building fund sunday school youth visitation memorial flowers kitchen coffee "
         "bulletin newsletter envelope treasurer secretary pastor").split()


def make_files(source, megabytes, count, per_directory):
    """About `megabytes` MB of archive: 40 % random bytes, 60 % text (words and
    amounts) that packs to about a half; files of varied sizes."""
    rng = random.Random(1994)
    vocabulary = WORDS + ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(3, 9)))
                          for _ in range(5000)]
    corpus = " ".join(rng.choice(vocabulary) + f" {rng.randint(0, 99999)}.{rng.randint(0, 99):02d}"
                      + ("\r\n" if rng.random() < 0.1 else "") for _ in range(300000)).encode()
    compressed_each = megabytes * 1_000_000 / count
    for i in range(count):
        directory = source / f"D{i // per_directory:03d}"
        directory.mkdir(exist_ok=True)
        if i % 5 < 2:
            data = rng.randbytes(max(1, int(rng.uniform(0.2, 1.8) * compressed_each)))
        else:
            size = max(1, int(rng.uniform(0.2, 1.8) * compressed_each * 2))
            start = rng.randrange(0, len(corpus) - min(size, len(corpus) - 1))
            data = (corpus[start:] + corpus)[:size]
        (directory / f"F{i:05d}.{'DAT' if i % 5 < 2 else 'TXT'}").write_bytes(data)


def make_alternating(path, count):
    """Empty files whose directory alternates between A and B, entry by entry."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for i in range(count):
            archive.writestr(f"{'AB'[i % 2]}/F{i:06d}.TXT", b"")


def make_small(path, count, directories=100):
    """Small deflated text files dealt round-robin over the directories."""
    rng = random.Random(1995)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(count):
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 60)))
            archive.writestr(f"D{i % directories:03d}/F{i:06d}.TXT", words.encode())


def text(size, seed):
    """Words and amounts, as a church's files hold them."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += (" ".join(rng.choice(WORDS) + f" {rng.randint(0, 9999)}.{rng.randint(0, 99):02d}"
                         for _ in range(50)) + "\r\n").encode()
    return bytes(out[:size])


def make_one_entry(root):
    """One-entry archives of the same text, one per method: (name, row, the
    archive unzip extracts as its baseline)."""
    data = text(10000, 1991)
    made = []
    for name, method, row in (("SHRINK", 1, "Shrink"), ("REDUCE4", 5, "Reduce (factor 4)"),
                              ("IMPLODE", 6, "Implode"), ("DEFL64", 9, "Deflate64")):
        if method == 1:
            compressed, flags = dos_zip_writer.shrink(data), 0
        elif method == 5:
            compressed, flags = dos_zip_writer.reduce(data, 4), 0
        elif method == 6:
            compressed, flags = dos_zip_writer.implode(data, eight_kilobytes=True,
                                                       literal_tree=True)
        else:
            compressed, flags = dos_zip_writer.deflate64(data), 0
        dos_zip_writer.write_zip(root / f"{name}.ZIP", "LEDGER.TXT", data, method, compressed,
                                 flags)
        made.append((name, f"one {row} entry of {len(data)} bytes", method != 5))
    with zipfile.ZipFile(root / "DEFLATE.ZIP", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("LEDGER.TXT", data)
    made.append(("DEFLATE", f"one Deflate entry of {len(data)} bytes", True))
    return made


def make_imploded(path, kilobytes=600):
    """One imploded entry of text and a quarter random bytes: an archive of
    about `kilobytes` KB."""
    rng = random.Random(1989)
    parts = []
    size = 0
    while size < kilobytes * 1000 * 1.72:
        piece = text(40000, rng.randrange(1 << 30))
        parts += [piece, rng.randbytes(len(piece) // 3)]
        size += len(piece) * 4 // 3
    data = b"".join(parts)
    compressed, flags = dos_zip_writer.implode(data, eight_kilobytes=True, literal_tree=True)
    dos_zip_writer.write_zip(path, "LEDGER.TXT", data, 6, compressed, flags)
    return len(data)


def make_large(path, megabytes):
    """One deflated file of text, written a megabyte at a time."""
    block = text(1 << 20, 1996)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        info = zipfile.ZipInfo("LEDGER.TXT", (1996, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with archive.open(info, "w", force_zip64=megabytes >= 4000) as entry:
            for i in range(megabytes):
                entry.write(block[i % 997:] + block[:i % 997])
    return megabytes * (1 << 20) / 1e6


def tree(root):
    return {str(p.relative_to(root)).upper(): p.read_bytes()
            for p in sorted(root.rglob("*")) if p.is_file()}


def timed(command, cwd, env=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pkunzip")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--per-directory", type=int, default=100)
    parser.add_argument("--one-rounds", type=int, default=41)
    parser.add_argument("--large-megabytes", type=int, default=500)
    parser.add_argument("--alternating", type=int, default=20000)
    parser.add_argument("--small", type=int, default=100000)
    parser.add_argument("--only", choices=("one", "imploded", "bulk", "large", "alternating",
                                           "small"))
    args = parser.parse_args()
    tool = os.path.abspath(args.pkunzip)
    ratios = []

    with tempfile.TemporaryDirectory(prefix="pkunzip-bench-") as scratch:
        root = pathlib.Path(scratch)
        if args.only in (None, "one"):
            for name, what, unzip_reads_it in make_one_entry(root):
                ratios.append(measure(tool, root, name, what, 0.01, args.one_rounds,
                                      baseline=None if unzip_reads_it else "DEFLATE"))
        if args.only in (None, "imploded"):
            unpacked = make_imploded(root / "IMPL605.ZIP")
            ratios.append(measure(tool, root, "IMPL605", "one imploded entry", unpacked / 1e6,
                                  max(args.rounds, min(args.one_rounds, 15))))
        if args.only in (None, "bulk"):
            source = root / "SOURCE"
            source.mkdir()
            make_files(source, args.megabytes, args.files, args.per_directory)
            subprocess.run(["zip", "-q", "-r", str(root / "BENCH.ZIP"), "."], cwd=source,
                           check=True)
            unpacked_mb = sum(p.stat().st_size for p in source.rglob("*") if p.is_file()) / 1e6
            shutil.rmtree(source)
            directories = (args.files + args.per_directory - 1) // args.per_directory
            ratios.append(measure(tool, root, "BENCH",
                                  f"{args.files} files in {directories} directories",
                                  unpacked_mb, args.rounds))
        if args.large_megabytes and args.only in (None, "large"):
            unpacked_mb = make_large(root / "LARGE.ZIP", args.large_megabytes)
            ratios.append(measure(tool, root, "LARGE", "one file", unpacked_mb, args.rounds))
            (root / "LARGE.ZIP").unlink()
        if args.alternating and args.only in (None, "alternating"):
            make_alternating(root / "ALTERN.ZIP", args.alternating)
            ratios.append(measure(
                tool, root, "ALTERN",
                f"{args.alternating} empty entries alternating between two directories", 0,
                args.rounds))
        if args.small and args.only in (None, "small"):
            make_small(root / "SMALL.ZIP", args.small)
            unpacked_mb = sum(i.file_size for i in zipfile.ZipFile(root / "SMALL.ZIP").infolist())
            ratios.append(measure(tool, root, "SMALL", f"{args.small} small files over 100 "
                                  "directories", unpacked_mb / 1e6, args.rounds))
    print("median ratio pkunzip / unzip, row by row:")
    for archive, ratio in ratios:
        print(f"  {archive + '.ZIP':12s} {ratio:5.2f}")


def measure(tool, root, archive, what, unpacked_mb, rounds, baseline=None):
    """Times both tools on the archive (unzip on `baseline` instead when it
    cannot read it); the archive and its median ratio."""
    archive_mb = (root / f"{archive}.ZIP").stat().st_size / 1e6
    print(f"{archive}.ZIP: {archive_mb:.3f} MB, {what}, {unpacked_mb:.1f} MB unpacked"
          + (f" (unzip's time: {baseline}.ZIP)" if baseline else ""))
    env = dict(os.environ, DOS_DRIVE_C=str(root))
    times = {"unzip -o -qq": [], "pkunzip -o": []}
    for round_number in range(rounds):
        for name in times:
            out = root / ("U" if name.startswith("unzip") else "P")
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            subprocess.run(["sync"], check=True)
            if name.startswith("unzip"):
                seconds = timed(["unzip", "-o", "-qq", str(root / f"{baseline or archive}.ZIP"),
                                 "-d", str(out)], root)
            else:
                seconds = timed([tool, "-o", archive, "C:\\P"], root, env)
            times[name].append(seconds)
        if round_number == 0 and tree(root / "U") != tree(root / "P"):
            raise SystemExit(f"{archive}.ZIP: the two tools wrote different files")
    small = max(times["pkunzip -o"]) < 1
    for name, values in times.items():
        best, median = min(values), statistics.median(values)
        figures = (f"best {best * 1000:7.2f} ms  median {median * 1000:7.2f} ms" if small else
                   f"best {best:7.3f} s  median {median:7.3f} s")
        print(f"  {name:12s} {figures}  {unpacked_mb / best:7.1f} MB/s written")
    ratio = min(times["pkunzip -o"]) / min(times["unzip -o -qq"])
    median_ratio = statistics.median(times["pkunzip -o"]) / statistics.median(
        times["unzip -o -qq"])
    print(f"  ratio pkunzip / unzip: {ratio:.2f} (best), {median_ratio:.2f} (median); "
          "both wrote the same files")
    shutil.rmtree(root / "U", ignore_errors=True)
    shutil.rmtree(root / "P", ignore_errors=True)
    return archive, median_ratio


if __name__ == "__main__":
    main()
