/*
 * Tests "Copy Results To Clipboard" (PushButton3_Click), the copy routine it calls, and "Clear
 * Results" (PushButton9_Click) against the fakes. The copy pads each first cell to the widest
 * first cell of any row, ticked or not, and writes only ticked rows as cell, tab, value, CRLF. It
 * yields to the event loop while it works, so the list can change under it. The confirmation is
 * shown even when the clipboard stays as it was.
 */
#include <gtest/gtest.h>

#include "output/clipboard_copy.h"
#include "results_fixture.h"

namespace qng::testing {
namespace {

const QString kConfirmation = QStringLiteral(
    "Results have been copied to the clipboard.\r\rClick a text area where you normally type and press Ctrl+V "
    "to paste the clipboard.");

class ClipboardCopy : public ::testing::Test {
 protected:
  FakeContext fakes;
  // Members initialise in declaration order, so this is built only after fakes is fully
  // constructed.
  Context ctx = fakes.context();

  // Passes only if exactly one box was shown: the confirmation, with OK, no icon and an empty
  // title.
  void expectConfirmationOnly() {
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text, kConfirmation);
    EXPECT_EQ(fakes.messages.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(fakes.messages.shown[0].icon, MsgIcon::None);
    EXPECT_TRUE(fakes.messages.shown[0].title.isEmpty());
  }
};

// 'Sheet1 - B10' has 12 characters and sets the width, so 'Sheet1 - A1' gains one space before its
// tab.
TEST_F(ClipboardCopy, WorkedExample) {
  fillResults(fakes.ListView2, {{"Sheet1 - A1", "hello"}, {"Sheet1 - B10", "a longer note"}});
  PushButton3_Click(ctx);
  EXPECT_EQ(fakes.clipboard.content, "Sheet1 - A1 \thello\r\nSheet1 - B10\ta longer note\r\n");
  expectConfirmationOnly();
}

TEST_F(ClipboardCopy, TextOfTheCopy) {
  struct Case {
    const char* what;
    std::initializer_list<ResultsRow> rows;
    QString expected;
  };
  // In the first case the unticked 'Sheet9 - A100' (13 characters) sets the width, so 'S - A1'
  // gets 7 spaces even though only it is copied.
  const Case cases[] = {
      {"unticked row left out, its cells still set the widths",
       {{"S - A1", "x"}, {"Sheet9 - A100", "long text", false}},
       "S - A1       \tx\r\n"},
      {"headers do not count", {{"A1", "x"}}, "A1\tx\r\n"},
      {"empty sub-item keeps the tab", {{"Sheet1 - A1", ""}, {"S - B2", "v"}}, "Sheet1 - A1\t\r\nS - B2     \tv\r\n"},
      {"blanks ending the last cell go, padding stays",
       {{"S - A1", "note  "}, {"Sheet1 - A2", "x"}},
       "S - A1     \tnote\r\nSheet1 - A2\tx\r\n"},
      {"no row ticked sets the empty text", {{"A1", "x", false}}, ""},
  };
  for (const auto& c : cases) {
    fakes.ListView2.rows.clear();
    fillResults(fakes.ListView2, c.rows);
    CopyListviewToClipboard(ctx, fakes.ListView2);
    EXPECT_EQ(fakes.clipboard.content, c.expected) << c.what;
  }
}

TEST_F(ClipboardCopy, EmptyListLeavesTheClipboardAndStillConfirms) {
  fillResults(fakes.ListView2, {});
  PushButton3_Click(ctx);
  // An empty list leads to no clear or set call, so the earlier clipboard text is still there.
  EXPECT_EQ(fakes.clipboard.content, "(previous clipboard)");
  EXPECT_EQ(fakes.clipboard.clearAttempts + fakes.clipboard.setAttempts, 0);
  expectConfirmationOnly();
}

// Another program holding the clipboard: retried, and given up silently
// after 1000 attempts each.
TEST_F(ClipboardCopy, BusyClipboardIsRetried) {
  fillResults(fakes.ListView2, {{"A1", "x"}});
  // One failure counter spans both steps: all 1000 clears fail and the copy goes on, then 500 sets
  // fail and the 501st succeeds. With 5000 failures both steps use up their 1000 tries.
  fakes.clipboard.failuresLeft = 1500;  // every clear, then 500 sets
  PushButton3_Click(ctx);
  EXPECT_EQ(fakes.clipboard.clearAttempts, 1000);
  EXPECT_EQ(fakes.clipboard.setAttempts, 501);
  EXPECT_EQ(fakes.clipboard.content, "A1\tx\r\n");
  expectConfirmationOnly();

  fakes.messages.shown.clear();
  fakes.clipboard = FakeClipboard{};
  fakes.clipboard.failuresLeft = 5000;
  PushButton3_Click(ctx);
  EXPECT_EQ(fakes.clipboard.clearAttempts, 1000);
  EXPECT_EQ(fakes.clipboard.setAttempts, 1000);
  EXPECT_EQ(fakes.clipboard.content, "(previous clipboard)");
  expectConfirmationOnly();
}

// A text that grew while the copy yields, after the widths were taken,
// goes in whole, however far past the room its column was given.
TEST_F(ClipboardCopy, CellGrownDuringTheCopyGoesInWhole) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  const QString grown(5000, QLatin1Char('g'));
  // The widths were measured from 'A1' and 'A2' (2 characters), so A2 is not padded, while the
  // grown text goes in whole.
  fakes.events.onYield = [&](int n) {
    if (n == 5) fakes.ListView2.setText(1, grown);  // the widths are done after four
  };
  CopyListviewToClipboard(ctx, fakes.ListView2);
  EXPECT_EQ(fakes.clipboard.content, grown + "\tx\r\nA2\ty\r\n");
}

// A row removed while the copy yields ends the copy: one report at 106,
// the clipboard untouched, the confirmation still shown.
TEST_F(ClipboardCopy, RowRemovedDuringTheCopy) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  fakes.events.onYield = [&](int n) {
    if (n == 1) fakes.ListView2.removeRow(2);
  };
  PushButton3_Click(ctx);
  // reportLabels keeps the text after 'at line ', so this expects exactly one report, labelled
  // 106.
  ASSERT_EQ(reportLabels(fakes.messages), QStringList{"106"});
  EXPECT_TRUE(fakes.messages.reports()[0].contains("in Quillmark2021/08/31.Form1.PushButton3_Click at line 106"));
  EXPECT_EQ(fakes.clipboard.content, "(previous clipboard)");
  EXPECT_EQ(fakes.messages.shown.back().text, kConfirmation);
}

TEST_F(ClipboardCopy, ClearResultsKeepsTheColumns) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  // The rows go but both column headers stay; a second clear on the empty list shows no box and
  // never sets the progress bar.
  PushButton9_Click(ctx);
  EXPECT_EQ(fakes.ListView2.rowCount(), 0);
  EXPECT_EQ(fakes.ListView2.headers, (QStringList{"Cells", " Value"}));
  PushButton9_Click(ctx);  // on an empty list: nothing happens
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_TRUE(fakes.ProgressBar1.values.isEmpty());
}

}  // namespace
}  // namespace qng::testing
