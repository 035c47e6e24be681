// A one-line progress count on standard error, shown only when standard
// error is a terminal (never mixed into a log or a pipe).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cli {

class Progress {
 public:
  explicit Progress(size_t total);
  ~Progress();
  void update(size_t done);
  // Prints a message on a line of its own, keeping the progress line intact.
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
