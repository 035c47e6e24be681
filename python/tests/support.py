"""What the module's tests share: where the command-line tool and the corpus
are, workbooks made for a test, and the tool's jsonl records by file."""

import json
import os
import subprocess
import zipfile

import xlsxwriter

CLI = os.environ.get("QNG_CLI", "")
CORPUS = os.environ.get("QNG_CORPUS", "")
CORPUS_FILES = os.path.join(CORPUS, "files") if CORPUS else ""


def corpus_missing():
    """The reason the corpus tests are skipped, or "" when it is there."""
    if not CORPUS_FILES or not os.path.isdir(CORPUS_FILES):
        return f"the corpus of real workbooks is not beside the project ({CORPUS or 'QNG_CORPUS not set'})"
    return ""


def make_workbook(path, sheets):
    """An xlsx at `path`; `sheets` maps a sheet's name to its comments as
    (row, col, text) with 0-based row and column."""
    wb = xlsxwriter.Workbook(path)
    for name, comments in sheets.items():
        ws = wb.add_worksheet(name)
        ws.set_comments_author("Tester")
        for row, col, text in comments:
            ws.write_number(row, col, row)
            ws.write_comment(row, col, text)
    wb.close()


def make_too_deep(folder):
    """Folders nested below `folder` past the longest path the system opens:
    a folder walk cannot read the deepest ones, whoever runs the test."""
    fd = os.open(folder, os.O_RDONLY)
    try:
        for _ in range(20):
            os.mkdir("d" * 250, dir_fd=fd)
            inner = os.open("d" * 250, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
    finally:
        os.close(fd)


def replace_entry(path, entry, data):
    """Rewrites the zip `path` with `entry`'s bytes replaced by `data`."""
    with zipfile.ZipFile(path) as z:
        items = [(i, z.read(i.filename)) for i in z.infolist()]
    assert entry in [i.filename for i, _ in items], f"{entry} not in {path}"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, body in items:
            z.writestr(info, data if info.filename == entry else body)


def cli_records(paths, *extra):
    """note-gleaner-cli --format jsonl --errors-inline over `paths`: its
    records grouped by file, in the order written."""
    if not CLI:
        raise RuntimeError("QNG_CLI is not set")
    out = subprocess.run([CLI, "--format", "jsonl", "--errors-inline", *extra, "--", *paths],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False, timeout=600)
    if out.returncode not in (0, 1):
        raise RuntimeError(f"note-gleaner-cli ended with {out.returncode}")
    by_file = {p: [] for p in paths}
    for line in out.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        by_file.setdefault(record["file"], []).append(record)
    return by_file


def records_of(path, result):
    """`read_many`'s result for one file as the tool's records."""
    import quillet_notes
    comments = result.comments if isinstance(result, quillet_notes.ReadError) else result
    records = [c._asdict() for c in comments]
    if isinstance(result, quillet_notes.ReadError):
        for e in result.failures:
            r = {"file": path}
            if e.sheet is not None:
                r["sheet"] = e.sheet
            r.update({"error": e.code, "message": e.message})
            records.append(r)
    return records


def cli_files(paths, *extra):
    """The files note-gleaner-cli reads for `paths`, in its order and as
    often as it reads them, as its jsonl records name them (every file must
    hold a comment or fail), and the (path, message) of each folder it could
    not look into."""
    out = subprocess.run([CLI, "--format", "jsonl", "--errors-inline", *extra, "--", *paths],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False, timeout=600)
    if out.returncode not in (0, 1):
        raise RuntimeError(f"note-gleaner-cli ended with {out.returncode}")
    files, failures = [], []
    for line in out.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if record.get("error") == "folder":
            failures.append((record["file"], record["message"]))
        elif not files or files[-1] != record["file"]:
            files.append(record["file"])
    return files, failures
