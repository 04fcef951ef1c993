"""Writes a small stewardship directory: the pledges table STEWARD.DBF, the
template DEFAULT.HLP that keeps its fields and adds ENVELOPE and NOTE behind
them, and the three tables of the membership package that stewcheck refuses.

    /usr/bin/python3 stewcheck/sample/make_sample.py DIRECTORY
"""

import datetime
import pathlib
import sys

import stewtables

D = datetime.date

PLEDGES = [
    ("000101", "Abbott, Ruth and Walter", 1040.0, D(1995, 1, 8), 860.0, True),
    ("000102", "Baker, Henry", 520.0, D(1995, 1, 8), 520.0, True),
    ("000117", "Carver Family", 2600.0, D(1995, 1, 15), 1950.0, False),
    ("000123", "Delgado, Maria", 780.0, D(1995, 2, 5), 130.0, True),
    ("000130", "Ellis, Frank (moved away)", 300.0, D(1995, 1, 8), 75.0, False),
    ("000141", "Foster, June", 1300.0, D(1995, 3, 12), 1300.0, True),
    ("000152", "Grant, Samuel and Ada", 1820.0, D(1995, 1, 22), 1365.0, True),
]
DELETED = (4,)  # the Ellis pledge was cancelled


def main(directory):
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    stewtables.write_table(directory / "STEWARD.DBF", stewtables.PLEDGE_FIELDS, PLEDGES,
                           DELETED)
    stewtables.write_template(directory)
    stewtables.write_table(directory / "MEMBRSHP.DBF", "MEMBERNO C(6); NAME C(30)",
                           [("000101", "Abbott, Ruth and Walter")])
    stewtables.write_table(directory / "SYSTEM.DBF", "CHURCH C(40); YEAR C(4)",
                           [("Grace Community Church", "1995")])
    stewtables.write_table(directory / "CODES.DBF", "CODE C(4); DESC C(30)",
                           [("WKLY", "Weekly giving")])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
