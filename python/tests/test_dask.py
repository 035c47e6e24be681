"""quillet_notes.dask.read_comments on Dask's local scheduler and on a small
distributed cluster of its own (a scheduler and two workers on 127.0.0.1),
compared with the command-line tool; one worker is killed during a run."""

import os
import shutil
import signal
import tempfile
import time
import unittest

try:
    import dask
    import pandas as pd
    from local_cluster import LocalCluster
    from quillet_notes.dask import COLUMNS, read_comments
except ImportError as missing:  # the test packages not installed
    dask = None
    REASON = f"Dask, distributed or pandas cannot be imported ({missing}); scripts/install-deps test installs them"

from support import cli_records, make_workbook


def expected_frame(paths):
    """The tool's jsonl records as the DataFrame's rows."""
    rows = []
    for path, records in cli_records(paths).items():
        for r in records:
            rows.append((r["file"], r.get("sheet"), r.get("cell"), r.get("author"), r.get("text"), r.get("error")))
    return rows


def rows_of(frame):
    return [tuple(None if pd.isna(v) else v for v in row) for row in frame.itertuples(index=False)]


class Workbooks:
    """1,000 small workbooks, three of them failing, in a temporary folder:
    copies of 40 made ones (making each anew would take most of the test's
    time)."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        made = []
        for i in range(40):
            path = os.path.join(self.folder.name, f"made{i:02d}.xlsx")
            make_workbook(path, {f"S{i % 3}": [(r, i % 5, f"book {i} note {r}") for r in range(1 + i % 4)],
                                 "More": [(0, 0, "x" * (i + 1))] if i % 7 == 0 else []})
            made.append(path)
        self.paths = []
        for i in range(1000):
            path = os.path.join(self.folder.name, f"book{i:04d}.xlsx")
            if i in (17, 500):
                with open(path, "wb") as f:
                    f.write(b"PK\x03\x04 not a zip after all")
            elif i == 999:
                path = os.path.join(self.folder.name, "missing.xlsx")
            else:
                shutil.copyfile(made[(i * 7) % len(made)], path)
            self.paths.append(path)
        self.expected = expected_frame(self.paths)


WORKBOOKS = None


def setUpModule():
    global WORKBOOKS
    if dask is not None:
        WORKBOOKS = Workbooks()


def tearDownModule():
    if WORKBOOKS:
        WORKBOOKS.folder.cleanup()


@unittest.skipIf(dask is None, "" if dask else REASON)
class LocalSchedulerTest(unittest.TestCase):
    def test_the_frame_holds_the_rows_of_the_command_line_in_order(self):
        self.assertGreater(len(WORKBOOKS.expected), 2000)
        for scheduler in ("sync", "threads"):
            with self.subTest(scheduler=scheduler):
                df = read_comments(WORKBOOKS.paths, files_per_partition=64)
                self.assertEqual(list(df.columns), COLUMNS)
                self.assertEqual(df.npartitions, 16)
                got = df.compute(scheduler=scheduler)
                self.assertEqual(rows_of(got), WORKBOOKS.expected)
        errors = [r for r in WORKBOOKS.expected if r[5]]
        self.assertEqual([(os.path.basename(r[0]), r[5]) for r in errors],
                         [("book0017.xlsx", "damaged"), ("book0500.xlsx", "damaged"), ("missing.xlsx", "io")])

    def test_no_paths_give_an_empty_frame_with_the_columns(self):
        got = read_comments([]).compute(scheduler="sync")
        self.assertEqual((list(got.columns), len(got)), (COLUMNS, 0))
        with self.assertRaises(ValueError):
            read_comments(WORKBOOKS.paths, files_per_partition=0)


@unittest.skipIf(dask is None, "" if dask else REASON)
class ClusterTest(unittest.TestCase):
    """A scheduler and two workers on 127.0.0.1, ports chosen by the system."""

    def setUp(self):
        self.cluster = LocalCluster(("one", "two"))
        self.client = self.cluster.client
        self.workers = self.cluster.workers

    def tearDown(self):
        self.cluster.close()

    def worker_address(self, name):
        return self.cluster.worker_address(name)

    def test_two_workers_read_the_share_as_the_command_line_does(self):
        df = read_comments(WORKBOOKS.paths, files_per_partition=25)
        got = self.client.compute(df).result(timeout=120)
        self.assertEqual(rows_of(got), WORKBOOKS.expected)
        # Gathered from the workers and put together in this process instead.
        self.assertEqual(rows_of(df.compute(scheduler=self.client)), WORKBOOKS.expected)
        # Both workers read some of the 40 partitions.
        executed = self.client.run(lambda dask_worker: dask_worker.state.executed_count)
        self.assertEqual(len(executed), 2)
        self.assertTrue(all(n > 0 for n in executed.values()), executed)

    def test_a_worker_killed_during_the_run_costs_nothing_of_the_result(self):
        victim = self.worker_address("one")
        self.assertIsNotNone(victim)
        df = read_comments(WORKBOOKS.paths, files_per_partition=5, label="read-comments-kill")
        future = self.client.compute(df)
        # Killed once it holds finished partitions that the result needs.
        deadline = time.monotonic() + 60
        while not self.client.has_what().get(victim):
            self.assertLess(time.monotonic(), deadline, "worker 'one' finished no partition within 60 s")
            time.sleep(0.005)
        self.assertFalse(future.done(), "the run ended before the worker could be killed")
        os.killpg(self.workers["one"].pid, signal.SIGKILL)
        self.workers["one"].wait(timeout=10)
        got = future.result(timeout=180)
        self.assertEqual(rows_of(got), WORKBOOKS.expected)
        self.assertIsNone(self.worker_address("one"))


if __name__ == "__main__":
    unittest.main()
