// Runs note-gleaner-cli (or another command) as a user or a script would and
// keeps its output bytes, its standard error and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawnp below so the child runs with the test's own environment.
extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

// The tool and corpus locations come from QNG_BIN_DIR and QNG_CORPUS_DIR, which must be defined
// when this header is compiled.
inline const std::string kTool = std::string(QNG_BIN_DIR) + "/note-gleaner-cli";
inline const fs::path kCorpus = fs::path(QNG_CORPUS_DIR);

struct ToolRun {
  // When the command cannot be started, status stays -1 and both outputs stay empty.
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Gives a file's whole contents as bytes; a file that cannot be opened gives an empty string.
inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  // Parent folders are made first, so a name such as "sub/e.xlsb" can be written directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qng-cli-XXXXXX").string();
    // mkdtemp fills in the X's inside t's own buffer, which is why t is a writable string.
    path_ = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `argv` (looked up on PATH) with `input` on standard input.
inline ToolRun runCommand(const std::vector<std::string>& args, const std::string& input = {}) {
  // Standard input, output and error go through files in a private folder, so the parent reads
  // them only after the child has exited.
  TempDir io;
  const std::string inPath = (io.path() / "in").string(), outPath = (io.path() / "out").string(),
                    errPath = (io.path() / "err").string();
  writeFile(inPath, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The strings in args outlive the spawn; the cast only fits the char* array that posix_spawnp
  // takes.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ToolRun r;
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by signal 9, for example, gives 128 + 9 = 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

inline ToolRun runTool(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<std::string> all{kTool};
  all.insert(all.end(), args.begin(), args.end());
  return runCommand(all, input);
}

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

inline std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  // getline drops each line feed, so "a\nb\n" gives {"a", "b"} with no empty last line.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The names in `folder`, sorted.
inline std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  // Sorted because directory_iterator gives no set order.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace clitest
