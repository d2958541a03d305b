#!/usr/bin/env python3
"""dataset_ratios.py LOG - the dataset's cost beside the engine's in one run of run-peers.

For W, S and U: the median seconds of peer=uptally (the table engine called directly) and of
peer=uptally-dataset (the same work through TDbf and its fields) and their ratio, with the
checksum of each as the run printed it (both must agree with the expected values).
"""
import collections
import statistics
import sys


def main(path):
    secs = collections.defaultdict(list)
    checks = collections.defaultdict(set)
    for line in open(path):
        parts = dict(p.split("=", 1) for p in line.split(" chk=")[0].split() if "=" in p)
        if "sec" not in parts or parts.get("peer") not in ("uptally", "uptally-dataset"):
            continue
        key = (parts["peer"], parts["op"])
        secs[key].append(float(parts["sec"]))
        if " chk=" in line:
            checks[key].add(line.split(" chk=", 1)[1].strip())
    print("Dataset beside engine (median seconds over the runs; ratio = dataset / engine):")
    for op in "WSU":
        engine, dataset = secs.get(("uptally", op)), secs.get(("uptally-dataset", op))
        if not engine or not dataset:
            continue
        e, d = statistics.median(engine), statistics.median(dataset)
        same = checks[("uptally", op)] == checks[("uptally-dataset", op)]
        print("- %s: engine %.3f s, dataset %.3f s, ratio %.2f%s" % (op, e, d, d / e if e else 0,
                                                                  "" if same else ", CHECKSUMS DIFFER"))


if __name__ == "__main__":
    main(sys.argv[1])
