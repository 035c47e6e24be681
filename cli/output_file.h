// Where the output goes: standard output, a device or pipe written directly,
// or a regular file that appears only once everything has been written, so
// that a failed or killed run leaves no half file behind (and an earlier file
// of that name stays as it was).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace cli {

// What an --output name stands for, found before anything is read.
struct OutputTarget {
  enum Kind { StandardOutput, Direct, Replace } kind = StandardOutput;
  // The file written (Direct) or replaced (Replace): the name as given, or
  // the file a symbolic link leads to, so that the link stays a link.
  std::string path;
  // Device and inode of what is there now, when something is.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Empty `name` and "-" mean standard output. False, with `error` set, for a
// folder or a link chain that cannot be followed.
bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Standard output; the device or pipe itself; or a temporary file beside
  // the file to replace. False, with `error` set, when it cannot be opened.
  bool open(const OutputTarget& target, std::string& error);

  void write(std::string_view bytes);
  // Writes out what is buffered (standard output is flushed as rows come).
  void flush();
  // Whether rows reach the reader as they are written (standard output, a
  // device, a pipe) rather than in a file that appears at the end.
  bool streams() const { return tempPath_.empty(); }

  // Flushes, and puts the temporary file in place of the target. False, with
  // `error` set, when any write failed or the file cannot be put in place;
  // the temporary file is then removed.
  bool commit(std::string& error);

 private:
  void writeOut(const char* data, size_t size);

  int fd_ = 1;
  std::string name_;  // for messages
  std::string path_;
  std::string tempPath_;
  std::string buffer_;
  int writeErrno_ = 0;
};

}  // namespace cli
