"""Prints a table as an independent reader (dbfread) sees it: a header line
with the version byte and the fields, then one line per record, deleted
ones marked, each field's stored bytes."""
import sys

from dbfread import DBF

table = DBF(sys.argv[1], raw=True, ignore_missing_memofile=True)
with open(sys.argv[1], "rb") as f:
    version = f.read(1)[0]
print("%02X" % version, " ".join("%s:%s%d.%d" % (f.name, f.type, f.length, f.decimal_count)
                                 for f in table.fields))
for record in table.records:
    print(" ", "|".join(v.decode("cp437") for v in record.values()))
for record in table.deleted:
    print("*", "|".join(v.decode("cp437") for v in record.values()))
