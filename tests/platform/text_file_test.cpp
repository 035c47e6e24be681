#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/failure.h"
#include "tests/support/file_size_limit.h"

namespace qng {
namespace {

// The export's temporary file: a new name from the pattern for each file,
// readable by this user alone, its lines written straight through and kept
// when it is closed.
TEST(TextFileTemporary, NewPrivateNameKeptWhenClosed) {
  QTemporaryDir dir;
  TextFile first, second;
  EXPECT_TRUE(first.path().isEmpty());
  first.createTemporary(dir.path(), QStringLiteral("r-XXXXXX.txt"));
  second.createTemporary(dir.path(), QStringLiteral("r-XXXXXX.txt"));
  EXPECT_NE(first.path(), second.path());
  for (const QString& path : {first.path(), second.path()}) {
    EXPECT_TRUE(path.startsWith(dir.path() + "/r-") && path.endsWith(".txt")) << path.toStdString();
    EXPECT_EQ(path.size(), dir.path().size() + 13) << path.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  first.writeLine(u"a line");
  first.close();
  QFile f(first.path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "a line\r\n");
}

// A folder that takes no file: a Failure that names the folder, and no path.
TEST(TextFileTemporary, FolderThatTakesNoFile) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing");
  TextFile file;
  try {
    file.createTemporary(missing, QStringLiteral("r-XXXXXX.txt"));
    ADD_FAILURE() << "no Failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 75);
    EXPECT_TRUE(f.description().startsWith("No temporary file could be created in '" + missing + "': "))
        << f.description().toStdString();
  }
  EXPECT_TRUE(file.path().isEmpty());
}

// A file that stops growing partway through a write (a disk that fills
// up; here the process's file size limit): the disk takes part of the
// write without a word, and the failure names the system's reason for the
// rest, never "Unknown error". Both kinds of file: one created by name and
// the export's temporary file.
TEST(TextFileWrite, FileThatStopsGrowingNamesTheReason) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    bool temporary;
  };
  const Case cases[] = {{"created by name", false}, {"temporary", true}};
  for (const auto& c : cases) {
    TextFile file;
    if (c.temporary) file.createTemporary(dir.path(), QStringLiteral("r-XXXXXX.txt"));
    else file.create(dir.filePath("results.txt"));
    for (int i = 0; i < 200; ++i) file.writeLine(u"a line of the results that fills the disk");

    QString description;
    {
      qng::testing::FileSizeLimit limit(1000);
      ASSERT_TRUE(limit.ok());
      try {
        file.close();
      } catch (const Failure& f) {
        description = f.description();
      }
    }

    EXPECT_TRUE(description.startsWith("The file '" + file.path() + "' could not be written: File too large"))
        << c.what << ": " << description.toStdString();
  }
}

}  // namespace
}  // namespace qng
