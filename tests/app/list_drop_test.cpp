// Files and folders dropped on the window's input list, as real drop events.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/form1.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct ApplicationFirst {
  ApplicationFirst() {
    if (qApp) return;
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
};

class ListDrop : public ::testing::Test, ApplicationFirst {
 protected:
  ListDrop() {
    Form1Services s;
    s.excel = &fakes.noExcel;
    s.settings = &fakes.settings;
    s.messages = &fakes.messages;
    s.shell = &fakes.shell;
    s.events = &fakes.events;
    s.programFolder = QStringLiteral("/nonexistent");
    form = std::make_unique<Form1>(s);
  }

  QString file(const QString& relative) {
    const QString p = dir.path() + u'/' + relative;
    QDir().mkpath(p.left(p.lastIndexOf(u'/')));
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return p;
  }
  QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

  // Enter, move and drop, as the file manager's drag does; true when the
  // list accepted the drag.
  bool drop(QMimeData& data) {
    QWidget* target = form->ListView1->viewport();
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return enter.isAccepted() && move.isAccepted() && dropped.isAccepted();
  }
  bool dropPaths(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    return drop(data);
  }
  QStringList rows() const {
    QStringList out;
    ListView& list = form->context().ListView1;
    for (int r = 1; r <= list.rowCount(); ++r) out << list.text(r);
    return out;
  }

  testing::FakeContext fakes;
  std::unique_ptr<Form1> form;
  QTemporaryDir dir;
};

TEST_F(ListDrop, FilesGoInAsDropped) {
  const QString a = file("~$open.xlsx");
  const QString b = file("notes.txt");
  EXPECT_TRUE(dropPaths({a, b}));
  EXPECT_THAT(rows(), ElementsAre(a, b));
}

TEST_F(ListDrop, AFolderIsWalkedWithEveryFileOfEveryExtension) {
  file("books/a.xls");
  file("books/~$a.xls");
  file("books/deeper/b.ods");
  file("books/deeper/c.txt");
  EXPECT_TRUE(dropPaths({path("books")}));
  EXPECT_THAT(rows(), ElementsAre(path("books/a.xls"), path("books/deeper/b.ods"), path("books/deeper/c.txt")));
}

TEST_F(ListDrop, FoldersAndFilesKeepTheDropsOrder) {
  const QString single = file("single.xlsx");
  file("one/1.xls");
  file("two/2.xls");
  EXPECT_TRUE(dropPaths({path("two"), single, path("one")}));
  EXPECT_THAT(rows(), ElementsAre(path("two/2.xls"), single, path("one/1.xls")));
  EXPECT_THAT(fakes.messages.shown, IsEmpty());
}

TEST_F(ListDrop, TextWithoutFilesIsRefused) {
  QMimeData text;
  text.setText(QStringLiteral("/etc/passwd"));
  EXPECT_FALSE(drop(text));
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.com/book.xlsx"))});
  EXPECT_FALSE(drop(web));
  EXPECT_THAT(rows(), IsEmpty());
}

TEST_F(ListDrop, AVanishedPathIsReportedAndTheOthersStillGoIn) {
  const QString kept = file("kept.xls");
  const QString gone = path("gone.xls");
  EXPECT_TRUE(dropPaths({gone, kept}));
  EXPECT_THAT(rows(), ElementsAre(kept));
  ASSERT_EQ(fakes.messages.reports().size(), 1);
  EXPECT_TRUE(fakes.messages.reports().first().contains("in Quillmark2021/08/31.Form1.ListView1_OLEDragDrop at line"));
}

// A dropped file whose name's bytes are not valid UTF-8: the drag carries
// them percent-encoded, and read as text they name no file. The drop says
// so, as "Open with" does, not "File not found"; the other files go in.
TEST_F(ListDrop, ADroppedNameThatCannotBeReadIsSaidToBeSo) {
  const QString single = file("single.xlsx");
  const QByteArray bad = QFile::encodeName(dir.path()) + "/bad\xff.xlsx";
  const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"),
               "file://" + bad.toPercentEncoding("/") + "\r\n" + QUrl::fromLocalFile(single).toEncoded() + "\r\n");
  const bool accepted = drop(data);
  ::unlink(bad.constData());
  EXPECT_TRUE(accepted);
  EXPECT_THAT(rows(), ElementsAre(single));
  EXPECT_THAT(fakes.messages.reports(), IsEmpty());
  ASSERT_EQ(fakes.messages.texts().size(), 1);
  EXPECT_EQ(fakes.messages.texts().first(), QStringLiteral("'%1' cannot be opened: its name cannot be read in this "
                                                           "system's encoding (UTF-8).")
                                                .arg(QFile::decodeName(bad)));
}

// "Open with", or files dropped on the program's icon: the paths given at
// start go in as the same drop would put them.
TEST_F(ListDrop, FilesGivenAtStartGoInAsADropOfThem) {
  const QString single = file("single.xlsx");
  file("one/1.xls");
  file("one/~$1.xls");
  const QString gone = path("gone.xls");
  form->addStartFiles({path("one"), gone, single});
  EXPECT_THAT(rows(), ElementsAre(path("one/1.xls"), single));
  ASSERT_EQ(fakes.messages.reports().size(), 1);
  EXPECT_TRUE(fakes.messages.reports().first().contains("in Quillmark2021/08/31.Form1.ListView1_OLEDragDrop at line"));
  // Nothing given, nothing done.
  form->addStartFiles({});
  EXPECT_EQ(rows().size(), 2);
  EXPECT_EQ(fakes.messages.reports().size(), 1);
}

// A name given at start that cannot be read in the system's encoding is
// said to be just that, once the others are in, not "File not found".
TEST_F(ListDrop, AStartNameThatCannotBeReadIsSaidToBeSo) {
  const QString single = file("single.xlsx");
  const QString unreadable = path(QStringLiteral("bad\uFFFD.xlsx"));
  form->addStartFiles({single}, {unreadable});
  EXPECT_THAT(rows(), ElementsAre(single));
  EXPECT_THAT(fakes.messages.reports(), ::testing::IsEmpty());
  ASSERT_EQ(fakes.messages.texts().size(), 1);
  EXPECT_EQ(fakes.messages.texts().first(), QStringLiteral("'%1' cannot be opened: its name cannot be read in this "
                                                           "system's encoding (UTF-8).")
                                                .arg(unreadable));
}

}  // namespace
}  // namespace qng
