#!/usr/bin/env python3
"""The program run as a user runs it, on a virtual display with a private D-Bus session.

    e2e_test.py UPTALLY DBFTOOL

The program is copied alone into a scratch folder and started there with no arguments. The
test reads its table while it runs, with an independent reader (python3-dbfread) and with
dbftool, drives it with the keyboard (xdotool), and ends it with signals:
  1. first start: "Started", "Running"; one window whose title holds "Uptally";
     Setup, View, 12 records from the keyboard is saved in uptally.ini at once;
  2. SIGTERM: "Shut Down", exit status 0;
  3. a start with the clock sped up (libfaketime) writes heartbeats; SIGKILL leaves "Running...";
  4. the next start writes "Crash" with the last heartbeat's date and time before "Started",
     although the killed instance left its socket behind;
  5. in hidden mode the window goes away at the first tick; a second start brings it back,
     exits with status 0 within a few seconds and writes nothing;
  6. F1 without UPTALLY.HLP says so in a message box; File, Exit (Alt+F, X) writes "Shut Down".
Then the log under other locales, other programs and a lost display:
  7. under ar_EG, fa_IR, ko_KR, el_GR, bn_BD and en_US (generated into a private folder where
     the system lacks them) every date and time is Latin digits in ten characters or fewer, and
     `uptally --stats --json` reads every row while the logbook holds the table, with no display;
  8. a table another program holds at start gets its rows once it is let go, and no message;
  9. a display killed under the program: "Shut Down" is the last row.
Without xvfb-run, dbus-run-session or xdotool it skips (exit status 77) and says why.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


class Program:
    def __init__(self, uptally, dbftool, folder, env):
        self.dbftool = dbftool
        self.folder = folder
        self.env = env
        self.exe = os.path.join(folder, "uptally")
        shutil.copy2(uptally, self.exe)
        self.table = os.path.join(folder, "UPTALLY.DBF")
        self.ini = os.path.join(folder, "uptally.ini")

    def start(self, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        log = open(os.path.join(self.folder, "program.log"), "ab")
        return subprocess.Popen([self.exe], cwd=self.folder, env=env, stdout=log, stderr=log)

    def rows(self):
        """The visible rows by the independent reader: (date, time, remark) each."""
        import dbfread
        if not os.path.exists(self.table):
            return []
        try:
            table = dbfread.DBF(self.table, encoding="cp1252", char_decode_errors="replace")
            return [(r["DATUM"], r["TIJD"], r["REMARK"]) for r in table]
        except Exception:
            return []  # caught between the header and the first record: read again

    def remarks(self):
        return [row[2] for row in self.rows()]

    def dbftool_rows(self):
        import json
        out = subprocess.run([self.dbftool, "dump", self.table], check=True, capture_output=True, text=True).stdout
        rows = []
        for line in out.splitlines()[1:]:
            record = json.loads(line)
            if not record["deleted"]:
                rows.append(tuple(value.rstrip() for value in record["values"]))
        return rows

    def ini_text(self):
        try:
            with open(self.ini) as f:
                return f.read()
        except OSError:
            return ""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def visible_windows(name):
    return xdotool("search", "--onlyvisible", "--name", name)


def ended(process, timeout=15.0):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the program did not end within %.0f s" % timeout)


def keys(*sequence):
    for key in sequence:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        time.sleep(0.3)


def run(uptally, dbftool):
    scratch = tempfile.mkdtemp(prefix="uptally-e2e-")
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    folder = os.path.join(scratch, "program")
    os.mkdir(folder)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=scratch, LC_ALL="C")
    # A sanitizer build must still run with libfaketime preloaded before its runtime.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
    program = Program(uptally, dbftool, folder, env)
    try:
        steps(program)
        log_steps(uptally, dbftool, scratch, env)
        print("end-to-end: all steps passed")
    except Failure as failure:
        print("end-to-end FAILED:", failure)
        print("rows:", program.rows())
        print("uptally.ini:", program.ini_text())
        with open(os.path.join(folder, "program.log"), errors="replace") as log:
            print("program output:\n" + log.read()[-4000:])
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def steps(program):
    # 1. First start.
    first = program.start()
    wait_for("Started and Running", lambda: program.remarks() == ["Started", "Running"])
    windows = wait_for("the window", lambda: visible_windows("Uptally"))
    check(len(windows) == 1, "one top-level window with Uptally in its title, found %d" % len(windows))
    check("Rows     =6" in program.ini_text(), "uptally.ini written at the start")
    keys("alt+s", "v", "Down", "Return")  # Setup, View, 12 records
    wait_for("Rows=12 in uptally.ini", lambda: "Rows     =12" in program.ini_text(), 10)

    # 2. The end of the session.
    first.send_signal(signal.SIGTERM)
    check(ended(first) == 0, "exit status 0 after SIGTERM")
    check(program.remarks() == ["Started", "Running", "Shut Down"], "Shut Down after SIGTERM")

    # 3. Heartbeats with the clock 200 times as fast (a heartbeat every 1.8 s), then a kill.
    fast = {}
    if os.path.exists(FAKETIME_LIB):
        fast = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "+0 x200", "FAKETIME_NO_CACHE": "1"}
    else:
        print("libfaketime is not installed: waiting six real minutes for a heartbeat")
    second = program.start(fast)
    wait_for("a heartbeat", lambda: program.remarks()[-1:] == ["Running..."], 60 if fast else 420)
    time.sleep(2)  # another one, so the row changed since it was first written
    second.send_signal(signal.SIGKILL)
    second.wait()
    last = program.rows()[-1]
    check(last[2] == "Running...", "Running... left by the killed program")

    # 4. The next start sees the crash; the killed instance's socket does not block it.
    with open(program.ini) as ini:  # run hidden from now on
        text = ini.read().replace("RunMode  =0", "RunMode  =2")
    with open(program.ini, "w") as ini:
        ini.write(text)
    third = program.start()
    wait_for("Crash, Started, Running", lambda: program.remarks()[-4:] == ["Running...", "Crash", "Started", "Running"])
    rows = program.rows()
    check(rows[-3] == (last[0], last[1], "Crash"), "Crash carries the last heartbeat's date and time: %r" % (rows[-3],))

    # 5. Hidden mode: gone at the first tick; a second start brings it back and writes nothing.
    wait_for("the window hidden", lambda: not visible_windows("Uptally"), 10)
    count = len(program.rows())
    started = time.monotonic()
    fourth = program.start()
    check(ended(fourth, 10) == 0, "the second start exits with status 0")
    check(time.monotonic() - started < 5, "the second start ends within a few seconds")
    wait_for("the first window back", lambda: visible_windows("Uptally"), 10)
    check(len(program.rows()) == count, "the second start wrote nothing")

    # 6. Help without its file, then File, Exit from the keyboard.
    window = visible_windows("Uptally")[0]
    xdotool("windowfocus", "--sync", window)
    keys("F1")
    box = wait_for("the help message", lambda: visible_windows("^Uptally$"), 10)
    xdotool("windowfocus", "--sync", box[0])
    keys("Return")
    wait_for("the message closed", lambda: not visible_windows("^Uptally$"), 10)
    xdotool("windowfocus", "--sync", window)
    keys("alt+f", "x")
    check(ended(third) == 0, "exit status 0 after File, Exit")
    check(program.remarks()[-1] == "Shut Down", "Shut Down after File, Exit")
    check("RunMode  =2" in program.ini_text() and "Form_Left=" in program.ini_text(), "settings saved at Exit")

    # Both readers see the same table.
    check(program.rows() == program.dbftool_rows(), "dbfread and dbftool agree:\n%r\n%r" %
          (program.rows(), program.dbftool_rows()))


LOCALES = ["ar_EG", "fa_IR", "ko_KR", "el_GR", "bn_BD", "en_US"]


def locale_environment(scratch, env):
    """LOCPATH with the test's locales generated where the system lacks them (glibc's own
    names for Qt; ICU, which makes the texts, needs no generated locale)."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    folder = os.path.join(scratch, "locales")
    os.makedirs(folder, exist_ok=True)
    missing = [name for name in LOCALES if name.lower() + ".utf8" not in have]
    for name in missing:
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8", os.path.join(folder, name + ".UTF-8")],
                       capture_output=True)
    return dict(env, LOCPATH=folder) if missing else env


def stats_json(uptally, table, env):
    """uptally --stats --json on `table`, run with no display at all."""
    import json
    quiet = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([uptally, "--stats", "--json", "--table", table], env=quiet, capture_output=True,
                          text=True, timeout=30)
    check(done.returncode == 0, "uptally --stats exit status %d: %s" % (done.returncode, done.stderr))
    return json.loads(done.stdout)


def log_steps(uptally, dbftool, scratch, env):
    import re
    # 7. Locales whose digits or day periods the table's code page cannot hold.
    env_locales = locale_environment(scratch, env)
    date_form = re.compile(r"^[0-9./ -]{8,10}$")
    time_form = re.compile(r"^[0-9:. APM]{7,10}$")
    for name in LOCALES:
        folder = os.path.join(scratch, "locale-" + name)
        os.mkdir(folder)
        program = Program(uptally, dbftool, folder, dict(env_locales, LC_ALL=name + ".UTF-8", LANG=name + ".UTF-8"))
        running = program.start()
        wait_for("Started and Running under " + name, lambda: program.remarks() == ["Started", "Running"])
        figures = stats_json(uptally, program.table, env)
        check(figures["startups"] == 1 and figures["unreadable_rows"] == 0,
              "%s: the command line reads the held log: %r" % (name, figures))
        running.send_signal(signal.SIGTERM)
        check(ended(running) == 0, name + ": exit status 0 after SIGTERM")
        for date, clock, remark in program.rows():
            check(date_form.match(date) and time_form.match(clock),
                  "%s: date and time in Latin digits, ten characters at most: %r %r" % (name, date, clock))
        date, clock, _ = program.rows()[0]
        if name == "ko_KR":
            check(re.match(r"^\d{4}-\d{2}-\d{2}$", date), "ko_KR: the date that does not fit is ISO: %r" % date)
        if name in ("el_GR", "en_US"):
            check(re.match(r"^\d{2}:\d{2}:\d{2}$", clock), name + ": a time that does not fit is 24-hour: %r" % clock)

    # 8. Another program holds the table (an exclusive lock on the share marker byte) at start.
    import fcntl
    folder = os.path.join(scratch, "held")
    os.mkdir(folder)
    program = Program(uptally, dbftool, folder, env)
    first = program.start()
    wait_for("a first session", lambda: program.remarks() == ["Started", "Running"])
    first.send_signal(signal.SIGTERM)
    ended(first)
    holder = os.open(program.table, os.O_RDWR)
    fcntl.lockf(holder, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1 << 62, os.SEEK_SET)
    held = program.start()
    time.sleep(3)
    check(len(program.rows()) == 3, "nothing written while the table is held: %r" % program.rows())
    os.close(holder)
    wait_for("the held session logged", lambda: program.remarks()[3:] == ["Started", "Running"], 20)
    check(not visible_windows("^Uptally$"), "no message box for a table held a few seconds")
    held.send_signal(signal.SIGTERM)
    check(ended(held) == 0, "exit status 0 after SIGTERM")
    check(program.remarks()[-1] == "Shut Down", "the held session ends with Shut Down")

    # 9. The display goes away under the program.
    folder = os.path.join(scratch, "display")
    os.mkdir(folder)
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = server.stdout.readline().decode().strip()
    program = Program(uptally, dbftool, folder, dict(env, DISPLAY=":" + display))
    lost = program.start()
    wait_for("Started and Running on the second display", lambda: program.remarks() == ["Started", "Running"])
    server.kill()
    server.wait()
    ended(lost)
    check(program.remarks()[-1] == "Shut Down", "Shut Down written when the display went away: %r" % program.remarks())


def on_virtual_display(script, marker, what):
    """Runs `script` again with the same arguments on a virtual display with a private session
    bus, the environment variable `marker` set to "1"; None when this is that run already."""
    if os.environ.get(marker) == "1":
        return None
    for tool in ("xvfb-run", "xauth", "dbus-run-session", "xdotool"):
        if not shutil.which(tool):
            print("%s skipped: %s is not installed (no virtual display or bus to run on)" % (what, tool))
            return SKIP
    env = dict(os.environ, **{marker: "1"})
    return subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                            sys.executable, os.path.abspath(script), *sys.argv[1:]], env=env)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    outer = on_virtual_display(__file__, "UPTALLY_E2E_INSIDE", "end-to-end test")
    if outer is not None:
        return outer
    return run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
