#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/failure.h"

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

}  // namespace
}  // namespace qng
