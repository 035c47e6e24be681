#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// The temporary file of the run, for the signal handler: a run that is
// interrupted, killed for a too large file or aborted must not leave it
// behind either.
char gTempPath[PATH_MAX + 1];
std::atomic<bool> gTempSet{false};

extern "C" void removeTempAndDie(int sig) {
  if (gTempSet.load()) ::unlink(gTempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Every signal whose default action ends the process and that can be
// caught. The faults of the program itself are left to the sanitizers'
// reports in their builds.
constexpr int kFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGXFSZ, SIGXCPU, SIGALRM,
    SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGABRT, SIGPIPE,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,
#endif
};

void catchFatalSignals() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const int sig : kFatalSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = removeTempAndDie;
    sigfillset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows `path` while it is a symbolic link; the last name reached, which
// need not exist yet.
bool followLinks(std::string& path, std::string& error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) {
      error = "cannot follow the link '" + path + "': " + std::strerror(errno);
      return false;
    }
    std::string target(buf.data(), static_cast<size_t>(n));
    if (!target.starts_with('/') && path.find('/') != std::string::npos) target = folderOf(path) + "/" + target;
    path = std::move(target);
  }
  error = "cannot follow the link '" + path + "': " + std::strerror(ELOOP);
  return false;
}

}  // namespace

bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error) {
  target = {};
  if (name.empty() || name == "-") return true;
  std::string path = name;
  if (!followLinks(path, error)) return false;
  target.path = path;
  target.kind = OutputTarget::Replace;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // made anew
  if (S_ISDIR(st.st_mode)) {
    error = "cannot write '" + name + "': it is a folder";
    return false;
  }
  target.exists = true;
  target.device = st.st_dev;
  target.inode = st.st_ino;
  // A device, a pipe or a terminal is written as it is: replacing it with a
  // regular file would destroy it.
  if (!S_ISREG(st.st_mode)) target.kind = OutputTarget::Direct;
  return true;
}

OutputFile::~OutputFile() {
  if (!tempPath_.empty()) {
    gTempSet = false;
    ::close(fd_);
    ::unlink(tempPath_.c_str());
  } else if (fd_ != 1) {
    ::close(fd_);
  }
}

bool OutputFile::open(const OutputTarget& target, std::string& error) {
  buffer_.reserve(kBufferSize);
  name_ = target.path;
  if (target.kind == OutputTarget::StandardOutput) return true;
  if (target.kind == OutputTarget::Direct) {
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open '" + target.path + "': " + std::strerror(errno);
      return false;
    }
    fd_ = fd;
    return true;
  }
  // The temporary file sits in the same folder so that the rename is atomic.
  const std::string& path = target.path;
  const std::string base = path.substr(path.find_last_of('/') + 1);
  std::string templ = folderOf(path) + "/." + base + ".XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  // The handlers are in place before the file exists, and the file's name
  // is known to them from the moment it does.
  if (name.size() > sizeof gTempPath) {
    error = "cannot create '" + path + "': " + std::strerror(ENAMETOOLONG);
    return false;
  }
  catchFatalSignals();
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  const int saved = errno;
  if (fd >= 0) {
    std::memcpy(gTempPath, name.data(), name.size());
    gTempSet = true;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    error = "cannot create '" + path + "': " + std::strerror(saved);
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
  const std::string target = name_.empty() ? std::string("standard output") : "'" + name_ + "'";
  if (writeErrno_ != 0) {
    error = "cannot write " + target + ": " + std::strerror(writeErrno_);
    return false;
  }
  if (tempPath_.empty()) {
    if (fd_ != 1) {
      const int fd = fd_;
      fd_ = 1;
      if (::close(fd) != 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  const int fd = fd_;
  fd_ = 1;
  const std::string temp = std::move(tempPath_);
  tempPath_.clear();
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    gTempSet = false;
    return false;
  }
  const bool renamed = ::rename(temp.c_str(), path_.c_str()) == 0;
  const int saved = errno;
  gTempSet = false;
  if (!renamed) {
    error = "cannot replace " + target + ": " + std::strerror(saved);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace cli
