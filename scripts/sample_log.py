#!/usr/bin/env python3
"""Writes a sample Uptally log: UPTALLY.DBF with the rows the program writes for a run of
sessions (Started, the last heartbeat's "Running...", then "Shut Down" or "Crash"), dates and
times in the ISO form. For the statistics screenshot, timings and checks against peers.

    sample_log.py TABLE [--sessions N] [--until YYYY-MM-DD] [--seed S]

Sessions are working days of a few hours with an evening now and then, one in five ending in
a crash; the last one ends on the day --until names (default: today). Times are taken as UTC
when TZ=UTC, otherwise as local times.
"""
import argparse
import datetime
import random
import struct


def write_log_table(path, rows):
    """A dBase III table with DATUM C10, TIJD C10, REMARK C20 holding `rows` (three texts each)."""
    fields = [("DATUM", 10), ("TIJD", 10), ("REMARK", 20)]
    record_length = 1 + sum(width for _, width in fields)
    header_length = 32 + 32 * len(fields) + 1
    with open(path, "wb") as out:
        out.write(struct.pack("<BBBBIHH20x", 3, 124, 12, 15, len(rows), header_length, record_length))
        for name, width in fields:
            out.write(struct.pack("<11sc4xBB14x", name.encode(), b"C", width, 0))
        out.write(b"\r")
        for row in rows:
            out.write(b" " + b"".join(value.encode().ljust(width) for value, (_, width) in zip(row, fields)))
        out.write(b"\x1a")


def log_rows(sessions):
    """The rows of (start, end, clean) sessions given as datetimes."""
    rows = []
    for start, end, clean in sessions:
        rows.append((start.strftime("%Y-%m-%d"), start.strftime("%H:%M:%S"), "Started"))
        rows.append((end.strftime("%Y-%m-%d"), end.strftime("%H:%M:%S"), "Running..."))
        rows.append((end.strftime("%Y-%m-%d"), end.strftime("%H:%M:%S"), "Shut Down" if clean else "Crash"))
    return rows


def working_sessions(count, until, seed):
    """`count` sessions, the last on the day `until`, going back a day or so at a time."""
    rng = random.Random(seed)
    made = []
    day = until
    while len(made) < count:
        if day.weekday() < 5 or rng.random() < 0.2:
            start = datetime.datetime.combine(day, datetime.time(7 + rng.randint(0, 2), rng.randint(0, 59)))
            end = start + datetime.timedelta(minutes=rng.randint(120, 600))
            made.append((start, end, rng.random() > 0.2))
            if rng.random() < 0.3 and len(made) < count:  # an evening session, now and then over midnight
                evening = datetime.datetime.combine(day, datetime.time(20, rng.randint(0, 59)))
                made.append((evening, evening + datetime.timedelta(minutes=rng.randint(30, 300)), True))
        day -= datetime.timedelta(days=1)
    made.sort()
    return made[-count:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("--sessions", type=int, default=40)
    parser.add_argument("--until", default=datetime.date.today().isoformat())
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    until = datetime.date.fromisoformat(args.until)
    write_log_table(args.table, log_rows(working_sessions(args.sessions, until, args.seed)))


if __name__ == "__main__":
    main()
