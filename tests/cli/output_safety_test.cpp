// The output never destroys a file: not an input, not a device, not a link,
// and no temporary file survives a killed run. The exit status tells a
// script which of read failure, usage error and write failure happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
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
  // keeps the run busy long enough to be caught in the middle. The file
  // may have no name in the folder: the run is caught once it holds a file
  // of that folder open, named or not. SIGKILL cannot be caught, so only
  // a file without a name can go with the run.
  std::vector<std::string> args{kTool, "--jobs", "1", "-o", out};
  for (int i = 0; i < 400; ++i) args.push_back(book);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outFolder = (dir / "out").string() + "/";
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ, SIGUSR1, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < until) {
      try {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
          if (fs::read_symlink(fd.path(), ec).string().starts_with(outFolder)) seen = true;
      } catch (const fs::filesystem_error&) {
        // The run ended while its descriptors were listed.
      }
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

// Runs `script` with sh, the tool as $T and `book` as $B, in `folder`.
ToolRun shell(const fs::path& folder, const std::string& script, const std::string& book) {
  return runCommand({"sh", "-c", "cd \"$1\" && T=\"$2\" B=\"$3\" && " + script, "sh", folder.string(), kTool, book});
}

// A name of a descriptor is the descriptor the shell opened, as it opened
// it: a redirection that appends still appends, a pipe is written into,
// and a descriptor open only for reading is refused before anything is
// read. Followed as a link, the name would lead to the file behind it,
// which would then be replaced, or to a pipe's "pipe:[...]".
TEST(OutputSafety, DescriptorNamesWriteWhatTheShellOpened) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "book.xlsx", workbookBytes());
  const std::string book = (dir / "book.xlsx").string();
  const ToolRun expected = runTool({"--format", "tsv", book});
  ASSERT_EQ(expected.status, 0) << expected.err;
  fs::create_symlink("/dev/stdout", dir / "my-stdout");
  struct Case {
    const char* script;  // writes into the file "log", which holds "OLD\n" first
    int status;
    bool appended;  // false: "log" stays "OLD\n"
  };
  const Case cases[] = {
      {"\"$T\" --format tsv -o /dev/stdout \"$B\" >> log", 0, true},
      {"\"$T\" --format tsv -o - \"$B\" >> log", 0, true},
      {"\"$T\" --format tsv -o /dev/fd/1 \"$B\" >> log", 0, true},
      {"\"$T\" --format tsv -o /proc/self/fd/1 \"$B\" >> log", 0, true},
      {"\"$T\" --format tsv -o my-stdout \"$B\" >> log", 0, true},
      {"\"$T\" --format tsv -o /dev/stderr \"$B\" 2>> log", 0, true},
      {"\"$T\" --format tsv --output=/dev/fd/3 \"$B\" 3>> log", 0, true},
      {"\"$T\" --format tsv -o /dev/stdout \"$B\" | cat >> log", 0, true},
      {"\"$T\" --format tsv -o /dev/stderr \"$B\" 2>&1 >/dev/null | cat >> log", 0, true},
      {"\"$T\" --format tsv -o /dev/fd/3 \"$B\" 3< log", 3, false},
      {"\"$T\" --format tsv -o /dev/fd/7 \"$B\"", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    writeFile(dir / "log", "OLD\n");
    struct stat before {};
    ASSERT_EQ(::stat((dir / "log").c_str(), &before), 0);
    const ToolRun r = shell(dir, c.script, book);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(readFile(dir / "log"), c.appended ? "OLD\n" + expected.out : "OLD\n");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "log").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.status == 3) {
      EXPECT_TRUE(contains(r.err, "note-gleaner-cli: cannot write '/dev/fd/")) << r.err;
    }
  }
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"book.xlsx", "log", "my-stdout"}));
}

// A replaced file keeps its permissions, and its owner and group where the
// run may give them; a new file gets those of any new file. Other hard
// links of the file keep the old content, as with any replacement.
TEST(OutputSafety, AReplacedFileKeepsItsModeOwnerAndGroup) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "book.xlsx", workbookBytes());
  const std::string book = (dir / "book.xlsx").string();
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;  // 0: no such file before the run
    bool otherOwner;
    mode_t want;
  };
  const Case cases[] = {
      {"private.txt", 0600, false, 0600}, {"shared.txt", 0664, false, 0664}, {"odd.txt", 0751, false, 0751},
      {"theirs.txt", 0640, true, 0640},   {"new.txt", 0, false, 0640},  // the run's umask is 027
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (c.mode != 0) {
      writeFile(out, "old");
      ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
      if (c.otherOwner) {
        if (!root) continue;  // only root gives a file away
        owner = 65534;
        group = 65534;
        ASSERT_EQ(::chown(out.c_str(), owner, group), 0);
      }
    }
    const ToolRun r = shell(dir, std::string("umask 027 && \"$T\" -o ") + c.name + " \"$B\"", book);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_TRUE(contains(readFile(out), "comment number 2"));
  }

  // A run that may not give the file its owner does not give its own
  // file the set-user-ID bit (nor set-group-ID without the group); one
  // that owns the file keeps them, though its writes took them away.
  if (root) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    const fs::path theirs = dir / "open" / "theirs.sh", own = dir / "open" / "own.sh";
    writeFile(theirs, "old");
    ASSERT_EQ(::chmod(theirs.c_str(), 06755), 0);
    writeFile(own, "old");
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(own.c_str(), 06755), 0);
    for (const auto& [out, want] : {std::pair{theirs, 0755u}, std::pair{own, 06755u}}) {
      SCOPED_TRACE(out.filename().string());
      const ToolRun r =
          runCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kTool, "-o", out.string(), book});
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat st {};
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, want) << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_TRUE(contains(readFile(out), "comment number 2"));
    }
    fs::remove_all(dir / "open");
  }

  writeFile(dir / "linked.txt", "old");
  fs::create_hard_link(dir / "linked.txt", dir / "other-link.txt");
  const ToolRun r = runTool({"-o", (dir / "linked.txt").string(), book});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(readFile(dir / "linked.txt"), "comment number 2"));
  EXPECT_EQ(readFile(dir / "other-link.txt"), "old");
}

// Any name the folder takes is an output name, up to the longest: the
// temporary file's name is not made from the output's. A name too long is
// refused before anything is read.
TEST(OutputSafety, OutputNamesAsLongAsTheFileSystemTakes) {
  TempDir d;
  const fs::path dir = d.path();
  writeFile(dir / "in" / "book.xlsx", workbookBytes());
  const std::string book = (dir / "in" / "book.xlsx").string();
  fs::create_directory(dir / "out");
  for (const size_t length : {size_t{248}, size_t{251}, size_t{255}}) {
    for (const bool exists : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (exists ? " bytes, replaced" : " bytes, new"));
      const fs::path out = dir / "out" / std::string(length, exists ? 'r' : 'n');
      if (exists) writeFile(out, "old");
      const ToolRun r = runTool({"-o", out.string(), book});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(contains(readFile(out), "comment number 2"));
    }
  }
  const ToolRun tooLong = runTool({"-o", (dir / "out" / std::string(256, 'x')).string(), book});
  EXPECT_EQ(tooLong.status, 3);
  EXPECT_TRUE(contains(tooLong.err, "note-gleaner-cli: cannot create '")) << tooLong.err;
  std::vector<std::string> want;
  for (const size_t length : {size_t{248}, size_t{251}, size_t{255}})
    for (const char c : {'n', 'r'}) want.push_back(std::string(length, c));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entriesOf(dir / "out"), want);
}

// Standard output redirected onto an input would write over the workbook
// while it is read, or append to it: refused as an --output onto an input
// is, before anything is read. Standard input counts as the input "-".
TEST(OutputSafety, StandardOutputOntoAnInputIsRefused) {
  TempDir d;
  const fs::path dir = d.path();
  const std::string bytes = workbookBytes();
  writeFile(dir / "in" / "book.xlsx", bytes);
  fs::create_hard_link(dir / "in" / "book.xlsx", dir / "hard.xlsx");
  struct Case {
    const char* script;
    const char* input;  // as the message names it
  };
  const Case cases[] = {
      {"\"$T\" in/book.xlsx >> in/book.xlsx", "in/book.xlsx"},
      {"\"$T\" in/book.xlsx >> hard.xlsx", "in/book.xlsx"},
      {"\"$T\" --format csv in >> in/book.xlsx", "in/book.xlsx"},
      {"\"$T\" - < in/book.xlsx >> in/book.xlsx", "-"},
      {"\"$T\" -o /dev/stdout hard.xlsx >> in/book.xlsx", "hard.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ToolRun r = shell(dir, c.script, "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, std::string(" is the input '") + c.input + "'")) << r.err;
    EXPECT_EQ(readFile(dir / "in" / "book.xlsx"), bytes);
  }
  // Standard output onto a file that is no input is written as before.
  const ToolRun r = shell(dir, "\"$T\" --format tsv in/book.xlsx >> rows.tsv", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(readFile(dir / "rows.tsv"), "comment number 2"));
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
