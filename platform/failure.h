// A failure that a trapped procedure reports in the error box. Its
// description is what the user reads, so every thrown Failure must read well.
#pragma once

#include <QString>
#include <stdexcept>

namespace qng {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& description, int number = 0)
      : std::runtime_error(description.toStdString()), description_(description), number_(number) {}
  const QString& description() const { return description_; }
  // The failure number some callers test (20476: the open dialog's buffer
  // is too small; 70: permission denied; 76: path not found). 0 otherwise.
  int number() const { return number_; }

 private:
  QString description_;
  int number_;
};

// Thrown by the event-loop yield once the window has been closed: it unwinds
// every running handler past all error traps, so the program ends at once.
struct ProgramEnding {};

}  // namespace qng
