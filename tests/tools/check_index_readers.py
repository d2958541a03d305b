#!/usr/bin/env python3
"""Perl's XBase::Index reads the index files the engine writes in the engine's order.

write_index_files writes an .mdx file (character, numeric and date-text tags, a descending and
a unique tag, thousands of keys, deletions and edits after the build) and two .ndx files, and
prints every entry as the engine reads it. XBase::Index, the only independent reader of .mdx
files, must list the same entries in the same order with the same record numbers. It returns
.mdx numeric keys as raw bytes and .ndx numeric keys as numbers; character keys are compared
without trailing blanks. Skips (exit 77) when the Perl module is not installed.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WRITER, HERE = sys.argv[1], os.path.dirname(os.path.abspath(__file__))


def perl_entries(path, tag):
    args = ["perl", os.path.join(HERE, "read_index_with_xbase.pl"), path] + ([tag] if tag else [])
    out = subprocess.run(args, capture_output=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        key, recno = line.split(b"\t")
        rows.append((bytes.fromhex(key.decode()), int(recno)))
    return rows


def same_key(index, ours, theirs):
    if index["type"] == "N" and index["format"] == "ndx":
        value = struct.unpack("<d", ours)[0]
        return abs(float(theirs.decode()) - value) <= 1e-9 * max(1.0, abs(value))
    if index["type"] == "N":
        return ours == theirs
    return ours.rstrip(b" \0") == theirs.rstrip(b" \0")


def main():
    if subprocess.run(["perl", "-MXBase::Index", "-e", "1"], capture_output=True).returncode != 0:
        print("SKIP: Perl XBase::Index is not installed (apt-get install libdbd-xbase-perl)")
        return 77
    work = tempfile.mkdtemp(prefix="uptally-xbase-")
    try:
        expected = json.loads(subprocess.run([WRITER, work], capture_output=True, check=True, text=True).stdout)
        failures = 0
        for index in expected:
            name = f"{index['file']} {index['tag'] or ''}".strip()
            ours = [(bytes.fromhex(k), r) for k, r in index["entries"]]
            theirs = perl_entries(os.path.join(work, index["file"]), index["tag"])
            problem = None
            if len(ours) < 1000:
                problem = f"only {len(ours)} entries, expected a tree of several levels"
            elif len(ours) != len(theirs):
                problem = f"the engine reads {len(ours)} entries, XBase::Index {len(theirs)}"
            else:
                for i, ((ok, orec), (tk, trec)) in enumerate(zip(ours, theirs)):
                    if orec != trec or not same_key(index, ok, tk):
                        problem = f"entry {i}: engine {ok.hex()} record {orec}, XBase::Index {tk.hex()} record {trec}"
                        break
            print(f"{name}: {problem}" if problem else f"{name}: {len(ours)} entries agree")
            failures += problem is not None
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
