/*
 * Tests the Qt list control, where a QtListView is built over a RowModel and a ListReportView,
 * together with the helpers that read dropped files from QMimeData. The list's own calls count
 * rows and columns from one, while the model and view count from zero, so list row r is model row
 * r-1. Several tests check that both sides agree. A proxy style records the text the view hands
 * over for painting and measuring, so the elision of long texts can be checked without reading
 * glyphs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <algorithm>

#include "platform/failure.h"
#include "platform/qt/qt_list_view.h"
#include "platform/qt/qt_services.h"

namespace qng {
namespace {

// Members are built in declaration order, so the model and view exist before the QtListView made
// from them. Passing true gives each row a check box, as the input-list test shows by passing
// false.
struct Lists {
  RowModel model{true};
  ListReportView view;
  QtListView list{model, view};
  Lists() { view.setModel(&model); }
};

TEST(QtListView, HoldsAMillionRowsWithTheirCheckState) {
  Lists l;
  l.list.addColumn(QStringLiteral("Cells"));
  l.list.addColumn(QStringLiteral(" Value"));
  constexpr int kRows = 1'000'000;
  for (int i = 1; i <= kRows; ++i) {
    // addRow answers the new row's 1-based number, so the i-th append returns i.
    ASSERT_EQ(l.list.addRow(QString::number(i)), i);
    l.list.setSubItem(i, 1, QStringLiteral("v"));
  }
  EXPECT_EQ(l.list.rowCount(), kRows);
  EXPECT_EQ(l.model.rowCount(), kRows);
  EXPECT_EQ(l.list.text(kRows), QString::number(kRows));
  EXPECT_EQ(l.list.subItem(kRows, 1), QStringLiteral("v"));
  EXPECT_TRUE(l.view.uniformRowHeights());

  // Rows start ticked; the box in the first column is what the exports read.
  EXPECT_TRUE(l.list.checked(500'000));
  // List row 500,000 is model row 499,999 in column 0.
  EXPECT_EQ(l.model.data(l.model.index(499'999, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(l.model.flags(l.model.index(0, 0)) & Qt::ItemIsUserCheckable);
  // Unticking through the model shows in the list's checked(), and setChecked then works the other
  // way.
  EXPECT_TRUE(l.model.setData(l.model.index(499'999, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(l.list.checked(500'000));
  l.list.setChecked(500'000, true);
  EXPECT_TRUE(l.list.checked(500'000));

  l.list.clear();
  EXPECT_EQ(l.list.rowCount(), 0);
}

TEST(QtListView, BatchedAppendsReachTheViewAtTheNextEventProcessing) {
  Lists l;
  // With batched appends, addRow updates the list's own rows at once, but the model reports them
  // only after events are processed.
  l.model.setBatchedAppends(true);
  l.list.addColumn(QStringLiteral("Cells"));
  l.list.addColumn(QStringLiteral(" Value"));
  for (int i = 1; i <= 3; ++i) {
    l.list.addRow(QString::number(i));
    l.list.setSubItem(i, 1, QStringLiteral("v%1").arg(i));
  }
  // The logic sees every row at once; the view learns of them together.
  EXPECT_EQ(l.list.rowCount(), 3);
  EXPECT_EQ(l.list.subItem(3, 1), QStringLiteral("v3"));
  l.list.setChecked(2, false);
  EXPECT_FALSE(l.list.checked(2));
  // The list holds three rows while the model still has none; the unticked list row 2 shows up as
  // model row 1 only after the flush.
  EXPECT_EQ(l.model.rowCount(), 0);
  QtEventLoop events;
  // yield processes pending events, which runs the queued flush, so the model and the vertical
  // header both reach three.
  events.yield();
  EXPECT_EQ(l.model.rowCount(), 3);
  EXPECT_EQ(l.view.verticalHeader()->count(), 3);
  EXPECT_EQ(l.model.data(l.model.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("v3"));
  EXPECT_EQ(l.model.data(l.model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);

  // What needs the view's rows brings pending rows in first.
  l.list.addRow(QStringLiteral("4"));
  // Selecting needs model row 3 to exist, so row 4 is flushed before it is selected.
  l.list.setSelectedRow(4);
  EXPECT_EQ(l.list.selectedRow(), 4);
  l.list.addRow(QStringLiteral("5"));
  // removeRow flushes first: row 5 is brought in and row 1 removed, leaving four model rows, with
  // "5" now row 4.
  l.list.removeRow(1);
  EXPECT_EQ(l.model.rowCount(), 4);
  EXPECT_EQ(l.list.text(4), QStringLiteral("5"));
  l.list.addRow(QStringLiteral("6"));
  // clear drops row 6 while its flush is still queued.
  l.list.clear();
  QCoreApplication::processEvents();  // a flush still queued finds nothing to add
  EXPECT_EQ(l.model.rowCount(), 0);
  EXPECT_EQ(l.list.rowCount(), 0);
}

TEST(QtListView, RowsColumnsAndSelectionCountFromOne) {
  Lists l;
  l.list.addColumn(QStringLiteral("Excel File(s)"));
  // The width is given in twips and divided by 15 with the fraction dropped: 7000 / 15 = 466.67,
  // so 466 pixels.
  l.list.setColumnWidth(1, 7000);
  EXPECT_EQ(l.view.columnWidth(0), 466);  // twips / 15
  EXPECT_EQ(l.list.columnHeader(1), QStringLiteral("Excel File(s)"));
  for (const char* t : {"a", "b", "c"}) l.list.addRow(QString::fromLatin1(t));
  // Zero means no row is selected.
  EXPECT_EQ(l.list.selectedRow(), 0);
  l.list.setSelectedRow(3);
  EXPECT_EQ(l.list.selectedRow(), 3);
  // Removing "a" shifts the rows up, so "b" becomes row 1 and "c" row 2, the row setText then
  // renames.
  l.list.removeRow(1);
  EXPECT_EQ(l.list.text(1), QStringLiteral("b"));
  EXPECT_EQ(l.list.subItem(1, 4), QString());  // a sub-item never set reads empty
  l.list.setText(2, QStringLiteral("C"));
  EXPECT_EQ(l.model.data(l.model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("C"));

  // Cells by column read what text() and subItem() read.
  l.list.setSubItem(2, 1, QStringLiteral("first"));
  l.list.setSubItem(2, 3, QStringLiteral("third"));
  // Column 1 is the row's text and column k > 1 is subItem(k-1). Here column 2 reads "first",
  // column 4 reads "third", and columns 3 and 5 read empty.
  for (int column = 1; column <= 5; ++column)
    EXPECT_EQ(l.list.cell(2, column).toString(), column == 1 ? l.list.text(2) : l.list.subItem(2, column - 1))
        << column;

  // Two rows and one column remain, so each call names row 0, row 3, row 5, column 0 or column 2,
  // all outside the list, and each must throw this Failure.
  for (auto bad : std::initializer_list<std::function<void()>>{
           [&] { l.list.text(0); }, [&] { l.list.text(3); }, [&] { l.list.cell(3, 1); }, [&] { l.list.cell(0, 2); },
           [&] { l.list.removeRow(5); }, [&] { l.list.columnHeader(2); }, [&] { l.list.setColumnWidth(0, 10); }}) {
    try {
      bad();
      ADD_FAILURE() << "no failure for an index outside the list";
    } catch (const Failure& f) {
      EXPECT_EQ(f.description(), QStringLiteral("Index out of bounds"));
    }
  }
}

// Notes what the view hands the style to lay out, cell by cell.
class CellProbe : public QProxyStyle {
 public:
  // Keys each painted cell by its model row and column; the base style still draws it.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option); cell && element == CE_ItemViewItem)
      painted.insert({cell->index.row(), cell->index.column()}, cell->text);
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // Keeps the longest text the view asked to have measured, which shows how much of each cell
  // column fitting reads.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option); cell && type == CT_ItemViewItem)
      longestMeasured = std::max(longestMeasured, cell->text.size());
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  // mutable because the overridden style methods are const.
  mutable QMap<std::pair<int, int>, QString> painted;
  mutable qsizetype longestMeasured = 0;
};

TEST(QtListView, LongCellsShowTheirStartCutAtTheColumnsDivider) {
  Lists l;
  CellProbe probe;
  l.view.setStyle(&probe);
  l.list.addColumn(QStringLiteral("Cells"));
  l.list.addColumn(QStringLiteral(" Value"));
  l.view.setColumnWidth(0, 100);
  l.view.setColumnWidth(1, 100);
  l.view.resize(320, 200);
  // A 20-million-character text checks that painting receives only a bounded start, while 300 W's
  // already overflow a 100-pixel column.
  const QString giant(20'000'000, QLatin1Char('W'));
  const QString wide(300, QLatin1Char('W'));
  // Each row: its two cells, and whether the first is longer than its cell shows.
  struct Case {
    QString text, sub;
    bool cut;
  };
  const Case cases[] = {{QStringLiteral("A1"), QStringLiteral("short"), false},
                        {giant, QStringLiteral("after a giant"), true},
                        {QStringLiteral("A3"), giant, false},
                        {wide, QString(), true}};
  for (const Case& c : cases) {
    const int row = l.list.addRow(c.text);
    if (!c.sub.isEmpty()) l.list.setSubItem(row, 1, c.sub);
  }
  // Grabbing renders the view, which fills the probe's map and the image checked below.
  const QImage image = l.view.grab().toImage();

  const QChar ellipsis(0x2026);
  for (int r = 0; r < static_cast<int>(std::size(cases)); ++r) {
    SCOPED_TRACE(r);
    for (int column : {0, 1}) {
      const QString full = column == 0 ? cases[r].text : cases[r].sub;
      ASSERT_TRUE(probe.painted.contains({r, column}));
      const QString shown = probe.painted.value({r, column});
      // Never more than a few hundred characters for a cell 100 pixels wide.
      EXPECT_LE(shown.size(), 2 * 100 + 64 + 1);
      // A text that fits is drawn whole. Otherwise the drawn text ends in one ellipsis, and what
      // precedes it is a prefix of the full text.
      if (full.size() <= shown.size()) {
        EXPECT_EQ(shown, full);
      } else {
        EXPECT_TRUE(shown.endsWith(ellipsis));
        EXPECT_TRUE(full.startsWith(shown.chopped(1)));
      }
    }
  }
  // The list itself keeps every text whole.
  EXPECT_EQ(l.list.text(2).size(), giant.size());
  EXPECT_EQ(l.list.subItem(3, 1).size(), giant.size());

  // The row whose second cell is empty: nothing of the first cell's long
  // text is drawn beyond the divider.
  const QRect second = l.view.visualRect(l.model.index(3, 1)).translated(l.view.viewport()->pos());
  // The background is sampled two pixels inside the cell's right edge. The cell's rect is shifted
  // by the viewport's offset because the image covers the whole view.
  const QRgb background = image.pixel(second.right() - 2, second.center().y());
  // The cell's first and last pixel rows are left out of the scan.
  for (int x = second.left(); x <= second.right(); ++x)
    for (int y = second.top() + 1; y < second.bottom(); ++y) ASSERT_EQ(image.pixel(x, y), background) << x << "," << y;

  // Fitting a column to its widest text measures a bounded start of each.
  l.view.resizeColumnToContents(0);
  EXPECT_GT(probe.longestMeasured, 0);
  // Each measured text is at most 8192 characters plus one, so the giant text is never measured
  // whole, yet the column still widens past 1000 pixels.
  EXPECT_LE(probe.longestMeasured, 8192 + 1);
  EXPECT_GT(l.view.columnWidth(0), 1000);
  // The probe is destroyed before l, so the view is given back its default style first.
  l.view.setStyle(nullptr);
}

TEST(QtListView, InputListHasNoBoxesAndShowsItsHintOnRows) {
  // false builds a list whose rows carry no check box.
  RowModel model(false);
  model.setHint(QStringLiteral("hint"));
  model.addColumn(QStringLiteral("Excel File(s)"));
  model.addRow(QStringLiteral("/a.xlsx"));
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("hint"));
}

TEST(DroppedFiles, OnlyLocalFilesInTheirOrder) {
  QMimeData files;
  files.setUrls(
      {QUrl::fromLocalFile(QStringLiteral("/data/b.xlsx")), QUrl::fromLocalFile(QStringLiteral("/data/a dir"))});
  // A folder is returned like a file, and its space comes back decoded.
  EXPECT_EQ(localFilePaths(&files), (QStringList{QStringLiteral("/data/b.xlsx"), QStringLiteral("/data/a dir")}));
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/x.xlsx"))});
  // A remote URL yields no path.
  EXPECT_TRUE(localFilePaths(&web).isEmpty());
  QMimeData text;
  text.setText(QStringLiteral("/data/b.xlsx"));
  EXPECT_TRUE(localFilePaths(&text).isEmpty());
}

// The names' bytes as the drag carried them: escapes undone byte by byte,
// so a name that is not UTF-8 keeps its bytes while its path text gets a
// replacement character; every other name's bytes are its path's.
TEST(DroppedFiles, NamesKeepTheBytesTheDragCarried) {
  const struct {
    QByteArray uri, name;
    bool pathNamesIt;  // whether the path text's bytes are the name's
  } cases[] = {
      {"file:///data/b.xlsx", "/data/b.xlsx", true},
      {"file:///data/a%20dir/%C3%A9t%C3%A9.ods", "/data/a dir/\xc3\xa9t\xc3\xa9.ods", true},
      {"file:///data/100%25.xls", "/data/100%.xls", true},
      {"file:///data/real%EF%BF%BD.xlsx", "/data/real\xef\xbf\xbd.xlsx", true},
      {"file:///data/bad%FF.xlsx", "/data/bad\xff.xlsx", false},
      {"file://server/share/bad%FE.xls", "//server/share/bad\xfe.xls", false},
  };
  for (const auto& c : cases) {
    QMimeData files;
    // Setting the uri-list bytes directly keeps each escape exactly as written.
    files.setData(QStringLiteral("text/uri-list"), c.uri + "\r\n");
    EXPECT_EQ(localFileNames(&files), QList<QByteArray>{c.name}) << c.uri.constData();
    const QStringList paths = localFilePaths(&files);
    ASSERT_EQ(paths.size(), 1);
    // encodeName turns the path text back into bytes, which for the %FF and %FE names differ from
    // the name's bytes.
    EXPECT_EQ(QFile::encodeName(paths.first()) == c.name, c.pathNamesIt) << c.uri.constData();
  }
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/a.xls")), QUrl(QStringLiteral("https://example.org/x.xlsx"))});
  // One web URL among local ones leaves no names at all, not just the local ones.
  EXPECT_TRUE(localFileNames(&mixed).isEmpty());
  QMimeData text;
  text.setText(QStringLiteral("/data/b.xlsx"));
  EXPECT_TRUE(localFileNames(&text).isEmpty());
}

}  // namespace
}  // namespace qng
