#!/usr/bin/env python3
"""The statistics of `uptally --stats` beside tuptime's own for the same boots.

    tuptime_check.py UPTALLY

Makes a log of sessions (clean ends and crashes, some over midnight) as the program writes
them, gives tuptime the same boots in a database of its own (TUPTIME_DBF / -f), and compares
startups, clean and bad ends, life, up and down time with their percentages, and the longest
and average up and down times. Skips (exit status 77) where tuptime is not installed.
"""
import csv
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

SKIP = 77
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from sample_log import write_log_table  # noqa: E402


def moment(seconds):
    return time.strftime("%Y-%m-%d", time.gmtime(seconds)), time.strftime("%H:%M:%S", time.gmtime(seconds))


def sessions(count, seed):
    rng = random.Random(seed)
    at = 1700000000
    made = []
    for _ in range(count):
        at += rng.randint(60, 2 * 86400)
        length = rng.randint(600, 10 * 3600)
        made.append((at, at + length, rng.random() > 0.2))
        at += length
    return made


def run(uptally):
    if not shutil.which("tuptime"):
        print("tuptime check skipped: tuptime is not installed")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="uptally-tuptime-")
    try:
        boots = sessions(60, 17)
        rows = []
        for start, end, clean in boots:
            rows.append((*moment(start), "Started"))
            rows.append((*moment(end), "Running..."))
            rows.append((*moment(end), "Shut Down" if clean else "Crash"))
        table = os.path.join(scratch, "UPTALLY.DBF")
        write_log_table(table, rows)

        database = os.path.join(scratch, "tuptime.db")
        db = sqlite3.connect(database)
        db.execute("CREATE TABLE tuptime (bootid text, btime integer, uptime integer, rntime integer, slptime integer,"
                   " offbtime integer, endst integer, downtime integer, kernel text)")
        for i, (start, end, clean) in enumerate(boots):
            # The gap to the next boot; after the last one none is known (NULL, as tuptime keeps it).
            down = boots[i + 1][0] - end if i + 1 < len(boots) else None
            db.execute("INSERT INTO tuptime VALUES (?,?,?,?,?,?,?,?,?)",
                       ("boot%d" % i, start, end - start, end - start, 0, end, 1 if clean else 0, down, "test"))
        db.commit()
        db.close()

        env = dict(os.environ, TZ="UTC", TUPTIME_DBF=database)
        peer = subprocess.run(["tuptime", "-n", "-s", "-c", "-e", "2", "-f", database], env=env,
                              capture_output=True, text=True, check=True).stdout
        theirs = {line[0]: line[1:] for line in csv.reader(peer.splitlines()) if line}
        ours = json.loads(subprocess.run([uptally, "--stats", "--json", "--table", table], env=env,
                                         capture_output=True, text=True, check=True).stdout)

        def seconds(text):
            return int(float(text))

        pairs = [
            ("startups", int(theirs["System startups"][0])),
            ("clean_ends", int(theirs["System shutdowns"][0])),
            ("bad_ends", int(theirs["System shutdowns"][3])),
            ("life_seconds", seconds(theirs["System life"][0])),
            ("uptime_seconds", seconds(theirs["System uptime"][2])),
            ("uptime_percent", float(theirs["System uptime"][0].rstrip("%"))),
            ("downtime_seconds", seconds(theirs["System downtime"][2])),
            ("downtime_percent", float(theirs["System downtime"][0].rstrip("%"))),
            ("longest_uptime_seconds", seconds(theirs["Longest uptime"][0])),
            ("average_uptime_seconds", seconds(theirs["Average uptime"][0])),
            ("longest_downtime_seconds", seconds(theirs["Longest downtime"][0])),
            ("average_downtime_seconds", seconds(theirs["Average downtime"][0])),
        ]
        failed = []
        for key, expected in pairs:
            got = ours[key]
            # Averages: tuptime rounds, we cut to whole seconds.
            tolerance = 1 if key.startswith("average") else 0
            if abs(float(got) - float(expected)) > tolerance:
                failed.append("%s: uptally %s, tuptime %s" % (key, got, expected))
        if failed:
            print("uptally and tuptime differ:\n  " + "\n  ".join(failed))
            print("tuptime said:\n" + peer)
            return 1
        print("uptally --stats agrees with tuptime on %d figures for %d boots" % (len(pairs), len(boots)))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run(os.path.abspath(sys.argv[1])))
