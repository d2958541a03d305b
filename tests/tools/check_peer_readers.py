#!/usr/bin/env python3
"""Independent readers read back exactly what the engine wrote.

write_peer_tables writes (through the engine, or through the dataset when given "dataset" after
its path) a dBase III and a dBase IV table (every field type the readers know,
memos of several sizes) and prints what it wrote. python3-dbfread reads the dBase III table
(memos included) and Perl's XBase module the dBase IV table (memos included); both also read
the other table's plain fields. A missing reader is a failure (scripts/deps.sh installs both).

Reader quirks this check allows for:
- dbfread takes the length in a dBase IV memo block header as the text length alone (the engine,
  Perl XBase and dBase store text length + 8), so dBase IV memos are read only through Perl.
- Perl XBase does not find a dBase III memo terminator split across two blocks (a 511-byte memo
  at block size 512, a layout Perl itself writes), so dBase III memos are read only through
  dbfread.
"""
import datetime
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

WRITER, WRITER_ARGS, HERE = sys.argv[1], sys.argv[2:], os.path.dirname(os.path.abspath(__file__))


def same(got, want):
    if want is None or got is None:
        return got is None and want is None
    if isinstance(want, bool):
        return got == want
    if isinstance(want, (int, float)):
        return isinstance(got, (int, float)) and math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-9)
    return got == want


def compare(reader, table, rows, fields, check, failures):
    if len(rows) != len(table["records"]):
        failures.append(f"{reader} {table['file']}: {len(rows)} records, wrote {len(table['records'])}")
        return
    for n, (got, want) in enumerate(zip(rows, table["records"]), start=1):
        for (name, ftype, *_), g, w in zip(fields, got, want):
            if ftype in check and not same(g, w):
                failures.append(f"{reader} {table['file']} record {n} {name}: read {g!r}, wrote {w!r}")


def read_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, load=True, char_decode_errors="strict")
    rows = []
    for record in table.records:
        row = []
        for value in record.values():
            if isinstance(value, datetime.date):
                value = value.isoformat()
            row.append(value)
        rows.append(row)
    return rows


def read_perl(path):
    out = subprocess.run(["perl", os.path.join(HERE, "read_with_xbase.pl"), path], capture_output=True, check=True)
    return [[None if v == b"-" else bytes.fromhex(v.decode()).decode("latin-1") for v in line.split(b"\t")[1:]]
            for line in out.stdout.splitlines()]


def perl_value(ftype, text):
    if text is None:
        return None
    if ftype in "NF":
        text = text.strip()
        return None if text == "" else float(text)
    if ftype == "D":
        return None if text.strip() == "" else f"{text[0:4]}-{text[4:6]}-{text[6:8]}"
    if ftype == "L":
        return {"1": True, "0": False}.get(text)
    if ftype == "C":
        return text.rstrip(" ")
    return text


def main():
    work = tempfile.mkdtemp(prefix="uptally-peers-")
    try:
        written = json.loads(subprocess.run([WRITER, work, *WRITER_ARGS], capture_output=True, check=True, text=True).stdout)
        tables = {t["file"]: t for t in written}
        failures, ran = [], []
        plain = "CNFDL"
        try:
            import dbfread  # noqa: F401
            for name, check in (("engine3.dbf", plain + "M"), ("engine4.dbf", plain)):
                t = tables[name]
                rows = [[("" if v is None and f[1] in "CM" else v) for v, f in zip(r, t["fields"])]
                        for r in read_dbfread(os.path.join(work, name))]
                compare("dbfread", t, rows, t["fields"], check, failures)
            ran.append("dbfread")
        except ImportError:
            failures.append("MISSING dbfread: python3-dbfread is not installed (apt-get install python3-dbfread)")
        if subprocess.run(["perl", "-MXBase", "-e", "1"], capture_output=True).returncode == 0:
            for name, check in (("engine4.dbf", plain + "M"), ("engine3.dbf", plain)):
                t = tables[name]
                rows = [[perl_value(f[1], v) for f, v in zip(t["fields"], r)]
                        for r in read_perl(os.path.join(work, name))]
                rows = [[("" if v is None and f[1] == "M" else v) for v, f in zip(r, t["fields"])] for r in rows]
                compare("perl-xbase", t, rows, t["fields"], check, failures)
            ran.append("perl-xbase")
        else:
            failures.append("MISSING perl-xbase: libdbd-xbase-perl is not installed (apt-get install libdbd-xbase-perl)")
        for f in failures:
            print(f)
        print(f"readers: {', '.join(ran) or 'none'}; {len(failures)} disagreements")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
