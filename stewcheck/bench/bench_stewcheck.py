"""Times a whole stewcheck rebuild of a 200,000-record table against a plain
`cp` of the same table, in the same run, and prints the figures.

    /usr/bin/python3 stewcheck/bench/bench_stewcheck.py build/bin/stewcheck \\
        build/bin/xbase-runtime build/bin/dos-command [records]

The run time is started on a socket of its own and stopped at the end. The
program reads the name from a pipe (the run time's plain mode), so the
screen costs nothing; each rebuild starts from a fresh copy of the table.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "sample"))
import stewtables  # noqa: E402

ROUNDS = 7


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def main(stewcheck, runtime, dos_command, count=200000):
    work = pathlib.Path(tempfile.mkdtemp(prefix="stewcheck-bench-"))
    sockets = tempfile.mkdtemp(prefix="stewcheck-bench-rt-")
    env = dict(os.environ, XBASE_RUNTIME_SOCKET=os.path.join(sockets, "socket"),
               COMSPEC=os.path.abspath(dos_command))
    try:
        pristine = work / "pristine.dbf"
        stewtables.write_raw(pristine, stewtables.PLEDGE_FIELDS, count, stewtables.pledge)
        stewtables.write_template(work)
        table = work / "BIG.DBF"
        subprocess.run([runtime], env=env, check=True, timeout=30)

        def copy():
            subprocess.run(["cp", str(pristine), str(work / "copy.dbf")], check=True)

        def rebuild():
            result = subprocess.run([os.path.abspath(stewcheck)], input=b"BIG\r", cwd=work,
                                    env=env, stdout=subprocess.DEVNULL, timeout=600)
            if result.returncode != 0:
                raise SystemExit(f"stewcheck ended with {result.returncode}")

        cp_times, rebuild_times = [], []
        for _ in range(ROUNDS):
            shutil.copyfile(pristine, table)
            cp_times.append(timed(copy))
            rebuild_times.append(timed(rebuild))
        size = pristine.stat().st_size
        print(f"table: {count} records, {size / 1e6:.1f} MB; {ROUNDS} rounds, best and median")
        figures = {}
        for name, times in (("cp", cp_times), ("rebuild", rebuild_times)):
            figures[name] = (min(times), statistics.median(times))
            best, median = figures[name]
            print(f"{name + ':':9}{best * 1000:8.1f} ms {median * 1000:8.1f} ms")
        print(f"records: {count / figures['rebuild'][0]:,.0f} per second through the rebuild")
        print(f"ratio:   {figures['rebuild'][0] / figures['cp'][0]:8.1f} x "
              f"{figures['rebuild'][1] / figures['cp'][1]:8.1f} x cp")
    finally:
        subprocess.run([runtime, "--stop"], env=env, timeout=30)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(sockets, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:4], *(int(n) for n in sys.argv[4:5]))
