#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

#include "platform/failure.h"
#include "platform/qt/qt_list_view.h"
#include "platform/qt/qt_services.h"

namespace qng {
namespace {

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
  EXPECT_EQ(l.model.data(l.model.index(499'999, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(l.model.flags(l.model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(l.model.setData(l.model.index(499'999, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(l.list.checked(500'000));
  l.list.setChecked(500'000, true);
  EXPECT_TRUE(l.list.checked(500'000));

  l.list.clear();
  EXPECT_EQ(l.list.rowCount(), 0);
}

TEST(QtListView, BatchedAppendsReachTheViewAtTheNextEventProcessing) {
  Lists l;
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
  EXPECT_EQ(l.model.rowCount(), 0);
  QtEventLoop events;
  events.yield();
  EXPECT_EQ(l.model.rowCount(), 3);
  EXPECT_EQ(l.view.verticalHeader()->count(), 3);
  EXPECT_EQ(l.model.data(l.model.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("v3"));
  EXPECT_EQ(l.model.data(l.model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);

  // What needs the view's rows brings pending rows in first.
  l.list.addRow(QStringLiteral("4"));
  l.list.setSelectedRow(4);
  EXPECT_EQ(l.list.selectedRow(), 4);
  l.list.addRow(QStringLiteral("5"));
  l.list.removeRow(1);
  EXPECT_EQ(l.model.rowCount(), 4);
  EXPECT_EQ(l.list.text(4), QStringLiteral("5"));
  l.list.addRow(QStringLiteral("6"));
  l.list.clear();
  QCoreApplication::processEvents();  // a flush still queued finds nothing to add
  EXPECT_EQ(l.model.rowCount(), 0);
  EXPECT_EQ(l.list.rowCount(), 0);
}

TEST(QtListView, RowsColumnsAndSelectionCountFromOne) {
  Lists l;
  l.list.addColumn(QStringLiteral("Excel File(s)"));
  l.list.setColumnWidth(1, 7000);
  EXPECT_EQ(l.view.columnWidth(0), 466);  // twips / 15
  EXPECT_EQ(l.list.columnHeader(1), QStringLiteral("Excel File(s)"));
  for (const char* t : {"a", "b", "c"}) l.list.addRow(QString::fromLatin1(t));
  EXPECT_EQ(l.list.selectedRow(), 0);
  l.list.setSelectedRow(3);
  EXPECT_EQ(l.list.selectedRow(), 3);
  l.list.removeRow(1);
  EXPECT_EQ(l.list.text(1), QStringLiteral("b"));
  EXPECT_EQ(l.list.subItem(1, 4), QString());  // a sub-item never set reads empty
  l.list.setText(2, QStringLiteral("C"));
  EXPECT_EQ(l.model.data(l.model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("C"));

  // Cells by column read what text() and subItem() read.
  l.list.setSubItem(2, 1, QStringLiteral("first"));
  l.list.setSubItem(2, 3, QStringLiteral("third"));
  for (int column = 1; column <= 5; ++column)
    EXPECT_EQ(l.list.cell(2, column).toString(), column == 1 ? l.list.text(2) : l.list.subItem(2, column - 1))
        << column;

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

TEST(QtListView, InputListHasNoBoxesAndShowsItsHintOnRows) {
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
  EXPECT_EQ(localFilePaths(&files), (QStringList{QStringLiteral("/data/b.xlsx"), QStringLiteral("/data/a dir")}));
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/x.xlsx"))});
  EXPECT_TRUE(localFilePaths(&web).isEmpty());
  QMimeData text;
  text.setText(QStringLiteral("/data/b.xlsx"));
  EXPECT_TRUE(localFilePaths(&text).isEmpty());
}

}  // namespace
}  // namespace qng
