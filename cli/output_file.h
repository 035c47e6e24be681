// Where the output goes: standard output, or a named file that appears only
// once everything has been written, so that a failed run leaves no half file
// behind (and an earlier file of that name stays as it was).
#pragma once

#include <string>
#include <string_view>

namespace cli {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Standard output when `path` is empty; otherwise a temporary file beside
  // `path`. False, with `error` set, when it cannot be created.
  bool open(const std::string& path, std::string& error);

  void write(std::string_view bytes);
  // Writes out what is buffered (standard output is flushed as rows come).
  void flush();

  // Flushes, and puts the temporary file in place of `path`. False, with
  // `error` set, when any write failed or the file cannot be put in place;
  // the temporary file is then removed.
  bool commit(std::string& error);

 private:
  void writeOut(const char* data, size_t size);

  int fd_ = 1;
  std::string path_;
  std::string tempPath_;
  std::string buffer_;
  int writeErrno_ = 0;
};

}  // namespace cli
