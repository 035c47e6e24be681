#!/usr/bin/python3
"""Times note-gleaner-cli against openpyxl on the workbooks that
make_workbooks.py made and prints ratios and peak memory beside the targets.
Not a test: the numbers depend on the machine and on what else runs on it.

Each command runs several times as a whole process; the table gives the
median wall time, the median CPU time (user + system, which stays honest
when other work shares the machine) and the largest peak resident memory,
all taken from the kernel's accounting of the finished child (wait4)."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(cmd, runs):
    """Median wall and CPU seconds and the largest peak memory (MiB) of `cmd`.
    The peak comes from /usr/bin/time, whose own small process starts the
    command, so this Python process's memory is not counted in."""
    walls, cpus, peak = [], [], 0
    with tempfile.NamedTemporaryFile("r") as peak_file:
        for _ in range(runs):
            start = time.perf_counter()
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name, *cmd],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
            walls.append(time.perf_counter() - start)
            cpus.append(usage.ru_utime + usage.ru_stime)  # time's child included
            peak_file.seek(0)
            peak = max(peak, int(peak_file.read().split()[-1]))  # KiB
            if os.waitstatus_to_exitcode(status) not in (0, 1):
                sys.exit(f"failed: {' '.join(cmd)}")
    return statistics.median(walls), statistics.median(cpus), peak / 1024


def count(cmd):
    return sum(1 for _ in subprocess.run(cmd, capture_output=True, check=False).stdout.splitlines())


def main():
    p = argparse.ArgumentParser(description="note-gleaner-cli against openpyxl")
    p.add_argument("folder", nargs="?", default="/tmp/qng-bench")
    p.add_argument("tool", nargs="?", default=os.path.join(HERE, "..", "build", "bin", "note-gleaner-cli"))
    p.add_argument("--runs", type=int, default=5, help="runs of the tool per median")
    p.add_argument("--peer-runs", type=int, default=3, help="runs of openpyxl per median")
    p.add_argument("--no-peer", action="store_true", help="time the tool alone")
    a = p.parse_args()
    d, tool = a.folder, a.tool
    if not os.access(tool, os.X_OK):
        sys.exit(f"no tool at {tool}: build it, or pass its path")
    if not os.path.exists(os.path.join(d, "big.xlsx")):
        sys.exit(f"no workbooks in {d}: run bench/make_workbooks.py {d}")
    peer = [sys.executable, os.path.join(HERE, "openpyxl_comments.py")]
    version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.strip()
    peer_version = subprocess.run([sys.executable, "-c", "import openpyxl; print(openpyxl.__version__)"],
                                  capture_output=True, text=True).stdout.strip()
    print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; {version}; "
          f"openpyxl {peer_version} on Python {sys.version.split()[0]}; "
          f"medians of {a.runs} runs (openpyxl {a.peer_runs})")
    print(f"{'benchmark':38} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'ratio':>12}  target")

    def row(name, m, ratio="", target=""):
        print(f"{name:38} {m[0]:8.3f} {m[1]:8.3f} {m[2]:9.1f} {ratio:>12}  {target}", flush=True)

    def ratio(peer_m, m):
        return f"{peer_m[0] / m[0]:.0f}x/{peer_m[1] / m[1]:.0f}x"

    def tool_run(*args, runs=a.runs):
        return measure([tool, "--jobs", "1", *args], runs)

    def peer_run(path):
        return None if a.no_peer else measure(peer + [path], a.peer_runs)

    big = os.path.join(d, "big.xlsx")
    # The floor: only unpacking big.xlsx's comments parts, with the fastest
    # inflater the tool uses (bench/inflate_floor.cpp, built beside the tool).
    floor_tool = os.path.join(os.path.dirname(tool), "inflate_floor")
    floor = measure([floor_tool, big, "libdeflate"], a.runs) if os.access(floor_tool, os.X_OK) else None
    if floor:
        row("big.xlsx: floor (unpacking only)", floor)
    else:
        print(f"no floor program at {floor_tool}: build the target inflate_floor")

    def over_floor(m):
        return f"{m[0] / floor[0]:.1f}x/{m[1] / floor[1]:.1f}x floor" if floor else ""

    big_m = tool_run("--format", "tsv", big)
    pb = peer_run(big)
    if pb:
        row("big.xlsx: openpyxl", pb)
    row("big.xlsx: --jobs 1 --format tsv", big_m, ratio(pb, big_m) if pb else "",
        f">= 60x, <= 40 MiB; {over_floor(big_m)} (goal 2x)")
    big2 = measure([tool, "--jobs", "2", "--format", "tsv", big], a.runs)
    row("big.xlsx: --jobs 2 --format tsv", big2, ratio(pb, big2) if pb else "",
        f"<= 64 MiB; {over_floor(big2)} (goal 1.2x wall)")
    text_m = tool_run(big)
    row("big.xlsx: --jobs 1 (text table)", text_m, ratio(pb, text_m) if pb else "")

    cells = os.path.join(d, "cells.xlsx")
    m = tool_run("--format", "tsv", cells)
    pc = peer_run(cells)
    if pc:
        row("cells.xlsx: openpyxl", pc)
    row("cells.xlsx: --jobs 1 --format tsv", m, ratio(pc, m) if pc else "", ">= 500x")

    small = os.path.join(d, "small")
    s1 = tool_run("--format", "tsv", small)
    s2 = measure([tool, "--jobs", "2", "--format", "tsv", small], a.runs)
    ps = peer_run(small)
    if ps:
        row("1,000 small: openpyxl", ps)
    row("1,000 small: --jobs 1", s1, ratio(ps, s1) if ps else "", ">= 20x")
    row("1,000 small: --jobs 2", s2, f"{s1[0] / s2[0]:.2f}x wall", "close to 2x faster than --jobs 1")

    per_big = big_m[1] / 100000
    for ext, target in (("ods", "within 2x of big.xlsx"), ("xls", "<= 2x per comment of big.xlsx")):
        path = os.path.join(d, "big." + ext)
        if not os.path.exists(path):
            print(f"big.{ext}: not made (needs LibreOffice)")
            continue
        m = tool_run("--format", "tsv", path)
        n = count([tool, "--format", "tsv", path])
        per = m[1] / max(n, 1)
        row(f"big.{ext}: --jobs 1 --format tsv", m, f"{m[1] / big_m[1]:.2f}x CPU",
            f"{target}; {n} comments, {per * 1e6:.2f} us each vs {per_big * 1e6:.2f}")


if __name__ == "__main__":
    main()
