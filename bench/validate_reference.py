"""What -validate is measured against: Python's csv module reading the fleet table, and for
each cell a fixed check by its column's type (a number of 0 to 255, a date of eight digits,
a dotted address, a text of at most 50 characters in code page 1252), each row's size summed
and its key kept in a set. Prints the rows, the cells refused and the repeated keys.
Usage: python3 bench/validate_reference.py <table.csv>
"""

import csv
import re
import sys

NUMBER, DATE, ADDRESS, TEXT = "number", "date", "address", "text"
# The columns of bench_table's table, by the type of the field each names.
TYPES = {
    "LEASE_START_DATE": DATE, "LEASE_END_DATE": DATE, "PURCHASE_DATE": DATE,
    "LAST_INVENTORIED": DATE, "WARRANTY_END": DATE, "IMAGEDATE": DATE,
    "LEASE_TERM": NUMBER, "WARRANTY_DURATION": NUMBER, "NUMNICS": NUMBER,
    "GATEWAY": ADDRESS, "IPADDRESS1": ADDRESS, "SUBNETMASK1": ADDRESS,
}
SIZES = {NUMBER: 1, DATE: 4, ADDRESS: 4}
DATE_SHAPE = re.compile(r"[0-9]{8}\Z")


def number(cell):
    return cell.isdigit() and len(cell) <= 3 and int(cell) <= 255


def address(cell):
    parts = cell.split(".")
    return 1 <= len(parts) <= 4 and all(number(part) for part in parts)


def text(cell):
    if len(cell) > 50:
        return False
    try:
        cell.encode("cp1252")
    except UnicodeEncodeError:
        return False
    return True


CHECKS = {NUMBER: number, DATE: DATE_SHAPE.match, ADDRESS: address, TEXT: text}


def main(path):
    with open(path, newline="", encoding="utf-8") as table:
        rows = csv.reader(table)
        header = next(rows)
        types = [TYPES.get(name.split(".", 1)[-1], TEXT) for name in header[1:]]
        checks = [CHECKS[kind] for kind in types]
        sizes = [SIZES.get(kind) for kind in types]
        keys = set()
        count = refused = repeated = largest = 0
        for row in rows:
            count += 1
            key = row[0].strip().upper()
            if key in keys:
                repeated += 1
            keys.add(key)
            size = 16
            for cell, check, fixed in zip(row[1:], checks, sizes):
                if not check(cell):
                    refused += 1
                size += fixed if fixed is not None else len(cell) + 1
            largest = max(largest, size)
    print(f"{count} rows, {refused} cells refused, {repeated} keys repeated, {largest} bytes at most")


if __name__ == "__main__":
    main(sys.argv[1])
