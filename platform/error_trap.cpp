/*
 * Builds the text of the error box and shows it; report counts each failure and shows its
 * description with the trap's tag and label.
 */
#include "error_trap.h"

namespace qng {

QString errorReportText(const QString& description, const QString& tag, int label) {
  return description + QStringLiteral("\r\n") + tag + QStringLiteral("at line ") + QString::number(label) +
         QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") +
         QString::fromLatin1(kSupportEmail);
}

// Failure gives its own description, other standard exceptions their what() text, anything else a
// fixed sentence.
QString describeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Failure& f) {
    return f.description();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("Unexpected failure");
  }
}

void ErrorTrap::report(int label, std::exception_ptr e) {
  ++failures_;
  box_.show(errorReportText(describeException(e), tag_, label), MsgButtons::Ok, MsgIcon::Warning,
            QStringLiteral("Application Error"));
}

}  // namespace qng
