"""Old RUV 2.0 tables for the sample, the converter's tests and its benchmark.

The structures below give exactly the record buffers the converter
declares. `write_table` writes through python3-dbf, an independent writer;
`write_raw` writes the bytes itself, fast enough for a million records.
"""

import datetime
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from dbf_writer import parse_fields, raw_header, raw_record, write_raw, write_table  # noqa: E402,F401

SETUP_FIELDS = ("NAME C(40); ADDR1 C(40); ADDR2 C(40); CITY C(40); PHONE C(12); "
                "MONITOR C(1); PRINTCODE C(36); BRANCH C(6); PYEAR C(4); PMONTH C(2)")
ACCOUNTS_FIELDS = "ACCTNO C(6); ACCTNAME C(25); ACCTTYPE C(1); FUNDNO N(3,0); ACTIVE L"
BUDGET_FIELDS = "ACCTNO C(6); " + "; ".join(
    f"B{m:02d} N(12,2)" for m in range(1, 13))
CHECKS_FIELDS = ("CHECKNO C(6); CHKDATE D; PAYEE C(30); AMOUNT N(11,2); BANKCODE C(6); "
                 "CLEARED L")
SUBACCTS_FIELDS = "ACCTNO C(6); SUBACCT C(3); DESC C(20); CODE C(2)"
MONTHS = ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC")
BALANCES_FIELDS = "ACCTNO C(6); BALFWD N(15,2); " + "; ".join(f"{m} N(15,2)" for m in MONTHS)
LEDGER_FIELDS = ("ACCTNO C(6); REFNUM C(6); UNITS C(6); CDJ C(1); DESC C(20); "
                 "AMOUNT N(11,2); BANKCODE C(6); DATE D")

STRUCTURES = {
    "RUVSETUP": SETUP_FIELDS, "ACCOUNTS": ACCOUNTS_FIELDS, "BUDGET": BUDGET_FIELDS,
    "CHECKS": CHECKS_FIELDS, "SUBACCTS": SUBACCTS_FIELDS, "BALANCES": BALANCES_FIELDS,
    "LEDGER": LEDGER_FIELDS,
}


def write_old_set(directory, tables, deleted=None):
    """Writes the named old tables ({'LEDGER': [records], ...}) into directory."""
    deleted = deleted or {}
    for name, records in tables.items():
        write_table(directory / f"{name}.DBF", STRUCTURES[name], records,
                    deleted.get(name, ()))


def ledger_entry(n):
    """A generated ledger entry: dates over 1998 to 2001, every tenth deleted."""
    day = datetime.date(1998, 1, 1) + datetime.timedelta(days=n % 1461)
    values = (f"{1000 + n % 50:06d}", f"R{n % 100000:05d}", "", "C" if n % 3 else "D",
              f"Entry {n}", (n % 100000) / 100.0 - 400.0, "BANK01", day)
    return values, n % 10 == 0


def balance_entry(n):
    values = [f"{n % 1000000:06d}", n / 4.0] + [n % 997 + m / 100.0 for m in range(12)]
    return values, n % 20 == 0


def copy_entry(structure):
    """A filler record for one of the straight-copied tables."""
    fields = parse_fields(structure)

    def make(n):
        values = []
        for _, kind, length, decimals in fields:
            if kind == "N":
                values.append((n % (10 ** (length - decimals - 2))) + 0.25 * bool(decimals))
            elif kind == "D":
                values.append(datetime.date(1999, 1 + n % 12, 1 + n % 28))
            elif kind == "L":
                values.append(n % 2 == 0)
            else:
                values.append(f"{n:0{length}d}"[-length:])
        return values, n % 15 == 0
    return make
