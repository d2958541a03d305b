#!/usr/bin/env python3
"""Checks `dbftool dump` and `dbftool info` against every table written by the independent tools.

For each table of each MANIFEST.json under the fixtures folder, the dump must equal the
manifest's fields and records, except for the differences listed in KNOWN_DIFFERENCES, where
the writer stored something this engine defines differently. Each such difference names the
table, the record and field it touches, and what the engine reads instead.
"""
import json
import math
import os
import subprocess
import sys

DBFTOOL, FIXTURES = sys.argv[1], sys.argv[2]

# Tables the engine refuses by definition: table file name -> the message of the refusal.
REFUSED = {}

# (table, record number, field name) -> (manifest value, engine value, why)
KNOWN_DIFFERENCES = {}


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-9)
    return a == b


def main():
    failures = []
    seen_known = set()
    tables = 0
    if not os.path.isdir(FIXTURES):
        print(f"FAILED: the independent tools' fixtures are missing: no folder {FIXTURES}")
        return 1
    for peer in sorted(os.listdir(FIXTURES)):
        manifest_path = os.path.join(FIXTURES, peer, "MANIFEST.json")
        if not os.path.exists(manifest_path):
            continue
        manifest = json.load(open(manifest_path, encoding="utf-8"))
        for table in manifest["tables"]:
            name = table["file"]
            path = os.path.join(FIXTURES, peer, name)
            tables += 1
            dump = subprocess.run([DBFTOOL, "dump", path], capture_output=True, text=True, encoding="utf-8")
            info = subprocess.run([DBFTOOL, "info", path], capture_output=True, text=True, encoding="utf-8")
            if name in REFUSED:
                if dump.returncode == 0 or REFUSED[name] not in dump.stderr or info.returncode == 0:
                    failures.append(f"{name}: expected refusal '{REFUSED[name]}', got {dump.returncode} {dump.stderr!r}")
                continue
            if dump.returncode != 0 or info.returncode != 0:
                failures.append(f"{name}: dbftool failed: {dump.stderr.strip()} {info.stderr.strip()}")
                continue
            version = next((line.split(":", 1)[1].strip() for line in info.stdout.splitlines()
                            if line.startswith("version byte:")), None)
            if version != table["facts"]["version_byte"].upper().replace("0X", "0x"):
                failures.append(f"{name}: info shows version byte {version}, the file holds {table['facts']['version_byte']}")
            lines = [json.loads(line) for line in dump.stdout.splitlines()]
            fields = lines[0]["fields"]
            if fields != table["fields"]:
                failures.append(f"{name}: fields {fields} != {table['fields']}")
            records = lines[1:]
            if len(records) != len(table["records"]):
                failures.append(f"{name}: {len(records)} records, expected {len(table['records'])}")
                continue
            for recno, (got, want) in enumerate(zip(records, table["records"]), start=1):
                if got["deleted"] != want["deleted"]:
                    failures.append(f"{name} record {recno}: deleted {got['deleted']} != {want['deleted']}")
                for (fname, *_), g, w in zip(table["fields"], got["values"], want["values"]):
                    key = (name, recno, fname)
                    if key in KNOWN_DIFFERENCES:
                        manifest_value, engine_value, why = KNOWN_DIFFERENCES[key]
                        if same(w, manifest_value) and same(g, engine_value):
                            seen_known.add(key)
                            continue
                    if not same(g, w):
                        failures.append(f"{name} record {recno} {fname}: {g!r} != {w!r}")
    if tables == 0:
        failures.append(f"no fixture tables found under {FIXTURES}")
    unused = set(KNOWN_DIFFERENCES) - seen_known
    for key in sorted(unused):
        failures.append(f"known difference not seen (remove it?): {key}")
    for failure in failures:
        print(failure)
    print(f"{tables} tables checked, {len(seen_known)} known differences, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
