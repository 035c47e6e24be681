#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace cli {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// The named temporary file of the run, for the signal handler: a run that
// is interrupted, killed for a too large file or aborted must not leave it
// behind either. Only where the file system has no unnamed files; an
// unnamed one goes with the process, however it ends.
int gTempDir = -1;
char gTempName[32];
std::atomic<bool> gTempSet{false};

extern "C" void removeTempAndDie(int sig) {
  if (gTempSet.load()) ::unlinkat(gTempDir, gTempName, 0);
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

// Blocks every signal that can be blocked while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor that a name such as "/dev/stdout" or "/dev/fd/3" stands
// for, or -1. Such a name leads to whatever the descriptor was opened on:
// followed as a path it would reach the file a shell redirection named, to
// be replaced instead of appended to, or a pipe's "pipe:[...]", which is
// no path at all.
int descriptorNamed(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view number = path.substr(folder.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || fd < 0) return -1;
    return fd;
  }
  return -1;
}

// Follows `path` while it is a symbolic link; the last name reached, which
// need not exist yet. Stops at a name of a descriptor, which is set in `fd`.
bool followLinks(std::string& path, int& fd, std::string& error) {
  for (int hops = 0; hops < 40; ++hops) {
    fd = descriptorNamed(path);
    if (fd >= 0) return true;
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

// A descriptor is written only when it is open for writing: found out now,
// not after every workbook has been read.
bool describeDescriptor(int fd, const std::string& shownName, OutputTarget& target, std::string& error) {
  target.fd = fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    error = "cannot write " + shownName + ": " + std::strerror(EBADF);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    target.exists = true;
    target.regular = S_ISREG(st.st_mode);
    target.device = st.st_dev;
    target.inode = st.st_ino;
  }
  return true;
}

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool linkableByName(int fd) {
  struct stat st {};
  return ::stat(procPathOf(fd).c_str(), &st) == 0;
}

// A name for a temporary file, short whatever the output's name: the
// output's own name may already be as long as a name can be.
std::string temporaryName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[10] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's randomness, the clock and the process: a name
    // taken already is tried again with another.
    static unsigned counter = 0;
    const auto seed =
        static_cast<unsigned long>(::getpid()) * 2654435761u + ++counter + static_cast<unsigned long>(std::clock());
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> ((i % 8) * 8));
  }
  std::string name = ".qng-";
  for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error) {
  target = {};
  if (name.empty() || name == "-") return describeDescriptor(1, "standard output", target, error);
  std::string path = name;
  int fd = -1;
  if (!followLinks(path, fd, error)) return false;
  if (fd >= 0) {
    target.kind = OutputTarget::Descriptor;
    target.path = name;
    return describeDescriptor(fd, "'" + name + "'", target, error);
  }
  target.path = path;
  target.kind = OutputTarget::Replace;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // made anew
  if (S_ISDIR(st.st_mode)) {
    error = "cannot write '" + name + "': it is a folder";
    return false;
  }
  target.exists = true;
  target.regular = S_ISREG(st.st_mode);
  target.device = st.st_dev;
  target.inode = st.st_ino;
  target.mode = st.st_mode;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  // A device, a pipe or a terminal is written as it is: replacing it with a
  // regular file would destroy it.
  if (!target.regular) target.kind = OutputTarget::Direct;
  return true;
}

OutputFile::~OutputFile() {
  if (replaces_) discardTemporary();
  else if (ownsFd_) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
}

bool OutputFile::open(const OutputTarget& target, std::string& error) {
  buffer_.reserve(kBufferSize);
  name_ = target.path;
  switch (target.kind) {
    case OutputTarget::StandardOutput:
    case OutputTarget::Descriptor:
      // Written as the shell opened it: appending stays appending, and a
      // pipe stays the pipe.
      fd_ = target.fd;
      return true;
    case OutputTarget::Direct: {
      const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        error = "cannot open '" + target.path + "': " + std::strerror(errno);
        return false;
      }
      fd_ = fd;
      ownsFd_ = true;
      return true;
    }
    case OutputTarget::Replace: break;
  }
  return openTemporary(target, error);
}

bool OutputFile::openTemporary(const OutputTarget& target, std::string& error) {
  // The temporary file is made in the same folder, so that the rename that
  // puts it in place is atomic.
  const std::string& path = target.path;
  const auto fail = [&](int code) {
    error = "cannot create '" + path + "': " + std::strerror(code);
    return false;
  };
  dirFd_ = ::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return fail(errno);
  base_ = path.substr(path.find_last_of('/') + 1);
  // The name itself must be one the folder takes (not too long, say): found
  // out now, not when the file is put in place after every read.
  struct stat st {};
  if (::fstatat(dirFd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) return fail(errno);

  // An unnamed file vanishes with the process however it ends, even by
  // SIGKILL; it gets its name only once it is complete. A file system
  // without unnamed files gets a named temporary file, removed on failure
  // and on every signal that can be caught.
  int fd = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  // An unnamed file is given its name through /proc; without it (in a
  // bare chroot, say) only a privileged process could, so it is not used.
  if (fd >= 0 && !linkableByName(fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    catchFatalSignals();
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
      const std::string name = temporaryName();
      // The handlers know the file's name from the moment it exists.
      const SignalsHeld held;
      fd = ::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) return fail(errno);
      if (fd >= 0) {
        tempName_ = name;
        gTempDir = dirFd_;
        std::memcpy(gTempName, name.c_str(), name.size() + 1);
        gTempSet = true;
      }
    }
    if (fd < 0) return fail(EEXIST);
  }
  fd_ = fd;
  replaces_ = true;

  // A new file gets the permissions any new file would; a replaced one
  // keeps its own, and its owner and group where this process may give
  // them (the set-ID bits only with the owner or group they were for).
  // The owner is given now, the mode once everything is written: a write
  // by an unprivileged process takes the set-ID bits away.
  if (!target.exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
    return true;
  }
  mode_ = target.mode & 07777;
  if (::fchown(fd, target.owner, target.group) != 0) {
    mode_ &= ~static_cast<mode_t>(S_ISUID);
    if (::fchown(fd, static_cast<uid_t>(-1), target.group) != 0) mode_ &= ~static_cast<mode_t>(S_ISGID);
  }
  return true;
}

void OutputFile::discardTemporary() {
  replaces_ = false;
  ::close(fd_);
  fd_ = 1;
  if (!tempName_.empty()) {
    const SignalsHeld held;
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
    gTempSet = false;
    tempName_.clear();
  }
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
  if (writeErrno_ == 0 && replaces_ && (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0)) writeErrno_ = errno;
  if (writeErrno_ != 0) {
    error = "cannot write " + target + ": " + std::strerror(writeErrno_);
    if (replaces_) discardTemporary();
    return false;
  }
  if (!replaces_) {
    if (ownsFd_) {
      ownsFd_ = false;
      if (::close(fd_) != 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // The finished file takes the target's place in one rename. An unnamed
  // file cannot be linked over an existing name, so it is first linked to
  // a fresh name of its own: only a SIGKILL in the moment between the two
  // could leave that name behind, every other signal waits.
  int failure = 0;
  {
    const SignalsHeld held;
    std::string linked = tempName_;
    if (linked.empty()) {
      const std::string self = procPathOf(fd_);
      for (int tries = 0; tries < 100; ++tries) {
        const std::string name = temporaryName();
        int r = ::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc the file is linked by its descriptor, which only a
        // privileged process may do.
        if (r != 0 && errno == ENOENT) r = ::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH);
        if (r == 0) {
          linked = name;
          break;
        }
        failure = errno;
        if (failure != EEXIST) break;
      }
    }
    if (!linked.empty()) {
      failure = ::renameat(dirFd_, linked.c_str(), dirFd_, base_.c_str()) == 0 ? 0 : errno;
      if (failure != 0) ::unlinkat(dirFd_, linked.c_str(), 0);
      gTempSet = false;
      tempName_.clear();
    }
  }
  if (failure != 0) {
    error = "cannot replace " + target + ": " + std::strerror(failure);
    discardTemporary();
    return false;
  }
  replaces_ = false;
  const int fd = fd_;
  fd_ = 1;
  if (::close(fd) != 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace cli
