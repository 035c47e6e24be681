// Where the output goes: standard output or another descriptor the shell
// opened, a device or pipe written directly, or a regular file that appears
// only once everything has been written, so that a failed or killed run
// leaves no half file behind (and an earlier file of that name stays as it
// was).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace cli {

// What an --output name stands for, found before anything is read.
struct OutputTarget {
  // StandardOutput: "-" or no name. Descriptor: a name of a descriptor the
  // process was started with ("/dev/stdout", "/dev/fd/3"), written as the
  // shell opened it. Direct: a device, pipe or other file that is not a
  // regular one, opened by its name. Replace: a regular file, new or
  // replaced whole.
  enum Kind { StandardOutput, Descriptor, Direct, Replace } kind = StandardOutput;
  // The name as given (Descriptor), or the file written (Direct) or replaced
  // (Replace): the name as given, or the file a symbolic link leads to, so
  // that the link stays a link.
  std::string path;
  int fd = 1;  // StandardOutput and Descriptor: the descriptor written
  // Device and inode of what is there now, when something is, and whether
  // it is a regular file.
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Replace, when the file exists: what its replacement keeps.
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Empty `name` and "-" mean standard output. False, with `error` set, for a
// folder, a link chain that cannot be followed, or a descriptor that is not
// open for writing.
bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // The descriptor; the device or pipe itself; or a temporary file in the
  // folder of the file to replace. False, with `error` set, when it cannot
  // be opened.
  bool open(const OutputTarget& target, std::string& error);

  void write(std::string_view bytes);
  // Writes out what is buffered (standard output is flushed as rows come).
  void flush();
  // Whether rows reach the reader as they are written (standard output, a
  // device, a pipe) rather than in a file that appears at the end.
  bool streams() const { return !replaces_; }
  // Whether the rows go to a terminal (standard output, or a name such as
  // /dev/tty or /dev/stdout that leads to one).
  bool isTerminal() const { return !replaces_ && ::isatty(fd_) == 1; }

  // Flushes, and puts the temporary file in place of the target. False, with
  // `error` set, when any write failed or the file cannot be put in place;
  // the temporary file is then gone.
  bool commit(std::string& error);

 private:
  void writeOut(const char* data, size_t size);
  bool openTemporary(const OutputTarget& target, std::string& error);
  void discardTemporary();

  int fd_ = 1;
  bool ownsFd_ = false;  // a file this opened, closed at the end
  std::string name_;     // for messages
  // Replace: the folder, the file's name in it, and the temporary file's
  // name there when it has one (a file system without unnamed files).
  bool replaces_ = false;
  int dirFd_ = -1;
  std::string base_;
  std::string tempName_;
  mode_t mode_ = 0600;  // what the file gets once it is complete
  std::string buffer_;
  int writeErrno_ = 0;
};

}  // namespace cli
