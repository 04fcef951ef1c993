"""Extraction speed of our archive tool against Debian's unzip.

Three archives, each extracted several times with `unzip -o -qq` and with
our tool into fresh directories, alternating; for each the best and median
times, the ratio of the two and the throughput are printed, and both tools
must write the same files. Figures only; nothing here is a timed test.

- bulk: a few thousand files in a few dozen directories (about 100 MB with
  the defaults: incompressible data and text, packed by Debian's zip);
- alternating: empty entries whose directories alternate between two, in
  archive order (--alternating entries; 0 leaves it out);
- small: small files dealt round-robin over 100 directories (--small files;
  0 leaves it out).

    bench_pkunzip.py PKUNZIP [--megabytes N] [--files N] [--rounds N] [--per-directory N]
                             [--alternating N] [--small N] [--only NAME]
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import tempfile
import time
import zipfile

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
    parser.add_argument("--alternating", type=int, default=20000)
    parser.add_argument("--small", type=int, default=100000)
    parser.add_argument("--only", choices=("bulk", "alternating", "small"))
    args = parser.parse_args()
    tool = os.path.abspath(args.pkunzip)

    with tempfile.TemporaryDirectory(prefix="pkunzip-bench-") as scratch:
        root = pathlib.Path(scratch)
        if args.only in (None, "bulk"):
            source = root / "SOURCE"
            source.mkdir()
            make_files(source, args.megabytes, args.files, args.per_directory)
            subprocess.run(["zip", "-q", "-r", str(root / "BENCH.ZIP"), "."], cwd=source,
                           check=True)
            unpacked_mb = sum(p.stat().st_size for p in source.rglob("*") if p.is_file()) / 1e6
            shutil.rmtree(source)
            directories = (args.files + args.per_directory - 1) // args.per_directory
            measure(tool, root, "BENCH", f"{args.files} files in {directories} directories",
                    unpacked_mb, args.rounds)
        if args.alternating and args.only in (None, "alternating"):
            make_alternating(root / "ALTERN.ZIP", args.alternating)
            measure(tool, root, "ALTERN",
                    f"{args.alternating} empty entries alternating between two directories", 0,
                    args.rounds)
        if args.small and args.only in (None, "small"):
            make_small(root / "SMALL.ZIP", args.small)
            unpacked_mb = sum(i.file_size for i in zipfile.ZipFile(root / "SMALL.ZIP").infolist())
            measure(tool, root, "SMALL", f"{args.small} small files over 100 directories",
                    unpacked_mb / 1e6, args.rounds)


def measure(tool, root, archive, what, unpacked_mb, rounds):
    archive_mb = (root / f"{archive}.ZIP").stat().st_size / 1e6
    print(f"{archive}.ZIP: {archive_mb:.1f} MB, {what}, {unpacked_mb:.1f} MB unpacked")
    env = dict(os.environ, DOS_DRIVE_C=str(root))
    times = {"unzip -o -qq": [], "pkunzip -o": []}
    for round_number in range(rounds):
        for name in times:
            out = root / ("U" if name.startswith("unzip") else "P")
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            subprocess.run(["sync"], check=True)
            if name.startswith("unzip"):
                seconds = timed(["unzip", "-o", "-qq", str(root / f"{archive}.ZIP"), "-d",
                                 str(out)], root)
            else:
                seconds = timed([tool, "-o", archive, "C:\\P"], root, env)
            times[name].append(seconds)
        if round_number == 0 and tree(root / "U") != tree(root / "P"):
            raise SystemExit(f"{archive}.ZIP: the two tools wrote different files")
    for name, values in times.items():
        best = min(values)
        print(f"  {name:12s} best {best:7.3f} s  median {statistics.median(values):7.3f} s  "
              f"{unpacked_mb / best:7.1f} MB/s written")
    ratio = min(times["pkunzip -o"]) / min(times["unzip -o -qq"])
    median_ratio = statistics.median(times["pkunzip -o"]) / statistics.median(
        times["unzip -o -qq"])
    print(f"  ratio pkunzip / unzip: {ratio:.2f} (best), {median_ratio:.2f} (median); "
          "both wrote the same files")
    shutil.rmtree(root / "U", ignore_errors=True)
    shutil.rmtree(root / "P", ignore_errors=True)


if __name__ == "__main__":
    main()
