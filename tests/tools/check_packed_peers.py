#!/usr/bin/env python3
"""Independent tools read a table that `dbftool pack` packed as they read it before.

1. The dBase fixtures with memos (Perl XBase's and python3-dbf's, dBase III and IV, and the
   0x83 tables whose memo file leaves byte 16 at 0 or names a code page): their records 2 and 5
   are deleted. After `dbftool pack`, python3-dbfread and Perl's XBase read the records left
   exactly as they read them in the original (memos included: the memo file keeps the layout
   the version byte announces).
   Reader quirks this check allows for (see also check_peer_readers.py): dbfread takes the
   length in a dBase IV memo block header as the text length alone, and Perl XBase misses a
   dBase III terminator split across two blocks, reading on into what follows; so dBase IV
   memos are compared through Perl only and dBase III memos through dbfread only (the other
   reader must still find a memo where there was one). The pack
   writes an empty memo's reference as the engine does in dBase tables, ten zeros, which Perl
   XBase reads as block 0 (the memo file's header) and dbfread as no memo; memos that were
   empty are not compared.
2. python3-dbf writes a FoxPro 2.x table with memos, one of them empty, and deletes a record;
   after `dbftool pack` it reads the records left as it wrote them (it takes a memo reference
   of ten zeros for one to read).
3. python3-dbf writes a Visual FoxPro table with a nullable memo field (it leaves an empty memo
   as block 0 with its null bit clear); the null bit of one record with a memo is set by hand.
   `dbftool dump` shows null only where the bit is set, before and after `dbftool pack`.

    check_packed_peers.py DBFTOOL FIXTURES/peers
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

DBFTOOL, PEERS = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
DBASE_FIXTURES = ["perlxbase/perlxbase_db3", "perlxbase/perlxbase_db4", "perlxbase/perlxbase_cp",
                  "pydbf/pydbf_db3", "pydbf/pydbf_cp"]


def pack(path):
    result = subprocess.run([DBFTOOL, "pack", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"dbftool pack {path}: {result.stderr.strip()}")


def header(path):
    with open(path, "rb") as f:
        data = f.read(32)
    return data[0], struct.unpack("<HH", data[8:12])


def mark_deleted(path, record_numbers):
    _, (header_length, record_length) = header(path)
    with open(path, "r+b") as f:
        for n in record_numbers:
            f.seek(header_length + (n - 1) * record_length)
            f.write(b"*")


def dbfread_rows(path):
    """The live records, every value as python3-dbfread reads it (text as latin-1: bytes kept)."""
    import dbfread
    return [list(r.values()) for r in dbfread.DBF(path, encoding="latin-1", load=True).records]


def perl_rows(path):
    """The live records as Perl's XBase reads them, every value as bytes (None when undefined)."""
    out = subprocess.run(["perl", os.path.join(HERE, "read_with_xbase.pl"), path], capture_output=True, check=True)
    rows = []
    for line in out.stdout.splitlines():
        deleted, *values = line.split(b"\t")
        if deleted == b"0":
            rows.append([None if v == b"-" else bytes.fromhex(v.decode()) for v in values])
    return rows


def check_dbase_fixtures(work, failures):
    for fixture in DBASE_FIXTURES:
        source = os.path.join(PEERS, fixture)
        name = os.path.basename(fixture)
        path = os.path.join(work, name + ".dbf")
        shutil.copy(source + ".dbf", path)
        shutil.copy(source + ".dbt", os.path.join(work, name + ".dbt"))
        mark_deleted(path, [2, 5])
        version = header(path)[0]
        memo_reader = "perl-xbase" if version & 0x08 else "dbfread"
        before = {"dbfread": dbfread_rows(path), "perl-xbase": perl_rows(path)}
        pack(path)
        if header(path)[0] != version:
            failures.append(f"{name}: version byte {header(path)[0]:#x} after pack, was {version:#x}")
        after = {"dbfread": dbfread_rows(path), "perl-xbase": perl_rows(path)}
        for reader in before:
            if len(after[reader]) != len(before[reader]):
                failures.append(f"{reader} {name}: {len(after[reader])} records after pack, {len(before[reader])} before")
                continue
            for n, (got, want) in enumerate(zip(after[reader], before[reader]), start=1):
                if reader != memo_reader and want[-1] and got[-1] is None:
                    failures.append(f"{reader} {name} record {n}: the memo reads as undefined after pack")
                if reader != memo_reader or not want[-1]:  # see the quirks above
                    got, want = got[:-1], want[:-1]
                if got != want:
                    failures.append(f"{reader} {name} record {n}: {str(got)[:120]} != {str(want)[:120]}")


def check_foxpro2_memos(work, failures):
    import dbf
    path = os.path.join(work, "fox2.dbf")
    memos = ["first", "", "x" * 600, "last"]
    table = dbf.Table(path, "name C(10); notes M", dbf_type="fp")
    table.open(dbf.READ_WRITE)
    for i, memo in enumerate(memos):
        table.append((f"row {i}", memo))
    dbf.delete(table[0])
    table.close()
    pack(path)
    table = dbf.Table(path)
    table.open()
    try:
        rows = [(record.name.rstrip(), record.notes) for record in table]
    except Exception as error:  # the reader refuses what the pack wrote
        failures.append(f"python3-dbf fox2.dbf after pack: {type(error).__name__}: {error}")
        return
    finally:
        table.close()
    want = [(f"row {i}", memo) for i, memo in enumerate(memos)][1:]
    if rows != want:
        failures.append(f"python3-dbf fox2.dbf after pack: {rows} != {want}")


def null_flags_offset(path):
    """The record offset of the _NullFlags field."""
    with open(path, "rb") as f:
        data = f.read(header(path)[1][0])
    offset, at = 1, 32
    while at + 32 <= len(data) and data[at] != 0x0D:
        name, size = data[at:at + 11].split(b"\0")[0], data[at + 16]
        if name.upper() == b"_NULLFLAGS":
            return offset
        offset, at = offset + size, at + 32
    raise AssertionError(f"{path}: no _NullFlags field")


def dump_values(path):
    out = subprocess.run([DBFTOOL, "dump", path], capture_output=True, text=True, check=True).stdout
    return [json.loads(line)["values"] for line in out.splitlines()[1:]]


def check_foxpro_nulls(work, failures):
    import dbf
    path = os.path.join(work, "vfpnull.dbf")
    table = dbf.Table(path, "name C(10); notes M null", dbf_type="vfp")
    table.open(dbf.READ_WRITE)
    for row in (("gone", "deleted"), ("empty", ""), ("none",), ("text", "text"), ("null", "held, but null")):
        table.append(row)
    table.close()
    _, (header_length, record_length) = header(path)
    flags = null_flags_offset(path)
    with open(path, "r+b") as f:  # record 5: NOTES, the first nullable field, has bit 0
        f.seek(header_length + 4 * record_length + flags)
        bits = f.read(1)[0]
        f.seek(header_length + 4 * record_length + flags)
        f.write(bytes([bits | 1]))
    mark_deleted(path, [1])
    want = [["empty", ""], ["none", ""], ["text", "text"], ["null", None]]
    got = dump_values(path)[1:]
    if got != want:
        failures.append(f"dbftool dump vfpnull.dbf: {got} != {want}")
    pack(path)
    got = dump_values(path)
    if got != want:
        failures.append(f"dbftool dump vfpnull.dbf after pack: {got} != {want}")


def main():
    work = tempfile.mkdtemp(prefix="uptally-packed-")
    try:
        failures = []
        missing = [f for f in DBASE_FIXTURES if not os.path.exists(os.path.join(PEERS, f + ".dbf"))]
        if missing:
            failures.append(f"fixtures missing under {PEERS}: {missing}")
        else:
            check_dbase_fixtures(work, failures)
        check_foxpro2_memos(work, failures)
        check_foxpro_nulls(work, failures)
        for f in failures:
            print(f)
        print(f"packed tables: {len(failures)} disagreements")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
