#!/usr/bin/python3
"""The reader's speed through Python against note-gleaner-cli, in pairs.

  PYTHONPATH=build/python bench/python_reader.py [/tmp/qng-bench] [build/bin/note-gleaner-cli]
      [--pairs 21] [--copies 20] [--skip-memory]

- read: `quillet_notes.read(big.xlsx)` timed inside this process against
  the whole `note-gleaner-cli --format tsv -o /dev/null big.xlsx` process,
  one after the other in turn (which goes first alternates); the median of
  the paired ratios.
- read_many: `quillet_notes.read_many(copies, jobs=2)` of `--copies`
  copies of big.xlsx against `note-gleaner-cli --jobs 2` on the same.
- memory (each in a process of its own): the peak resident memory of
  read_many and of read_frame over the copies, less that of the process
  before the call, per row; what the rows themselves hold, per row (tuple,
  cell, text; file, sheet and author are shared); and the tool's peak.

Needs big.xlsx (bench/make_workbooks.py). The copies are made in a
temporary folder and removed at the end.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import quillet_notes


def run_cli(cli, args):
    """Wall seconds of the whole process."""
    start = time.perf_counter()
    code = subprocess.run([cli, *args], stdout=subprocess.DEVNULL, check=False).returncode
    wall = time.perf_counter() - start
    if code not in (0, 1):
        sys.exit(f"{cli} ended with {code}")
    return wall


def cli_peak(cli, args):
    """The tool's peak resident MiB, from /usr/bin/time: a child's own
    count would start from this process's size, which it is forked from."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", cli, *args], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=False)
    return int(out.stderr.split()[-1]) / 1024


def timed(call):
    start = time.perf_counter()
    result = call()
    wall = time.perf_counter() - start
    del result  # freed outside the time, as the tool's exit is inside its own
    return wall


def pairs(label, count, cli, cli_args, call):
    ratios, ours, theirs = [], [], []
    timed(call)  # the first call warms the page cache and the allocator
    for k in range(count):
        if k % 2 == 0:
            t_cli = run_cli(cli, cli_args)
            t_py = timed(call)
        else:
            t_py = timed(call)
            t_cli = run_cli(cli, cli_args)
        ratios.append(t_py / t_cli)
        ours.append(t_py)
        theirs.append(t_cli)
    print(f"{label}: python {statistics.median(ours):.3f} s, tool {statistics.median(theirs):.3f} s, "
          f"median paired ratio {statistics.median(ratios):.2f} "
          f"(range {min(ratios):.2f}-{max(ratios):.2f}, {count} pairs)", flush=True)


CHILD = r"""
import sys, quillet_notes
def hwm():
    # The process's own peak (KiB); getrusage's would count the parent's
    # size at the fork.
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
what, paths = sys.argv[1], sys.argv[2:]
if what == "read_frame":
    import pandas  # imported before the baseline: the rows alone are measured
before = hwm()
if what == "read_many":
    result = quillet_notes.read_many(paths, jobs=2)
    rows = sum(len(r) for r in result)
else:
    result = quillet_notes.read_frame(paths, jobs=2)
    rows = len(result)
peak = hwm()
if what == "read_many":
    # What the rows hold, each object counted once however many rows
    # share it (file, sheet, author and cell strings may be shared).
    seen = set()
    parts = {"tuple": 0, "text": 0, "cell": 0, "shared": 0, "lists": 0}
    for r in result:
        parts["lists"] += sys.getsizeof(r)
        for c in r:
            parts["tuple"] += sys.getsizeof(c)
            for name, value in (("text", c.text), ("cell", c.cell), ("shared", c.file), ("shared", c.sheet),
                                ("shared", c.author)):
                if id(value) not in seen:
                    seen.add(id(value))
                    parts[name] += sys.getsizeof(value)
    held = sum(parts.values())
    held = f"{held}:" + ",".join(f"{k}={v}" for k, v in parts.items())
else:
    # pandas' deep count: a str shared by many rows counted for each.
    held = int(result.memory_usage(deep=True).sum())
print(rows, before, peak, held)
"""


def memory(what, paths):
    out = subprocess.run([sys.executable, "-c", CHILD, what, *paths], stdout=subprocess.PIPE, check=True,
                         env=os.environ)
    rows, before, peak, held = out.stdout.split()
    rows, before, peak = int(rows), int(before), int(peak)
    held, _, parts = held.decode().partition(":")
    held = int(held)
    if parts:
        parts = "; " + ", ".join(f"{k} {int(v) / rows:.0f}" for k, v in (p.split("=") for p in parts.split(",")))
    print(f"{what}, {len(paths)} copies: {rows} rows, peak {peak / 1024:.0f} MiB ({before / 1024:.0f} MiB before "
          f"the call), {(peak - before) * 1024 / rows:.0f} bytes per row at the peak, "
          f"{held / rows:.0f} bytes per row held by the result{parts}", flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("folder", nargs="?", default="/tmp/qng-bench")
    p.add_argument("cli", nargs="?", default="build/bin/note-gleaner-cli")
    p.add_argument("--pairs", type=int, default=21)
    p.add_argument("--copies", type=int, default=20)
    p.add_argument("--skip-memory", action="store_true")
    args = p.parse_args()
    big = os.path.join(args.folder, "big.xlsx")
    if not os.path.isfile(big):
        sys.exit(f"{big} is missing; run bench/make_workbooks.py")
    print(f"quillet_notes {getattr(quillet_notes, '__version__', '(before __version__)')} from {os.path.dirname(quillet_notes.__file__)}; "
          f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.2f}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
          flush=True)
    with tempfile.TemporaryDirectory() as folder:
        copies = []
        for i in range(args.copies):
            copies.append(os.path.join(folder, f"big{i:02d}.xlsx"))
            shutil.copyfile(big, copies[-1])
        if not args.skip_memory:
            peak = cli_peak(args.cli, ["--jobs", "2", "--format", "tsv", "-o", "/dev/null", *copies])
            print(f"note-gleaner-cli --jobs 2, {args.copies} copies: peak {peak:.0f} MiB", flush=True)
            memory("read_many", copies)
            if hasattr(quillet_notes, "read_frame"):
                memory("read_frame", copies)
        pairs("read big.xlsx", args.pairs, args.cli, ["--format", "tsv", "-o", "/dev/null", big],
              lambda: quillet_notes.read(big))
        pairs(f"read_many {args.copies} copies, jobs=2", max(3, args.pairs // 3), args.cli,
              ["--jobs", "2", "--format", "tsv", "-o", "/dev/null", *copies],
              lambda: quillet_notes.read_many(copies, jobs=2))

if __name__ == "__main__":
    main()
