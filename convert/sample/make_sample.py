"""Writes the sample RUV 2.0 data set of a small church into a directory.

The same directory contents every time: fixed records, and the headers'
last-update date set to the day the old product last wrote them. The
fiscal year is meant to start in July (answer 7), the ledger spans two
fiscal years either side of 2000, and some records are marked deleted.

    /usr/bin/python3 convert/sample/make_sample.py DIRECTORY
"""

import datetime
import pathlib
import sys

import oldtables

D = datetime.date
LAST_WRITTEN = (101, 6, 30)  # 30 June 2001, as the header stores it

SETUP = [("Grace Community Church", "412 Orchard Lane", "PO Box 88", "Millbrook, OH 45102",
          "513-555-0142", "C", "27,38,15", "MAIN", "2001", "06")]

ACCOUNTS = [
    ("1000", "General Fund", "F", 1, True),
    ("1100", "Building Fund", "F", 2, True),
    ("1200", "Missions Fund", "F", 3, True),
    ("1300", "Youth Fund", "F", 4, False),       # closed, marked deleted
    ("4000", "Offering Income", "I", 1, True),
    ("4100", "Building Fund Gifts", "I", 2, True),
    ("4200", "Missions Offerings", "I", 3, True),
    ("5000", "Pastor Salary", "E", 1, True),
    ("5100", "Utilities", "E", 1, True),
    ("5200", "Missions Support", "E", 3, True),
    ("5300", "Building Repairs", "E", 2, True),
]
ACCOUNTS_DELETED = (3,)

BUDGET = [["4000"] + [5200.0] * 12, ["4100"] + [800.0] * 12, ["4200"] + [650.0] * 12,
          ["5000"] + [3100.0] * 12, ["5100"] + [420.0, 410.0, 360.0, 300.0, 240.0, 260.0,
                                                310.0, 320.0, 250.0, 280.0, 350.0, 430.0],
          ["5200"] + [600.0] * 12, ["5300"] + [150.0] * 12]

CHECKS = [
    ("2101", D(1999, 7, 1), "Rev. Thomas Hale", 3100.0, "FIRST", True),
    ("2102", D(1999, 7, 12), "Millbrook Gas & Electric", 298.41, "FIRST", True),
    ("2103", D(1999, 12, 20), "World Relief Mission", 600.0, "FIRST", True),
    ("2104", D(2000, 1, 14), "Keller Roofing", 1875.5, "FIRST", False),
    ("2105", D(2000, 3, 3), "Void", 0.0, "FIRST", False),            # voided, deleted
    ("2106", D(2001, 6, 1), "Rev. Thomas Hale", 3250.0, "FIRST", False),
]
CHECKS_DELETED = (4,)

SUBACCTS = [("4000", "001", "Sunday Offering", "SO"), ("4000", "002", "Easter Offering", "EO"),
            ("4200", "001", "Home Missions", "HM"), ("4200", "002", "Foreign Missions", "FM"),
            ("5300", "001", "Roof", "RF")]

# Calendar months January..December.
BALANCES = [
    ["1000", 12450.75, 1200.0, 980.5, 1105.25, 1320.0, 990.0, 1010.0,
     1450.0, 1230.0, 1175.5, 1290.0, 1320.0, 2400.0],
    ["1100", 40210.0, 800.0, 750.0, 820.0, 900.0, 780.0, 760.0,
     810.0, 795.0, 805.0, 830.0, 860.0, 1500.0],
    ["1200", 3150.4, 640.0, 655.0, 600.0, 700.0, 620.0, 610.0,
     660.0, 640.0, 650.0, 680.0, 690.0, 1200.0],
    ["1300", 210.0] + [0.0] * 12,                                    # deleted with its fund
]
BALANCES_DELETED = (3,)


def ledger():
    entries = []
    reference = 1000
    # Two fiscal years, July 1998 to June 2000, then the first half of 2001.
    months = [(1998 + (m + 6) // 12, (m + 6) % 12 + 1) for m in range(24)]
    months += [(2001, m) for m in range(1, 7)]
    for year, month in months:
        for acct, desc, amount, cdj in (("4000", "Sunday Offering", 4875.25 + month * 11.5, "C"),
                                        ("5000", "Pastor Salary", -3100.0, "D"),
                                        ("5100", "Gas and Electric", -(230.0 + month * 7.125),
                                         "D")):
            reference += 1
            entries.append((acct, f"{reference:06d}", "", cdj, desc, round(amount, 3), "FIRST",
                            D(year, month, 7 if cdj == "C" else 1)))
    entries.append(("4200", "001999", "12", "C", "Missions Sunday", 1650.0, "FIRST",
                    D(1999, 12, 31)))
    entries.append(("4200", "002000", "", "C", "Missions Sunday", 1722.5, "FIRST",
                    D(2000, 1, 2)))
    entries.append(("5300", "002001", "", "D", "Roof repair (void)", -1875.5, "FIRST",
                    D(2000, 1, 14)))
    return entries


LEDGER_DELETED = (len(ledger()) - 1, 4)

# Program and index files of the old product: the converter removes them.
OLD_FILES = ("RUV.EXE", "RUV.OVR", "RUV.CLR", "RUV.MNO", "RUV.DOC", "LEDGER.IND",
             "ACCOUNTS.IND", "POST.IND")


def main(directory):
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    tables = {"RUVSETUP": SETUP, "ACCOUNTS": ACCOUNTS, "BUDGET": BUDGET, "CHECKS": CHECKS,
              "SUBACCTS": SUBACCTS, "BALANCES": BALANCES, "LEDGER": ledger()}
    deleted = {"ACCOUNTS": ACCOUNTS_DELETED, "CHECKS": CHECKS_DELETED,
               "BALANCES": BALANCES_DELETED, "LEDGER": LEDGER_DELETED}
    oldtables.write_old_set(directory, tables, deleted)
    for name in tables:
        path = directory / f"{name}.DBF"
        data = bytearray(path.read_bytes())
        data[1:4] = bytes(LAST_WRITTEN)
        path.write_bytes(bytes(data))
    for name in OLD_FILES:
        (directory / name).write_text(f"{name}: a file of the old product (sample stand-in)\r\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
