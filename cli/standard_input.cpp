#include "standard_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "cli/options.h"

namespace cli {

namespace {

// A pipe's bytes are kept in pieces of this size and joined once all are
// in: growing one buffer would hold the old and the new one at once, twice
// the input at the end.
constexpr size_t kPiece = size_t{8} << 20;

}  // namespace

wb::Result<wb::Workbook> readStandardInput(const wb::ReadOptions& options) {
  const std::string name(kStandardInput);
  const auto tooLarge = [&] { return wb::makeError(wb::ErrorCode::TooLarge, name, "it is larger than 1 GiB"); };
  std::string bytes;
  try {
    std::vector<std::string> pieces(1);
    // A file redirected in says its size: read into one piece, or refused
    // before anything is read.
    struct stat st {};
    size_t first = kPiece;
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<uint64_t>(st.st_size) > wb::kMaxWorkbookInMemory) return tooLarge();
      first = static_cast<size_t>(st.st_size) + 1;  // the end is seen without a second piece
    }
    pieces.back().reserve(first);
    uint64_t have = 0;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(0, buf, sizeof buf);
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
      have += static_cast<uint64_t>(n);
      if (have > wb::kMaxWorkbookInMemory) return tooLarge();
      for (size_t at = 0; at < static_cast<size_t>(n);) {
        if (pieces.back().size() == pieces.back().capacity()) {
          pieces.emplace_back();
          pieces.back().reserve(kPiece);
        }
        std::string& piece = pieces.back();
        const size_t take = std::min(static_cast<size_t>(n) - at, piece.capacity() - piece.size());
        piece.append(buf + at, take);
        at += take;
      }
    }
    if (pieces.size() == 1) {
      bytes = std::move(pieces.front());
    } else {
      // Each piece is let go once copied: the joined bytes take their
      // memory as the pieces give theirs back.
      bytes.reserve(static_cast<size_t>(have));
      for (auto& piece : pieces) {
        bytes += piece;
        std::string().swap(piece);
      }
    }
  } catch (const std::bad_alloc&) {
    return wb::outOfMemoryError(name);
  }
  return wb::readWorkbook(bytes, name, options);
}

}  // namespace cli
