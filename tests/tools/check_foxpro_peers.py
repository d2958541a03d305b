#!/usr/bin/env python3
"""Visual FoxPro tables round trip between the engine and independent tools.

1. write_peer_tables writes Visual FoxPro tables (every type, nulls, .fpt memos around block
   boundaries); python3-dbf and python3-dbfread read them, and npm dbffile (when installed)
   the one without nullable fields, which is the only kind it opens.
2. python3-dbf writes a Visual FoxPro table (every type it writes, binary memos, memos around
   the boundaries of its 128-byte blocks); `dbftool dump` must show what python3-dbf reads.

A missing reader is skipped with a message saying so; with none at all the test is skipped.

Reader quirks this check allows for:
- python3-dbf looks for a field's null bit at the field's number, FoxPro at the count of
  nullable and varying fields before it; the engine's table puts its nullable fields first,
  where the two agree. python3-dbf itself never sets a null bit: a None it writes is stored
  blank, and read back as the blank (None for dates, numbers and date-times).
- python3-dbfread does not read null bits: a null shows as the field's blank value, so nulls
  are compared only through python3-dbf.
"""
import datetime
import decimal
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

DBFTOOL, WRITER = sys.argv[1], sys.argv[2]
SKIP = 77


def same(got, want):
    if want is None or got is None:
        return got is None and want is None
    if isinstance(want, bool) or isinstance(got, bool):
        return got == want
    if isinstance(want, (int, float)):
        return isinstance(got, (int, float)) and math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-9)
    return got == want


def normal(value, ftype):
    """A value as the engine's dump and write_peer_tables show it."""
    if value is None or type(value).__name__ == "NullType":
        return None
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return {"hex": bytes(value).hex()}
    if isinstance(value, str):
        if ftype == "T":
            return value[:19]
        if ftype == "D":
            return value[:10]
        return value.rstrip(" ") if ftype == "C" else value
    return value


def compare(reader, name, fields, rows, records, failures, skip=lambda want, ftype: False):
    if len(rows) != len(records):
        failures.append(f"{reader} {name}: {len(rows)} records, expected {len(records)}")
        return
    for n, (got, want) in enumerate(zip(rows, records), start=1):
        for (fname, ftype, *_), g, w in zip(fields, got, want):
            if skip(w, ftype):
                continue
            g, w = normal(g, ftype), normal(w, ftype)
            if not same(g, w):
                failures.append(f"{reader} {name} record {n} {fname}: read {g!r}, expected {w!r}")


def read_pydbf(path):
    import dbf
    table = dbf.Table(path)
    table.open()
    try:
        return [list(record) for record in table]
    finally:
        table.close()


def read_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, load=True, char_decode_errors="strict")
    return [[v for k, v in record.items() if k.upper() != "_NULLFLAGS"] for record in table.records]


def read_dbffile(path):
    script = ("const {DBFFile}=require('dbffile');(async()=>{const f=await DBFFile.open(process.argv[1]);"
              "console.log(JSON.stringify(await f.readRecords()));})().catch(e=>{console.error(e.message);process.exit(1)});")
    env = dict(os.environ)
    env["NODE_PATH"] = os.pathsep.join(p for p in (env.get("NODE_PATH"), "/usr/lib/node_modules", "/usr/local/lib/node_modules") if p)
    out = subprocess.run(["node", "-e", script, path], capture_output=True, text=True, env=env, check=True)
    return [list(r.values()) for r in json.loads(out.stdout)]


def have_dbffile():
    if not shutil.which("node"):
        return False
    probe = subprocess.run(["node", "-e", "require('dbffile')"], capture_output=True,
                           env=dict(os.environ, NODE_PATH="/usr/lib/node_modules" + os.pathsep + "/usr/local/lib/node_modules"))
    return probe.returncode == 0


def module_present(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def engine_to_peers(work, failures, ran):
    written = {t["file"]: t for t in json.loads(subprocess.run([WRITER, work], capture_output=True, check=True, text=True).stdout)}
    nulls, plain = written["enginevfp.dbf"], written["enginevfp_plain.dbf"]
    memo_as_blank = lambda rows, t: [[("" if v is None and f[1] == "M" else v) for v, f in zip(r, t["fields"])] for r in rows]
    if module_present("dbf"):
        for t in (nulls, plain):
            compare("python3-dbf", t["file"], t["fields"], read_pydbf(os.path.join(work, t["file"])), t["records"], failures)
        ran.append("python3-dbf reads engine tables")
    if module_present("dbfread"):
        for t in (nulls, plain):
            rows = memo_as_blank(read_dbfread(os.path.join(work, t["file"])), t)
            compare("python3-dbfread", t["file"], t["fields"], rows, t["records"], failures, skip=lambda w, _: w is None)
        ran.append("python3-dbfread reads engine tables")
    if have_dbffile():
        rows = memo_as_blank(read_dbffile(os.path.join(work, plain["file"])), plain)
        compare("dbffile", plain["file"], plain["fields"], rows, plain["records"], failures)
        ran.append("dbffile reads engine tables")
    else:
        print("SKIPPED dbffile: node or the npm package dbffile is not installed")


def pydbf_to_engine(work, failures, ran):
    import dbf
    path = os.path.join(work, "pydbf.dbf")
    specs = ("name C(12); qty N(8,0); price N(12,2); ratio F(14,5); born D null; ok L; cnt I; amt B; "
             "money Y; stamp T null; notes M; pic G; raw M binary")
    table = dbf.Table(path, specs, dbf_type="vfp", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    sizes = [0, 1, 119, 120, 121, 247, 248, 249, 1000, 5000]
    for i, size in enumerate(sizes):
        text = "".join("\r\n" if k % 61 == 60 else chr(ord("a") + (k * 7 + i) % 26) for k in range(size))
        table.append((
            f"py {i}" if i != 1 else "", i * 1234 - 3000, (i * 1234567 - 4000000) / 100, (i * 31337 - 90000) / 100000,
            datetime.date(1900 + i * 13, 1 + i, 1 + i * 2) if i != 2 else None, i % 2 == 0, -2147483647 if i == 3 else i * 987654,
            (i * 7654321 - 20000000) / 1024, decimal.Decimal(i * 1234567 - 5000000) / 10000,
            datetime.datetime(1950 + i * 9, 1 + i, 2 + i, i, i * 5, i * 3) if i != 4 else None,
            text, bytes(range(i * 7 % 256)), bytes((k * 37 + i) % 256 for k in range(size))))
    table.close()
    table.open()
    fields = [[n.upper(), table.field_info(n).field_type.decode() if isinstance(table.field_info(n).field_type, bytes)
               else str(table.field_info(n).field_type)] for n in table.field_names]
    table.close()
    expected = read_pydbf(path)
    dump = subprocess.run([DBFTOOL, "dump", path], capture_output=True, text=True, encoding="utf-8")
    if dump.returncode != 0:
        failures.append(f"dbftool dump pydbf.dbf failed: {dump.stderr.strip()}")
        return
    lines = [json.loads(line) for line in dump.stdout.splitlines()]
    got_fields = [f[:2] for f in lines[0]["fields"]]
    want_letters = [[name, letter[-1] if letter else "?"] for name, letter in fields]
    if [f[0] for f in got_fields] != [f[0] for f in want_letters]:
        failures.append(f"dbftool pydbf.dbf fields {got_fields} != {want_letters}")
        return
    types = [f[1] for f in lines[0]["fields"]]
    # python3-dbf reads a binary memo as bytes and G as bytes: the dump shows both as hex.
    compare("dbftool", "pydbf.dbf", [[f[0], t] for f, t in zip(got_fields, types)],
            [line["values"] for line in lines[1:]], [[normal(v, t) for v, t in zip(r, types)] for r in expected], failures)
    ran.append("the engine reads python3-dbf's table")


def main():
    work = tempfile.mkdtemp(prefix="uptally-foxpro-")
    try:
        failures, ran = [], []
        for module, package in (("dbf", "python3-dbf"), ("dbfread", "python3-dbfread")):
            if not module_present(module):
                print(f"SKIPPED {package}: the Debian package {package} is not installed (apt-get install {package})")
        engine_to_peers(work, failures, ran)
        if module_present("dbf"):
            pydbf_to_engine(work, failures, ran)
        for f in failures:
            print(f)
        print(f"ran: {'; '.join(ran) or 'nothing'}; {len(failures)} disagreements")
        if failures:
            return 1
        return 0 if ran else SKIP
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
