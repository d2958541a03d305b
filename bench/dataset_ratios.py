#!/usr/bin/env python3
"""dataset_ratios.py LOG - the dataset's cost beside the engine's in one run of run-peers.

For W, S and U: the median seconds of peer=uptally (the table engine called directly) and of
peer=uptally-dataset (the same work through TDbf and its fields) and their ratio, with the
checksum of each as the run printed it (both must agree with the expected values); where the
lines carry processor seconds (cpu=), their medians and ratio as well, which a machine busy
with other work disturbs far less.
"""
import collections
import statistics
import sys


def main(path):
    secs = collections.defaultdict(list)
    cpus = collections.defaultdict(list)
    checks = collections.defaultdict(set)
    for line in open(path):
        parts = dict(p.split("=", 1) for p in line.split(" chk=")[0].split() if "=" in p)
        if "sec" not in parts or parts.get("peer") not in ("uptally", "uptally-dataset"):
            continue
        key = (parts["peer"], parts["op"])
        secs[key].append(float(parts["sec"]))
        if "cpu" in parts:
            cpus[key].append(float(parts["cpu"]))
        if " chk=" in line:
            checks[key].add(line.split(" chk=", 1)[1].strip())
    print("Dataset beside engine (median seconds over the runs; ratio = dataset / engine):")
    for op in "WSU":
        engine, dataset = secs.get(("uptally", op)), secs.get(("uptally-dataset", op))
        if not engine or not dataset:
            continue
        e, d = statistics.median(engine), statistics.median(dataset)
        same = checks[("uptally", op)] == checks[("uptally-dataset", op)]
        cpu = ""
        ce, cd = cpus.get(("uptally", op)), cpus.get(("uptally-dataset", op))
        if ce and cd:
            ce, cd = statistics.median(ce), statistics.median(cd)
            cpu = "; processor %.3f s / %.3f s, ratio %.2f" % (ce, cd, cd / ce if ce else 0)
        print("- %s: engine %.3f s, dataset %.3f s, ratio %.2f%s%s" % (op, e, d, d / e if e else 0, cpu,
                                                                    "" if same else ", CHECKSUMS DIFFER"))


if __name__ == "__main__":
    main(sys.argv[1])
