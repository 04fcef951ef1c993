"""Times a whole stewcheck rebuild of a 200,000-record table against a plain
`cp` of the same table and against a committed copy (`cp`, then `sync` of
the copy, so the copy is on the disk as the rebuilt table is), in
interleaved rounds of one run, and prints the figures: the medians, the
ratios against both, and the run time's peak memory over the run.

    /usr/bin/python3 stewcheck/bench/bench_stewcheck.py build/bin/stewcheck \\
        build/bin/xbase-runtime build/bin/dos-command [--records 200000] [--rounds 7] \\
        [--other OLD/bin]

The run time is started on a socket of its own and stopped at the end. The
program reads the name from a pipe (the run time's plain mode), so the
screen costs nothing; each rebuild starts from a fresh copy of the table,
and every job starts with the page cache clean (a sync before it, not
timed). `--other` names another build's programs (the build before a
change): its rebuild is a fourth job of the same rounds, with a run time of
its own, and the figures say how long this build takes against it.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "sample"))
import stewtables  # noqa: E402

GOAL = 2.0  # the rebuild's median against the committed copy's


def timed(run):
    os.sync()
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def peak_memory_kb(socket_path):
    """The resident peak of the run time serving `socket_path` (its lock
    file holds its process number), or None where the host does not say."""
    try:
        pid = int(pathlib.Path(socket_path + ".lock").read_text().split()[0])
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


class Build:
    """One build's programs, its run time serving a socket of its own and
    its rebuilds made in a directory of their own."""

    def __init__(self, name, stewcheck, runtime, work, sockets):
        self.name = name
        self.stewcheck = os.path.abspath(stewcheck)
        self.runtime = os.path.abspath(runtime)
        self.directory = work / name
        self.directory.mkdir()
        # The run time starts the dos-command beside it: a COMSPEC may name
        # only COMMAND.COM.
        self.env = dict(os.environ, XBASE_RUNTIME_SOCKET=os.path.join(sockets, name))
        self.env.pop("COMSPEC", None)

    def start(self):
        subprocess.run([self.runtime], env=self.env, check=True, timeout=30)

    def stop(self):
        subprocess.run([self.runtime, "--stop"], env=self.env, timeout=30)

    def rebuild(self):
        # Not subprocess's own timeout: it waits for the end by polling at
        # growing intervals (up to 50 ms), which would be timed too.
        program = subprocess.Popen([self.stewcheck], stdin=subprocess.PIPE, cwd=self.directory,
                                   env=self.env, stdout=subprocess.DEVNULL)
        guard = threading.Timer(600, program.kill)
        guard.start()
        try:
            program.communicate(b"BIG\r")
        finally:
            guard.cancel()
        if program.returncode != 0:
            raise SystemExit(f"{self.name}: stewcheck ended with {program.returncode}")


def main(stewcheck, runtime, dos_command, count=200000, rounds=7, other=None):
    del dos_command  # the run time starts the one beside it; kept for the callers
    work = pathlib.Path(tempfile.mkdtemp(prefix="stewcheck-bench-"))
    sockets = tempfile.mkdtemp(prefix="stewcheck-bench-rt-")
    builds = [Build("rebuild", stewcheck, runtime, work, sockets)]
    if other:
        builds.append(Build("other", os.path.join(other, "stewcheck"),
                            os.path.join(other, "xbase-runtime"), work, sockets))
    started = []
    try:
        pristine = work / "pristine.dbf"
        stewtables.write_raw(pristine, stewtables.PLEDGE_FIELDS, count, stewtables.pledge)
        for build in builds:
            stewtables.write_template(build.directory)
            build.start()
            started.append(build)

        def copy():
            subprocess.run(["cp", str(pristine), str(work / "copy.dbf")], check=True)

        def committed_copy():
            copy = str(work / "committed.dbf")
            subprocess.run(["cp", str(pristine), copy], check=True)
            subprocess.run(["sync", copy], check=True)

        jobs = [("cp", copy), ("cp+sync", committed_copy)]
        jobs += [(build.name, build.rebuild) for build in builds]
        times = {name: [] for name, _ in jobs}
        for _ in range(rounds):
            for build in builds:
                shutil.copyfile(pristine, build.directory / "BIG.DBF")
            for name, job in jobs:
                times[name].append(timed(job))
        size = pristine.stat().st_size
        print(f"table: {count} records, {size / 1e6:.1f} MB; {rounds} interleaved rounds")
        print(f"{'':9}{'best':>11} {'median':>11}")
        best = {name: min(t) for name, t in times.items()}
        median = {name: statistics.median(t) for name, t in times.items()}
        for name, _ in jobs:
            print(f"{name + ':':9}{best[name] * 1000:8.1f} ms {median[name] * 1000:8.1f} ms")
        print(f"records: {count / median['rebuild']:,.0f} per second through the rebuild (median)")
        for name in ("cp", "cp+sync"):
            print(f"rebuild / {name + ':':9}{best['rebuild'] / best[name]:6.2f} x best "
                  f"{median['rebuild'] / median[name]:6.2f} x median")
        if other:
            print(f"the other build: {median['other'] / median['cp+sync']:.2f} x cp+sync (median); "
                  f"this build takes {median['rebuild'] / median['other']:.2f} x its time")
        peak = peak_memory_kb(builds[0].env["XBASE_RUNTIME_SOCKET"])
        if peak is not None:
            print(f"run time: peak resident memory {peak / 1024:.1f} MB over the run")
        ratio = median["rebuild"] / median["cp+sync"]
        print(f"goal: the rebuild within {GOAL:.1f} x the committed copy (cp+sync), median: "
              f"{ratio:.2f} x, {'met' if ratio <= GOAL else 'NOT met'}")
    finally:
        for build in started:
            build.stop()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(sockets, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("stewcheck", "runtime", "dos_command"):
        parser.add_argument(program)
    parser.add_argument("--records", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--other", metavar="BIN_DIR",
                        help="another build's programs (their bin/), rebuilt in the same rounds")
    args = parser.parse_args()
    main(args.stewcheck, args.runtime, args.dos_command, args.records, args.rounds, args.other)
