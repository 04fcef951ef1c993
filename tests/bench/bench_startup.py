"""Times the start and end of each of the six programs against a C program
that links the C library alone, in interleaved rounds of one run, and prints
how much longer each takes (goal: at most 2 ms more), how many shared
objects the loader maps for each run and which beyond the C library.

Two runs of each program: `--version`, and a run that has nothing to do:

- ruv2tep: the first question answered N, in an empty directory;
- installer: the first question answered with a key that is neither H nor F;
- stewcheck: an empty file name, with a run time serving a socket of this
  benchmark's own (started before the rounds, stopped after them);
- xbase-runtime: --stop with no run time serving;
- pkunzip: an archive without entries;
- dos-command: /C DEL of a name that matches no file.

Every run reads its answers from a file and writes to /dev/null, as a run
in a script does; the terminal's libraries are then not needed.

    /usr/bin/python3 tests/bench/bench_startup.py [build/bin] [--rounds 300]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

GOAL_MS = 2.0
C_PROGRAM = r"""
#include <stdio.h>
int main(void) { puts("c-only (churchsuite) 1.0.0"); return 0; }
"""
# What every program loads: the C library (and the loader, which maps it).
# The C++ run time is linked into each program, so it is named if it loads.
BASE_LIBRARIES = ("linux-vdso", "ld-linux", "libc.so")


def runs(bin_dir, work):
    """(label, argv, stdin file) of every timed run."""
    answers = {}
    for name, text in (("no", b"N\r"), ("neither", b"Q\r"), ("empty", b"\r")):
        answers[name] = work / f"{name}.txt"
        answers[name].write_bytes(text)
    zipfile.ZipFile(work / "EMPTY.ZIP", "w").close()
    p = lambda name: str(bin_dir / name)  # noqa: E731
    table = []
    for name in ("ruv2tep", "installer", "stewcheck", "xbase-runtime", "pkunzip", "dos-command"):
        table.append((f"{name} --version", [p(name), "--version"], None))
    table += [
        ("ruv2tep, answered N", [p("ruv2tep")], answers["no"]),
        ("installer, answered Q", [p("installer")], answers["neither"]),
        ("stewcheck, no name", [p("stewcheck")], answers["empty"]),
        # A socket of its own that no run time serves.
        ("xbase-runtime --stop, none", [p("xbase-runtime"), "--stop"], None),
        ("pkunzip EMPTY.ZIP", [p("pkunzip"), "EMPTY.ZIP"], None),
        ("dos-command /C DEL NOSUCH", [p("dos-command"), "/C", "DEL", "NOSUCH.XYZ"], None),
    ]
    return table


def run_once(argv, stdin, cwd, env, devnull):
    """The wall time of one fork, exec and wait, as a shell's would be."""
    fd = os.open(stdin, os.O_RDONLY) if stdin else devnull
    try:
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.dup2(fd, 0)
                os.dup2(devnull, 1)
                os.dup2(devnull, 2)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.waitpid(pid, 0)
        return time.perf_counter() - start
    finally:
        if stdin:
            os.close(fd)


def loaded_libraries(argv, stdin, cwd, env):
    """The shared objects the dynamic loader maps for the run, in the order
    it maps them (those it opens at run time too)."""
    with open(stdin or os.devnull, "rb") as source:
        done = subprocess.run(argv, cwd=cwd, env=dict(env, LD_DEBUG="files"), stdin=source,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    names = []
    for line in done.stderr.decode(errors="replace").splitlines():
        if "file=" in line and "[0];  generating link map" in line:
            name = line.split("file=", 1)[1].split()[0]
            if name not in names:
                names.append(name)
    return names


def beyond_libc(names):
    return [name for name in names if not any(name.startswith(b) for b in BASE_LIBRARIES)]


def main():
    parser = argparse.ArgumentParser()
    default = pathlib.Path(__file__).resolve().parents[2] / "build" / "bin"
    parser.add_argument("bin_dir", nargs="?", default=str(default))
    parser.add_argument("--rounds", type=int, default=300)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    work = pathlib.Path(tempfile.mkdtemp(prefix="startup-bench-"))
    env = dict(os.environ, XBASE_RUNTIME_SOCKET=str(work / "runtime.socket"),
               COMSPEC=str(bin_dir / "dos-command"), TERM="dumb")
    env.pop("LD_PRELOAD", None)
    runtime = str(bin_dir / "xbase-runtime")
    try:
        c_only = work / "c-only"
        (work / "c-only.c").write_text(C_PROGRAM)
        subprocess.run(["cc", "-O2", "-o", str(c_only), str(work / "c-only.c")], check=True)
        table = [("C program, libc alone", [str(c_only)], None)] + runs(bin_dir, work)
        # stewcheck's runs need a run time; --stop is pointed at a socket
        # where none serves.
        stop_run = next(i for i, row in enumerate(table) if row[0].startswith("xbase-runtime --s"))
        envs = [env] * len(table)
        envs[stop_run] = dict(env, XBASE_RUNTIME_SOCKET=str(work / "none.socket"))
        subprocess.run([runtime], env=env, check=True, timeout=30, stderr=subprocess.DEVNULL)
        devnull = os.open(os.devnull, os.O_RDWR)
        times = [[] for _ in table]
        try:
            libraries = [loaded_libraries(argv, stdin, work, run_env)
                         for (_, argv, stdin), run_env in zip(table, envs)]
            for _ in range(args.rounds):
                for i, (_, argv, stdin) in enumerate(table):
                    times[i].append(run_once(argv, stdin, work, envs[i], devnull))
        finally:
            subprocess.run([runtime, "--stop"], env=env, timeout=30, stderr=subprocess.DEVNULL)
        base = statistics.median(times[0])
        print(f"medians of {args.rounds} interleaved rounds (fork, exec, wait), answers from a "
              f"file, output to /dev/null")
        print(f"{'run':<30} {'ms':>7} {'+ms':>7} {'goal':>7} {'met':>4} {'libs':>4}  "
              f"libraries beyond libc")
        for (label, _, _), samples, names in zip(table, times, libraries):
            median = statistics.median(samples) * 1e3
            extra = median - base * 1e3
            met = "yes" if extra <= GOAL_MS else "NO"
            print(f"{label:<30} {median:>7.3f} {extra:>+7.3f} {'+' + str(GOAL_MS):>7} {met:>4} "
                  f"{len(names):>4}  {' '.join(beyond_libc(names)) or '-'}", flush=True)
        print("libs: the shared objects the loader mapped for the run (the C program: the C "
              "library alone)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
