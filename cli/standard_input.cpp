#include "standard_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "cli/options.h"

namespace cli {

wb::Result<wb::Workbook> readStandardInput(const wb::ReadOptions& options) {
  const std::string name(kStandardInput);
  const auto tooLarge = [&] { return wb::makeError(wb::ErrorCode::TooLarge, name, "it is larger than 1 GiB"); };
  std::string bytes;
  try {
    // A file redirected in says its size: read in one piece, or refused
    // before anything is read.
    struct stat st {};
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<uint64_t>(st.st_size) > wb::kMaxWorkbookInMemory) return tooLarge();
      bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    size_t have = 0;
    for (;;) {
      if (bytes.size() - have < 65536)
        bytes.resize(std::min<size_t>(std::max<size_t>(bytes.size() * 2, have + 65536),
                                      static_cast<size_t>(wb::kMaxWorkbookInMemory) + 1));
      const ssize_t n = ::read(0, bytes.data() + have, bytes.size() - have);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {  // a descriptor left non-blocking by whoever opened it
          pollfd p{0, POLLIN, 0};
          ::poll(&p, 1, -1);
          continue;
        }
        return wb::makeError(wb::ErrorCode::Io, name, std::string("reading failed: ") + std::strerror(errno));
      }
      have += static_cast<size_t>(n);
      if (have > wb::kMaxWorkbookInMemory) return tooLarge();
    }
    bytes.resize(have);
  } catch (const std::bad_alloc&) {
    return wb::outOfMemoryError(name);
  }
  return wb::readWorkbook(bytes, name, options);
}

}  // namespace cli
