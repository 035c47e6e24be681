#!/usr/bin/python3
"""The 1,000 small workbooks through quillet_notes.dask.read_comments on a
local cluster of a scheduler and two single-threaded workers, against
note-gleaner-cli --jobs 2 --format jsonl over the same files, in turn.

    PYTHONPATH=build/python bench/dask_cluster.py [/tmp/qng-bench] [build/bin/note-gleaner-cli] [--runs 7]

The cluster is started once and kept, as a cluster is; each run computes the
whole DataFrame into the calling process, then reads again leaving the rows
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
import tempfile
import time

from dask.distributed import Client
import dask.dataframe as dd
from quillet_notes.dask import read_comments, read_partition


def nothing(paths):
    """A task that reads nothing: what Dask itself costs per computation."""
    return read_partition([])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("folder", nargs="?", default="/tmp/qng-bench")
    p.add_argument("cli", nargs="?", default="build/bin/note-gleaner-cli")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--files-per-partition", type=int, default=50)
    args = p.parse_args()
    paths = sorted(glob.glob(os.path.join(args.folder, "small", "*.xlsx")))
    if len(paths) != 1000:
        sys.exit(f"expected 1,000 workbooks in {args.folder}/small (bench/make_workbooks.py makes them)")

    with tempfile.TemporaryDirectory() as work:
        scheduler_file = os.path.join(work, "scheduler.json")
        bin_dir = os.path.dirname(sys.executable)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(x for x in sys.path if x))
        common = ["--no-dashboard"]
        processes = [subprocess.Popen([sys.executable, os.path.join(bin_dir, "dask-scheduler"), "--host", "127.0.0.1",
                                       "--port", "0", "--scheduler-file", scheduler_file, *common], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        try:
            while not os.path.exists(scheduler_file):
                time.sleep(0.1)
            for name in ("one", "two"):
                processes.append(subprocess.Popen(
                    [sys.executable, os.path.join(bin_dir, "dask-worker"), "--scheduler-file", scheduler_file,
                     "--name", name, "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1",
                     "--local-directory", os.path.join(work, name), *common],
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            client = Client(scheduler_file=scheduler_file, timeout=60)
            client.wait_for_workers(2, timeout=60)
            cluster, tool, floor, kept = [], [], [], []
            chunks = [paths[i:i + args.files_per_partition] for i in range(0, len(paths), args.files_per_partition)]
            rows = None
            for _ in range(args.runs):
                start = time.perf_counter()
                frame = client.compute(read_comments(paths, args.files_per_partition)).result()
                cluster.append(time.perf_counter() - start)
                rows = len(frame)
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
            client.close()
        finally:
            for proc in processes:
                proc.terminate()
            for proc in processes:
                proc.wait()
    c, t, f = statistics.median(cluster), statistics.median(tool), statistics.median(floor)
    k = statistics.median(kept)
    print(f"{rows} rows; {args.runs} runs in turn, files_per_partition {args.files_per_partition}")
    print(f"cluster of two workers: median {c:.3f} s (min {min(cluster):.3f}, max {max(cluster):.3f})")
    print(f"note-gleaner-cli --jobs 2: median {t:.3f} s (min {min(tool):.3f}, max {max(tool):.3f})")
    print(f"the rows left on the workers (only their count gathered): median {k:.3f} s, {k / t:.2f} times the tool")
    print(f"the same tasks reading nothing: median {f:.3f} s (Dask's own cost of one computation)")
    print(f"ratio cluster / tool: {c / t:.2f} (goal at most 1.5); without Dask's own cost: {(c - f) / t:.2f}")


if __name__ == "__main__":
    main()
