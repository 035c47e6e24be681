#include "form1.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QTime>

#include "app/input_list_gestures.h"
#include "extract/extraction_run.h"
#include "extract/spreadsheet_export.h"
#include "intake/add_files.h"
#include "intake/add_folder.h"
#include "intake/drop_intake.h"
#include "intake/samples.h"
#include "output/clipboard_copy.h"
#include "output/text_export.h"
#include "platform/builtin_automation.h"
#include "platform/error_trap.h"
#include "platform/failure.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "platform/qt/qt_services.h"

namespace qng {

namespace {

// The layout is kept in twips as designed; 15 twips make one pixel.
QRect twips(int left, int top, int width, int height) {
  auto px = [](int t) { return qRound(t / 15.0); };
  return QRect(px(left), px(top), px(width), px(height));
}

QFont arialBold(double points) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(points);
  f.setBold(true);
  return f;
}

template <class T>
T& keep(std::vector<std::shared_ptr<void>>& owned, T* given, std::shared_ptr<T> made) {
  if (given) return *given;
  owned.push_back(made);
  return *made;
}

// Screen readers are told the window is a window (a frame), not a bare
// area of a window, which is what a plain widget says it is.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String(Form1::staticMetaObject.className()) && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}

// The mark around the control that has the keyboard: a band of two pixels,
// one pixel out from the control, in the highlight colour. The style's own
// focus rectangle is faint, and a list with no rows shows none at all. The
// mark lies in the gap between the controls, so the control's parent draws
// it, over its background and under its children.
constexpr int kFocusGap = 1, kFocusBand = 2;

QRect focusMarkBounds(const QWidget* w) {
  const int out = kFocusGap + kFocusBand;
  return w->geometry().adjusted(-out, -out, out, out);
}

void paintFocusMark(QWidget& parent) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused->parentWidget() != &parent || !focused->isVisible() || !focused->hasFocus()) return;
  const QRect outer = focusMarkBounds(focused);
  const QColor colour = parent.palette().color(QPalette::Active, QPalette::Highlight);
  QPainter p(&parent);
  p.fillRect(QRect(outer.left(), outer.top(), outer.width(), kFocusBand), colour);
  p.fillRect(QRect(outer.left(), outer.bottom() - kFocusBand + 1, outer.width(), kFocusBand), colour);
  p.fillRect(QRect(outer.left(), outer.top(), kFocusBand, outer.height()), colour);
  p.fillRect(QRect(outer.right() - kFocusBand + 1, outer.top(), kFocusBand, outer.height()), colour);
}

// The option frame, white inside like the window around it: the usual
// style draws a group box's frame from a picture with a faint grey inside,
// so the inside is painted over in the window's colour once the frame is
// drawn (the title and the border are left as the style drew them).
class OptionFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QGroupBox::paintEvent(event);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect inside =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this).adjusted(2, 2, -2, -2);
    QPainter(this).fillRect(inside, palette().color(QPalette::Window));
    paintFocusMark(*this);
  }
};

}  // namespace

// The lists keep one pixel between their border and what they show: at a
// scale such as 1.25 or 1.5 the border's last column and row fall between
// device pixels, and the rows and the column headers, rounded outwards,
// would paint over them.
int ListFrameStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  const int value = QProxyStyle::pixelMetric(metric, option, widget);
  return metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractScrollArea*>(widget) ? value + 1 : value;
}

// The border itself is four filled bands of one pixel rather than pen
// strokes: a stroke on a list that starts between device pixels can miss
// every pixel of its row, while a band of one pixel always covers one.
void ListFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element != PE_Frame || !qobject_cast<const QAbstractScrollArea*>(widget)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const QRect r = option->rect;
  const QColor border = option->palette.color(QPalette::Window).darker(140);
  painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), border);
  painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), border);
  painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), border);
  painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), border);
}

Form1::Form1(Form1Services services, QWidget* parent) : QWidget(parent) {
  // Arial is rarely installed on Linux; its metric twin keeps the layout.
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  static const bool accessibleWindow = (QAccessible::installFactory(windowAccessible), true);
  (void)accessibleWindow;
  buildControls();
  buildServices(services);
  connectHandlers();
}

Form1::~Form1() = default;

void Form1::buildControls() {
  setObjectName(QStringLiteral("Form1"));
  setFixedSize(536, 617);  // 8040 x 9255 twips
  setFont(arialBold(9));
  // White on purpose, and the texts with it: a palette built from a light
  // button face and a white window gives dark text for every role (the
  // window's, the buttons', the lists', the frame's and the check box's),
  // so nothing inherits the near-white text of a dark desktop theme.
  setPalette(QPalette(QColor(240, 240, 240), Qt::white));
  setAutoFillBackground(true);

  listFrameStyle_ = new ListFrameStyle;
  listFrameStyle_->setParent(this);
  model1_ = std::make_unique<RowModel>(false);
  model2_ = std::make_unique<RowModel>(true);
  // A run appends a row per comment: the results list takes them in at each yield.
  model2_->setBatchedAppends(true);
  model1_->setHint(kListView1Hint);

  auto makeList = [this](const char* name, RowModel* model, const QRect& at) {
    auto* view = new ListReportView(this);
    view->setObjectName(QLatin1String(name));
    view->setModel(model);
    view->setGeometry(at);
    view->setStyle(listFrameStyle_);
    return view;
  };
  ListView1 = makeList("ListView1", model1_.get(), twips(120, 120, 7800, 2535));
  ListView1->setToolTip(kListView1Hint);
  ListView1->viewport()->setToolTip(kListView1Hint);
  ListView1->setAcceptDrops(true);
  ListView1->viewport()->setAcceptDrops(true);
  ListView2 = makeList("ListView2", model2_.get(), twips(120, 5070, 7800, 2535));

  auto makeButton = [this](const char* name, const QString& caption, const QRect& at) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setFont(arialBold(11.25));
    b->setGeometry(at);
    return b;
  };
  PushButton6 = makeButton("PushButton6", QStringLiteral("Save Results As Text File"), twips(120, 7695, 3840, 405));
  PushButton12 = makeButton("PushButton12", QStringLiteral("Save Results As Excel File"), twips(4080, 7695, 3840, 405));
  PushButton9 = makeButton("PushButton9", QStringLiteral("Clear Results"), twips(4080, 8220, 3840, 405));
  ProgressBar1 = new StatusProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(twips(120, 8740, 7800, 405));
  PushButton3 = makeButton("PushButton3", QStringLiteral("Copy Results To Clipboard"), twips(120, 8220, 3840, 405));
  PushButton1 = makeButton("PushButton1", QStringLiteral("Add Excel File(s)"), twips(120, 2750, 3840, 405));
  PushButton4 =
      makeButton("PushButton4", QStringLiteral("Add All Excel File(s) In Folder"), twips(4080, 2750, 3840, 405));
  PushButton2 = makeButton("PushButton2", QStringLiteral("Start Extracting"), twips(120, 4575, 7800, 405));
  PushButton7 = makeButton("PushButton7", QStringLiteral("Clear List"), twips(120, 3260, 3840, 405));
  PushButton5 = makeButton("PushButton5", QStringLiteral("Load Sample/Example Files"), twips(4080, 3260, 3840, 405));
  Frame1 = new OptionFrame(QStringLiteral("Option"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(twips(120, 3750, 7800, 705));
  Check1 = new QCheckBox(QStringLiteral("Include filename next to results"), Frame1);
  Check1->setObjectName(QStringLiteral("Check1"));
  Check1->setGeometry(twips(240, 300, 4335, 255));

  QWidget* order[] = {ListView1,   ListView2,   PushButton6, PushButton12, PushButton9, ProgressBar1, PushButton3,
                      PushButton1, PushButton4, PushButton2, PushButton7,  PushButton5, Check1};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // Screen readers announce each control by its caption; the lists, which
  // have none, by what they hold.
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{PushButton6, PushButton12, PushButton9, PushButton3, PushButton1,
                                               PushButton4, PushButton2, PushButton7, PushButton5, Check1})
    b->setAccessibleName(b->text());
  Frame1->setAccessibleName(Frame1->title());
  ProgressBar1->setAccessibleName(QStringLiteral("Progress Bar"));
  ListView1->setAccessibleName(QStringLiteral("Excel File(s)"));
  ListView1->setAccessibleDescription(kListView1Hint);
  ListView2->setAccessibleName(QStringLiteral("Results"));

  // Pointer feedback: buttons show the hand; background, frame and lists the
  // default pointer; the check box and the progress bar change nothing.
  setMouseTracking(true);
  installEventFilter(this);
  hover_.insert(this, Hover::Default);
  for (QPushButton* b : {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5, PushButton6, PushButton7,
                         PushButton9, PushButton12})
    watchPointer(b, Hover::Hand);
  watchPointer(Frame1, Hover::Default);
  for (ListReportView* v : {ListView1, ListView2}) {
    watchPointer(v, Hover::Default);
    watchPointer(v->viewport(), Hover::Default);
    watchPointer(v->header(), Hover::Default);
    watchPointer(v->header()->viewport(), Hover::Default);
  }

  // The focus mark moves with the keyboard: both places are painted again.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    for (QWidget* w : {old, now})
      if (w && w->parentWidget() && isAncestorOf(w)) w->parentWidget()->update(focusMarkBounds(w));
  });

  progress_ = std::make_unique<QtProgressBar>(*ProgressBar1);
  check_ = std::make_unique<QtCheckBox>(*Check1);
  window_ = std::make_unique<QtWindow>(*this);
  list1_ = std::make_unique<QtListView>(*model1_, *ListView1);
  list2_ = std::make_unique<QtListView>(*model2_, *ListView2);
}

void Form1::watchPointer(QWidget* w, Hover zone) {
  w->setMouseTracking(true);
  w->installEventFilter(this);
  hover_.insert(w, zone);
}

void Form1::buildServices(const Form1Services& s) {
  QString folder = s.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s.programFolder;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  secondsSinceMidnight_ = s.secondsSinceMidnight ? s.secondsSinceMidnight
                                                 : [] { return QTime::currentTime().msecsSinceStartOfDay() / 1000; };

  auto& messages = keep<MessageBox>(
      owned_, s.messages, std::make_shared<QtMessageBox>(this, [this] { return ctx_ ? ctx_->shortTitle : QString(); }));
  auto& prompt = keep<InputPrompt>(owned_, s.prompt, std::make_shared<QtInputPrompt>(this));
  auto& dialog = keep<CommonDialog>(owned_, s.dialog, std::make_shared<QtCommonDialog>(this));
  auto& folders = keep<FolderDialog>(owned_, s.folders, std::make_shared<QtFolderDialog>(this));
  auto& settings = keep<SettingsStore>(owned_, s.settings, std::make_shared<QtSettingsStore>());
  auto& clipboard = keep<Clipboard>(owned_, s.clipboard, std::make_shared<QtClipboard>());
  auto& shell = keep<Shell>(owned_, s.shell, std::make_shared<QtShell>());
  auto& events = keep<EventLoop>(owned_, s.events, std::make_shared<QtEventLoop>());
  auto& excel = keep<automation::Factory>(owned_, s.excel,
                                          std::make_shared<automation::BuiltinFactory>(automation::BuiltinServices{
                                              &clipboard, &shell, &messages, &events, s.reader}));

  ctx_ = std::make_unique<Context>(Context{*list1_, *list2_, *progress_, *check_, *window_, messages, prompt, dialog,
                                           folders, settings, clipboard, shell, events, excel, folder, QString()});
  gestures_ = std::make_unique<InputListGestures>(*ctx_, ListView1);
}

void Form1::connectHandlers() {
  auto on = [this](QPushButton* b, void (*handler)(Context&)) {
    connect(b, &QPushButton::clicked, this, [this, handler] { handle([&] { handler(*ctx_); }); });
  };
  on(PushButton1, &PushButton1_Click);
  on(PushButton3, &PushButton3_Click);
  on(PushButton4, &PushButton4_Click);
  on(PushButton5, &PushButton5_Click);
  on(PushButton6, &PushButton6_Click);
  on(PushButton7, &PushButton7_Click);
  connect(PushButton12, &QPushButton::clicked, this,
          [this] { handle([&] { PushButton12_Click(*ctx_, ExportRunning); }); });
  // The export reads the rows it took when it started; emptying the list
  // under it is refused, as a second start is.
  connect(PushButton9, &QPushButton::clicked, this, [this] {
    if (!ExportRunning) handle([&] { PushButton9_Click(*ctx_); });
  });
  connect(PushButton2, &QPushButton::clicked, this,
          [this] { handle([&] { PushButton2_Click(*ctx_, ExtractionRunning); }); });
  connect(Check1, &QCheckBox::toggled, this, [this] { handle([&] { Check1_Click(); }); });

  ListView1->onDragOver = [](bool hasFileList) { return ListView1_OLEDragOver(hasFileList); };
  // A dropped name that is not valid UTF-8 is said to be one, as with "Open
  // with", rather than looked for as a file that is not there.
  ListView1->onDrop = [this](const QStringList& paths, const QList<QByteArray>& names) {
    const StartNames sorted = SortStartNames(paths, names);
    addFiles(sorted.readable, sorted.unreadable);
  };
  ListView1->onMouseDown = [this] { handle([&] { gestures_->mouseDown(); }); };
  ListView1->onMouseMove = [this](const QPoint& p) { handle([&] { gestures_->mouseMove(p); }); };
  ListView1->onMouseUp = [this] { handle([&] { gestures_->mouseUp(); }); };
  ListView1->onKeyDown = [this](int key) { handle([&] { gestures_->keyDown(key); }); };
  ListView1->onDoubleClick = [this] { handle([&] { gestures_->doubleClick(); }); };
  connect(ListView1, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { handle([&] { gestures_->itemClicked(index.row() + 1); }); });
}

void Form1::handle(const std::function<void()>& handler) {
  if (closed_) return;
  try {
    handler();
  } catch (const ProgramEnding&) {
    endProgram();
    return;
  } catch (...) {
    ctx_->messages.show(describeException(std::current_exception()), MsgButtons::Ok, MsgIcon::Warning);
  }
  if (closed_) endProgram();
}

void Form1::addStartFiles(const QStringList& paths, const QStringList& unreadable) { addFiles(paths, unreadable); }

void Form1::addFiles(const QStringList& paths, const QStringList& unreadable) {
  if (!paths.isEmpty()) handle([&] { ListView1_OLEDragDrop(*ctx_, paths); });
  if (!unreadable.isEmpty())
    handle([&] { ctx_->messages.show(UnreadableStartNamesMessage(unreadable), MsgButtons::Ok, MsgIcon::Warning); });
}

void Form1::endProgram() {
  closed_ = true;
  if (ctx_) ctx_->events.windowClosed();
  QCoreApplication::exit(0);
}

void Form1::Check1_Click() { ctx_->settings.save(QStringLiteral("Check1"), QString::number(ctx_->Check1.value())); }

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    auto* w = static_cast<QWidget*>(watched);
    const auto* me = static_cast<QMouseEvent*>(event);
    // A move that a child passed up to its parent belongs to the child: the
    // check box and the progress bar must leave the pointer alone.
    const bool passedUp = w->childAt(me->position().toPoint()) != nullptr;
    auto zone = hover_.constFind(watched);
    if (!passedUp && zone != hover_.constEnd() && !window_->busy())
      window_->setPointer(*zone == Hover::Hand ? kPointerCustom : kPointerDefault);
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::paintEvent(QPaintEvent*) { paintFocusMark(*this); }

void Form1::closeEvent(QCloseEvent* event) {
  // Nothing is asked and nothing is saved; a running handler learns of it at
  // its next yield.
  closed_ = true;
  if (ctx_) ctx_->events.windowClosed();
  event->accept();
}

void Form1::showCentred() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

}  // namespace qng
