"""Shows what a conversion made of the sample: setup, ledger periods, balances."""

import pathlib
import shutil
import sys
import textwrap

import dbfread

MONTHS = ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC")


def rows(directory, name):
    path = directory / f"{name}.DBF"
    return list(dbfread.DBF(str(path), load=True)) if path.exists() else None


def main(directory):
    directory = pathlib.Path(directory)
    setup = rows(directory, "TEPSETUP")
    if not setup:
        print("No TEPSETUP.DBF: the conversion did not run to the setup step.")
        return
    print(f"TEPSETUP: {setup[0]['NAME'].strip()}, fiscal year starts in month "
          f"{setup[0]['FISCAL']}")
    ledger = rows(directory, "TEPLEDGR")
    if ledger is None:
        return
    print(f"TEPLEDGR: {len(ledger)} entries; the first and the last six:")
    for entry in ledger[:6] + ledger[-6:]:
        print(f"  {entry['DATE']!s:>10}  period {entry['PERIOD']:>2}  {entry['ACCTNO']:<6} "
              f"{entry['DESC']:<20} {entry['AMOUNT']:>10.2f}")
    balances = rows(directory, "TEPBALNC") or []
    if balances:
        first = balances[0]
        print(f"TEPBALNC: {len(balances)} accounts; {first['ACCTNO']} in fiscal order: " +
              " ".join(f"{m}={first[m]:.2f}" for m in MONTHS[:3]) + " ...")
    left = sorted(p.name for p in directory.iterdir())
    # Broken between names, never inside one, at the terminal's width.
    width = min(shutil.get_terminal_size((80, 24)).columns, 80)
    print(textwrap.fill("Files now in the directory: " + " ".join(left), width=width,
                        break_long_words=False, break_on_hyphens=False))


if __name__ == "__main__":
    main(sys.argv[1])
