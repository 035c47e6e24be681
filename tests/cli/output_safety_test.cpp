// The output never destroys a file: not an input, not a device, not a link,
// and no temporary file survives a killed run. The exit status tells a
// script which of read failure, usage error and write failure happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/workbook/fixture_builders.h"
#include "tool_run.h"

namespace {

using namespace clitest;

// A workbook of `count` comments.
std::string workbookBytes(int count = 3) {
  fixture::SheetSpec sheet{"Sheet1", false, {}};
  for (int i = 0; i < count; ++i)
    sheet.notes.push_back({static_cast<uint32_t>(i), 1, "Ann", "comment number " + std::to_string(i)});
  return fixture::xlsx({sheet});
}

bool isLink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

TEST(OutputSafety, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  TempDir d;
  const fs::path dir = d.path();
  const std::string book = workbookBytes();
  writeFile(dir / "in" / "book.xlsx", book);
  fs::create_symlink("in/book.xlsx", dir / "link.xlsx");
  fs::create_hard_link(dir / "in" / "book.xlsx", dir / "hard.xlsx");
  fs::create_directory_symlink("in", dir / "folder-link");
  const std::string b = (dir / "in" / "book.xlsx").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the input itself", {"-o", b, b}},
      {"a link to the input", {"-o", (dir / "link.xlsx").string(), b}},
      {"the input through a link", {"--output", b, (dir / "link.xlsx").string()}},
      {"a hard link of the input", {"-o", (dir / "hard.xlsx").string(), b}},
      {"a file of a folder argument", {"--output=" + b, (dir / "in").string()}},
      {"a file of a linked folder", {"-o", b, "--format", "jsonl", (dir / "folder-link").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(readFile(dir / "in" / "book.xlsx"), book);
    EXPECT_TRUE(isLink(dir / "link.xlsx"));
    EXPECT_EQ(entriesOf(dir / "in"), std::vector<std::string>{"book.xlsx"});
  }
}

TEST(OutputSafety, DevicesPipesAndLinksAreWrittenWithoutBeingReplaced) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "book.xlsx", workbookBytes());
  const std::string book = (dir / "book.xlsx").string();
  const ToolRun expected = runTool({"--format", "tsv", book});
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_FALSE(expected.out.empty());

  // "-" is standard output.
  const ToolRun dash = runTool({"--format", "tsv", "-o", "-", book});
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, expected.out);

  // A character device stays one: a terminal of the test's own, so that a
  // tool that went wrong could not replace a device the system needs.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);  // what the run wrote is there once it ends
  const std::string terminal = ::ptsname(master);
  const ToolRun tty = runTool({"--format", "tsv", "-o", terminal, book});
  EXPECT_EQ(tty.status, 0) << tty.err;
  struct stat st {};
  ASSERT_EQ(::lstat(terminal.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  std::string shown(4096, '\0');
  shown.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(master, shown.data(), shown.size()))));
  EXPECT_NE(shown.find("comment number 2"), std::string::npos) << shown;
  ::close(master);

  // A FIFO is written into, and its reader gets the rows. The test holds
  // both ends open, so nothing waits, and takes what the pipe holds after.
  const fs::path fifo = dir / "rows.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int pipeEnd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipeEnd, 0);
  const ToolRun piped = runTool({"--format", "tsv", "-o", fifo.string(), book});
  std::string received(65536, '\0');
  received.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(pipeEnd, received.data(), received.size()))));
  ::close(pipeEnd);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(received, expected.out);
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A link stays a link; the file it leads to (through a second link,
  // relative to the link's own folder) is replaced, or made when missing.
  writeFile(dir / "real" / "target.tsv", "old");
  fs::create_symlink("real/target.tsv", dir / "hop.tsv");
  fs::create_symlink("hop.tsv", dir / "out.tsv");
  fs::create_symlink("real/new.tsv", dir / "dangling.tsv");
  for (const char* name : {"out.tsv", "dangling.tsv"}) {
    SCOPED_TRACE(name);
    const ToolRun r = runTool({"--format", "tsv", "-o", (dir / name).string(), book});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isLink(dir / name));
  }
  EXPECT_TRUE(isLink(dir / "hop.tsv"));
  EXPECT_EQ(readFile(dir / "real" / "target.tsv"), expected.out);
  EXPECT_EQ(readFile(dir / "real" / "new.tsv"), expected.out);
  EXPECT_EQ(entriesOf(dir / "real"), (std::vector<std::string>{"new.tsv", "target.tsv"}));
}

TEST(OutputSafety, AKilledRunLeavesNoTemporaryFile) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "in" / "book.xlsx", workbookBytes(2000));
  writeFile(dir / "out" / "result.txt", "old");
  const std::string book = (dir / "in" / "book.xlsx").string();
  const std::string out = (dir / "out" / "result.txt").string();

  // A file size limit below the output's size: the kernel's SIGXFSZ ends
  // the run as it writes.
  const ToolRun limited = runCommand({"prlimit", "--fsize=8192", kTool, "--format", "tsv", "-o", out, book});
  EXPECT_EQ(limited.status, 128 + SIGXFSZ) << limited.err;
  EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"result.txt"});
  EXPECT_EQ(readFile(out), "old");

  // Signals sent while the temporary file exists: the same book many times
  // keeps the run busy long enough to be caught in the middle.
  std::vector<std::string> args{kTool, "--jobs", "1", "-o", out};
  for (int i = 0; i < 400; ++i) args.push_back(book);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < until) {
      seen = entriesOf(dir / "out").size() > 1;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!seen) {
      ADD_FAILURE() << "the run ended before its temporary file was seen";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"result.txt"});
    EXPECT_EQ(readFile(out), "old");
  }
}

TEST(OutputSafety, ExitStatusTellsReadFailuresFromWriteFailures) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "book.xlsx", workbookBytes());
  const std::string book = (dir / "book.xlsx").string();
  const std::string missing = (dir / "gone.xlsx").string();
  // A full device, reached through a link of the test's own so that a tool
  // that went wrong would replace the link, not the device.
  const std::string full = (dir / "full").string();
  fs::create_symlink("/dev/full", full);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"all read", {book}, 0},
      {"one missing", {book, missing}, 1},
      {"usage", {"--format", "bogus", book}, 2},
      {"device full", {"-o", full, book}, 3},
      {"device full and one missing", {"-o", full, book, missing}, 3},
      {"no such folder", {"-o", (dir / "no" / "such.txt").string(), book}, 3},
      {"a folder", {"-o", dir.string(), book}, 3},
  };
  for (const auto& c : cases) {
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    if (c.status == 3) {
      EXPECT_NE(r.err.find("note-gleaner-cli: cannot "), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"book.xlsx", "full"}));
  EXPECT_TRUE(isLink(full));
}

}  // namespace
