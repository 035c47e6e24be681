// A one-line progress count on standard error, shown only when standard
// error is a terminal (never mixed into a log or a pipe).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Writes `line` and a line feed on standard error with every control
// character shown visibly (rules::appendVisible): a file or sheet name with
// escape sequences in it reaches no terminal raw, also through a log that
// is read on one later. Every error and warning line goes this way.
void errorLine(std::string_view line);

class Progress {
 public:
  explicit Progress(size_t total);
  ~Progress();
  void update(size_t done);
  // Prints a message on a line of its own (errorLine), keeping the progress
  // line intact.
  void message(const std::string& line);
  // Takes the progress line off the terminal (it returns with the next update).
  void clear();
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  bool shown_ = false;
  size_t total_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace cli
