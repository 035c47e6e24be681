/*
 * Tests ExtractCommentsReturnArray. It turns one workbook's comments into rows of sheet name, " -
 * ", cell address, the comment separator and the text, and records where it put that separator in
 * each row. Most tests give it a fake_excel::Workbook built from a FakeBook; one writes a real
 * file and opens it through the built-in automation component. The FakeContext collects what the
 * walk shows, such as progress-bar texts, form repaints and message-box reports, and each test
 * reads these after its call.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "extract/comment_walk.h"
#include "platform/builtin_automation.h"
#include "platform/error_trap.h"
#include "tests/extract/comment_walk_fake_excel.h"
#include "tests/support/fakes.h"
#include "tests/workbook/fixture_builders.h"

namespace qng::testing {
namespace {

// Every error report from the walk carries this prefix just before its statement label. The tests
// match it to tell that a report came from this procedure.
const QString kTag = QStringLiteral("in Quillmark2021/08/31.ExcelExtract.ExtractCommentsReturnArray ");
// Built from kCommentSeparator so the expected rows use the same character the walk inserts.
const QString kSep(kCommentSeparator);

class CommentWalk : public ::testing::Test {
 protected:
  // Wraps the fake book in the fake_excel adapter and walks it with a fresh context. The separator
  // positions land in the fixture's separators member.
  QStringList walk(const FakeBook& book) {
    fake_excel::Workbook wb(book);
    auto ctx = fakes.context();
    return ExtractCommentsReturnArray(ctx, &wb, &separators);
  }
  // Filled by the walk with one index per returned row.
  QList<qsizetype> separators;
  FakeContext fakes;
};

TEST_F(CommentWalk, RowsNameSheetAndAddressAndDropOnlyLineFeeds) {
  // The "Empty" sheet yields no rows. The last sheet's name and text both contain the separator,
  // so only the recorded index can tell where the address ends.
  FakeBook book{
      QStringLiteral("Budget.xlsx"),
      {{QStringLiteral("Empty"), {}},
       {QStringLiteral("Sheet1"),
        {{QStringLiteral("$A$1"), QStringLiteral("Ann:\nTotal wrong")},
         {QStringLiteral("$B$7"), QStringLiteral("keeps\r\ncarriage returns")}}},
       {QStringLiteral("Cost$") + kSep, {{QStringLiteral("$C$3"), QStringLiteral("a") + kSep + QStringLiteral("b")}}}}};
  // Line feeds are removed from the text, so "\r\n" leaves a lone "\r". Each separator sits at
  // index 13: "Sheet1 - $A$1" is 13 characters, and "Cost$", its trailing separator and " - $C$3"
  // are 5 + 1 + 7.
  EXPECT_EQ(walk(book), QStringList({QStringLiteral("Sheet1 - $A$1") + kSep + QStringLiteral("Ann:Total wrong"),
                                     QStringLiteral("Sheet1 - $B$7") + kSep + QStringLiteral("keeps\rcarriage returns"),
                                     QStringLiteral("Cost$") + kSep + QStringLiteral(" - $C$3") + kSep +
                                         QStringLiteral("a") + kSep + QStringLiteral("b")}));
  // The walk's own separator, after the address: not the cedilla in the
  // sheet name, not the one in the text.
  EXPECT_EQ(separators, QList<qsizetype>({13, 13, 13}));
  // A walk that reads everything shows no message at all.
  EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(CommentWalk, WorkbookWithoutCommentsGivesEmptyArrayAndStillShowsItsName) {
  FakeBook book{QStringLiteral("Plain.xlsx"), {{QStringLiteral("Sheet1"), {}}, {QStringLiteral("Sheet2"), {}}}};
  // Two sheets without comments give no rows, but the opening progress text is still set and the
  // form repainted once.
  EXPECT_TRUE(walk(book).isEmpty());
  EXPECT_EQ(fakes.ProgressBar1.texts, QStringList{QStringLiteral("Processing: Plain.xlsx")});
  EXPECT_EQ(fakes.form.repaints, 1);
}

// The counter runs across sheets: 1500 + 500 comments change the text at
// the 1000th and the 2000th only.
TEST_F(CommentWalk, StatusTextEveryThousandthCommentAcrossSheets) {
  FakeBook book{QStringLiteral("Big.xlsx"), {{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}}};
  for (int k = 0; k < 1500; ++k) book.sheets[0].notes.push_back({QStringLiteral("$A$1"), QStringLiteral("x")});
  for (int k = 0; k < 500; ++k) book.sheets[1].notes.push_back({QStringLiteral("$A$1"), QStringLiteral("x")});
  // The opening text plus one text at each thousand crossed makes three texts and three repaints.
  EXPECT_EQ(walk(book).size(), 2000);
  EXPECT_EQ(fakes.ProgressBar1.texts,
            QStringList({QStringLiteral("Processing: Big.xlsx"), QStringLiteral("Processing: row 1000 in Big.xlsx"),
                         QStringLiteral("Processing: row 2000 in Big.xlsx")}));
  EXPECT_EQ(fakes.form.repaints, 3);

  // Cutting sheet B to 499 leaves 1999 comments in all, so the total never reaches 2000 and only
  // the opening text and the 1000th remain.
  book.sheets[1].notes.resize(499);
  fakes.ProgressBar1.texts.clear();
  EXPECT_EQ(walk(book).size(), 1999);
  EXPECT_EQ(fakes.ProgressBar1.texts.size(), 2);
}

TEST_F(CommentWalk, UnreadableCommentLeavesEmptyElementAndOneReport) {
  // The third field of the middle note marks it unreadable.
  FakeBook book{QStringLiteral("Odd.xlsx"),
                {{QStringLiteral("S"),
                  {{QStringLiteral("$A$1"), QStringLiteral("one")},
                   {QStringLiteral("$A$2"), QString(), true},
                   {QStringLiteral("$A$3"), QStringLiteral("three")}}}}};
  // The unreadable comment keeps its place as an empty string, so rows stay in comment order and
  // callers must skip empty elements.
  EXPECT_EQ(walk(book), QStringList({QStringLiteral("S - $A$1") + kSep + QStringLiteral("one"), QString(),
                                     QStringLiteral("S - $A$3") + kSep + QStringLiteral("three")}));
  // -1 marks the row without a separator; 8 is the length of "S - $A$1".
  EXPECT_EQ(separators, QList<qsizetype>({8, -1, 8}));
  ASSERT_EQ(fakes.messages.reports().size(), 1);
  // The report ends its location with the statement label and two carriage returns.
  EXPECT_TRUE(fakes.messages.reports()[0].contains(kTag + QStringLiteral("at line 114\r\r")));
  // The report opens with the failure's description followed by CRLF.
  EXPECT_TRUE(fakes.messages.reports()[0].startsWith(QStringLiteral("The comment's text cannot be read\r\n")));
}

// A worksheet whose Comments cannot be read is reported once, at the
// statement that reads the collection, and the walk goes on with the next.
TEST_F(CommentWalk, UnreadableCommentsOfOneSheetAreReportedAndTheNextSheetIsWalked) {
  // The third FakeSheet field is the error that reading this sheet's Comments collection raises.
  const QString why = QStringLiteral(
      "'Odd.xlsx' is damaged in sheet 'B': the part 'xl/comments2.xml' is not "
      "well-formed XML");
  FakeBook book{QStringLiteral("Odd.xlsx"),
                {{QStringLiteral("A"), {{QStringLiteral("$A$1"), QStringLiteral("one")}}},
                 {QStringLiteral("B"), {{QStringLiteral("$A$2"), QStringLiteral("lost")}}, why},
                 {QStringLiteral("C"), {{QStringLiteral("$A$3"), QStringLiteral("three")}}}}};
  // Sheet B gives no element at all, not even an empty one, unlike a single unreadable comment.
  EXPECT_EQ(walk(book), QStringList({QStringLiteral("A - $A$1") + kSep + QStringLiteral("one"),
                                     QStringLiteral("C - $A$3") + kSep + QStringLiteral("three")}));
  // errorReportText builds the whole expected report from description, tag and statement label, so
  // the full text is compared.
  EXPECT_EQ(fakes.messages.reports(), QStringList{errorReportText(why, kTag, 110)});
}

// The same through the program's own component, on a real workbook whose
// second sheet's comments part is broken: the sheet's error reaches the
// error report, the other sheets give their rows.
TEST_F(CommentWalk, TheBuiltInComponentFailsTheCommentsOfADamagedSheet) {
  using namespace fixture;
  // Three sheets with one comment each. The loop below replaces xl/comments2.xml, the second
  // sheet's comments part, with unclosed XML.
  auto entries = xlsxEntries({{"Plan", false, {{0, 0, "Ann", "first"}}},
                              {"Data", false, {{1, 1, "Ann", "lost"}}},
                              {"Last", false, {{2, 2, "Bob", "after"}}}});
  for (auto& [name, content] : entries)
    if (name == "xl/comments2.xml") content = "<comments><commentList>";
  const std::string bytes = testzip::makeZip(entries);
  // QTemporaryDir removes the folder and the file when the test ends.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("two.xlsx"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  file.close();

  automation::BuiltinFactory builtin;
  // The component reads the zip from disk. The fixture's (2, 2) cell on the last sheet reads back
  // as $C$3.
  auto book = builtin.create()->workbooks()->open(path);
  auto ctx = fakes.context();
  EXPECT_EQ(ExtractCommentsReturnArray(ctx, book.get(), &separators),
            QStringList({QStringLiteral("Plan - $A$1") + kSep + QStringLiteral("first"),
                         QStringLiteral("Last - $C$3") + kSep + QStringLiteral("after")}));
  // The report names the file as it was opened, two.xlsx, and the damaged sheet.
  EXPECT_EQ(fakes.messages.reports(),
            QStringList{errorReportText(QStringLiteral("'two.xlsx' is damaged in sheet 'Data': the part "
                                                       "'xl/comments2.xml' is not well-formed XML"),
                                        kTag, 110)});
}

TEST_F(CommentWalk, NoWorkbookReportsEachStatementThatNeedsItAndReturnsEmpty) {
  auto ctx = fakes.context();
  // The separators argument can be left out.
  EXPECT_TRUE(ExtractCommentsReturnArray(ctx, nullptr).isEmpty());
  const auto reports = fakes.messages.reports();
  // Each statement that needs the workbook fails and is reported on its own, and the walk goes on
  // after each.
  ASSERT_EQ(reports.size(), 2);
  EXPECT_TRUE(reports[0].contains(QStringLiteral("at line 100\r")));
  EXPECT_TRUE(reports[1].contains(QStringLiteral("at line 108\r")));
  // The opening progress text is still set, with an empty workbook name.
  EXPECT_EQ(fakes.ProgressBar1.texts, QStringList{QStringLiteral("Processing: ")});
}

}  // namespace
}  // namespace qng::testing
