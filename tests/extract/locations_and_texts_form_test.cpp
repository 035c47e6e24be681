// A sheet name with "$" and a cedilla, and comment texts holding the
// cedilla, through the real window: the results list, the text file and
// the clipboard all show them as the workbook has them.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/form1.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"
#include "tests/support/xml_spreadsheet.h"

namespace qng::testing {
namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(LocationsAndTexts, SheetNameAndTextsKeepEveryCharacterInEveryOutput) {
  testApplication();
  QTemporaryDir programFolder, out;
  ASSERT_TRUE(programFolder.isValid() && out.isValid());
  const QByteArray savedTemp = qgetenv("TEMP");
  qputenv("TEMP", out.path().toLocal8Bit());
  FakeCommonDialog dialog;
  FakeMessageBox messages;
  FakeSettings settings;
  FakeShell shell;
  FakeClipboard clipboard;
  auto form = startFormWithFakes(dialog, messages, settings, shell, clipboard, programFolder.path());
  ASSERT_TRUE(form);

  // The second text looks like the end of a location: the row is still cut
  // where the walk put its separator, after the real address.
  const QString sheet = s("Cost$¸");
  const QStringList texts{s("a¸b in $"), s("x - $A$1¸y")};
  const QStringList locations{s("Cost$¸ - A1"), s("Cost$¸ - A2")};
  dialog.result = out.filePath(s("notes.xml"));
  writeXmlSpreadsheet(dialog.result, sheet, texts);
  form->PushButton1->click();
  form->PushButton2->click();
  EXPECT_EQ(messages.texts(), QStringList{s("Done.")});
  messages.shown.clear();

  ListView& list = form->context().ListView2;
  ASSERT_EQ(list.rowCount(), 2);
  for (int r = 1; r <= 2; ++r) {
    EXPECT_EQ(list.text(r), locations[r - 1]);
    EXPECT_EQ(list.subItem(r, 1), texts[r - 1]);
  }

  dialog.result = out.filePath(s("results.txt"));
  form->PushButton6->click();
  QFile saved(dialog.result);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(saved.readAll()).split(s("\r\n"));
  ASSERT_GE(lines.size(), 3);
  for (int r = 1; r <= 2; ++r) {
    const QStringList cells = lines[r].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 3) << lines[r].toStdString();
    EXPECT_EQ(cells[0].trimmed(), locations[r - 1]);
    EXPECT_EQ(cells[1].trimmed(), texts[r - 1]);
  }

  form->PushButton3->click();
  EXPECT_EQ(clipboard.content,
            locations[0] + s("\t") + texts[0] + s("\r\n") + locations[1] + s("\t") + texts[1] + s("\r\n"));

  form.reset();
  if (savedTemp.isNull()) qunsetenv("TEMP");
  else qputenv("TEMP", savedTemp);
}

}  // namespace
}  // namespace qng::testing
