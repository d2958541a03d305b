#!/usr/bin/env python3
"""dbftool keys lists the index files of independent tools as their manifests say.

For every index in ../shared/fixtures/indexes/MANIFEST.json and in the LibreOffice and xbase64
peer manifests: `dbftool keys TABLE TAG|FILE.ndx` prints KEY<TAB>RECNO in the manifest's order
(equal keys in any order). Numeric keys are compared as numbers.
"""
import json
import os
import subprocess
import sys

DBFTOOL, FIXTURES = sys.argv[1], sys.argv[2]


def same(a, b):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    return abs(x - y) <= 1e-9 * max(1.0, abs(y))


def as_text(key):
    if isinstance(key, float) and key.is_integer():
        return str(int(key))
    return str(key)


def indexes():
    path = os.path.join(FIXTURES, "indexes", "MANIFEST.json")
    if os.path.exists(path):
        for ix in json.load(open(path, encoding="utf-8"))["indexes"]:
            base = os.path.join(FIXTURES, "indexes")
            yield (os.path.join(base, ix["table"]), ix["tag"] or os.path.join(base, ix["file"]),
                   [(k, r) for k, r in ix["entries"]])
    for peer in ("libreoffice", "xbase64"):
        base = os.path.join(FIXTURES, "peers", peer)
        for table in json.load(open(os.path.join(base, "MANIFEST.json"), encoding="utf-8"))["tables"]:
            for ix in table.get("indexes", []):
                yield (os.path.join(base, table["file"]), os.path.join(base, ix["file"]),
                       [(as_text(e["key"]), e["recno"]) for e in ix["entries"]])


def main():
    failures = checked = 0
    for table, index, want in indexes():
        out = subprocess.run([DBFTOOL, "keys", table, index], capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{index}: dbftool failed: {out.stderr.strip()}")
            failures += 1
            continue
        got = [(line.split("\t")[0], int(line.split("\t")[1])) for line in out.stdout.splitlines()]
        checked += 1
        if len(got) != len(want):
            print(f"{index}: {len(got)} entries, manifest {len(want)}")
            failures += 1
            continue
        i = 0
        while i < len(want):
            j = i
            while j < len(want) and same(want[j][0], want[i][0]):
                j += 1
            keys_ok = all(same(got[k][0], want[i][0]) for k in range(i, j))
            if not keys_ok or sorted(r for _, r in got[i:j]) != sorted(r for _, r in want[i:j]):
                print(f"{index}: entries {i}-{j - 1}: got {got[i:j][:3]}, manifest {want[i:j][:3]}")
                failures += 1
                break
            i = j
    print(f"{checked} indexes listed, {failures} disagreements")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
