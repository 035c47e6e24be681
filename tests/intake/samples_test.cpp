// The sample files: the scrambled list in the settings and the button.
#include "intake/samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>

#include "folder_tree.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

using ::testing::ElementsAre;
using testing::FakeContext;
using testing::FolderTree;
using ::testing::IsEmpty;

const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you can view them "
    "before working with them)?");

// A code plus its key character that goes past 255 loses 255, so results stay in 1..255.
// Unscrambling subtracts the key character and adds 255 back when the difference is zero or less.
TEST(Scramble, BoundaryCodes) {
  // key "lanterns": l=108 a=97 n=110 t=116 e=101 r=114 n=110 s=115
  EXPECT_EQ(ScrambleCodes(QByteArray("\x94"), "l"), QString(QChar(1)));      // 148 + 108 = 256 -> 1
  EXPECT_EQ(ScrambleCodes(QByteArray("\xff"), "l"), QString(QChar(108)));    // 363 - 255
  EXPECT_EQ(ScrambleCodes(QByteArray("\x93"), "l"), QString(QChar(255)));    // 255 stays
  EXPECT_EQ(UnscrambleCodes(QString(QChar(108)), "l"), QByteArray("\xff"));  // d = 0 gains 255
  EXPECT_EQ(UnscrambleCodes(QString(QChar(1)), "l"), QByteArray("\x94"));    // d = -107 gains 255
  EXPECT_EQ(UnscrambleCodes(QString(QChar(109)), "l"), QByteArray("\x01"));  // d = 1 stays
}

// Ten codes of 1 against an eight-character key: position i uses key character i % 8, so the ninth
// output is again the first key character plus 1.
TEST(Scramble, KeyPositionWrapsIndependentlyOfTheText) {
  const QByteArray codes(10, '\x01');
  const QString s = ScrambleCodes(codes, "lanterns");
  ASSERT_EQ(s.size(), 10);
  const char expected[] = "lanterns";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.at(i).unicode(), expected[i % 8] + 1) << i;
}

TEST(Scramble, EveryCodeFrom1To255ComesBack) {
  QByteArray all;
  for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
  const QString s = ScrambleCodes(all, "lanterns");
  EXPECT_EQ(s.size(), all.size());
  for (QChar c : s) EXPECT_TRUE(c.unicode() >= 1 && c.unicode() <= 255);
  EXPECT_EQ(UnscrambleCodes(s, "lanterns"), all);
}

// The count follows bytes, not characters: three ASCII letters plus the two bytes of é make five
// yields.
TEST(Scramble, YieldsOncePerCode) {
  testing::FakeEventLoop events;
  ScrambleText(QStringLiteral("abc\u00e9"), "lanterns", &events);  // 5 bytes in UTF-8
  EXPECT_EQ(events.yields, 5);
}

// The real settings store format (an INI file), so control characters in the
// scrambled text must survive it.
class IniSettings : public SettingsStore {
 public:
  // Each save syncs at once, so a second store opened on the same file reads from disk what this
  // one wrote.
  explicit IniSettings(const QString& file) : s_(file, QSettings::IniFormat) {}
  QString get(const QString& name, const QString& def) override { return s_.value(name, def).toString(); }
  void save(const QString& name, const QString& text) override {
    s_.setValue(name, text);
    s_.sync();
  }

 private:
  QSettings s_;
};

TEST(Samples, NonAsciiPathsComeBackExactlyThroughTheSettings) {
  FolderTree t;
  FakeContext f;
  f.programFolder = t.path(QStringLiteral("Programme \u00e9t\u00e9 \u65e5\u672c"));
  const QString a = t.file(f.programFolder.mid(t.root().size() + 1) + "/Samples/Caf\u00e9 \u00fcber.xlsx");
  const QString b = t.file(f.programFolder.mid(t.root().size() + 1) + "/Samples/plain.ods");
  // The Context is built by hand so that this INI store takes the place of the fake settings,
  // while every other control stays fake.
  IniSettings store(t.path("settings.ini"));
  Context ctx{f.ListView1, f.ListView2, f.ProgressBar1, f.Check1, f.form,   f.messages, f.prompt,        f.dialog,
              f.folders,   store,       f.clipboard,    f.shell,  f.events, *f.excel,   f.programFolder, f.shortTitle};
  SaveSampleList(ctx);
  // A fresh store on the same file shows that the scrambled text survived the INI file itself; the
  // two paths come back joined by '|'.
  IniSettings reread(t.path("settings.ini"));
  EXPECT_EQ(UnscrambleText(reread.get("Snapshot", "False"), "lanterns"), a + u'|' + b);
}

class SampleButton : public ::testing::Test {
 protected:
  // The program folder is the tree's root, so the button looks in <root>/Samples, which starts
  // empty.
  void SetUp() override {
    f.programFolder = t.root();
    t.folder("Samples");
  }
  void press() {
    Context ctx = f.context();
    PushButton5_Click(ctx);
  }
  void record() {
    Context ctx = f.context();
    SaveSampleList(ctx);
  }
  FolderTree t;
  FakeContext f;
};

// The second press finds both paths already in the list and adds nothing, yet the question is
// asked on every press.
TEST_F(SampleButton, PressedTwiceAddsTheSamplesOnce) {
  const QString a = t.file("Samples/a.xlsx");
  const QString b = t.file("Samples/b.ods");
  record();
  press();
  press();
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(a, b));
  ASSERT_EQ(f.messages.shown.size(), 2);
  for (const auto& box : f.messages.shown) {
    EXPECT_EQ(box.text, kQuestion);
    EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    EXPECT_EQ(box.icon, MsgIcon::None);
    EXPECT_EQ(box.title, QString());  // the short title
  }
}

// The record keeps hidden and '~$' files but not the file in the subfolder, in the order .hidden,
// plain, ~$open.
TEST_F(SampleButton, RecordsEveryFileOfTheFolderButNoSubfolder) {
  const QString hidden = t.file("Samples/.hidden.xlsx");
  const QString tilde = t.file("Samples/~$open.xlsx");
  const QString plain = t.file("Samples/plain.ods");
  t.file("Samples/more/deeper.xlsx");
  record();
  EXPECT_EQ(UnscrambleText(f.settings.values.value("Snapshot"), "lanterns"), hidden + u'|' + plain + u'|' + tilde);
}

// a is already there and is skipped; the upper-cased b is a different text, so the real b is
// appended after it.
TEST_F(SampleButton, SkipsAnExactlyEqualRowButNotADifferentlyCasedOne) {
  const QString a = t.file("Samples/a.xlsx");
  const QString b = t.file("Samples/b.ods");
  record();
  f.ListView1.addRow(a);
  f.ListView1.addRow(b.toUpper());
  press();
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(a, b.toUpper(), b));
}

// A path recorded before its file was deleted is left out.
TEST_F(SampleButton, SkipsSamplesRemovedSinceTheyWereRecorded) {
  const QString a = t.file("Samples/a.xlsx");
  const QString b = t.file("Samples/b.ods");
  record();
  QFile::remove(a);
  press();
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(b));
}

TEST_F(SampleButton, EmptySamplesFolderStillAsks) {
  record();
  EXPECT_EQ(f.settings.values.value("Snapshot"), QString());
  press();
  EXPECT_THAT(f.ListView1.texts(), IsEmpty());
  EXPECT_THAT(f.messages.texts(), ElementsAre(kQuestion));
}

// Without record() the Snapshot setting is absent, so nothing is added even though a.xlsx exists.
TEST_F(SampleButton, MissingSettingAddsNothing) {
  t.file("Samples/a.xlsx");
  press();
  EXPECT_THAT(f.ListView1.texts(), IsEmpty());
  EXPECT_THAT(f.messages.texts(), ElementsAre(kQuestion));
}

TEST_F(SampleButton, NoOpensNothingAndYesOpensTheSamplesFolder) {
  record();
  // Answers are used one per press: No opens nothing, and Yes hands the Samples folder, with a
  // trailing slash, to the shell.
  f.messages.answers = {MsgResult::No, MsgResult::Yes};
  press();
  EXPECT_THAT(f.shell.paths, IsEmpty());
  press();
  EXPECT_THAT(f.shell.paths, ElementsAre(t.root() + "/Samples/"));
  // The window does not wait for the file manager (which may take seconds
  // to answer, or fail) before it takes clicks again.
  EXPECT_THAT(f.shell.waitedFor, IsEmpty());
}

TEST_F(SampleButton, AFailureIsReportedUnderTheButtonsTag) {
  f.settings.failing = true;
  press();
  ASSERT_EQ(f.messages.reports().size(), 1);
  EXPECT_TRUE(
      f.messages.reports().first().contains("\r\nin Quillmark2021/08/31.Form1.PushButton5_Click at line 100\r\r"));
  EXPECT_EQ(f.messages.shown.size(), 1);  // the handler ends: no question
}

// Rows match only on equal text: an empty list holds nothing, and a change of case or a trailing
// space does not match.
TEST(ListContainsText, ComparesEveryRowExactly) {
  testing::FakeListView list;
  EXPECT_FALSE(ListContainsText(list, ""));
  list.addRow("/a/B.xls");
  list.addRow("/a/c.xls");
  EXPECT_TRUE(ListContainsText(list, "/a/c.xls"));
  EXPECT_FALSE(ListContainsText(list, "/a/b.xls"));
  EXPECT_FALSE(ListContainsText(list, "/a/c.xls "));
}

}  // namespace
}  // namespace qng
