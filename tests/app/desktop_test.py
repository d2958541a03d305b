#!/usr/bin/env python3
"""The installed program on a desktop whose tray speaks StatusNotifierItem with a D-Bus menu.

    desktop_test.py UPTALLY FAKE_SNI_WATCHER HELPFILE

On a virtual display with a private D-Bus session, where FAKE_SNI_WATCHER stands in for the
desktop's tray, the program is laid out as `cmake --install` lays it out (PREFIX/bin/uptally,
PREFIX/share/uptally/UPTALLY.HLP) and started in system-tray mode:
  1. its log is in $XDG_DATA_HOME/uptally, never beside the program (although root could
     write there), and F1 finds the help in share/uptally;
  2. minimised, its tray item registers with the title "Uptally", icons at several sizes and
     the exported menu Restore, Close;
  3. a single click on the item restores the window; the menu's Restore does too;
  4. the menu's Close ends the program with "Shut Down" as its last row.
Without xvfb-run, dbus-run-session or xdotool it skips (exit status 77) and says why.
"""
import ctypes
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The helpers of the end-to-end test beside this file.
from e2e_test import Failure, check, on_virtual_display, visible_windows, wait_for


def minimise(window):
    """Marks the window iconic (WM_STATE), as a window manager does when the user minimises it."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    check(display, "no X display")
    wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
    # NormalState first: the program saw the window iconic before, as no window manager
    # told it otherwise when it showed the window again.
    for state in (1, 3):  # NormalState, then IconicState (no icon window)
        value = (ctypes.c_long * 2)(state, 0)
        x11.XChangeProperty(display, int(window), wm_state, wm_state, 32, 0, value, 2)
        x11.XSync(display, 0)
        time.sleep(0.3)
    x11.XCloseDisplay(display)


class Watcher:
    """The fake tray: its lines arrive on a queue."""

    def __init__(self, program):
        # Qt's D-Bus keeps some memory to the end: not this test's concern.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                        env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("READY")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, prefix, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure("the tray did not see " + prefix)
            if line.startswith(prefix):
                return line
            if time.monotonic() > deadline:
                raise Failure("the tray did not see " + prefix)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answers = []
        while True:
            answer = self.expect("")
            if answer == "DONE":
                return answers
            answers.append(answer)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


def run(uptally, watcher_program, help_file):
    scratch = tempfile.mkdtemp(prefix="uptally-desktop-")
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    prefix = os.path.join(scratch, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "share", "uptally"))
    program = os.path.join(prefix, "bin", "uptally")
    shutil.copy2(uptally, program)
    shutil.copy2(help_file, os.path.join(prefix, "share", "uptally", "UPTALLY.HLP"))
    data = os.path.join(scratch, "data")
    log_folder = os.path.join(data, "uptally")
    os.makedirs(log_folder)
    with open(os.path.join(log_folder, "uptally.ini"), "w") as ini:
        ini.write("[MainForm]\nRunMode=1\n")  # system tray
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=scratch, XDG_DATA_HOME=data, LC_ALL="C")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    output = os.path.join(scratch, "program.log")
    watcher = Watcher(watcher_program)
    process = None
    try:
        with open(output, "wb") as log:
            process = subprocess.Popen([program], cwd=scratch, env=env, stdout=log, stderr=log)
        steps(process, watcher, log_folder, prefix)
        print("desktop: all steps passed")
        return 0
    except Failure as failure:
        print("desktop FAILED:", failure)
        with open(output, errors="replace") as log:
            print("program output:\n" + log.read()[-4000:])
        return 1
    finally:
        if process and process.poll() is None:
            process.kill()
        watcher.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def remarks(folder):
    import dbfread
    table = os.path.join(folder, "UPTALLY.DBF")
    try:
        return [r["REMARK"] for r in dbfread.DBF(table, encoding="cp1252")] if os.path.exists(table) else []
    except Exception:
        return []  # caught between the header and the first record: read again


def steps(process, watcher, log_folder, prefix):
    # 1. The log in the user's data folder; the help from share/uptally.
    wait_for("Started and Running", lambda: remarks(log_folder) == ["Started", "Running"])
    check(not [f for f in os.listdir(os.path.join(prefix, "bin")) if f.lower() != "uptally"],
          "nothing written beside the installed program: %r" % os.listdir(os.path.join(prefix, "bin")))
    window = wait_for("the window", lambda: visible_windows("^ Uptally$"))[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window])
    subprocess.run(["xdotool", "key", "F1"])
    wait_for("the help window", lambda: visible_windows("^Uptally Help$"), 10)

    # 2. Minimised in system-tray mode: the item, its title, icons and menu.
    minimise(window)
    watcher.expect("ITEM")
    wait_for("the window hidden", lambda: not visible_windows("^ Uptally$"), 10)
    described = watcher.command("describe")
    check("TITLE Uptally" in described, "the item's title is Uptally: %r" % described)
    entries = [line[6:] for line in described if line.startswith("ENTRY ")]
    check(entries == ["Restore", "Close"], "the exported menu is Restore, Close: %r" % entries)
    sizes = [line[5:] for line in described if line.startswith("ICON ")]
    check(len(sizes) >= 2 and "16x16" in sizes, "the icon at several sizes: %r" % sizes)

    # 3. A single click restores; so does the menu's Restore.
    watcher.command("activate")
    wait_for("the window back after a click", lambda: visible_windows("^ Uptally$"), 10)
    watcher.expect("GONE")
    minimise(window)
    watcher.expect("ITEM")
    watcher.command("click Restore")
    wait_for("the window back after Restore", lambda: visible_windows("^ Uptally$"), 10)

    # 4. Close from the exported menu ends the program with its last row.
    minimise(window)
    watcher.expect("ITEM")
    watcher.command("click Close")
    try:
        status = process.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after Close")
    check(status == 0, "exit status 0 after Close, not %d" % status)
    check(remarks(log_folder)[-1] == "Shut Down", "Shut Down after Close: %r" % remarks(log_folder))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    outer = on_virtual_display(__file__, "UPTALLY_DESKTOP_INSIDE", "desktop test")
    if outer is not None:
        return outer
    return run(*(os.path.abspath(arg) for arg in sys.argv[1:]))


if __name__ == "__main__":
    sys.exit(main())
