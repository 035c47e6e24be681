"""quillet_notes.dask.read_comments on Dask's local scheduler and on a small
distributed cluster of its own (a scheduler and two workers on 127.0.0.1),
compared with the command-line tool; one worker is killed during a run."""

import os
import pathlib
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

import quillet_notes
from support import cli_files, cli_records, make_too_deep, make_workbook


def expected_frame(paths):
    """The tool's jsonl records as the DataFrame's rows, but for the part
    and the offset of an error, which the tool does not write."""
    rows = []
    for path, records in cli_records(paths).items():
        for r in records:
            rows.append((r["file"], r.get("sheet"), r.get("cell"), r.get("author"), r.get("text"), r.get("error"),
                         r.get("message")))
    return rows


def rows_of(frame, columns=7):
    """The frame's rows, by default without the part and offset columns."""
    return [tuple(None if pd.isna(v) else v for v in row)[:columns] for row in frame.itertuples(index=False)]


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

    def test_error_rows_keep_the_message_part_and_offset_of_the_error(self):
        paths = [WORKBOOKS.paths[i] for i in (16, 17, 999)]
        got = read_comments(paths).compute(scheduler="sync")
        results = quillet_notes.read_many(paths)
        errors = [e for r in results if isinstance(r, quillet_notes.ReadError) for e in r.failures]
        self.assertEqual(len(errors), 2)
        self.assertEqual([r[5:] for r in rows_of(got, len(COLUMNS)) if r[5]],
                         [(e.code, e.message, e.part, e.offset) for e in errors])
        self.assertIn("does not exist", errors[1].message)
        self.assertTrue(all(got[c].dtype == object for c in COLUMNS))

    def test_paths_are_taken_as_the_module_takes_them(self):
        folder = WORKBOOKS.folder.name
        one = WORKBOOKS.paths[3]
        cases = [(one, [one]), (pathlib.Path(one), [one]), (os.fsencode(one), [one]),
                 (os.path.join(folder, "book000[0-4].xlsx"), WORKBOOKS.paths[:5]),
                 ([pathlib.Path(folder)], cli_files([folder])[0])]
        for given, files in cases:
            with self.subTest(given=given):
                got = read_comments(given, files_per_partition=300).compute(scheduler="sync")
                self.assertEqual(rows_of(got), expected_frame(files))
        with self.assertRaises(FileNotFoundError):
            read_comments(os.path.join(folder, "*.ods"))
        for bad in (3, {one: 1}, [one, None]):
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                read_comments(bad)

    def test_what_the_folder_walk_cannot_look_into_is_a_row_before_the_workbooks(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copyfile(WORKBOOKS.paths[0], os.path.join(folder, "a.xlsx"))
            make_too_deep(folder)
            files, failures = cli_files([folder])
            self.assertEqual(len(files), 1)
            self.assertGreater(len(failures), 0)
            for files_per_partition in (1, 100):
                with self.subTest(files_per_partition=files_per_partition):
                    got = rows_of(read_comments(folder, files_per_partition).compute(scheduler="sync"))
                    self.assertEqual(got, [(p, None, None, None, None, "folder", m) for p, m in failures] +
                                     expected_frame(files))
            # A folder with nothing to read but what could not be looked into.
            os.remove(os.path.join(folder, "a.xlsx"))
            self.assertEqual([r[5] for r in rows_of(read_comments(folder).compute(scheduler="sync"))],
                             ["folder"] * len(failures))

    def test_the_partitions_index_is_that_of_the_description(self):
        # Frames with rows, an empty one and one of nothing but the walk's
        # failures: each partition's index as the frame's description says.
        with tempfile.TemporaryDirectory() as folder:
            make_too_deep(folder)
            for given in (WORKBOOKS.paths[:30], [], folder):
                with self.subTest(given=given if isinstance(given, str) else len(given)):
                    df = read_comments(given, files_per_partition=10)
                    for k in range(df.npartitions):
                        part = df.get_partition(k).compute(scheduler="sync")
                        self.assertEqual(part.index.dtype, df._meta.index.dtype)
                        self.assertEqual(part.dtypes.to_dict(), df._meta.dtypes.to_dict())
                    # Dask's own check of each partition against it.
                    df.map_partitions(lambda p: p, meta=df._meta, enforce_metadata=True).compute(scheduler="sync")

    def test_npartitions_shares_the_workbooks_evenly(self):
        paths = WORKBOOKS.paths[:50]
        expected = rows_of(read_comments(paths).compute(scheduler="sync"))
        # (npartitions, partitions made, workbooks in each)
        cases = [(1, 1, {50}), (3, 3, {16, 17}), (7, 7, {7, 8}), (50, 50, {1}), (80, 50, {1})]
        for npartitions, made, sizes in cases:
            with self.subTest(npartitions=npartitions):
                df = read_comments(paths, npartitions=npartitions)
                self.assertEqual(df.npartitions, made)
                got = [len(set(df.get_partition(k).compute(scheduler="sync")["file"])) for k in range(made)]
                self.assertEqual(set(got), sizes)
                self.assertEqual(rows_of(df.compute(scheduler="sync")), expected)
        self.assertEqual(read_comments([], npartitions=4).npartitions, 1)
        for kwargs, error in [({"files_per_partition": 10, "npartitions": 2}, ValueError),
                              ({"npartitions": 0}, ValueError), ({"npartitions": 2.5}, TypeError)]:
            with self.subTest(**kwargs), self.assertRaises(error):
                read_comments(paths, **kwargs)

    def test_read_frame_gives_the_computed_frame_without_dask(self):
        paths = WORKBOOKS.paths[:120] + [WORKBOOKS.folder.name]
        computed = read_comments(paths, files_per_partition=25).compute(scheduler="sync").reset_index(drop=True)
        for jobs in (1, 2):
            with self.subTest(jobs=jobs):
                frame = quillet_notes.read_frame(paths, jobs=jobs)
                pd.testing.assert_frame_equal(frame, computed)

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
