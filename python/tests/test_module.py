"""quillet_notes.read and read_many against the command-line tool."""

import os
import pathlib
import sys
import tempfile
import threading
import time
import unittest

import quillet_notes
from support import CORPUS_FILES, cli_records, corpus_missing, make_workbook, records_of, replace_entry


class CorpusTest(unittest.TestCase):
    def test_every_corpus_workbook_gives_the_records_of_the_command_line(self):
        reason = corpus_missing()
        if reason:
            self.skipTest(reason)
        paths = sorted(os.path.join(CORPUS_FILES, n) for n in os.listdir(CORPUS_FILES))
        self.assertGreater(len(paths), 50)
        expected = cli_records(paths)
        results = quillet_notes.read_many(paths, jobs=2)
        codes = set()
        for path, result in zip(paths, results):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(records_of(path, result), expected[path])
            if isinstance(result, quillet_notes.ReadError):
                codes.add(result.code)
        # The corpus holds both kinds of failure the module must name.
        self.assertLessEqual({"password-protected", "damaged"}, codes)

    def test_a_protected_workbook_raises_with_its_code(self):
        reason = corpus_missing()
        if reason:
            self.skipTest(reason)
        path = os.path.join(CORPUS_FILES, "calamine__pass_protected.xlsx")
        with self.assertRaises(quillet_notes.ReadError) as caught:
            quillet_notes.read(path)
        e = caught.exception
        self.assertEqual((e.code, e.file, e.sheet, e.comments), ("password-protected", path, None, []))
        self.assertIn("pass_protected.xlsx", e.message)
        self.assertEqual(str(e), e.message)


class ReadTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_comments_in_sheet_order_with_every_field(self):
        book = self.path("Two sheets.xlsx")
        make_workbook(book, {"Costs": [(6, 1, "first\nsecond line"), (0, 27, "AB1")], "Notes": [(2, 0, "é ✓ 東京")]})
        comments = quillet_notes.read(book)
        self.assertEqual([tuple(c) for c in comments], [
            (book, "Costs", "AB1", "Tester", "AB1"),
            (book, "Costs", "B7", "Tester", "first\nsecond line"),
            (book, "Notes", "A3", "Tester", "é ✓ 東京"),
        ])
        self.assertEqual(records_of(book, comments), cli_records([book])[book])

    def test_a_path_is_given_back_as_a_string_whatever_its_type(self):
        book = self.path("book.xlsx")
        make_workbook(book, {"S": [(0, 0, "x")]})
        for given in (book, os.fsencode(book), pathlib.Path(book)):
            with self.subTest(type=type(given).__name__):
                self.assertEqual(quillet_notes.read(given)[0].file, book)

    def test_a_path_with_a_null_byte_is_refused_not_cut_short(self):
        book = self.path("book.xlsx")
        make_workbook(book, {"S": [(0, 0, "x")]})
        for given in (book + "\0.txt", os.fsencode(book) + b"\0"):
            with self.subTest(path=given), self.assertRaises(ValueError):
                quillet_notes.read(given)

    def test_failures_raise_with_the_code_of_the_command_line(self):
        damaged = self.path("damaged.xlsx")
        make_workbook(damaged, {"S": [(0, 0, "x")]})
        with open(damaged, "r+b") as f:
            f.truncate(os.path.getsize(damaged) // 2)
        picture = self.path("picture.xlsx")
        with open(picture, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
        cases = [("damaged", damaged), ("not-a-workbook", picture), ("io", self.path("missing.xlsx"))]
        expected = cli_records([p for _, p in cases])
        for code, path in cases:
            with self.subTest(code=code):
                with self.assertRaises(quillet_notes.ReadError) as caught:
                    quillet_notes.read(path)
                e = caught.exception
                self.assertEqual((e.code, e.file, e.sheet, e.comments), (code, path, None, []))
                self.assertIn(os.path.basename(path), e.message)
                self.assertEqual(records_of(path, e), expected[path])

    def test_a_damaged_sheet_costs_only_that_sheet(self):
        book = self.path("one bad sheet.xlsx")
        make_workbook(book, {"Good": [(0, 0, "kept")], "Bad": [(1, 1, "lost")], "Also good": [(2, 2, "kept too")]})
        replace_entry(book, "xl/comments2.xml", b"<comments><commentList><comment ref=")
        with self.assertRaises(quillet_notes.ReadError) as caught:
            quillet_notes.read(book)
        e = caught.exception
        self.assertEqual((e.code, e.sheet, e.part), ("damaged", "Bad", "xl/comments2.xml"))
        self.assertEqual([(c.sheet, c.text) for c in e.comments], [("Good", "kept"), ("Also good", "kept too")])
        self.assertEqual(e.failures, [e])
        self.assertEqual(records_of(book, e), cli_records([book])[book])

    def test_read_many_keeps_the_order_given_and_returns_failures_in_place(self):
        books = []
        for i in range(12):
            books.append(self.path(f"b{i:02d}.xlsx"))
            make_workbook(books[-1], {f"S{i}": [(r, 0, f"{i}/{r}") for r in range(i + 1)]})
        books.insert(5, self.path("missing.xlsx"))
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                results = quillet_notes.read_many(books, jobs=jobs)
                self.assertEqual(len(results), len(books))
                self.assertIsInstance(results[5], quillet_notes.ReadError)
                self.assertEqual(results[5].code, "io")
                for path, result in zip(books[:5] + books[6:], results[:5] + results[6:]):
                    self.assertEqual(result, quillet_notes.read(path))
        with self.assertRaises(ValueError):
            quillet_notes.read_many(books, jobs=0)

    def test_two_threads_read_at_once_and_the_interpreter_runs_meanwhile(self):
        big = self.path("big.xlsx")
        make_workbook(big, {f"S{s}": [(r, 0, f"note {s}.{r} " * 5) for r in range(4000)] for s in range(4)})
        # The extension's call alone: the module's own Python around it lets
        # other threads in between its steps whether or not the call does.
        read = quillet_notes._reader.read
        encoded = os.fsencode(big)
        alone = read(encoded)
        self.assertEqual(len(alone[0]), 16000)

        # One attempt: two threads start their reads together while this
        # thread keeps logging, and sleeping between entries, which lets go of
        # the interpreter's lock. Gives whether both reads were under way at
        # once, and whether this loop ran while a read was. The interpreter
        # is told not to hand its lock from thread to thread on its own
        # (below), so only a read that lets go of the lock lets anything in
        # between a thread's start and its end: were the lock held through a
        # read, neither could ever happen. With the lock let go, a loaded
        # machine may still run a read through before the others get in, so
        # a few attempts are allowed.
        def attempt():
            log = []
            results = [None, None]
            together = threading.Barrier(2)

            def reader(k):
                together.wait()
                log.append(("start", k))
                results[k] = read(encoded)
                log.append(("end", k))

            threads = [threading.Thread(target=reader, args=(k,)) for k in (0, 1)]
            for t in threads:
                t.start()
            while any(t.is_alive() for t in threads):
                log.append(("main", None))
                time.sleep(0.0002)
            for t in threads:
                t.join()
            self.assertEqual(results, [alone, alone])
            during = [log[log.index(("start", k)) : log.index(("end", k))] for k in (0, 1)]
            return ("start", 1) in during[0] or ("start", 0) in during[1], any(("main", None) in d for d in during)

        overlapped = ran_meanwhile = False
        interval = sys.getswitchinterval()
        sys.setswitchinterval(60)
        try:
            for _ in range(20):
                both, meanwhile = attempt()
                overlapped |= both
                ran_meanwhile |= meanwhile
                if overlapped and ran_meanwhile:
                    break
        finally:
            sys.setswitchinterval(interval)
        self.assertTrue(overlapped, "the two reads were never under way at once")
        self.assertTrue(ran_meanwhile, "the interpreter never ran while a read was under way")


if __name__ == "__main__":
    unittest.main()
