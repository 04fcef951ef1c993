"""Extraction speed of our archive tool against Debian's unzip.

Makes an archive of a few thousand files in a few dozen directories (about
100 MB with the defaults: incompressible data and text, packed by Debian's
zip), then extracts it several times with `unzip -o -q` and with our tool
into fresh directories, alternating, and prints the best and median times,
the ratio of the two and the throughput. It also checks that both tools
wrote the same files. Figures only; nothing here is a timed test.

    bench_pkunzip.py PKUNZIP [--megabytes N] [--files N] [--rounds N] [--per-directory N]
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
    args = parser.parse_args()
    tool = os.path.abspath(args.pkunzip)

    with tempfile.TemporaryDirectory(prefix="pkunzip-bench-") as scratch:
        root = pathlib.Path(scratch)
        source = root / "SOURCE"
        source.mkdir()
        make_files(source, args.megabytes, args.files, args.per_directory)
        subprocess.run(["zip", "-q", "-r", str(root / "BENCH.ZIP"), "."], cwd=source, check=True)
        archive_mb = (root / "BENCH.ZIP").stat().st_size / 1e6
        unpacked_mb = sum(p.stat().st_size for p in source.rglob("*") if p.is_file()) / 1e6
        directories = (args.files + args.per_directory - 1) // args.per_directory
        print(f"archive: {archive_mb:.1f} MB, {args.files} files in {directories} "
              f"directories, {unpacked_mb:.1f} MB unpacked")

        env = dict(os.environ, DOS_DRIVE_C=str(root))
        times = {"unzip -o -q": [], "pkunzip -o": []}
        for round_number in range(args.rounds):
            for name in times:
                out = root / ("U" if name.startswith("unzip") else "P")
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir()
                subprocess.run(["sync"], check=True)
                if name.startswith("unzip"):
                    seconds = timed(["unzip", "-o", "-q", str(root / "BENCH.ZIP"), "-d", str(out)],
                                    root)
                else:
                    seconds = timed([tool, "-o", "BENCH", "C:\\P"], root, env)
                times[name].append(seconds)
            if round_number == 0 and tree(root / "U") != tree(root / "P"):
                raise SystemExit("the two tools wrote different files")

        for name, values in times.items():
            best = min(values)
            print(f"{name:12s} best {best:7.3f} s  median {statistics.median(values):7.3f} s  "
                  f"{unpacked_mb / best:7.1f} MB/s written")
        ratio = min(times["pkunzip -o"]) / min(times["unzip -o -q"])
        median_ratio = statistics.median(times["pkunzip -o"]) / statistics.median(
            times["unzip -o -q"])
        print(f"ratio pkunzip / unzip: {ratio:.2f} (best), {median_ratio:.2f} (median); "
              "both wrote the same files")


if __name__ == "__main__":
    main()
