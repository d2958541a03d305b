#!/usr/bin/env python3
"""Start-up time, memory and CPU use of the program, on a virtual display.

    program_startup.py UPTALLY FLOOR [RUNS] [IDLE_SECONDS] [SHUTDOWN_RUNS]

Each run starts the program (copied into a scratch folder that keeps its table between runs)
and measures, from the moment it was started, the time until the "Started" row is in the
table (the record count in the table's header grows) and until its window is visible; then
ends it with SIGTERM. FLOOR, a bare Qt window of the same size, is started in alternation as
the floor of "window visible". One more run stays IDLE_SECONDS (default 60) after its window
appeared and reports the resident memory and the CPU time and wake-ups in that time.
Medians over RUNS (default 10); the polling resolution is a few milliseconds. The CPU time a
start used until its window was visible is given too: on a busy machine it is the steadier
figure.

Then the end of a session under load: with every core busy (a CPU burner per core and a
process writing and syncing a file), each of SHUTDOWN_RUNS (default 10) starts waits for the
"Running" row, sends SIGTERM and measures the time until the "Shut Down" row is in the table
on the disk, as a session started by systemd's XDG autostart generator sees it at logout
(SIGTERM, then SIGKILL 5 seconds later). Median and worst case.
"""
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time


# (window name, CPU seconds the process had used when its window became visible), per start.
CpuToWindow = []


def record_count(table):
    try:
        with open(table, "rb") as f:
            header = f.read(8)
        return struct.unpack("<I", header[4:8])[0] if len(header) == 8 else -1
    except OSError:
        return -1


def window_visible(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return bool(out.stdout.split())


def start_and_time(command, folder, env, window_name, table=None):
    before = record_count(table) if table else None
    t0 = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    row_at = window_at = None
    cpu_at_window = None
    while (window_at is None or (table and row_at is None)) and time.monotonic() - t0 < 30:
        if table and row_at is None and record_count(table) > before:
            row_at = time.monotonic() - t0
        if window_at is None and window_visible(window_name):
            window_at = time.monotonic() - t0
            cpu_at_window = proc_figures(process.pid)["cpu_ns"] / 1e9
    CpuToWindow.append((window_name, cpu_at_window))
    return process, row_at, window_at


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def proc_figures(pid):
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    with open("/proc/%d/schedstat" % pid) as f:
        runtime_ns = int(f.read().split()[0])
    # Every thread's run time counts.
    total_ns = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total_ns += int(f.read().split()[0])
    wakeups = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
    # The process's CPU time including threads that ended (clock ticks: 10 ms resolution).
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return {"rss_kb": int(status["VmRSS"].split()[0]), "hwm_kb": int(status["VmHWM"].split()[0]),
            "cpu_ns": total_ns or runtime_ns, "cpu_ticks_ms": ticks * 1000 // os.sysconf("SC_CLK_TCK"),
            "wakeups": wakeups, "threads": int(status["Threads"])}


def last_remark(table):
    """The REMARK of the table's last record (the log's fields: DATUM 10, TIJD 10, REMARK 20)."""
    try:
        with open(table, "rb") as f:
            header = f.read(12)
            count, header_length, record_length = struct.unpack("<IHH", header[4:12])
            if count == 0:
                return ""
            f.seek(header_length + (count - 1) * record_length + 1 + 10 + 10)
            return f.read(20).decode("cp1252", "replace").rstrip()
    except (OSError, struct.error):
        return ""


def start_load():
    """A CPU burner per core and a process that writes and syncs a file without pause."""
    burn = "while True: pass"
    write = ("import os, sys\nf = open(sys.argv[1], 'wb')\nwhile True:\n"
             "    f.write(os.urandom(1 << 20)); f.flush(); os.fsync(f.fileno()); f.seek(0)")
    scratch = tempfile.mkdtemp(prefix="uptally-load-")
    load = [subprocess.Popen([sys.executable, "-c", burn]) for _ in range(os.cpu_count() or 1)]
    load.append(subprocess.Popen([sys.executable, "-c", write, os.path.join(scratch, "load")]))
    return load, scratch


def measure_shutdown(program, folder, env, table, runs):
    times = []
    load, scratch = start_load()
    try:
        for _ in range(runs):
            before = record_count(table)
            process = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while record_count(table) < before + 2 and time.monotonic() < deadline:  # Started, Running
                time.sleep(0.01)
            time.sleep(0.5)
            rows = record_count(table)
            t0 = time.monotonic()
            process.send_signal(signal.SIGTERM)
            while not (record_count(table) > rows and last_remark(table) == "Shut Down"):
                if time.monotonic() - t0 > 10:
                    break
                time.sleep(0.001)
            times.append(time.monotonic() - t0)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    finally:
        for p in load:
            p.kill()
            p.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("SIGTERM to \"Shut Down\" on disk, all cores busy and a disk writer: median %s ms, worst %s ms "
          "over %d runs (SIGKILL follows after 5000 ms)" % (ms(statistics.median(times)), ms(max(times)), len(times)))


def ms(value):
    return "%.0f" % (value * 1000) if value is not None else "n/a"


def measure(uptally, floor, runs, idle, shutdown_runs):
    scratch = tempfile.mkdtemp(prefix="uptally-bench-")
    try:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        folder = os.path.join(scratch, "program")
        os.mkdir(folder)
        shutil.copy2(uptally, folder)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=scratch)
        table = os.path.join(folder, "UPTALLY.DBF")
        rows, windows, floors = [], [], []
        for run in range(runs + 1):  # the first run makes the table and is not counted
            process, row_at, window_at = start_and_time([os.path.join(folder, "uptally")], folder, env, "Uptally", table)
            stop(process)
            if run == 0:
                continue
            rows.append(row_at)
            windows.append(window_at)
            process, _, floor_at = start_and_time([floor], scratch, env, "Floor window")
            stop(process)
            floors.append(floor_at)
        valid = lambda values: [v for v in values if v is not None]
        row_ms = statistics.median(valid(rows))
        window_ms = statistics.median(valid(windows))
        floor_ms = statistics.median(valid(floors))
        print("runs=%d (medians; the table has %d rows)" % (runs, record_count(table)))
        print("start to \"Started\" row:   %s ms" % ms(row_ms))
        print("start to window visible:  %s ms   floor (bare Qt window) %s ms   ratio %.2f" %
              (ms(window_ms), ms(floor_ms), window_ms / floor_ms))
        # CPU time is what the start costs, whatever else the machine is doing.
        cpu = lambda name: statistics.median(c for n, c in CpuToWindow[2:] if n == name and c is not None)
        print("CPU time to window:       %s ms   floor %s ms   ratio %.2f" %
              (ms(cpu("Uptally")), ms(cpu("Floor window")), cpu("Uptally") / cpu("Floor window")))

        process, _, _ = start_and_time([os.path.join(folder, "uptally")], folder, env, "Uptally", table)
        time.sleep(2)  # past the first tick
        first = proc_figures(process.pid)
        time.sleep(idle)
        last = proc_figures(process.pid)
        stop(process)
        print("idle %d s after start: resident %d kB (peak %d kB), %d threads, CPU %d ms, %d wake-ups of its main thread" %
              (idle, last["rss_kb"], last["hwm_kb"], last["threads"], last["cpu_ticks_ms"] - first["cpu_ticks_ms"],
               last["wakeups"] - first["wakeups"]))
        process, _, _ = start_and_time([floor], scratch, env, "Floor window")
        time.sleep(2)
        floor_figures = proc_figures(process.pid)
        stop(process)
        print("floor resident %d kB" % floor_figures["rss_kb"])
        measure_shutdown(os.path.join(folder, "uptally"), folder, env, table, shutdown_runs)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    idle = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    shutdown_runs = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    if os.environ.get("UPTALLY_BENCH_INSIDE") != "1":
        for tool in ("xvfb-run", "xauth", "dbus-run-session", "xdotool"):
            if not shutil.which(tool):
                print("%s is not installed (scripts/deps.sh installs it)" % tool)
                return 1
        env = dict(os.environ, UPTALLY_BENCH_INSIDE="1")
        return subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                                sys.executable, os.path.abspath(__file__), *sys.argv[1:]], env=env)
    measure(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), runs, idle, shutdown_runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
