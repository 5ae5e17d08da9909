"""Reads a Taobao Assistant export-layout file the way a general CSV reader does: UTF-16 with its
byte-order mark, the excel-tab dialect, quotes across line breaks. Prints the records as JSON
(a list of lists of cells), or the error on stderr with exit status 1."""
import csv
import json
import sys

try:
    with open(sys.argv[1], encoding="utf-16", newline="") as f:
        rows = list(csv.reader(f, dialect="excel-tab", strict=True))
except (OSError, UnicodeError, csv.Error) as e:
    print(e, file=sys.stderr)
    sys.exit(1)
json.dump(rows, sys.stdout, ensure_ascii=False)
