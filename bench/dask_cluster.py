#!/usr/bin/python3
"""The 1,000 small workbooks through quillet_notes.dask.read_comments on a
local cluster of a scheduler and two single-threaded workers, against
note-gleaner-cli --jobs 2 --format jsonl over the same files, in turn.

    PYTHONPATH=build/python bench/dask_cluster.py [/tmp/qng-bench] [build/bin/note-gleaner-cli] [--runs 7]

The cluster is started once and kept, as a cluster is; each run computes the
whole DataFrame into the calling process with client.compute(frame) (Dask
concatenates the partitions on one worker and sends the whole frame on), then
again with frame.compute() (the caller gathers the partitions from the workers
and concatenates them itself), then reads again leaving the rows
on the workers (as a job that writes its output there does; only each
partition's row count comes back), then runs the same partitions with tasks
that read nothing, which is what Dask itself costs. The tool runs as a whole process
writing to /dev/null. Prints each side's median wall time and their ratio.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

import dask.dataframe as dd
from quillet_notes.dask import read_comments, read_partition

# The tests' local cluster: a scheduler and single-threaded workers on 127.0.0.1.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python", "tests"))
from local_cluster import LocalCluster  # noqa: E402


def nothing(paths):
    """A task that reads nothing: what Dask itself costs per computation."""
    return read_partition([])


def arguments(description, runs, files_per_partition):
    """The Dask benchmarks' command line: their arguments, and the paths of
    the 1,000 small workbooks (the run stops when they are not there)."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("folder", nargs="?", default="/tmp/qng-bench")
    p.add_argument("cli", nargs="?", default="build/bin/note-gleaner-cli")
    p.add_argument("--runs", type=int, default=runs)
    p.add_argument("--files-per-partition", type=int, default=files_per_partition)
    args = p.parse_args()
    paths = sorted(glob.glob(os.path.join(args.folder, "small", "*.xlsx")))
    if len(paths) != 1000:
        sys.exit(f"expected 1,000 workbooks in {args.folder}/small (bench/make_workbooks.py makes them)")
    return args, paths


def main():
    args, paths = arguments(__doc__.splitlines()[0], runs=7, files_per_partition=50)

    with LocalCluster(("one", "two")) as local:
        client = local.client
        cluster, gathered, tool, floor, kept = [], [], [], [], []
        chunks = [paths[i:i + args.files_per_partition] for i in range(0, len(paths), args.files_per_partition)]
        rows = None
        for _ in range(args.runs):
            start = time.perf_counter()
            frame = client.compute(read_comments(paths, args.files_per_partition)).result()
            cluster.append(time.perf_counter() - start)
            rows = len(frame)
            start = time.perf_counter()
            frame = read_comments(paths, args.files_per_partition).compute(scheduler=client)
            gathered.append(time.perf_counter() - start)
            assert len(frame) == rows
            start = time.perf_counter()
            counted = client.compute(read_comments(paths, args.files_per_partition).map_partitions(len)).result()
            kept.append(time.perf_counter() - start)
            assert int(counted.sum()) == rows
            start = time.perf_counter()
            client.compute(dd.from_map(nothing, chunks, meta=read_partition([]))).result()
            floor.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run([args.cli, "--jobs", "2", "--format", "jsonl", *paths], check=True,
                           stdout=subprocess.DEVNULL)
            tool.append(time.perf_counter() - start)
    c, t, f = statistics.median(cluster), statistics.median(tool), statistics.median(floor)
    k, g = statistics.median(kept), statistics.median(gathered)
    print(f"{rows} rows; {args.runs} runs in turn, files_per_partition {args.files_per_partition}")
    print(f"cluster of two workers: median {c:.3f} s (min {min(cluster):.3f}, max {max(cluster):.3f})")
    print(f"note-gleaner-cli --jobs 2: median {t:.3f} s (min {min(tool):.3f}, max {max(tool):.3f})")
    print(f"the whole frame by frame.compute() (no concatenation on a worker): median {g:.3f} s, "
          f"{g / t:.2f} times the tool")
    print(f"the rows left on the workers (only their count gathered): median {k:.3f} s, {k / t:.2f} times the tool")
    print(f"the same tasks reading nothing: median {f:.3f} s (Dask's own cost of one computation)")
    print(f"ratio cluster / tool: {c / t:.2f} (goal at most 1.5); without Dask's own cost: {(c - f) / t:.2f}")


if __name__ == "__main__":
    main()
