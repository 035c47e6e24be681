/*
 * Checks the error trap against a recording message box. errorReportText builds the report, and
 * ErrorTrap runs each labelled statement. When a statement throws Failure, the trap shows that
 * report and carries on; ProgramEnding passes through with no report.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/error_trap.h"

namespace qng {
namespace {

// Keeps the text of every report and checks that each one is shown as a warning titled
// "Application Error", then answers Ok.
class RecordingBox : public MessageBox {
 public:
  MsgResult show(const QString& text, MsgButtons, MsgIcon icon, const QString& title) override {
    texts << text;
    EXPECT_EQ(icon, MsgIcon::Warning);
    EXPECT_EQ(title, QStringLiteral("Application Error"));
    return MsgResult::Ok;
  }
  QStringList texts;
};

// The trailing space matters: the report puts "at line N" right after this tag.
const QString kTag = QStringLiteral("in Quillmark2021/08/31.Form1.Form_Load ");

TEST(ErrorReport, TextIsBuiltExactly) {
  const QString expected = QStringLiteral("Type mismatch\r\nin Quillmark2021/08/31.Form1.Form_Load at line 140\r\r") +
                           QStringLiteral("Please email screenshot of this message to ") + QLatin1String(kSupportEmail);
  EXPECT_EQ(errorReportText(QStringLiteral("Type mismatch"), kTag, 140), expected);
  // One LF (after the description) and two bare CRs before the request.
  EXPECT_EQ(expected.count(QLatin1Char('\n')), 1);
  EXPECT_EQ(expected.count(QLatin1Char('\r')), 3);
}

// Runs a small procedure through the trap and records which statements ran.
TEST(ErrorReport, ContinuationRules) {
  struct Case {
    const char* name;
    std::function<void(ErrorTrap&, QStringList&)> procedure;
    QStringList ran;
    QList<int> labels;
  };
  // Each report carries "boom" as its description.
  auto fail = [] { throw Failure(QStringLiteral("boom")); };
  const std::vector<Case> cases = {
      {"failing statement, next one runs",
       [&](ErrorTrap& t, QStringList& ran) {
         t.run(100, fail);
         t.run(102, [&] { ran << "102"; });
       },
       {"102"},
       {100}},
      {"failing callee is abandoned, caller goes on after the call",
       [&](ErrorTrap& t, QStringList& ran) {
         // The throw leaves the rest of this lambda undone, so "callee rest" is never recorded,
         // but the trap still goes on to label 102.
         t.run(100, [&] {
           ran << "callee start";
           fail();
           ran << "callee rest";
         });
         t.run(102, [&] { ran << "102"; });
       },
       {"callee start", "102"},
       {100}},
      {"failing test runs its guarded call",
       [&](ErrorTrap& t, QStringList& ran) {
         // A test that fails by default counts as true, so the guarded call at 106 still runs.
         if (t.test(104, [&]() -> bool {
               fail();
               return false;
             }))
           t.run(106, [&] { ran << "guarded"; });
         t.run(108, [&] { ran << "108"; });
       },
       {"guarded", "108"},
       {104}},
      {"failing test whose branch only leaves goes on after the conditional",
       [&](ErrorTrap& t, QStringList& ran) {
         // The third argument makes a failed test count as false, so the early return is skipped.
         if (t.test(
                 110,
                 [&]() -> bool {
                   fail();
                   return true;
                 },
                 false))
           return;
         t.run(112, [&] { ran << "after"; });
       },
       {"after"},
       {110}},
      {"two failures in a row give two reports",
       [&](ErrorTrap& t, QStringList& ran) {
         t.run(120, fail);
         t.run(122, fail);
         t.run(124, [&] { ran << "124"; });
       },
       {"124"},
       {120, 122}},
  };
  for (const auto& c : cases) {
    RecordingBox box;
    // A fresh box and trap for each case keep reports from building up across cases.
    ErrorTrap trap(box, kTag);
    QStringList ran;
    c.procedure(trap, ran);
    EXPECT_EQ(ran, c.ran) << c.name;
    // One report for each failed label, in order.
    ASSERT_EQ(box.texts.size(), c.labels.size()) << c.name;
    for (int i = 0; i < c.labels.size(); ++i)
      EXPECT_EQ(box.texts[i], errorReportText(QStringLiteral("boom"), kTag, c.labels[i])) << c.name;
  }
}

TEST(ErrorReport, ProgramEndingPassesEveryTrap) {
  RecordingBox box;
  ErrorTrap trap(box, kTag);
  // The trap rethrows ProgramEnding and shows nothing.
  EXPECT_THROW(trap.run(100, [] { throw ProgramEnding{}; }), ProgramEnding);
  EXPECT_TRUE(box.texts.isEmpty());
}

}  // namespace
}  // namespace qng
