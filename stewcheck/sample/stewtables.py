"""Stewardship tables and templates for the sample, the tests and the benchmark.

`write_table` writes a dBASE III table through python3-dbf, an independent
writer; a template is such a table without records under the name
DEFAULT.HLP. `write_raw` writes the bytes itself, fast enough for the
benchmark's 200,000 records.
"""

import datetime
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from dbf_writer import write_raw, write_table  # noqa: E402,F401

# The stewardship pledges of the sample: one line per household and year.
PLEDGE_FIELDS = ("MEMBERNO C(6); NAME C(30); PLEDGE N(10,2); PLEDGED D; "
                 "PAID N(10,2); WEEKLY L")
# The new layout: the old fields where they were, and two more behind them.
TEMPLATE_FIELDS = PLEDGE_FIELDS + "; ENVELOPE C(5); NOTE C(20)"


def write_template(directory, fields=TEMPLATE_FIELDS):
    write_table(pathlib.Path(directory) / "DEFAULT.HLP", fields)


def pledge(n):
    """A generated pledge: every twentieth marked deleted."""
    values = (f"{n % 1000000:06d}", f"Household {n}", 520.0 + n % 2000, 
              datetime.date(1994, 1 + n % 12, 1 + n % 28), (n % 5200) / 10.0, n % 3 == 0)
    return values, n % 20 == 0
