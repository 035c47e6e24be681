// Form1, the program's only window.
//
// Data flow: every control event arrives here and goes, through one small
// wrapper, to a handler of the logic layers (intake/, extract/, output/),
// which sees the window only as a Context: the named controls (ListView1,
// ListView2, ProgressBar1, Check1, the window pointer) adapted to the
// platform interfaces, plus the services (boxes, dialogs, settings,
// clipboard, shell, event-loop yield, spreadsheet component). The handlers
// append paths to ListView1, read it during a run, append comments to
// ListView2 and read that for the exports. Form_Load prepares the window
// before it is first shown; closing it ends the program at once, even in the
// middle of a handler (the yield then throws ProgramEnding, which the
// wrapper turns into the end of the program).
#pragma once

#include <QHash>
#include <QProxyStyle>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/background_read.h"
#include "platform/context.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace qng {

class InputListGestures;
class ListReportView;
class QtCheckBox;
class QtListView;
class QtProgressBar;
class QtWindow;
class RowModel;
class StatusProgressBar;

// What Form1 uses from outside; anything left empty is the real thing.
struct Form1Services {
  automation::Factory* excel = nullptr;  // the built-in spreadsheet component
  automation::WorkbookReader reader;     // the built-in component's reader; empty: the real one
  SettingsStore* settings = nullptr;
  MessageBox* messages = nullptr;
  InputPrompt* prompt = nullptr;
  CommonDialog* dialog = nullptr;
  FolderDialog* folders = nullptr;
  Clipboard* clipboard = nullptr;
  Shell* shell = nullptr;
  EventLoop* events = nullptr;
  QString programFolder;                      // the folder of the running program
  std::function<int()> secondsSinceMidnight;  // the clock, for the vendor page draw
};

// The window style, with a frame around the lists wide enough for their
// border to stay whole at any scale.
class ListFrameStyle : public QProxyStyle {
  Q_OBJECT
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

class Form1 : public QWidget {
  Q_OBJECT
 public:
  explicit Form1(Form1Services services = {}, QWidget* parent = nullptr);
  ~Form1() override;

  // The start-up. False when the program must end without showing the window.
  bool Form_Load();
  void showCentred();

  // Runs one event handler: a closed window ends the program, and any other
  // failure that escapes an untrapped handler is shown rather than ending it.
  void handle(const std::function<void()>& handler);

  // Workbooks and folders named when the program was started ("Open with",
  // a drop on the program's icon): they go into the input list as a drop
  // of the same paths would put them there, in the same order and with the
  // same report for a path that is not there. Names that cannot be read in
  // the system's encoding (`unreadable`) are then named in one message.
  void addStartFiles(const QStringList& paths, const QStringList& unreadable = {});

  Context& context() { return *ctx_; }
  QtWindow& window() { return *window_; }
  bool closed() const { return closed_; }

  // Set while "Start Extracting" runs, so a second press does not start another run.
  bool ExtractionRunning = false;
  // Set while "Save Results As Excel File" runs: a second press and "Clear
  // Results" do nothing then.
  bool ExportRunning = false;

  // The designer's controls.
  ListReportView* ListView1 = nullptr;
  ListReportView* ListView2 = nullptr;
  QPushButton* PushButton6 = nullptr;
  QPushButton* PushButton12 = nullptr;
  QPushButton* PushButton9 = nullptr;
  StatusProgressBar* ProgressBar1 = nullptr;
  QPushButton* PushButton3 = nullptr;
  QPushButton* PushButton1 = nullptr;
  QPushButton* PushButton4 = nullptr;
  QPushButton* PushButton2 = nullptr;
  QPushButton* PushButton7 = nullptr;
  QPushButton* PushButton5 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QCheckBox* Check1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Hover { Hand, Default };

  void buildControls();
  void buildServices(const Form1Services& services);
  void connectHandlers();
  void watchPointer(QWidget* w, Hover zone);
  void endProgram();
  void Check1_Click();
  // Puts the paths into the input list as a drop, then names in one message
  // those whose names cannot be read in the system's encoding.
  void addFiles(const QStringList& paths, const QStringList& unreadable);

  // start-up steps (form1_load.cpp)
  void ApplySkin();
  void OpenVendorPageByChance();
  void SetShortTitle();

  ListFrameStyle* listFrameStyle_ = nullptr;  // owned by the window
  std::unique_ptr<RowModel> model1_, model2_;
  std::unique_ptr<QtListView> list1_, list2_;
  std::unique_ptr<QtProgressBar> progress_;
  std::unique_ptr<QtCheckBox> check_;
  std::unique_ptr<QtWindow> window_;
  std::vector<std::shared_ptr<void>> owned_;  // the real services made here
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<InputListGestures> gestures_;
  std::function<int()> secondsSinceMidnight_;
  QHash<QObject*, Hover> hover_;
  bool closed_ = false;
};

// The start-up's small pure pieces.
// The short title: the title cut before its last blank, then again while
// longer than 40 characters.
QString ShortTitleOf(const QString& productTitle);
// The vendor page draw: a number from 1 to 100 from a generator seeded with
// the time of day; 7 opens the page.
int VendorPageDraw(int secondsSinceMidnight);
inline constexpr int kVendorPageNumber = 7;
inline const QString kVendorPageAddress = QStringLiteral("https://www.brackwell-software.com/");
inline const QString kListView1Hint = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.");

}  // namespace qng
