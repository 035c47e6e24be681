"""quillet_notes.read and read_many against the command-line tool."""

import io
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
import zipfile
from unittest import mock

import xlsxwriter

import quillet_notes
from support import (CLI, CORPUS_FILES, cli_files, cli_records, corpus_missing, make_too_deep, make_workbook, records_of,
                     replace_entry)

try:
    import fsspec
except ImportError:
    fsspec = None

try:
    import pandas
except ImportError:
    pandas = None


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

    def test_texts_of_every_width_and_shared_cells_come_as_the_command_line_writes_them(self):
        # Sheets with comments in the same cells by several authors, texts
        # of one, two and four bytes a character, and bytes that are not
        # UTF-8 at all (the tool writes U+FFFD for them), read on one
        # thread and on two.
        texts = ["plain", "café Zürich", "東京 合計 ✓ €", "clef 𝄞 and ß", "", "line\nbreak", "MARK"]
        book = self.path("widths.xlsx")
        wb = xlsxwriter.Workbook(book)
        for s in range(6):
            ws = wb.add_worksheet(f"Sheet {s} ñ")
            for r, t in enumerate(texts):
                ws.write_comment(r, s % 2, t, {"author": ["Ann", "Bø", ""][(r + s) % 3]})
        wb.close()
        broken = self.path("broken utf-8.xlsx")
        shutil.copyfile(book, broken)
        with zipfile.ZipFile(broken) as z:
            part = z.read("xl/comments1.xml")
        replace_entry(broken, "xl/comments1.xml", part.replace(b"MARK", b"a\xff b\xc3( c\xed\xa0\x80 d\xf4\x90\x80\x80"))
        # One sheet damaged: a read of the sheets at once starts over and
        # hands the sheets over again.
        damaged = self.path("one damaged.xlsx")
        shutil.copyfile(book, damaged)
        replace_entry(damaged, "xl/comments3.xml", b"<comments><commentList><comment ref=")
        paths = [book, broken, damaged]
        expected = cli_records(paths)
        self.assertEqual(len(expected[book]), 6 * len(texts))
        for threads in (1, 2):
            with self.subTest(call="read", threads=threads):
                for path in paths:
                    with mock.patch.object(quillet_notes, "_jobs", lambda jobs: threads + 1 if jobs is None else jobs):
                        try:
                            got = quillet_notes.read(path)
                        except quillet_notes.ReadError as e:
                            got = e
                    self.assertEqual(records_of(path, got), expected[path])
            with self.subTest(call="read_many", jobs=threads):
                for path, got in zip(paths, quillet_notes.read_many(paths, jobs=threads)):
                    self.assertEqual(records_of(path, got), expected[path])
        comments = quillet_notes.read(book)
        # One str for each address and each author, however many rows.
        self.assertEqual(len({id(c.cell) for c in comments}), len({c.cell for c in comments}))
        self.assertEqual(len({id(c.author) for c in comments}), 3)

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

    def test_ctrl_c_stops_read_many_between_workbooks(self):
        # The interrupt is seen during the call, not once all 300 are
        # read (making the rows is slower than reading, so the next
        # workbook is nearly always there and nothing waits).
        big = self.path("big.xlsx")
        make_workbook(big, {f"S{s}": [(r, 0, f"note {s}.{r} " * 5) for r in range(4000)] for s in range(4)})
        started = threading.Event()

        def interrupt():
            started.wait()
            os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=interrupt)
        sender.start()
        returned = False
        with self.assertRaises(KeyboardInterrupt):
            try:
                started.set()
                quillet_notes.read_many([big] * 300, jobs=2)
                returned = True
            finally:
                sender.join()
        self.assertFalse(returned, "read_many ran to its end before the interrupt was seen")
        # Its threads are gone and the next call reads as before.
        self.assertEqual(len(quillet_notes.read_many([big] * 3, jobs=2)[2]), 16000)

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


class PathFormsTest(unittest.TestCase):
    """What `read_many`, `expand` and `walk` take as paths: one path in any
    form, lists, folders walked as the command line walks them, patterns."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        self.book = self.path("b.xlsx")
        make_workbook(self.book, {"S": [(0, 0, "one"), (1, 1, "two")]})
        # A tree that holds every case of the walk: subfolders at two levels,
        # names in mixed case, a "[" in a name, a lock file, a hidden file,
        # other extensions, an extension the walk leaves out by default.
        for name in ("x[1].xlsx", "Alpha/z.xlsx", "alpha2/y.XLSX", "sub/A.ods", "sub/deeper/c.xlsm", "sub/a.xlsb",
                     "~lock.xlsx", ".hidden.xlsx", "notes.txt", "sheet.xml", "sub/deeper/old.xls", "sub/t.xlt",
                     "sub/m.xla", "sub/t.xltx", "sub/t.xltm", "sub/a.xlam"):
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            shutil.copyfile(self.book, self.path(name))

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_one_path_in_any_form_is_one_workbook(self):
        expected = quillet_notes.read(self.book)
        forms = [self.book, os.fsencode(self.book), pathlib.Path(self.book), [self.book], (pathlib.Path(self.book),),
                 iter([os.fsencode(self.book)])]
        for given in forms:
            with self.subTest(form=repr(given)):
                self.assertEqual(quillet_notes.read_many(given), [expected])
        self.assertEqual(quillet_notes.expand(pathlib.Path(self.book)), [self.book])

    def test_a_folder_gives_the_workbooks_of_the_command_line_in_its_order(self):
        cases = [([self.dir], None, ()), ([self.dir + "/"], None, ()),
                 ([self.path("sub"), self.dir, self.book], None, ()),
                 ([self.dir], "xlsx", ("--extension", "xlsx")),
                 ([self.dir], ["xlsm", ".ods"], ("--extension", "xlsm,ods")),
                 ([self.dir], "*", ("--extension", "*"))]
        for paths, extensions, options in cases:
            with self.subTest(paths=paths, extensions=extensions):
                files, failures = cli_files(paths, *options)
                self.assertGreaterEqual(len(files), 2)
                self.assertEqual(failures, [])
                given = paths[0] if len(paths) == 1 else paths
                self.assertEqual(quillet_notes.expand(given, extensions), files)
                if len(paths) == 1:
                    self.assertEqual(quillet_notes.walk(pathlib.Path(paths[0]), extensions), files)
                    self.assertEqual(quillet_notes.walk(os.fsencode(paths[0]), extensions),
                                     [os.fsencode(f) for f in files])
                results = quillet_notes.read_many(given, jobs=2, extensions=extensions)
                self.assertEqual([[c.file for c in r][0] for r in results], files)
        self.assertEqual(cli_files([self.dir])[0][:4], [self.book, self.path("x[1].xlsx"), self.path("Alpha/z.xlsx"),
                                                       self.path("alpha2/y.XLSX")])

    def test_what_a_folder_walk_cannot_look_into_comes_first_as_the_command_line_says(self):
        make_too_deep(self.path("sub"))
        files, failures = cli_files([self.dir])
        self.assertGreater(len(failures), 0)
        reported = []
        self.assertEqual(quillet_notes.walk(self.dir, on_error=lambda p, r: reported.append((p, r))), files)
        self.assertEqual(reported, failures)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(quillet_notes.walk(self.dir), files)
        self.assertEqual([str(w.message) for w in caught], [f"{p}: {r}" for p, r in failures])
        results = quillet_notes.read_many(self.dir)
        self.assertEqual([(e.code, e.file, e.message) for e in results[:len(failures)]],
                         [("folder", p, f"{p}: {r}") for p, r in failures])
        self.assertEqual([r[0].file for r in results[len(failures):]], files)

    def test_patterns_are_expanded_sorted_and_an_existing_name_is_taken_as_it_is(self):
        d = self.dir
        cases = [(f"{d}/*.xlsx", ["b.xlsx", "x[1].xlsx", "~lock.xlsx"]),
                 (f"{d}/[bx]*.xlsx", ["b.xlsx", "x[1].xlsx"]),
                 (f"{d}/x[1].xlsx", ["x[1].xlsx"]),
                 (f"{d}/?lpha*", ["Alpha/z.xlsx", "alpha2/y.XLSX"]),
                 (f"{d}/**/*.xls?", ["Alpha/z.xlsx", "b.xlsx", "sub/a.xlsb", "sub/deeper/c.xlsm", "x[1].xlsx",
                                     "~lock.xlsx"]),
                 (os.fsencode(f"{d}/s*/*.ods"), ["sub/A.ods"])]
        for pattern, names in cases:
            with self.subTest(pattern=pattern):
                self.assertEqual(quillet_notes.expand(pattern), [self.path(n) for n in names])
        self.assertEqual(len(quillet_notes.read_many([f"{d}/[bx]*.xlsx", self.book])), 3)
        for pattern in (f"{d}/*.ods", f"{d}/nothing[0-9].xlsx", [self.book, f"{d}/**/*.csv"]):
            with self.subTest(pattern=pattern), self.assertRaises(FileNotFoundError) as caught:
                quillet_notes.read_many(pattern)
            self.assertIn("no file or folder matches", str(caught.exception))

    def test_what_is_not_a_path_raises_type_error_naming_the_argument(self):
        cases = [(3, "paths "), (2.5, "paths "), ({self.book: 1}, "paths "), (None, "paths "), ({self.book}, "paths "),
                 ([self.book, 3], "paths[1] "), ([{}], "paths[0] "), ([bytearray(b"a.xlsx")], "paths[0] ")]
        for given, named in cases:
            for function in (quillet_notes.read_many, quillet_notes.expand):
                with self.subTest(given=given, function=function.__name__):
                    with self.assertRaises(TypeError) as caught:
                        function(given)
                    self.assertTrue(str(caught.exception).startswith(named), caught.exception)
        for function, argument in ((quillet_notes.read, "path "), (quillet_notes.walk, "folder ")):
            with self.subTest(function=function.__name__), self.assertRaises(TypeError) as caught:
                function(3)
            self.assertTrue(str(caught.exception).startswith(argument), caught.exception)
        with self.assertRaises(TypeError):
            quillet_notes.walk(self.dir, extensions=[3])
        with self.assertRaises(ValueError):
            quillet_notes.walk(self.dir, extensions=".")

    def test_read_takes_one_workbook_as_named(self):
        self.assertEqual(quillet_notes.read(self.path("x[1].xlsx"))[0].file, self.path("x[1].xlsx"))
        with self.assertRaises(IsADirectoryError) as caught:
            quillet_notes.read(self.dir)
        self.assertIn("read_many", str(caught.exception))
        # No pattern is expanded: the name is a file that does not exist.
        with self.assertRaises(quillet_notes.ReadError) as missing:
            quillet_notes.read(self.path("*.xlsx"))
        self.assertEqual(missing.exception.code, "io")
        for folder, error in ((self.book, NotADirectoryError), (self.path("none"), FileNotFoundError)):
            with self.subTest(folder=folder), self.assertRaises(error):
                quillet_notes.walk(folder)

    def test_a_url_without_fsspec_is_refused_not_taken_for_a_relative_path(self):
        with mock.patch.dict(sys.modules, {"fsspec": None, "fsspec.core": None}):
            for call in (lambda: quillet_notes.read("memory://b.xlsx"),
                         lambda: quillet_notes.read_many(["s3://bucket/b.xlsx"]),
                         lambda: quillet_notes.expand("file:///tmp/b.xlsx")):
                with self.subTest(), self.assertRaises(ImportError) as caught:
                    call()
                self.assertIn("fsspec", str(caught.exception))
        with self.assertRaises(ValueError):
            quillet_notes.read_many(self.book, storage_options={"anon": True})

    @unittest.skipIf(fsspec is None, "fsspec is not installed (Debian: python3-fsspec)")
    def test_urls_are_read_through_fsspec(self):
        memory = fsspec.filesystem("memory")
        with open(self.book, "rb") as f:
            data = f.read()
        for name in ("qng/b.xlsx", "qng/c.xlsx", "qng/a.txt"):
            memory.pipe(name, data)
        memory.pipe("qng/bad.xlsb", b"PK\x03\x04 not a zip after all")
        try:
            expected = [c[1:] for c in quillet_notes.read(self.book)]
            got = quillet_notes.read("memory://qng/b.xlsx")
            self.assertEqual([c[1:] for c in got], expected)
            self.assertEqual(got[0].file, "memory://qng/b.xlsx")
            # A pattern's matches are named as fsspec names them.
            matched = [memory.unstrip_protocol(n) for n in sorted(memory.glob("qng/*.xlsx"))]
            self.assertEqual(len(matched), 2)
            self.assertEqual(quillet_notes.expand("memory://qng/*.xlsx"), matched)
            results = quillet_notes.read_many(["memory://qng/*.xlsx", "memory://qng/none.xlsx", "file://" + self.dir])
            self.assertEqual([r[0].file for r in results[:2]], matched)
            self.assertEqual((results[2].code, results[2].file), ("io", "memory://qng/none.xlsx"))
            self.assertEqual(results[2].message, "'none.xlsx' could not be read: the file does not exist")
            self.assertEqual([r[0].file for r in results[3:]], quillet_notes.expand(self.dir))
            with self.assertRaises(quillet_notes.ReadError) as damaged:
                quillet_notes.read("memory://qng/bad.xlsb")
            self.assertEqual(damaged.exception.file, "memory://qng/bad.xlsb")
            self.assertTrue(damaged.exception.message.startswith("'bad.xlsb' is damaged"), damaged.exception.message)
            with self.assertRaises(FileNotFoundError):
                quillet_notes.read_many("memory://qng/*.ods")
            with self.assertRaises(IsADirectoryError):
                quillet_notes.read_many("memory://qng")
        finally:
            memory.rm("qng", recursive=True)


class DataTest(unittest.TestCase):
    """A workbook given as its bytes or as a file object."""

    def test_every_form_of_the_workbook_itself_is_read_from_memory(self):
        with tempfile.TemporaryDirectory() as folder:
            book = os.path.join(folder, "book.xlsx")
            make_workbook(book, {"S": [(0, 0, "x"), (3, 2, "y")]})
            expected = [c[1:] for c in quillet_notes.read(book)]
            with open(book, "rb") as f:
                data = f.read()
            with open(book, "rb") as opened:
                forms = [data, bytearray(data), memoryview(data), io.BytesIO(data), opened]
                for given in forms:
                    with self.subTest(form=type(given).__name__):
                        comments = quillet_notes.read(given)
                        self.assertEqual([c[1:] for c in comments], expected)
                        self.assertEqual({c.file for c in comments}, {"-"})
            self.assertEqual(quillet_notes.read(io.BytesIO(data), name="upload.xlsx")[0].file, "upload.xlsx")
            # An XML 2003 spreadsheet given as bytes is one too, with blanks
            # and a byte order mark before its declaration.
            sheet = (b'\xef\xbb\xbf\n <?xml version="1.0"?>'
                     b'<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
                     b'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet ss:Name="S"><Table><Row>'
                     b'<Cell><Comment><Data>note</Data></Comment></Cell></Row></Table></Worksheet></Workbook>')
            self.assertEqual([tuple(c) for c in quillet_notes.read(sheet)], [("-", "S", "A1", "", "note")])
            with open(book, "r", encoding="latin-1") as text, self.assertRaises(TypeError) as caught:
                quillet_notes.read(text)
            self.assertIn("'rb'", str(caught.exception))
            with self.assertRaises(TypeError):
                quillet_notes.read(book, name="other.xlsx")

    def test_a_damaged_workbook_in_memory_fails_under_its_name(self):
        cases = [(b"PK\x03\x04 not a zip after all", "damaged"),
                 (bytearray(b"\x89PNG\r\n\x1a\n" + bytes(256)), "not-a-workbook"),
                 (io.BytesIO(b""), "not-a-workbook")]
        for data, code in cases:
            with self.subTest(data=data):
                with self.assertRaises(quillet_notes.ReadError) as caught:
                    quillet_notes.read(data, name="upload.xlsx")
                e = caught.exception
                self.assertEqual((e.code, e.file), (code, "upload.xlsx"))
                self.assertIn("upload.xlsx", e.message)


class FrameTest(unittest.TestCase):
    """read_frame: the rows of the command line as a pandas DataFrame."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def cli_rows(self, paths):
        """note-gleaner-cli --format jsonl --errors-inline as the frame's
        rows (without the part and offset, which it does not write)."""
        out = subprocess.run([CLI, "--format", "jsonl", "--errors-inline", "--", *paths], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=False, timeout=600)
        self.assertIn(out.returncode, (0, 1))
        return [(r["file"], r.get("sheet"), r.get("cell"), r.get("author"), r.get("text"), r.get("error"),
                 r.get("message")) for r in map(json.loads, out.stdout.decode("utf-8").splitlines())]

    @unittest.skipIf(pandas is None, "pandas cannot be imported; scripts/install-deps test installs it")
    def test_the_frame_holds_the_rows_of_the_command_line_in_order(self):
        books = []
        for i in range(6):
            books.append(os.path.join(self.dir, f"b{i}.xlsx"))
            make_workbook(books[-1], {f"S{i}": [(r, i, f"{i}/{r}\nline") for r in range(i * 40)], "T": [(0, 0, "t")]})
        damaged = os.path.join(self.dir, "damaged.xlsx")
        shutil.copyfile(books[1], damaged)
        replace_entry(damaged, "xl/comments1.xml", b"<comments><commentList><comment ref=")
        with open(os.path.join(self.dir, "not-a-zip.xlsx"), "wb") as f:
            f.write(b"PK\x03\x04 not a zip after all")
        missing = os.path.join(self.dir, "missing.xlsx")
        cases = [([self.dir], 1), ([self.dir], 2), ([self.dir, missing, books[2]], 3), ([books[3]], None), ([], 2)]
        for paths, jobs in cases:
            with self.subTest(paths=paths, jobs=jobs):
                frame = quillet_notes.read_frame(paths, jobs=jobs)
                expected = self.cli_rows(paths) if paths else []
                got = [tuple(None if pandas.isna(v) else v for v in row)[:7] for row in frame.itertuples(index=False)]
                self.assertEqual(got, expected)
                self.assertEqual(list(frame.columns), ["file", "sheet", "cell", "author", "text", "error", "message",
                                                       "part", "offset"])
                self.assertTrue(all(frame[c].dtype == object for c in frame.columns))
                self.assertIsInstance(frame.index, pandas.RangeIndex)
        rows = quillet_notes.read_frame(self.dir)
        errors = rows[rows["error"].notna()]
        self.assertEqual(list(errors["error"]), ["damaged", "damaged"])
        # The damaged sheet's row says where: its part, after the rows of
        # the workbook's other sheet.
        self.assertEqual(errors.iloc[0]["part"], "xl/comments1.xml")
        self.assertEqual(list(rows[rows["file"] == damaged]["error"].isna()), [True, False])

    def test_without_pandas_read_frame_says_what_it_needs(self):
        with mock.patch.dict(sys.modules, {"pandas": None, "quillet_notes._frame": None}):
            with self.assertRaises(ImportError) as caught:
                quillet_notes.read_frame([])
        self.assertIn("pandas", str(caught.exception))
        # read_many needs no pandas.
        with mock.patch.dict(sys.modules, {"pandas": None}):
            self.assertEqual(quillet_notes.read_many([]), [])


class VersionTest(unittest.TestCase):
    def test_the_version_is_the_one_of_the_command_line(self):
        out = subprocess.run([CLI, "--version"], stdout=subprocess.PIPE, check=True, timeout=60)
        self.assertEqual(out.stdout.decode(), f"note-gleaner-cli {quillet_notes.__version__}\n")
        self.assertRegex(quillet_notes.__version__, r"^\d+\.\d+\.\d+")


if __name__ == "__main__":
    unittest.main()
