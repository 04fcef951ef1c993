#!/usr/bin/env python3
"""The exit codes of every program, from one table (docs/exit-codes.tsv),
in every document that shows them.

    scripts/exit_codes.py --write   puts the table into the documents
    scripts/exit_codes.py --check   fails when a document's copy differs, or
                                    when the table and the codes the programs
                                    define disagree

The README and the user's guide show the whole table; each manual page shows
its program's rows and the rows shared by every program that it has no row
of its own for. A document's copy stands between two marker lines."""

import argparse
import pathlib
import re
import sys
import textwrap

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = "docs/exit-codes.tsv"

# The programs in the order the documents list them, and where each one
# defines its codes: a file and the enumeration in it. The codes they share
# are SHARED's constants.
SHARED = "platform/dos/exit_codes.h"
PROGRAMS = {
    "ruv2tep": ("convert/refusals.h", "Refusal"),
    "wyn-installer": ("install/installer.h", "InstallEnd"),
    "stewcheck": ("stewcheck/program.h", "ExitCode"),
    "xbase-runtime": ("runtime/server.h", "ServerExit"),
    "pkunzip": ("unzip/outcome.h", "Outcome"),
    "dos-command": ("command/main.cpp", "CommandEnd"),
}

MARKDOWN_DOCUMENTS = ("README.md", "packaging/guide.md")
MARKDOWN_BEGIN = "<!-- exit codes: generated from docs/exit-codes.tsv by scripts/exit_codes.py -->"
MARKDOWN_END = "<!-- end of the exit codes -->"
MAN_BEGIN = "; exit codes: generated from docs/exit-codes.tsv by scripts/exit_codes.py"
MAN_END = "; end of the exit codes"


def read_table():
    rows = []
    for number, line in enumerate((ROOT / TABLE).read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        programs = fields[0].split(",")
        if len(fields) != 3 or not (programs == ["every"] or set(programs) <= set(PROGRAMS)):
            sys.exit(f"{TABLE}:{number}: not programs<TAB>code<TAB>meaning: {line!r}")
        rows.append((tuple(PROGRAMS if programs == ["every"] else programs), fields[1], fields[2]))
    return rows


def own(row, program):
    return row[0] == (program,)


def shared(row, program):
    return len(row[0]) > 1 and program in row[0]


def code_order(code):
    # numbers first, then 128+n, then "other"
    return (0, int(code), "") if code.isdigit() else (1, 0, code)


def markdown(rows):
    lines = [MARKDOWN_BEGIN, "", "| Program | Code | It ended because |", "|---|---|---|"]
    ordered = [row for row in rows if len(row[0]) > 1]
    ordered += [row for program in PROGRAMS for row in rows if own(row, program)]
    for programs, code, meaning in ordered:
        names = ("every program" if programs == tuple(PROGRAMS)
                 else ", ".join(f"`{program}`" for program in programs))
        lines.append(f"| {names} | {code} | {meaning} |")
    return lines + ["", MARKDOWN_END]


def man_rows(rows, program):
    mine = [(row[1], row[2]) for row in rows if own(row, program)]
    common = [(row[1], row[2]) for row in rows
              if shared(row, program) and row[1] not in {code for code, _ in mine}]
    return sorted(mine + common, key=lambda row: code_order(row[0]))


def scdoc(rows, program):
    lines = [MAN_BEGIN]
    for code, meaning in man_rows(rows, program):
        sentence = (meaning[0].upper() + meaning[1:] + ".").replace("\\", "\\\\")
        lines.append(f"*{code}*")
        for line in textwrap.wrap(sentence, 72, break_on_hyphens=False):
            # a line that begins with a hyphen would start a list
            lines.append("\t" + ("\\" + line if line.startswith("-") else line))
        lines.append("")
    return lines + [MAN_END]


def man_documents():
    return sorted((ROOT / "docs/man").glob("*.1.scd"))


def replaced(text, begin, end, block, name):
    lines = text.split("\n")
    if lines.count(begin) != 1 or lines.count(end) != 1:
        sys.exit(f"{name}: needs one line {begin!r} and one line {end!r}")
    first, last = lines.index(begin), lines.index(end)
    return "\n".join(lines[:first] + block + lines[last + 1:])


def documents(rows):
    """Each document's path, its text now and the text it should have."""
    for name in MARKDOWN_DOCUMENTS:
        path = ROOT / name
        text = path.read_text()
        yield path, text, replaced(text, MARKDOWN_BEGIN, MARKDOWN_END, markdown(rows), name)
    for path in man_documents():
        program = path.name.split(".")[0]
        if program not in PROGRAMS:
            sys.exit(f"{path}: a manual page of no program of {TABLE}")
        text = path.read_text()
        yield path, text, replaced(text, MAN_BEGIN, MAN_END, scdoc(rows, program), path.name)


def defined_codes(program):
    """The numbers the program's source gives its ends (literals only: a
    shared constant named there is the shared row's); None: SHARED's."""
    source, enumeration = PROGRAMS[program] if program else (SHARED, None)
    text = (ROOT / source).read_text()
    if enumeration is None:
        # kDosProgram is the code a run of an MS-DOS program gets, no program's end
        return {int(n) for name, n in re.findall(r"constexpr int (k\w+) = (\d+);", text)
                if name != "kDosProgram"}
    body = re.search(r"enum (?:class )?" + enumeration + r"\b[^{]*\{(.*?)\};", text, re.S)
    if body is None:
        sys.exit(f"{source}: no enumeration {enumeration}")
    return {int(n) for n in re.findall(r"= (\d+)\b", body.group(1))}


def disagreements(rows):
    common = defined_codes(None)
    documented = {int(row[1]) for row in rows if len(row[0]) > 1 and row[1].isdigit()}
    for code in sorted(common - documented):
        yield f"code {code} of {SHARED} is in no row of several programs in {TABLE}"
    for code in sorted(documented - common):
        yield f"code {code} is in a row of several programs in {TABLE} but not in {SHARED}"
    for program, (source, _) in PROGRAMS.items():
        documented = {int(row[1]) for row in rows if own(row, program) and row[1].isdigit()}
        defined = defined_codes(program) | {0}
        for code in sorted(defined - documented):
            yield f"{program}: code {code} is defined in {source} but not in {TABLE}"
        for code in sorted(documented - defined - common):
            yield f"{program}: code {code} is in {TABLE} but {source} has none"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()
    rows = read_table()
    problems = list(disagreements(rows))
    for path, now, wanted in documents(rows):
        if now == wanted:
            continue
        if args.write:
            path.write_text(wanted)
        else:
            problems.append(f"{path.relative_to(ROOT)}: its exit codes differ from {TABLE} "
                            "(scripts/exit_codes.py --write puts them in)")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
