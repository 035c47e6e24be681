// The error report: one labelled statement at a time, any failure shown in
// the fixed "Application Error" box, then the procedure goes on.
//
// A procedure makes one ErrorTrap with its tag and runs its statements
// through it:
//   trap.run(104, [&] { ... });                 // a plain statement
//   if (trap.test(110, [&] { return x; })) ...  // a conditional's test:
//       a failed test counts as passed, so the guarded branch runs;
//   if (trap.test(110, [&] { return x; }, false)) return;  // a branch that
//       only leaves: a failed test counts as not passed.
// A failure inside an untrapped callee abandons the callee (the exception
// unwinds it) and the trapped procedure continues after the call.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "failure.h"
#include "services.h"

namespace qng {

// The vendor's support address that ends every report.
inline constexpr const char* kSupportEmail = "support@brackwell-software.com";

// The report's text exactly as built: description, CR LF, tag, "at line ",
// label, CR CR, the e-mail request.
QString errorReportText(const QString& description, const QString& tag, int label);

// The description of whatever was thrown.
QString describeException(std::exception_ptr e);

class ErrorTrap {
 public:
  ErrorTrap(MessageBox& box, QString tag) : box_(box), tag_(std::move(tag)) {}

  // Runs one statement; a failure is reported. Returns true when it failed.
  template <class F>
  bool run(int label, F&& statement) {
    try {
      statement();
      return false;
    } catch (const ProgramEnding&) {
      throw;
    } catch (...) {
      report(label, std::current_exception());
      return true;
    }
  }

  // A conditional's test. On failure the report is shown and `onFailure`
  // is the answer: true (the default) runs the guarded branch; pass false
  // where that branch only leaves or jumps.
  template <class F>
  bool test(int label, F&& condition, bool onFailure = true) {
    try {
      return static_cast<bool>(condition());
    } catch (const ProgramEnding&) {
      throw;
    } catch (...) {
      report(label, std::current_exception());
      return onFailure;
    }
  }

  // A statement that yields a value; nothing on failure.
  template <class F>
  auto value(int label, F&& expression) -> std::optional<decltype(expression())> {
    try {
      return expression();
    } catch (const ProgramEnding&) {
      throw;
    } catch (...) {
      report(label, std::current_exception());
      return std::nullopt;
    }
  }

  const QString& tag() const { return tag_; }
  int failures() const { return failures_; }

 private:
  void report(int label, std::exception_ptr e);

  MessageBox& box_;
  QString tag_;
  int failures_ = 0;
};

}  // namespace qng
