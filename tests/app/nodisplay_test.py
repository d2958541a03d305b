#!/usr/bin/env python3
"""The program started where no window can be shown.

    nodisplay_test.py UPTALLY

With no display named, and with one named whose server is not there, the program says that
it needs a graphical session and exits with status 1 (never Qt's abort with a core dump), and
writes no log.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    uptally = os.path.abspath(sys.argv[1])
    failures = []
    scratch = tempfile.mkdtemp(prefix="uptally-nodisplay-")
    try:
        folder = os.path.join(scratch, "program")
        os.mkdir(folder)
        shutil.copy2(uptally, folder)
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        base.update(HOME=scratch, XDG_RUNTIME_DIR=scratch)
        cases = [("no display named", {}),
                 ("a display whose server is gone", {"DISPLAY": ":97", "QT_QPA_PLATFORM": "xcb"})]
        for name, extra in cases:
            run = subprocess.run([os.path.join(folder, "uptally")], env=dict(base, **extra), cwd=folder,
                                 capture_output=True, text=True, timeout=60)
            said = "Uptally needs a graphical session" in run.stderr
            if run.returncode != 1 or not said:
                failures.append("%s: exit status %d, stderr:\n%s" % (name, run.returncode, run.stderr))
            if os.path.exists(os.path.join(folder, "UPTALLY.DBF")):
                failures.append("%s: a log was written" % name)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    print("%d passed, %d failed" % (2 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
