// Reordering and removing input rows, driven with real mouse and key events
// on the real list, offscreen.
#include "app/input_list_gestures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "app/form1.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qng {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

void ensureApplication() {
  if (qApp) return;
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// The real list, with its scroll requests recorded.
class RecordingList : public QtListView {
 public:
  using QtListView::QtListView;
  void ensureVisible(int row) override {
    scrolledTo << row;
    QtListView::ensureVisible(row);
  }
  QList<int> scrolledTo;
};

// Presses, moves with the button held, releases, double clicks: what a hand
// on the mouse does, sent to the window as the platform sends them, so the
// window hands each event to the widget under the pointer (or to the one
// that took the press) and the application makes the double click of two
// clicks.
class Mouse {
 public:
  explicit Mouse(ListReportView& view) : view_(view) {}
  QPoint rowCentre(int row) const { return view_.visualRect(view_.model()->index(row - 1, 0)).center(); }
  QPoint belowRows() const { return QPoint(20, view_.viewport()->height() - 5); }
  void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(at)); }
  void moveHeld(QPoint at) { QTest::mouseMove(window(), inWindow(at)); }
  void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(at)); }
  void drag(int from, std::initializer_list<QPoint> over) {
    press(rowCentre(from));
    for (QPoint p : over) moveHeld(p);
    release(over.size() ? *std::prev(over.end()) : rowCentre(from));
  }
  // Press, release, press (which the application also reports as the
  // double click) and release.
  void doubleClick(QPoint at) { QTest::mouseDClick(window(), Qt::LeftButton, {}, inWindow(at)); }

 private:
  QWindow* window() const { return view_.window()->windowHandle(); }
  QPoint inWindow(QPoint inViewport) const { return view_.viewport()->mapTo(view_.window(), inViewport); }
  ListReportView& view_;
};

struct ApplicationFirst {
  ApplicationFirst() { ensureApplication(); }
};

// The list as Form1 builds it, with the gestures wired to its events.
class Gestures : public ::testing::Test, ApplicationFirst {
 protected:
  Gestures() : list(model, view), ctx(makeContext()), gestures(ctx, &view), mouse(view) {
    view.setModel(&model);
    list.addColumn(QStringLiteral("Excel File(s)"));
    view.onMouseDown = [this] { gestures.mouseDown(); };
    view.onMouseMove = [this](const QPoint& p) { gestures.mouseMove(p); };
    view.onMouseUp = [this] { gestures.mouseUp(); };
    view.onKeyDown = [this](int key) { gestures.keyDown(key); };
    view.onDoubleClick = [this] { gestures.doubleClick(); };
    gestures.setCursorPosition([this] { return QPoint(500, screenY); });
    view.resize(400, 300);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  Context makeContext() {
    fakes.programFolder = QStringLiteral(QNG_SOURCE_DIR "/resources");  // holds drag.ico
    return Context{list,         fakes.ListView2, fakes.ProgressBar1,  fakes.Check1,    fakes.form,      fakes.messages,
                   fakes.prompt, fakes.dialog,    fakes.folders,       fakes.settings,  fakes.clipboard, fakes.shell,
                   fakes.events, *fakes.excel,    fakes.programFolder, fakes.shortTitle};
  }
  void fill(const QStringList& texts) {
    for (const QString& t : texts) list.addRow(t);
  }
  QStringList texts() const {
    QStringList out;
    for (int r = 1; r <= list.rowCount(); ++r) out << list.text(r);
    return out;
  }
  // The rows the list shows highlighted.
  QList<int> highlighted() const {
    QList<int> rows;
    for (const QModelIndex& i : view.selectionModel()->selectedRows()) rows << i.row() + 1;
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  int topRow() const { return view.rowAt(0) + 1; }

  testing::FakeContext fakes;
  RowModel model{false};
  ListReportView view;
  RecordingList list;
  Context ctx;
  InputListGestures gestures;
  Mouse mouse;
  int screenY = 330;  // between the scroll thresholds
};

TEST_F(Gestures, DraggingRow2OverRow3ExchangesTheirTexts) {
  fill({"a", "b", "c", "d"});
  mouse.press(mouse.rowCentre(2));
  EXPECT_TRUE(gestures.DragActive());
  EXPECT_EQ(gestures.DraggedItem(), 2);
  EXPECT_EQ(gestures.listPointer(), kPointerCustom);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);  // the drag picture
  EXPECT_FALSE(view.dragEnabled());
  mouse.moveHeld(mouse.rowCentre(3));
  mouse.release(mouse.rowCentre(3));
  EXPECT_THAT(texts(), ElementsAre("a", "c", "b", "d"));
  EXPECT_EQ(list.selectedRow(), 3);
  EXPECT_EQ(gestures.DraggedItem(), 3);
  EXPECT_EQ(gestures.TargetItem(), 0);
  EXPECT_FALSE(gestures.DragActive());
  EXPECT_EQ(gestures.listPointer(), kPointerArrow);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The pressed row is selected; after the release the highlight is on the
// carried row, and that is the row that Delete would remove.
TEST_F(Gestures, ReorderCases) {
  struct Case {
    const char* name;
    QStringList rows;
    int from;
    QList<int> over;  // rows the pointer passes, 0 = the empty area below the rows
    QStringList expected;
    int selected;
  } cases[] = {
      {"equal texts change nothing", {"a", "b", "b"}, 2, {3}, {"a", "b", "b"}, 2},
      {"equal texts, then a different one", {"a", "b", "b"}, 2, {3, 1}, {"b", "a", "b"}, 1},
      {"empty area changes nothing", {"a", "b", "c"}, 1, {0}, {"a", "b", "c"}, 1},
      {"back over a row after the empty area", {"a", "b", "c"}, 1, {0, 3}, {"c", "b", "a"}, 3},
      {"a fast drag from 1 to 5 leaves 2 to 4", {"1", "2", "3", "4", "5"}, 1, {5}, {"5", "2", "3", "4", "1"}, 5},
      {"a slow drag carries the text along", {"1", "2", "3", "4"}, 1, {2, 3, 4}, {"2", "3", "4", "1"}, 4},
      {"case counts", {"a", "A"}, 1, {2}, {"A", "a"}, 2},
  };
  for (const Case& c : cases) {
    list.clear();
    fill(c.rows);
    mouse.press(mouse.rowCentre(c.from));
    for (int r : c.over) mouse.moveHeld(r ? mouse.rowCentre(r) : mouse.belowRows());
    mouse.release(mouse.belowRows());
    EXPECT_THAT(texts(), ElementsAreArray(c.expected)) << c.name;
    EXPECT_EQ(list.selectedRow(), c.selected) << c.name;
    EXPECT_THAT(highlighted(), ElementsAre(c.selected)) << c.name;
  }
}

// A drag of the selected row up to the top row on show scrolls the list
// under the pointer (high on the screen, each exchange scrolls the row above
// the target into view); where the button goes up, the highlighted row is
// the carried one, and Delete removes it.
TEST_F(Gestures, ADragThatScrollsTheListKeepsTheCarriedRowSelected) {
  QStringList rows;
  for (int i = 1; i <= 40; ++i) rows << QStringLiteral("row %1").arg(i);
  fill(rows);
  QCoreApplication::processEvents();  // the rows laid out, so the list can scroll
  list.ensureVisible(40);
  const int top = topRow();
  ASSERT_GT(top, 10);
  screenY = 300;
  const int from = top + 2;
  const QString carried = list.text(from);
  mouse.press(mouse.rowCentre(from));  // a click first: the row is selected when the drag starts
  mouse.release(mouse.rowCentre(from));
  const QPoint start = mouse.rowCentre(from);
  mouse.press(start);
  // Up in small steps, as a hand moves, to where the top row was.
  const int endY = mouse.rowCentre(topRow()).y();
  for (int y = start.y() - 2; y >= endY; y -= 2) mouse.moveHeld(QPoint(start.x(), y));
  mouse.release(QPoint(start.x(), endY));
  ASSERT_LT(topRow(), top);  // the list did scroll
  ASSERT_NE(list.selectedRow(), 0);
  EXPECT_EQ(list.text(list.selectedRow()), carried);
  EXPECT_THAT(highlighted(), ElementsAre(list.selectedRow()));
  EXPECT_EQ(gestures.DraggedItem(), list.selectedRow());
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(list.rowCount(), 39);
  EXPECT_FALSE(texts().contains(carried));
}

TEST_F(Gestures, MovesWithoutAPressedButtonDoNothing) {
  fill({"a", "b"});
  mouse.drag(1, {});  // click row 1: DraggedItem is row 1, the button is up again
  gestures.mouseMove(mouse.rowCentre(2));
  EXPECT_THAT(texts(), ElementsAre("a", "b"));
}

TEST_F(Gestures, ScrollsTheTargetsNeighbourByThePointersScreenPosition) {
  struct Case {
    int y;
    int from, to, rows;
    QList<int> scrolled;
  } cases[] = {
      {304, 3, 2, 4, {1}}, {305, 3, 2, 4, {}}, {364, 2, 3, 4, {}},
      {365, 2, 3, 4, {4}}, {100, 2, 1, 4, {}},  // the first row: nothing above it
      {500, 3, 4, 4, {}},                       // the last row: nothing below it
      {500, 2, 3, 4, {4}},
  };
  for (const Case& c : cases) {
    list.clear();
    list.scrolledTo.clear();
    for (int r = 1; r <= c.rows; ++r) list.addRow(QString::number(r));
    screenY = c.y;
    mouse.drag(c.from, {mouse.rowCentre(c.to)});
    EXPECT_EQ(list.scrolledTo, c.scrolled) << "y " << c.y << " target " << c.to;
  }
}

TEST_F(Gestures, WithoutTheDragPictureTheDragStartsWithThePlainArrow) {
  ctx.programFolder = QStringLiteral("/nonexistent");
  fill({"a", "b"});
  mouse.press(mouse.rowCentre(1));
  EXPECT_EQ(gestures.listPointer(), kPointerCustom);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(gestures.DraggedItem(), 1);
  mouse.moveHeld(mouse.rowCentre(2));
  EXPECT_THAT(texts(), ElementsAre("b", "a"));
  EXPECT_THAT(fakes.messages.shown, IsEmpty());
}

TEST_F(Gestures, DeleteAndDoubleClickRemoveTheSelectedRow) {
  fill({"a", "b", "c"});
  list.setSelectedRow(2);
  QTest::keyClick(&view, Qt::Key_Backspace);  // any other key: nothing
  EXPECT_THAT(texts(), ElementsAre("a", "b", "c"));
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_THAT(texts(), ElementsAre("a", "c"));

  mouse.doubleClick(mouse.rowCentre(1));
  EXPECT_THAT(texts(), ElementsAre("c"));

  // Below the last row the selected row goes: the double click's first
  // click there leaves the selection as it is.
  mouse.press(mouse.rowCentre(1));
  mouse.release(mouse.rowCentre(1));
  mouse.doubleClick(mouse.belowRows());
  EXPECT_THAT(texts(), IsEmpty());
  mouse.doubleClick(mouse.belowRows());  // an empty list: nothing
  QTest::keyClick(&view, Qt::Key_Delete);
}

TEST_F(Gestures, RemovalIsRefusedWhileBusyOrWithoutASelection) {
  fill({"a", "b"});
  list.setSelectedRow(0);
  QTest::keyClick(&view, Qt::Key_Delete);
  mouse.doubleClick(mouse.belowRows());
  EXPECT_THAT(texts(), ElementsAre("a", "b"));

  fakes.form.p = kPointerHourglass;
  list.setSelectedRow(1);
  QTest::keyClick(&view, Qt::Key_Delete);
  mouse.doubleClick(mouse.rowCentre(2));
  EXPECT_THAT(texts(), ElementsAre("a", "b"));
}

TEST_F(Gestures, ARemovedDraggedRowCountsAsNone) {
  fill({"a", "b", "c"});
  mouse.drag(2, {});  // row 2 becomes the carried row
  list.setSelectedRow(2);
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(gestures.DraggedItem(), 0);
  // A press on the empty area carries the previous drag's row: none now.
  mouse.press(mouse.belowRows());
  mouse.moveHeld(mouse.rowCentre(1));
  mouse.moveHeld(mouse.rowCentre(2));
  mouse.release(mouse.rowCentre(2));
  EXPECT_THAT(texts(), ElementsAre("a", "c"));

  mouse.drag(1, {});
  list.clear();
  fill({"x", "y"});
  mouse.press(mouse.belowRows());
  mouse.moveHeld(mouse.rowCentre(2));
  EXPECT_THAT(texts(), ElementsAre("x", "y"));
}

TEST_F(Gestures, TheCarriedRowFollowsWhenARowAboveIsRemoved) {
  fill({"a", "b", "c"});
  mouse.drag(3, {});
  list.removeRow(1);
  EXPECT_EQ(gestures.DraggedItem(), 2);
  mouse.press(mouse.belowRows());
  mouse.moveHeld(mouse.rowCentre(1));
  EXPECT_THAT(texts(), ElementsAre("c", "b"));
}

// The same gestures through the window's own wiring of ListView1.
TEST(Form1Gestures, AReorderDragThroughTheWindow) {
  ensureApplication();
  testing::FakeContext fakes;
  Form1Services s;
  s.excel = &fakes.noExcel;
  s.settings = &fakes.settings;
  s.messages = &fakes.messages;
  s.shell = &fakes.shell;
  s.events = &fakes.events;
  s.programFolder = QStringLiteral(QNG_SOURCE_DIR "/resources");
  Form1 form(s);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ListView& list = form.context().ListView1;
  list.addColumn(QStringLiteral("Excel File(s)"));  // as the start-up does
  list.setColumnWidth(1, 7000);
  for (const char* t : {"a", "b", "c"}) list.addRow(QString::fromLatin1(t));
  Mouse mouse(*form.ListView1);
  mouse.drag(1, {mouse.rowCentre(2), mouse.rowCentre(3)});
  EXPECT_EQ(list.text(1), "b");
  EXPECT_EQ(list.text(2), "c");
  EXPECT_EQ(list.text(3), "a");
  EXPECT_EQ(list.selectedRow(), 3);
  QTest::keyClick(form.ListView1, Qt::Key_Delete);
  EXPECT_EQ(list.rowCount(), 2);
}

}  // namespace
}  // namespace qng
