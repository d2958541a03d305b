#!/usr/bin/env python3
"""dbftool csv and dbftool pack, on tables whose contents write_peer_tables reports.

csv must give a header row and every record's values in RFC 4180 form (UTF-8, dates as
YYYY-MM-DD, numbers that read back as written, blank fields empty, memos included); pack must
drop the records marked deleted, keep the others in order, and keep the previous files as .obf
and .obt, and rebuild the production index and the .ndx files named.

    check_dbftool_dataset.py DBFTOOL WRITE_PEER_TABLES
"""
import csv
import io
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

DBFTOOL, WRITER = sys.argv[1], sys.argv[2]


def csv_rows(path):
    out = subprocess.run([DBFTOOL, "csv", path], capture_output=True, check=True).stdout
    if b"\r\n" not in out:
        raise AssertionError("csv lines must end in CR LF")
    return list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))


def expected_cell(ftype, value):
    if value is None:
        return ""
    if ftype == "L":
        return "True" if value else "False"
    return value


def same(ftype, got, want):
    if ftype in "NF" and want != "":
        return got != "" and math.isclose(float(got), want, rel_tol=1e-12, abs_tol=1e-9)
    return got == want


def check_table(path, table, keep, failures):
    rows = csv_rows(path)
    names = [f[0] for f in table["fields"]]
    if rows[0] != names:
        failures.append(f"{path}: header {rows[0]} != {names}")
    want_rows = [table["records"][i] for i in keep]
    if len(rows) - 1 != len(want_rows):
        failures.append(f"{path}: {len(rows) - 1} records, expected {len(want_rows)}")
        return
    for n, (got, want) in enumerate(zip(rows[1:], want_rows), start=1):
        for (name, ftype, *_), g, w in zip(table["fields"], got, want):
            if not same(ftype, g, expected_cell(ftype, w)):
                failures.append(f"{path} row {n} {name}: {g!r} != {w!r}")


def mark_deleted(path, record_numbers):
    with open(path, "r+b") as f:
        header = f.read(12)
        header_length, record_length = struct.unpack("<HH", header[8:12])
        for n in record_numbers:
            f.seek(header_length + (n - 1) * record_length)
            f.write(b"*")


def make_indexes(path, table):
    """An .ndx file and (where the level has one) a production index tag on the first text
    field, for pack to rebuild; the .ndx names, to hand to pack and check."""
    text_fields = [f[0] for f in table["fields"] if f[1] == "C"]
    if not text_fields:
        return []
    subprocess.run([DBFTOOL, "index", path, "TXT", text_fields[0]], capture_output=True)
    ndx = path[:-4] + "_txt.ndx"
    subprocess.run([DBFTOOL, "index", path, ndx, text_fields[0]], capture_output=True, check=True)
    return [ndx]


def main():
    work = tempfile.mkdtemp(prefix="uptally-dbftool-")
    try:
        written = json.loads(subprocess.run([WRITER, work], capture_output=True, check=True, text=True).stdout)
        failures = []
        # The dBase tables; the Visual FoxPro ones are checked by check_foxpro_peers.py.
        for table in (t for t in written if not t["file"].startswith("enginevfp")):
            path = os.path.join(work, table["file"])
            everything = list(range(len(table["records"])))
            check_table(path, table, everything, failures)
            indexes = make_indexes(path, table)
            mark_deleted(path, [2, 5])
            check_table(path, table, [i for i in everything if i not in (1, 4)], failures)
            subprocess.run([DBFTOOL, "pack", path] + indexes, capture_output=True, check=True)
            check_table(path, table, [i for i in everything if i not in (1, 4)], failures)
            check = subprocess.run([DBFTOOL, "check", path] + indexes, capture_output=True, text=True)
            if check.returncode != 0:
                failures.append(f"{path}: indexes out of line after pack: {check.stdout.strip()}")
            for ext in (".obf", ".obt"):
                if not os.path.exists(path[:-4] + ext):
                    failures.append(f"{path}: no {ext} backup after pack")
            with open(path, "rb") as f:
                count = struct.unpack("<I", f.read(8)[4:8])[0]
            if count != len(everything) - 2:
                failures.append(f"{path}: header count {count} after pack")
        for f in failures:
            print(f)
        print(f"dbftool csv/pack: {len(failures)} disagreements")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
