#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// The temporary file of the run, for the signal handler: an interrupted run
// must not leave it behind either.
char gTempPath[4096];

extern "C" void removeTempAndDie(int sig) {
  if (gTempPath[0] != '\0') ::unlink(gTempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

OutputFile::~OutputFile() {
  if (!tempPath_.empty()) {
    gTempPath[0] = '\0';
    ::close(fd_);
    ::unlink(tempPath_.c_str());
  }
}

bool OutputFile::open(const std::string& path, std::string& error) {
  buffer_.reserve(kBufferSize);
  if (path.empty()) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "'" + path + "' is a folder";
    return false;
  }
  // The temporary file sits in the same folder so that the rename is atomic.
  const std::string base = path.substr(path.find_last_of('/') + 1);
  std::string templ = folderOf(path) + "/." + base + ".XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the permissions a newly created
  // file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  fd_ = fd;
  path_ = path;
  tempPath_ = name.data();
  if (tempPath_.size() < sizeof gTempPath) {
    std::memcpy(gTempPath, tempPath_.c_str(), tempPath_.size() + 1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, removeTempAndDie);
  }
  return true;
}

void OutputFile::writeOut(const char* data, size_t size) {
  while (size > 0 && writeErrno_ == 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      writeErrno_ = errno;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (bytes.size() >= kBufferSize) {
      writeOut(bytes.data(), bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

void OutputFile::flush() {
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

bool OutputFile::commit(std::string& error) {
  flush();
  const std::string target = path_.empty() ? std::string("standard output") : "'" + path_ + "'";
  if (writeErrno_ != 0) {
    error = "cannot write " + target + ": " + std::strerror(writeErrno_);
    return false;
  }
  if (tempPath_.empty()) return true;
  const int fd = fd_;
  fd_ = 1;
  const std::string temp = std::move(tempPath_);
  tempPath_.clear();
  gTempPath[0] = '\0';
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    error = "cannot replace " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace cli
