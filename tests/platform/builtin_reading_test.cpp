// Workbooks.Open of the built-in component reads on a worker thread and
// yields to the window meanwhile; a read ahead is used only for the same,
// unchanged file, so what is opened and reported is what reading it only
// then would have given.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include "platform/builtin_automation.h"
#include "tests/support/blocking_reader.h"
#include "tests/support/fakes.h"

namespace qng::testing {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<automation::Workbook> open(automation::Factory& f, const std::string& path) {
  return f.create()->workbooks()->open(QString::fromStdString(path));
}

QString firstSheet(automation::Workbook& book) { return book.worksheets()->item(1)->name(); }

// Reads the file itself: the workbook's one sheet is named after the
// file's text, so a test sees which content was read. Counts its reads.
struct ContentReader {
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  automation::WorkbookReader reader() const {
    auto n = reads;
    return [n](const std::string& path) -> wb::Result<wb::Workbook> {
      ++*n;
      std::ifstream in(path, std::ios::binary);
      if (!in) return wb::makeError(wb::ErrorCode::Io, wb::baseName(path), "the file does not exist");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text == "damaged") return wb::makeError(wb::ErrorCode::Damaged, wb::baseName(path));
      wb::Workbook book;
      book.fileName = wb::baseName(path);
      book.sheets.emplace_back();
      book.sheets.back().name = text;
      return book;
    };
  }
};

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Until every read started so far has ended.
void settle() {
  for (int k = 0; k < 2500 && automation::readsRunning() > 0; ++k) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(automation::readsRunning(), 0);
}

TEST(BuiltinReading, OpenYieldsToTheWindowWhileTheReaderIsBlocked) {
  BlockingReader slow;
  FakeEventLoop events;
  // Released only after the window has had its turn a few times.
  events.onYield = [&](int n) {
    if (n == 3) slow.release();
  };
  {
    automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, slow.reader()});
    auto book = open(builtin, "/data/Slow.xlsx");
    EXPECT_EQ(book->name(), QStringLiteral("Slow.xlsx"));
    EXPECT_EQ(book->worksheets()->item(1)->comments()->item(1)->text(), QStringLiteral("read"));
  }
  EXPECT_GE(events.yields, 3);
  ASSERT_EQ(slow.threads().size(), 1u);
  EXPECT_NE(slow.threads()[0], std::this_thread::get_id());
  EXPECT_TRUE(slow.waitAllLetGo());
}

// The window closed mid-read: the yield throws, Open ends at once although
// the reader still blocks, and the read, once it ends, frees what it made.
TEST(BuiltinReading, ClosingTheWindowMidReadEndsOpenAtOnceAndLeavesNothing) {
  BlockingReader slow;
  FakeEventLoop events;
  events.onYield = [&](int) {
    if (!slow.paths().empty()) throw ProgramEnding{};
  };
  {
    automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, slow.reader()});
    EXPECT_THROW(open(builtin, "/data/Slow.xlsx"), ProgramEnding);
    EXPECT_EQ(automation::readsRunning(), 1);  // still blocked in the reader
  }
  slow.release();
  EXPECT_TRUE(slow.waitAllLetGo()) << slow.holders() << " copies of the reader are still held";
}

TEST(BuiltinReading, WithoutTheWindowsYieldTheFileIsReadOnTheCallingThread) {
  ContentReader content;
  QTemporaryDir dir;
  const std::string a = QFile::encodeName(dir.filePath(QStringLiteral("a.xlsx"))).toStdString();
  write(a, "first");
  automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, nullptr, content.reader()});
  builtin.readAhead(QString::fromStdString(a));  // ignored: nothing to yield to while waiting
  EXPECT_EQ(*content.reads, 0);
  EXPECT_EQ(firstSheet(*open(builtin, a)), QStringLiteral("first"));
  EXPECT_EQ(*content.reads, 1);
  EXPECT_EQ(automation::readsRunning(), 0);
}

// Read ahead, then opened: what has changed in between is read again.
TEST(BuiltinReading, AReadAheadIsUsedOnlyForTheSameUnchangedFile) {
  struct Case {
    const char* what;
    const char* aheadOf;  // "a" or "b"
    const char* between;  // "" nothing, "rewrite" a, "replace" a by a renamed file, "remove" a
    int readsOfOpen;      // reads Open adds after the read ahead
    const char* sheet;    // the sheet Open gives; "" for the error
  };
  const Case cases[] = {
      {"unchanged", "a", "", 0, "first"},       {"rewritten", "a", "rewrite", 1, "second!"},
      {"replaced", "a", "replace", 1, "other"}, {"removed", "a", "remove", 1, ""},
      {"another file", "b", "", 1, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentReader content;
    FakeEventLoop events;
    QTemporaryDir dir;
    const std::string a = QFile::encodeName(dir.filePath(QStringLiteral("a.xlsx"))).toStdString();
    const std::string b = QFile::encodeName(dir.filePath(QStringLiteral("b.xlsx"))).toStdString();
    write(a, "first");
    write(b, "bee");
    automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, content.reader()});
    builtin.readAhead(QString::fromStdString(std::string(c.aheadOf) == "a" ? a : b));
    settle();
    EXPECT_EQ(*content.reads, 1);
    const std::string between = c.between;
    if (between == "rewrite") write(a, "second!");
    if (between == "replace") {
      write(a + ".new", "other");
      ASSERT_EQ(std::rename((a + ".new").c_str(), a.c_str()), 0);
    }
    if (between == "remove") std::remove(a.c_str());
    try {
      auto book = open(builtin, a);
      EXPECT_EQ(firstSheet(*book), QString::fromUtf8(c.sheet));
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(c.sheet), "") << e.description().toStdString();
      EXPECT_TRUE(e.description().contains(QStringLiteral("a.xlsx"))) << e.description().toStdString();
    }
    EXPECT_EQ(*content.reads, 1 + c.readsOfOpen);
  }
  settle();
}

// A file that cannot be read gives its error when it is opened, not when it
// is read ahead: the report stays where sequential reading puts it.
TEST(BuiltinReading, AnErrorReadAheadIsReportedByOpen) {
  ContentReader content;
  FakeEventLoop events;
  QTemporaryDir dir;
  const std::string bad = QFile::encodeName(dir.filePath(QStringLiteral("bad.xlsx"))).toStdString();
  write(bad, "damaged");
  automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, content.reader()});
  builtin.readAhead(QString::fromStdString(bad));
  settle();
  try {
    open(builtin, bad);
    ADD_FAILURE() << "a damaged file must not open";
  } catch (const Failure& e) {
    EXPECT_TRUE(e.description().contains(QStringLiteral("bad.xlsx"))) << e.description().toStdString();
  }
  EXPECT_EQ(*content.reads, 1);
}

TEST(BuiltinReading, WhatTheReaderThrowsIsThrownByOpen) {
  FakeEventLoop events;
  automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events,
                                      [](const std::string&) -> wb::Result<wb::Workbook> { throw std::bad_alloc(); }});
  EXPECT_THROW(open(builtin, "/data/Huge.xlsx"), std::bad_alloc);
  settle();
}

// What a worker allocated is freed on a worker, so the window's thread and
// the worker reading the next file do not contend for the allocator.
TEST(BuiltinReading, CleanUpsRunOnAWorkerThread) {
  BlockingReader slow;
  slow.release();
  FakeEventLoop events;
  automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, slow.reader()});
  open(builtin, "/data/a.xlsx");  // a worker thread now exists
  std::mutex m;
  std::condition_variable ran;
  std::thread::id where;
  automation::freeOnWorker([&] {
    std::lock_guard lock(m);
    where = std::this_thread::get_id();
    ran.notify_all();
  });
  std::unique_lock lock(m);
  ASSERT_TRUE(ran.wait_for(lock, 5s, [&] { return where != std::thread::id(); }));
  EXPECT_NE(where, std::this_thread::get_id());
}

// At most one file is read ahead: while that read runs, a hint for another
// file starts nothing; an empty hint lets the read go.
TEST(BuiltinReading, OnlyOneFileIsReadAhead) {
  BlockingReader slow;
  FakeEventLoop events;
  {
    automation::BuiltinFactory builtin({nullptr, nullptr, nullptr, &events, slow.reader()});
    builtin.readAhead(QStringLiteral("/data/a.xlsx"));
    ASSERT_TRUE(slow.waitStarted(1));
    builtin.readAhead(QStringLiteral("/data/a.xlsx"));
    builtin.readAhead(QStringLiteral("/data/b.xlsx"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(slow.paths(), std::vector<std::string>{"/data/a.xlsx"});
    EXPECT_EQ(automation::readsRunning(), 1);
    builtin.readAhead(QString());
  }
  slow.release();
  EXPECT_TRUE(slow.waitAllLetGo());
}

}  // namespace
}  // namespace qng::testing
