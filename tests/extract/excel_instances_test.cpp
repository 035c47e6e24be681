// The running-instance check and the question asked before a run.
#include <gtest/gtest.h>

#include "extract/excel_instances.h"
#include "platform/builtin_automation.h"
#include "platform/failure.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

// Answers attach with an instance whose default value is given.
class RunningInstance : public automation::Factory {
 public:
  // nameFails makes defaultValue throw, standing for an instance that attaches but does not
  // answer.
  explicit RunningInstance(QString name, bool nameFails = false) : name_(std::move(name)), nameFails_(nameFails) {}
  // No test here should create an instance; throwing makes any such call fail the test.
  std::shared_ptr<automation::Application> create() override { throw Failure(QStringLiteral("not used")); }
  // Counts attaches and hands out a new App bound to this factory, so quits made through any App
  // are counted here.
  std::shared_ptr<automation::Application> attach() override {
    ++attaches;
    return std::make_shared<App>(*this);
  }
  int attaches = 0, quits = 0;

 private:
  struct App : automation::Application {
    explicit App(RunningInstance& f) : f_(f) {}
    QString defaultValue() override {
      if (f_.nameFails_) throw Failure(QStringLiteral("The instance does not answer"));
      return f_.name_;
    }
    // The collections are never used; the instance check reads only defaultValue.
    std::shared_ptr<automation::Workbooks> workbooks() override { return nullptr; }
    std::shared_ptr<automation::Workbook> activeWorkbook() override { return nullptr; }
    bool displayAlerts() override { return true; }
    void setDisplayAlerts(bool) override {}
    void setVisible(bool) override {}
    void quit() override { ++f_.quits; }
    // Refers back to the factory, which must outlive every App it handed out.
    RunningInstance& f_;
  };
  QString name_;
  bool nameFails_;
};

// The exact question, with its "\r" and "\r\n\r\n" breaks, compared character for character.
const QString kQuestion = QStringLiteral(
    "Excel may be open. It is recommended that you close Excel first.\r"
    "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\n"
    "Would you like to proceed anyway?");

TEST(IsExcelRunning, OnlyAGenuineRunningInstanceCounts) {
  testing::FakeContext f;
  Context none = f.context();  // attach fails
  EXPECT_FALSE(IsExcelRunning(none));

  // "other" differs only by a trailing blank, so the name must match exactly, not as a prefix.
  RunningInstance genuine(QStringLiteral("Microsoft Excel")), other(QStringLiteral("Microsoft Excel ")),
      mute(QStringLiteral("Microsoft Excel"), true);
  // Each case installs its factory and builds a new context from it.
  for (auto [factory, expected] : {std::pair{&genuine, true}, {&other, false}, {&mute, false}}) {
    f.excel = factory;
    Context ctx = f.context();
    EXPECT_EQ(IsExcelRunning(ctx), expected);
    EXPECT_EQ(factory->quits, 0);  // the user's instance is left alone
  }
}

TEST(WarnIfExcelOpen, AsksOnlyWhenRunningAndGoesOnOnlyOnYes) {
  struct Case {
    bool running;
    std::deque<MsgResult> answers;
    bool abandon;
    size_t questions;
  };
  // Fields: running, queued answers, expected abandon, expected question count. A running instance
  // with no answer queued is abandoned just as with No.
  const Case cases[] = {
      {false, {}, false, 0}, {true, {MsgResult::Yes}, false, 1}, {true, {MsgResult::No}, true, 1}, {true, {}, true, 1}};
  for (const Case& c : cases) {
    testing::FakeContext f;
    RunningInstance genuine(QStringLiteral("Microsoft Excel"));
    if (c.running) f.excel = &genuine;
    f.messages.answers = c.answers;
    Context ctx = f.context();
    EXPECT_EQ(WarnIfExcelOpen(ctx), c.abandon);
    ASSERT_EQ(f.messages.shown.size(), c.questions);
    if (c.questions) {
      const auto& q = f.messages.shown[0];
      EXPECT_EQ(q.text, kQuestion);
      EXPECT_EQ(q.buttons, MsgButtons::YesNo);
      EXPECT_EQ(q.icon, MsgIcon::None);
      EXPECT_TRUE(q.title.isEmpty());  // the short title
    }
  }
}

TEST(OpenExcelWorkbook, AFileThatCannotBeOpenedReachesTheCaller) {
  testing::FakeContext f;
  automation::BuiltinFactory builtin;
  f.excel = &builtin;
  Context ctx = f.context();
  // A missing path must raise Failure out of OpenExcelWorkbook, and the description must name the
  // file.
  try {
    OpenExcelWorkbook(ctx, QStringLiteral("/nowhere/missing.xlsx"));
    ADD_FAILURE() << "opening a missing file must fail";
  } catch (const Failure& e) {
    EXPECT_TRUE(e.description().contains(QStringLiteral("missing.xlsx"))) << e.description().toStdString();
  }
}

}  // namespace
}  // namespace qng
