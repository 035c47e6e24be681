/*
 * Tests for the add-files button, the clear-list button and the doubled-separator cleanup. They
 * run against a FakeContext whose dialog, message boxes, form pointer and list view record what
 * the handlers did. Each test first sets the fake's answers, then calls a handler through a
 * context built from the fakes, then checks the recorded calls and the list's rows.
 */
#include <gtest/gtest.h>

#include "intake/add_files.h"
#include "tests/support/fakes.h"

namespace qng::testing {
namespace {

// Turns a UTF-8 literal into a QString so that names with non-ASCII characters compare exactly.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }
// The dialog's multi-selection answer: the folder, then each name after a NUL.
QString selection(QStringList parts) { return parts.join(QChar(0)); }

class AddFiles : public ::testing::Test {
 protected:
  // Builds a new context from the same fakes on each call, so repeated clicks share the list rows
  // and the dialog's recorded state.
  void click() {
    auto ctx = fakes.context();
    PushButton1_Click(ctx);
  }
  FakeContext fakes;
};

TEST_F(AddFiles, DialogIsSetUpAfreshAndCancelAddsNothing) {
  // A leftover name from an earlier use shows whether the handler resets the dialog before opening
  // it. A null result stands for the user cancelling.
  fakes.dialog.name = s("/left/over.xlsx");
  fakes.dialog.result = QString();
  click();
  EXPECT_EQ(fakes.dialog.opens, 1);
  EXPECT_EQ(fakes.dialog.flags, 2621953);
  EXPECT_EQ(fakes.dialog.title, s("Add File(s) - Use Ctrl & Shift to select multiple files"));
  // The designed entry first, then every format the reader reads.
  EXPECT_EQ(fakes.dialog.filter, s("Excel Files (*.xl*)|*.xl*|"
                                   "Spreadsheets (*.xlsx *.xlsm *.xltx *.xltm *.xlam *.xlsb *.xls *.xlt *.ods *.xml)|"
                                   "*.xlsx;*.xlsm;*.xltx;*.xltm;*.xlam;*.xlsb;*.xls;*.xlt;*.ods;*.xml|"));
  EXPECT_EQ(fakes.ListView1.rowCount(), 0);
  EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(AddFiles, ChosenFilesBecomeRowsInTheDialogsOrder) {
  const struct {
    const char* what;
    QString answer;
    QStringList rows;
  } cases[] = {
      {"one file, as returned", s("/data//Book1.xlsx"), {s("/data//Book1.xlsx")}},
      {"three files",
       selection({s("/data"), s("c.xls"), s("a.xls"), s("b.xls")}),
       {s("/data/c.xls"), s("/data/a.xls"), s("/data/b.xls")}},
      {"root folder", selection({s("/"), s("a.xls"), s("b.xls")}), {s("/a.xls"), s("/b.xls")}},
      {"names with blanks",
       selection({s("/home/u/My Books"), s("Q1 (final).xlsx")}),
       {s("/home/u/My Books/Q1 (final).xlsx")}},
  };
  // The list is cleared before each case so rows from the previous case do not pile up. The
  // single-file answer keeps its doubled separator, so a lone returned path is added as it stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.ListView1.clear();
    fakes.dialog.result = c.answer;
    click();
    EXPECT_EQ(fakes.ListView1.texts(), c.rows);
  }
  EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(AddFiles, SameFileTwiceGivesTwoRows) {
  // Both clicks get the same answer, and each click appends: nothing removes duplicates.
  fakes.dialog.result = s("/data/a.xlsx");
  click();
  click();
  EXPECT_EQ(fakes.ListView1.texts(), QStringList({s("/data/a.xlsx"), s("/data/a.xlsx")}));
}

TEST_F(AddFiles, TooManyFilesGivesItsOwnMessageAndAddsNothing) {
  // The existing row shows that this failure neither clears the list nor adds to it.
  fakes.ListView1.addRow(s("/kept.xlsx"));
  fakes.dialog.failWith = 20476;
  click();
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  const auto& box = fakes.messages.shown[0];
  EXPECT_EQ(box.text, s("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
  EXPECT_EQ(box.buttons, MsgButtons::Ok);
  EXPECT_EQ(box.icon, MsgIcon::None);
  EXPECT_EQ(box.title, QString());  // the short title
  EXPECT_EQ(fakes.ListView1.texts(), QStringList{s("/kept.xlsx")});
}

TEST_F(AddFiles, OtherDialogFailureIsReportedAtItsLine) {
  // Any failure number other than the too-many-files one takes the general report path rather than
  // its own message.
  fakes.dialog.failWith = 32755;
  click();
  ASSERT_EQ(fakes.messages.reports().size(), 1);
  EXPECT_EQ(fakes.messages.reports()[0],
            s("The dialog failed\r\nin Quillmark2021/08/31.Form1.PushButton1_Click at line 108\r\r"
              "Please email screenshot of this message to support@brackwell-software.com"));
  EXPECT_EQ(fakes.ListView1.rowCount(), 0);
}

TEST(ClearList, EmptiesTheListUnlessTheWindowIsBusy) {
  FakeContext fakes;
  auto ctx = fakes.context();
  PushButton7_Click(ctx);  // empty list: nothing to say
  fakes.ListView1.addRow(s("/a.xlsx"));
  // The hourglass pointer marks the window as busy, so this click must leave the row in place.
  // Only after the pointer is set to custom does the next click empty the list.
  fakes.form.p = kPointerHourglass;
  PushButton7_Click(ctx);
  EXPECT_EQ(fakes.ListView1.rowCount(), 1);
  fakes.form.p = kPointerCustom;
  PushButton7_Click(ctx);
  EXPECT_EQ(fakes.ListView1.rowCount(), 0);
  EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST(RemoveDoubleBackslashes, OnePassOverDoubledSeparators) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/data/a.xlsx", "/data/a.xlsx"},
      {"/data//a.xlsx", "/data/a.xlsx"},
      {"/data///a.xlsx", "/data//a.xlsx"},   // three become two
      {"/data////a.xlsx", "/data//a.xlsx"},  // four become two
      {"//a.xlsx", "/a.xlsx"},               // root folder joined with its own separator
      {"////srv//a.xlsx", "/srv/a.xlsx"},    // leading run keeps exactly one
      {"/", "/"},
      {"///", "/"},
      {"data//a.xlsx", "data/a.xlsx"},
      {"a\\\\b.xlsx", "a\\\\b.xlsx"},  // backslashes are ordinary characters here
      {"", ""},
  };
  // The cases pin a single replace pass: a run of three or four separators inside a path still
  // leaves a doubled one, while a leading run ends as one, and backslashes are left alone.
  for (const auto& c : cases) EXPECT_EQ(RemoveDoubleBackslashes(s(c.in)), s(c.out)) << c.in;
}

}  // namespace
}  // namespace qng::testing
