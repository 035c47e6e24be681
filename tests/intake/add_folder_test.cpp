// The folder button and the folder walk on real temporary folder trees.
#include "intake/add_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include "folder_tree.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

using ::testing::ElementsAre;
using testing::FakeContext;
using testing::FolderTree;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const QString kPromptText = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");

// Runs the button with the extension and folder as the user's answers.
QStringList collect(FakeContext& f, const QString& extension, const QString& folder) {
  f.prompt.answers = {extension};
  f.folders.answers = {folder};
  Context ctx = f.context();
  PushButton4_Click(ctx);
  return f.ListView1.texts();
}

QStringList walk(FakeContext& f, QStringList folders, bool recurse = true) {
  Context ctx = f.context();
  GetSubDirectories2016(ctx, folders, recurse);
  return folders;
}

TEST(FolderWalk, GoesLevelByLevelAndFilesFollowTheFolderOrder) {
  FolderTree t;
  t.file("top.xls");
  t.file("A/a.xls");
  t.file("A/A1/a1.xls");
  t.file("B/b.xls");
  t.file(".hid/h.xls");  // a merely hidden folder is walked
  FakeContext f;
  EXPECT_THAT(walk(f, {t.root() + u'/'}),
              ElementsAre(t.root() + u'/', t.path(".hid/"), t.path("A/"), t.path("B/"), t.path("A/A1/")));
  EXPECT_THAT(collect(f, "xl*", t.root()), ElementsAre(t.path("top.xls"), t.path(".hid/h.xls"), t.path("A/a.xls"),
                                                       t.path("B/b.xls"), t.path("A/A1/a1.xls")));
  EXPECT_THAT(f.form.pointers, ElementsAre(kPointerHourglass, kPointerDefault));
  EXPECT_THAT(f.messages.shown, IsEmpty());
}

TEST(FolderWalk, LeavesOutFoldersWhoseAttributesAreExactly22Or1046) {
  // This platform has no system attribute, so 22 and 1046 come from a stand-in
  // attribute source; everything else reads the real attributes.
  FolderTree t;
  t.file("keep/k.xls");
  t.file("sys22/s.xls");
  t.file("sys22/deeper/d.xls");
  t.file("link1046/l.xls");
  t.file("also54/x.xls");  // hidden + system + archive: not equal to 22
  FakeContext f;
  f.files.attributesOf = [&](const QString& p) -> std::optional<int> {
    if (p.endsWith("/sys22/")) return 22;
    if (p.endsWith("/link1046/")) return 1046;
    if (p.endsWith("/also54/")) return 54;
    return p.endsWith(u'/') ? int(kAttrFolder) : int(kAttrArchive);
  };
  EXPECT_THAT(collect(f, "*", t.root()), UnorderedElementsAre(t.path("keep/k.xls"), t.path("also54/x.xls")));
}

TEST(FolderWalk, AlwaysEntersTheRootWhateverItsAttributes) {
  FakeContext f;
  f.files.attributesOf = [](const QString& p) -> std::optional<int> { return p.count(u'/') == p.size() ? 22 : 16; };
  const QStringList found = walk(f, {QStringLiteral("//")}, false);
  EXPECT_EQ(found.first(), QStringLiteral("//"));
  EXPECT_TRUE(found.contains(QStringLiteral("//tmp/"))) << qPrintable(found.join(u' '));
}

TEST(FolderWalk, PathsBelowTheRootComeOutWithSingleSeparators) {
  // The walk of "/" starts from "//" and builds every path from there.
  FolderTree t;
  t.file("a.xls");
  FakeContext f;
  Context ctx = f.context();
  AddMatchingFiles(ctx, {u'/' + t.root() + u'/'}, "*.xls", nullptr);
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(t.path("a.xls")));
}

TEST(FolderWalk, SkipsUnsafeSubfolderNamesWithEverythingBelow) {
  FolderTree t;
  t.file("ok/o.xls");
  for (const QString& bad :
       {QStringLiteral("ctl\x01x"), QStringLiteral("c1\u0085x"), QStringLiteral("what?"), QStringLiteral("del\x7fx")}) {
    t.file(bad + "/f.xls");
    t.file(bad + "/sub/g.xls");
  }
  // A name whose bytes are not valid in the locale's encoding.
  const QByteArray raw = QFile::encodeName(t.root()) + "/bad\xff";
  ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
  FakeContext f;
  EXPECT_THAT(collect(f, "*", t.root()), ElementsAre(t.path("ok/o.xls")));
  // Said once, after the walk: only the name that cannot be read is news
  // to the user; the unsafe names are left out on purpose.
  EXPECT_THAT(f.messages.texts(),
              ElementsAre(QStringLiteral("1 folder (with everything in it) was left out because its name cannot be "
                                         "read in this system's encoding (UTF-8).")));
  ::rmdir(raw.constData());  // a name the temporary folder's clean-up cannot spell
}

// A file whose name is not valid in the locale's encoding cannot be opened
// by any name the list could hold: it is left out, not listed as a file
// that does not exist, and the user is told once, after the walk, how many
// were left out and why.
TEST(FolderWalk, LeavesOutFilesWhoseNamesTheEncodingCannotSpell) {
  FolderTree t;
  t.file("good.xlsx");
  t.file("sub/deep.xlsx");
  const QByteArray top = QFile::encodeName(t.root()) + "/badname\xff.xlsx";
  const QByteArray deep = QFile::encodeName(t.root()) + "/sub/bad\xfe\xfdname.xlsx";
  for (const QByteArray& raw : {top, deep}) {
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  FakeContext f;
  EXPECT_THAT(collect(f, "*", t.root()), ElementsAre(t.path("good.xlsx"), t.path("sub/deep.xlsx")));
  EXPECT_THAT(f.messages.texts(), ElementsAre(QStringLiteral("2 files were left out because their names cannot be "
                                                             "read in this system's encoding (UTF-8).")));
  // Only names the pattern matches count.
  FakeContext other;
  EXPECT_THAT(collect(other, "xls", t.root()), IsEmpty());
  EXPECT_THAT(other.messages.shown, IsEmpty());
  for (const QByteArray& raw : {top, deep}) ::unlink(raw.constData());
}

TEST(FolderWalk, TheLeftOutNamesMessageCountsFilesAndFolders) {
  const struct {
    int files, folders;
    const char* message;
  } cases[] = {
      {0, 0, ""},
      {1, 0, "1 file was left out because its name cannot be read in this system's encoding (UTF-8)."},
      {0, 2,
       "2 folders (with everything in them) were left out because their names cannot be read in this system's "
       "encoding (UTF-8)."},
      {3, 1,
       "3 files and 1 folder (with everything in them) were left out because their names cannot be read in this "
       "system's encoding (UTF-8)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnreadableNamesMessage(c.files, c.folders), QString::fromUtf8(c.message)) << c.files << c.folders;
}

TEST(FolderWalk, DoesNotLookBelowAFolderPathOf260CharactersOrMore) {
  FolderTree t;
  const QString b = QString(100, u'a') + u'/' + QString(100, u'b') + u'/';
  const QString c = b + QString(std::max<qsizetype>(1, 260 - (t.root().size() + 1 + b.size())), u'c') + u'/';
  ASSERT_GE(t.root().size() + 1 + c.size(), 260);
  ASSERT_LT(t.root().size() + 1 + b.size(), 260);
  t.file(c + "c.xls");
  t.file(c + "d/d.xls");
  FakeContext f;
  EXPECT_THAT(collect(f, "xls", t.root()), ElementsAre(t.path(c + "c.xls")));
}

TEST(FolderWalk, WalksAFolderReachedAgainThroughLinksOnce) {
  FolderTree t;
  t.file("r.xls");
  t.file("A/a.xls");
  t.file("B/b.xls");
  t.link("A/up", "..");  // a cycle back to the chosen folder
  t.link("L1", "B");     // two links to one folder
  t.link("L2", t.path("B"));
  FakeContext f;
  EXPECT_THAT(collect(f, "xls", t.root()), ElementsAre(t.path("r.xls"), t.path("A/a.xls"), t.path("B/b.xls")));
}

// Runs `body` without the power to ignore permissions: as root, in a child
// process that has become "nobody". Returns false when that is impossible.
bool asUnprivileged(const std::function<QStringList()>& body, QStringList& out) {
  if (::geteuid() != 0) {
    out = body();
    return true;
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const QByteArray text = body().join(u'\n').toUtf8();
    const bool ok = ::write(pipeFds[1], text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::_exit(ok ? 0 : 3);
  }
  ::close(pipeFds[1]);
  QByteArray text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  out = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
  return true;
}

TEST(FolderWalk, DropsAFolderThatRefusesListingWithItsFiles) {
  FolderTree t;
  t.file("a.xls");
  t.file("locked/l.xls");
  t.file("locked/sub/s.xls");
  t.file("B/b.xls");
  ::chmod(QFile::encodeName(t.root()).constData(), 0755);
  ::chmod(QFile::encodeName(t.path("locked")).constData(), 0311);  // may be entered, not listed
  QStringList folders;
  const bool ran = asUnprivileged(
      [&] {
        FakeContext f;
        return walk(f, {t.root() + u'/'});
      },
      folders);
  ::chmod(QFile::encodeName(t.path("locked")).constData(), 0755);
  if (!ran) GTEST_SKIP() << "cannot run without the power to ignore folder permissions";
  EXPECT_THAT(folders, ElementsAre(t.root() + u'/', t.path("B/")));
}

TEST(FolderButton, FiltersNamesByTildeHiddenAttributeAndPattern) {
  FolderTree t;
  const QString xls = t.file("book.xls");
  const QString xlsx = t.file("Book2.XLSX");
  const QString txt = t.file("notes.txt");
  const QString bare = t.file("README");
  t.file("~$book.xls");
  t.file(".hidden.xls");                       // hidden + archive = 34: never added
  const QString ro = t.file(".ro.xls", 0444);  // 35 (read-only too): added
  struct Case {
    const char* extension;
    QStringList expected;
  } cases[] = {
      {"*", {ro, xls, xlsx, txt, bare}},
      {"xl*", {ro, xls, xlsx}},
      {"xls", {ro, xls}},
      {"XLSX", {xlsx}},
      {".xls", {}},  // the pattern then has two dots after the star
  };
  for (const Case& c : cases) {
    FakeContext f;
    EXPECT_THAT(collect(f, c.extension, t.root()), ::testing::UnorderedElementsAreArray(c.expected)) << c.extension;
  }
}

TEST(FolderButton, AddingTheSameFolderTwiceAddsItsFilesTwice) {
  FolderTree t;
  const QString a = t.file("a.xlsx");
  FakeContext f;
  collect(f, "xl*", t.root());
  EXPECT_THAT(collect(f, "xl*", t.root()), ElementsAre(a, a));
}

TEST(FolderButton, SettingsCycleWithCancelAtEachStep) {
  FolderTree t;
  t.file("a.txt");
  FakeContext f;
  Context ctx = f.context();

  // Cancel at the prompt: nothing saved, no folder dialog.
  PushButton4_Click(ctx);
  EXPECT_THAT(f.prompt.asked, ElementsAre(kPromptText));
  EXPECT_THAT(f.prompt.titles, ElementsAre(f.shortTitle));
  EXPECT_THAT(f.prompt.defaults, ElementsAre("xl*"));
  EXPECT_TRUE(f.settings.values.isEmpty());
  EXPECT_TRUE(f.folders.titles.isEmpty());

  // An extension, then cancel at the folder dialog: only "Extension" saved.
  f.prompt.answers = {"txt"};
  PushButton4_Click(ctx);
  EXPECT_EQ(f.settings.values.value("Extension"), "txt");
  EXPECT_FALSE(f.settings.values.contains("LastFolder"));
  EXPECT_THAT(f.folders.titles, ElementsAre("Please select folder:"));
  EXPECT_THAT(f.folders.initials, ElementsAre(""));

  // Both answered: the folder is remembered and offered next time.
  f.prompt.answers = {"*"};
  f.folders.answers = {t.root()};
  PushButton4_Click(ctx);
  EXPECT_EQ(f.settings.values.value("Extension"), "*");
  EXPECT_EQ(f.settings.values.value("LastFolder"), t.root());
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(t.path("a.txt")));

  PushButton4_Click(ctx);  // cancelled again at the prompt
  EXPECT_THAT(f.prompt.defaults, ElementsAre("xl*", "xl*", "txt", "*"));
  f.prompt.answers = {"txt"};
  PushButton4_Click(ctx);
  EXPECT_EQ(f.folders.initials.last(), t.root());
  EXPECT_EQ(f.settings.values.value("LastFolder"), t.root());  // a cancelled dialog changes nothing
  EXPECT_THAT(f.messages.shown, IsEmpty());
}

TEST(FolderButton, ReportsAFailingSettingsStoreAndGoesOn) {
  FakeContext f;
  f.settings.failing = true;
  Context ctx = f.context();
  PushButton4_Click(ctx);
  // The prompt's default cannot be read (100); the empty answer then ends it.
  ASSERT_EQ(f.messages.reports().size(), 1);
  EXPECT_TRUE(
      f.messages.reports().first().contains("\r\nin Quillmark2021/08/31.Form1.PushButton4_Click at line 100\r\r"));
}

TEST(FolderButton, ClosingTheWindowDuringTheWalkEndsAtOnce) {
  FolderTree t;
  t.file("A/a.xls");
  FakeContext f;
  f.events.onYield = [](int) { throw ProgramEnding{}; };
  f.prompt.answers = {"xl*"};
  f.folders.answers = {t.root()};
  Context ctx = f.context();
  EXPECT_THROW(PushButton4_Click(ctx), ProgramEnding);
  EXPECT_THAT(f.messages.shown, IsEmpty());
}

TEST(FolderPieces, AttributesOnThisPlatform) {
  FolderTree t;
  const QString dir = t.folder("plain");
  struct Case {
    QString path;
    int expected;
  } cases[] = {
      {t.file("f.xls"), kAttrArchive},                                        // 32
      {t.file("r.xls", 0444), kAttrArchive | kAttrReadOnly},                  // 33
      {t.file(".h.xls"), kAttrArchive | kAttrHidden},                         // 34
      {t.file(".hr.xls", 0444), kAttrArchive | kAttrHidden | kAttrReadOnly},  // 35
      {dir, kAttrFolder},
      {t.folder(".git") + u'/', kAttrFolder | kAttrHidden},
      {t.link("to-dir", dir), kAttrFolder | kAttrReparsePoint},
  };
  FileSystem& disk = diskFileSystem();
  for (const Case& c : cases) EXPECT_EQ(disk.attributes(c.path), c.expected) << qPrintable(c.path);
  try {
    disk.attributes(t.path("missing"));
    ADD_FAILURE() << "a missing path has no attributes";
  } catch (const Failure& e) {
    EXPECT_EQ(e.number(), 53);
    EXPECT_TRUE(e.description().contains(t.path("missing")));
  }
}

TEST(FolderPieces, OpenableFilesAndFolders) {
  FolderTree t;
  const QString file = t.file("f.xls");
  const QString pipe = t.path("pipe.xls");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  FileSystem& disk = diskFileSystem();
  EXPECT_TRUE(IsOpenableFile(disk, file));
  EXPECT_FALSE(IsOpenableFile(disk, t.root()));
  EXPECT_FALSE(IsOpenableFile(disk, t.path("missing.xls")));
  EXPECT_FALSE(IsOpenableFile(disk, pipe));  // and does not wait for a writer
  EXPECT_FALSE(IsOpenableFile(disk, t.root() + u'/' + QChar(0xD800)));
  EXPECT_TRUE(IsFolder(disk, t.root()));
  EXPECT_TRUE(IsFolder(disk, t.link("d", t.root())));
  EXPECT_FALSE(IsFolder(disk, file));
  EXPECT_FALSE(IsFolder(disk, ""));
  EXPECT_THAT(ListMatchingFiles(disk, t.root(), "*.*"), ElementsAre("f.xls"));  // no pipe, no folder, no link to one
}

TEST(FolderPieces, UnsafeCharacters) {
  struct Case {
    QString name;
    bool unsafe;
  } cases[] = {
      {"", false},           {"Budget 2021", false}, {"caf\u00e9", false}, {"\u65e5\u672c", false},
      {"\u00a0nbsp", false}, {"tab\t", true},        {"\x1f", true},       {"\x7f", true},
      {"\u0080", true},      {"\u009f", true},       {"why?", true},       {QString(QChar(0xDC00)), true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasUnsafeCharacters(c.name), c.unsafe) << qPrintable(c.name);
}

TEST(FolderPieces, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},           {"*.*", "a.b", true},       {"*.*", ".hidden", true},
      {"*.xl*", "a.xls", true},          {"*.xl*", "A.XLSX", true},  {"*.xl*", "a.xl", true},
      {"*.xl*", "axls", false},          {"*.xls", "a.xlsx", false}, {"*.xls", "a.b.xls", true},
      {"*..xls", "a.xls", false},        {"*..xls", "a..xls", true}, {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},        {"?.txt", ".txt", false},   {"*", "", true},
      {"a*b*c", "aXbYc", true},          {"a*b*c", "aXcYb", false},  {"*.\u00c9T\u00c9", "x.\u00e9t\u00e9", true},
      {"*.txt", "notes.txt.bak", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
        << c.pattern << " vs " << c.name;
}

}  // namespace
}  // namespace qng
