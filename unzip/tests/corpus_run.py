"""The archive tool against Info-ZIP's unzip and bsdtar on real archives.

Each archive of the corpus folder is extracted by pkunzip, `unzip -o` and
`bsdtar -x`, each into a fresh folder, under a time and a file-size limit.
An archive's outcome is what ours did (its exit code and the causes it
gave: damaged, unsafe name, link/device/socket, encrypted, overlapping,
too large, method, empty, cannot write) and how each peer's files compare
with ours (same, differs, fails). The expected outcome of every archive is
kept as data (corpus_outcomes.tsv: file, outcome, why), reviewed against
the format and the stored CRC-32s; any change fails naming the archive.
Bytes that differ from a peer's where the peer's match a stored CRC-32 fail
whatever the table says.

    corpus_run.py PKUNZIP CORPUS_ZIP_FOLDER [--write]

A missing corpus folder is said and the run skipped (exit 77).
--write records the outcomes found as the new table (for review); a why
already there is kept while its outcome stays.
"""

import argparse
import concurrent.futures
import os
import re
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "corpus_outcomes.tsv"
SECONDS = 20
FILE_LIMIT = 256 << 20  # bytes a tool may write to one file
# Kept out of the quick run: a real 4 GiB entry.
SKIPPED = 77  # ctest's mark of a skipped test
LEFT_OUT = {"libarchive/libarchive_test_test_read_format_zip_uncompressed_size_off_by_4gib.zip"}

# Our lines, by their beginning and the text in their parentheses: the cause.
CAUSES = [
    ("Archive damaged:", None, "damaged"),
    ("Cannot read archive:", None, "damaged"),
    ("Damaged:", "nsupported compression method", "method"),
    ("Damaged:", "nsupported ZIP compression method", "method"),
    ("Damaged:", None, "damaged"),
    ("Refused:", "overlapping entries", "overlapping"),
    ("Refused:", "a symbolic link", "link/device/socket"),
    ("Refused:", "not a plain file", "link/device/socket"),
    ("Refused:", None, "unsafe name"),
    ("Encrypted:", None, "encrypted"),
    ("Too large:", None, "too large"),
    ("Stopped:", None, "too large"),
    ("Nothing to extract:", None, "empty"),
    ("Cannot write:", None, "cannot write"),
]


def limits():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def run(argv, cwd, env=None):
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=SECONDS,
                              preexec_fn=limits, stdin=subprocess.DEVNULL)
        return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def files_below(folder, dos_names):
    """Regular files by their names in capitals: ours are code page 437
    bytes, the peers' UTF-8 (or whatever bytes they wrote)."""
    out = {}
    for path in folder.rglob("*"):
        if path.is_symlink() or not path.is_file():
            continue
        raw = os.fsencode(path.relative_to(folder))
        name = raw.decode("cp437") if dos_names else raw.decode("utf-8", "surrogateescape")
        out[name.upper()] = path.read_bytes()
    return out


def stored_crcs(archive):
    try:
        with zipfile.ZipFile(archive) as opened:
            return {info.CRC for info in opened.infolist()}
    except Exception:  # noqa: BLE001 - an archive zipfile cannot read: no CRCs known
        return None


def causes_of(output):
    found = set()
    for line in output.splitlines():
        for start, inside, cause in CAUSES:
            if line.startswith(start) and (inside is None or inside in line):
                found.add(cause)
                break
    return found


def why_of(output):
    """The first problem we named, as a default why."""
    for line in output.splitlines():
        if line.startswith("Nothing to extract:"):
            return "it holds no entries: nothing to install"
        found = re.search(r"\((.*)\)", line)
        if found:
            return found.group(1).split("); ")[0]
    return ""


def compare(ours, theirs):
    if ours == theirs:
        return "same"
    if sorted(ours.values()) == sorted(theirs.values()):
        return "same"  # the same files under names mapped otherwise
    return "differs"


def judge(pkunzip, corpus, relative):
    archive = corpus / relative
    with tempfile.TemporaryDirectory(prefix="pkunzip-corpus-") as scratch:
        scratch = pathlib.Path(scratch)
        shutil.copyfile(archive, scratch / "A.ZIP")
        for name in ("OURS", "UNZIP", "BSDTAR"):
            (scratch / name).mkdir()
        env = dict(os.environ, DOS_DRIVE_C=str(scratch), LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   TZ="UTC")
        code, output = run([pkunzip, "-o", "C:\\A.ZIP", "C:\\OURS"], scratch, env)
        unzip_code, _ = run(["unzip", "-o", "-qq", str(scratch / "A.ZIP"), "-d",
                             str(scratch / "UNZIP")], scratch, env)
        # A passphrase given: else bsdtar asks for one again and again,
        # seconds an encrypted archive.
        bsdtar_code, _ = run(["bsdtar", "--passphrase", "not-the-password", "-x", "-f",
                              str(scratch / "A.ZIP"), "-C", str(scratch / "BSDTAR")], scratch, env)
        ours = files_below(scratch / "OURS", True)
        peers = {"unzip": (unzip_code in (0, 1), files_below(scratch / "UNZIP", False)),
                 "bsdtar": (bsdtar_code == 0, files_below(scratch / "BSDTAR", False))}
    if code == "timeout":
        what = "timeout"
    elif code == 0:
        what = "0 extracted"
    else:
        what = f"{code} " + ", ".join(sorted(causes_of(output)) or ["unexplained"])
    relations = []
    crcs = stored_crcs(archive)
    wrong = []
    review = False
    for peer, (clean, theirs) in peers.items():
        relation = compare(ours, theirs) if clean else "fails"
        relations.append(f"{peer} {relation}")
        # The same name written with other bytes, where the peer's are right.
        for name, data in ours.items():
            other = theirs.get(name)
            if other is not None and other != data and (
                    crcs is None or zlib.crc32(other) in crcs):
                wrong.append(f"{name} differs from {peer}'s")
        if (code != 0 and clean and theirs and crcs is not None
                and all(zlib.crc32(data) in crcs for data in theirs.values())):
            review = True  # a peer extracts it, every file matching a stored CRC-32
    outcome = f"{what}; " + ", ".join(relations)
    return relative, outcome, why_of(output) if code != 0 else "", wrong, review


def read_table():
    table = {}
    if TABLE.exists():
        for line in TABLE.read_text().splitlines()[1:]:
            name, outcome, why = line.split("\t")
            table[name] = (outcome, why)
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pkunzip")
    parser.add_argument("corpus")
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    corpus = pathlib.Path(args.corpus)
    if not corpus.is_dir():
        print(f"the corpus folder {corpus} is not there: the real-archive run is skipped")
        return SKIPPED
    names = sorted(str(p.relative_to(corpus)) for p in corpus.rglob("*") if p.is_file())
    names = [name for name in names if name not in LEFT_OUT]
    table = read_table()
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda name: judge(args.pkunzip, corpus, name), names))
    failures = []
    for name, outcome, why, wrong, review in results:
        for line in wrong:
            failures.append(f"{name}: wrong bytes: {line}")
        expected = table.get(name)
        if expected is None:
            failures.append(f"{name}: not in the table (now: {outcome})")
        elif expected[0] != outcome:
            failures.append(f"{name}: outcome changed: {expected[0]} -> {outcome}")
    for name, (outcome, why) in table.items():
        if "wrongly fails" in outcome or "wrong bytes" in outcome:
            failures.append(f"{name}: {outcome}")
        if name not in names and name not in LEFT_OUT:
            failures.append(f"{name}: in the table but not in the corpus")
    if args.write:
        lines = ["file\toutcome\twhy"]
        for name, outcome, why, wrong, review in results:
            old = table.get(name)
            if old is not None and old[0] == outcome and old[1]:
                why = old[1]
            elif review:
                why = "REVIEW: a peer extracts it, its files matching stored CRC-32s; ours: " + why
            lines.append(f"{name}\t{outcome}\t{why}")
        for name in sorted(LEFT_OUT):
            lines.append(f"{name}\tleft out\ta real 4 GiB entry: too large for the quick run")
        TABLE.write_text("\n".join(lines) + "\n")
    counts = {}
    for _, outcome, *_ in results:
        key = outcome.split(";")[0]
        counts[key] = counts.get(key, 0) + 1
    print(f"{len(results)} archives:", ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
    for failure in failures:
        print(failure)
    return 1 if failures and not args.write else 0


if __name__ == "__main__":
    sys.exit(main())
