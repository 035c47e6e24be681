/*
 * Writes a progress count and error lines on standard error; update redraws one line in place, and
 * clear takes it away before any message or at destruction, so a message never lands in the middle
 * of the count.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "rules/visible_text.h"

namespace cli {

void errorLine(std::string_view line) {
  std::string shown;
  rules::appendVisible(shown, line);
  shown += '\n';
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
}

Progress::Progress(size_t total) : enabled_(::isatty(2) == 1), total_(total) {}

Progress::~Progress() { clear(); }

void Progress::clear() {
  if (shown_) {
    // Carriage return, then erase to the line's end: the terminal's line is left empty.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }
}

void Progress::update(size_t done) {
  if (!enabled_) return;
  // A few updates a second are enough to read; more would slow small files.
  const auto now = std::chrono::steady_clock::now();
  // The first count and the last (done equal to total) are always drawn; others wait until 100 ms
  // have passed.
  if (done != total_ && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  std::fprintf(stderr, "\r\033[Knote-gleaner-cli: %zu of %zu files read", done, total_);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::message(const std::string& line) {
  clear();
  errorLine(line);
}

}  // namespace cli
