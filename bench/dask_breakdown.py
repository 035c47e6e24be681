#!/usr/bin/python3
"""Where the Dask frame's time goes on its way to the caller: the 1,000
small workbooks on a local cluster of a scheduler and two single-threaded
workers, as bench/dask_cluster.py runs them, with the frame cut down inside
each task (without its text column, the text column alone) and the steps
of client.compute(frame) from Dask's task stream.

    PYTHONPATH=build/python bench/dask_breakdown.py [/tmp/qng-bench] [build/bin/note-gleaner-cli] [--runs 21]

Each run computes every variant once, in a new random order, in the same
cluster: the whole frame into the caller by client.compute(frame) and by
frame.compute(), and the rows left on the workers (each partition's count
gathered). Prints the medians, their ratio to note-gleaner-cli --jobs 2,
and what moving the rows adds to leaving them on the workers.
"""
import os
import random
import statistics
import subprocess
import sys
import time

import dask.dataframe as dd
import distributed
from quillet_notes.dask import read_partition

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python", "tests"))
from local_cluster import LocalCluster  # noqa: E402
from dask_cluster import arguments  # noqa: E402  (beside this script)

CUTS = {
    "whole frame": None,
    "without text": lambda df: df.drop(columns=["text"]),
    "text alone": lambda df: df[["text"]],
}


def read_cut(paths, cut):
    df = read_partition(paths)
    return df if cut is None else CUTS[cut](df)


def frame(paths, per_partition, cut):
    chunks = [paths[i:i + per_partition] for i in range(0, len(paths), per_partition)]
    return dd.from_map(read_cut, chunks, args=[cut], meta=read_cut([], cut), label=f"cut-{cut or 'none'}",
                       enforce_metadata=False)


def steps(client, paths, per_partition):
    """One client.compute(frame)'s steps, in seconds, from the task stream."""
    with distributed.get_task_stream(client) as stream:
        start = time.time()
        client.compute(frame(paths, per_partition, None)).result()
        end = time.time()
    final = next(t for t in stream.data if t["key"].startswith("finalize"))
    reads = [t for t in stream.data if t is not final]
    first = min(t["startstops"][0]["start"] for t in reads)
    last = max(t["startstops"][-1]["stop"] for t in reads)
    moved = sum(s["stop"] - s["start"] for s in final["startstops"] if s["action"] == "transfer")
    joined = final["startstops"][-1]
    return {"graph sent to the first task": first - start, "the reading tasks": last - first,
            "partitions moved to the concatenating worker": moved,
            "concatenation": joined["stop"] - joined["start"], "from there into the caller": end - joined["stop"]}


def main():
    args, paths = arguments(__doc__.splitlines()[0], runs=21, files_per_partition=250)
    n = args.files_per_partition

    with LocalCluster(("one", "two")) as local:
        client = local.client
        work = {"note-gleaner-cli --jobs 2": lambda: subprocess.run(
            [args.cli, "--jobs", "2", "--format", "jsonl", *paths], check=True, stdout=subprocess.DEVNULL)}
        for name, cut in ((name, None if fn is None else name) for name, fn in CUTS.items()):
            work[(name, "client.compute")] = lambda cut=cut: client.compute(frame(paths, n, cut)).result()
            work[(name, "frame.compute")] = lambda cut=cut: frame(paths, n, cut).compute(scheduler=client)
            work[(name, "left on the workers")] = lambda cut=cut: client.compute(
                frame(paths, n, cut).map_partitions(len)).result()
        for run in work.values():  # the workers' imports and first allocations
            run()
        times = {key: [] for key in work}
        order = list(work)
        for _ in range(args.runs):
            random.shuffle(order)
            for key in order:
                start = time.perf_counter()
                work[key]()
                times[key].append(time.perf_counter() - start)
        timeline = [steps(client, paths, n) for _ in range(args.runs)]

    med = {key: statistics.median(t) for key, t in times.items()}
    tool = med["note-gleaner-cli --jobs 2"]
    print(f"{args.runs} runs in random order, files_per_partition {n}; note-gleaner-cli --jobs 2: {tool:.3f} s")
    for name in CUTS:
        kept = med[(name, "left on the workers")]
        print(f"{name}: left on the workers {kept:.3f} s ({kept / tool:.2f})")
        for how in ("client.compute", "frame.compute"):
            m = med[(name, how)]
            print(f"  {how}: {m:.3f} s ({m / tool:.2f}), moving the rows {1000 * (m - kept):.0f} ms")
    print("client.compute(frame), the whole frame, step by step (medians):")
    for step in timeline[0]:
        print(f"  {step}: {1000 * statistics.median(t[step] for t in timeline):.0f} ms")


if __name__ == "__main__":
    main()
