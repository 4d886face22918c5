/*
 * Builds the main window and ties it to the application through two channels, one for full screen
 * and one for the menus. The constructor wires both and has the delegate set up its own three; the
 * menu bar and the real content are added later, so the channel handlers must cope with menus that
 * do not exist yet. A click on Always on Top only asks the application, which sends the tick back.
 * Full-screen changes are reported from the native window's state signal, whatever caused them.
 */
#include "main_window.h"

#include "app_delegate.h"
#include "platform/method_channel.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QWindow>

QColor MainWindow::backgroundColor() { return QColor(22, 10, 30); }

MainWindow::MainWindow(AppDelegate* delegate, MethodChannelRegistry* registry, QWidget* parent)
    : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Quaven"));
  resize(1100, 760);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, backgroundColor());
  setPalette(pal);
  setAutoFillBackground(true);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  // A placeholder until setContent supplies the real content.
  setCentralWidget(new QWidget(this));

  QPointer<MainWindow> weak(this);
  fsChannel_ =
      std::make_unique<MethodChannel>(QStringLiteral("quaven/window"), ChannelEnd::Host, registry);
  fsChannel_->setMethodCallHandler(
      [weak](const QString& method, const QVariant&, const MethodResult& result) {
        if (!weak) return result.success();
        if (method == QLatin1String("toggleFullScreen")) {
          // The XOR flips the full-screen bit alone: maximized becomes maximized plus full screen,
          // and a second toggle asks for maximized again, not for a normal window.
          weak->setWindowState(weak->windowState() ^ Qt::WindowFullScreen);
          return result.success();
        }
        if (method == QLatin1String("isFullScreen")) return result.success(weak->isFullScreen());
        result.notImplemented();
      });

  menuChannel_ = std::make_unique<MethodChannel>(QStringLiteral("quaven/window_menu"),
                                                 ChannelEnd::Host, registry);
  menuChannel_->setMethodCallHandler(
      [weak](const QString& method, const QVariant& arguments, const MethodResult& result) {
        const auto map = channelArgumentMap(arguments);
        if (method == QLatin1String("setMenuTexts") && map) {
          if (weak) weak->setMenuTexts(*map);
          return result.success();
        }
        if (method != QLatin1String("setAlwaysOnTop") || !map) return result.notImplemented();
        // Null until addMenuBar has installed the item; the call then succeeds without effect.
        QAction* item = weak ? weak->onTopItem_.data() : nullptr;
        if (item) {
          if (auto title = channelString(*map, QStringLiteral("title"))) item->setText(*title);
          // setChecked emits toggled but not triggered, so mirroring the tick here does not send
          // another toggle request.
          if (auto checked = channelBool(*map, QStringLiteral("checked")))
            item->setChecked(*checked);
        }
        result.success();
      });

  trackWindowHandle();

  if (delegate) {
    delegate->setupOpenFilesChannel();
    delegate->setupNotifyChannel();
    delegate->setupWakelockChannel();
  }
}

MainWindow::~MainWindow() = default;

// QMainWindow owns its central widget and deletes the one being replaced.
void MainWindow::setContent(QWidget* content) { setCentralWidget(content); }

void MainWindow::addMenuBar() {
  // menuWidget() only looks, whereas menuBar() would create a bar; this makes a second call do
  // nothing.
  if (menuWidget()) return;
  buildMenuBar();
  onTopItem_ = installAlwaysOnTopMenuItem(menuBar(), this);
  if (onTopItem_) {
    onTopItem_->setCheckable(true);
    // Qt has already flipped the tick when triggered arrives: a click on an unticked item passes
    // true, and the handler puts it back to false until the application answers.
    connect(onTopItem_, &QAction::triggered, this, [this](bool checked) {
      // The application owns the setting: it applies the level and
      // mirrors the tick back through "setAlwaysOnTop".
      onTopItem_->setChecked(!checked);
      toggleAlwaysOnTop();
    });
  }
}

void MainWindow::buildMenuBar() {
  QMenu* file = menuBar()->addMenu(QString());
  QAction* quit = file->addAction(QString());
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu* window = menuBar()->addMenu(QString());
  window->setObjectName(QStringLiteral("windowMenu"));
  QAction* minimize = window->addAction(QString());
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(minimize, &QAction::triggered, this, &QWidget::showMinimized);
  // These keys link the actions to the texts in setMenuTexts; a new item needs an entry here and
  // in the English table there.
  menuItems_ = {{QStringLiteral("file"), file->menuAction()},
                {QStringLiteral("quit"), quit},
                {QStringLiteral("window"), window->menuAction()},
                {QStringLiteral("minimize"), minimize}};
  setMenuTexts({});  // the names given so far
}

// Merges the given texts into those already known and relabels the items. Texts that arrive before
// the menus exist are kept and applied when buildMenuBar calls this with an empty map. An empty
// text is skipped, so the earlier name stays.
void MainWindow::setMenuTexts(const QVariantMap& texts) {
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (auto text = channelString(texts, it.key()); text && !text->isEmpty())
      menuTexts_.insert(it.key(), *text);
  // English until the application, which knows the language, names them.
  static const QHash<QString, QString> english{
      {QStringLiteral("file"), QStringLiteral("File")},
      {QStringLiteral("quit"), QStringLiteral("Quit")},
      {QStringLiteral("window"), QStringLiteral("Window")},
      {QStringLiteral("minimize"), QStringLiteral("Minimize")}};
  for (auto it = menuItems_.begin(); it != menuItems_.end(); ++it) {
    if (!it.value()) continue;
    QString text = menuTexts_.value(it.key(), english.value(it.key())).toString();
    // The first letter is the item's key with Alt; a literal "&" stays one.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // "File" becomes "&File", and "Cut & Paste" becomes "&Cut && Paste".
    it.value()->setText(QLatin1Char('&') + text);
  }
}

// Looks for the menu by object name, then falls back to the last menu in the bar; null when there
// is none. The item goes on top with a separator below it, so the window menu reads Always on Top,
// separator, Minimize.
QAction* MainWindow::installAlwaysOnTopMenuItem(QMenuBar* bar, QObject* owner) {
  if (!bar) return nullptr;
  QMenu* target = bar->findChild<QMenu*>(QStringLiteral("windowMenu"), Qt::FindDirectChildrenOnly);
  if (!target) {
    const auto actions = bar->actions();
    for (auto it = actions.crbegin(); it != actions.crend() && !target; ++it)
      target = (*it)->menu();
  }
  if (!target) return nullptr;
  auto* item = new QAction(QStringLiteral("Always on Top"), owner);
  const auto existing = target->actions();
  QAction* first = existing.isEmpty() ? nullptr : existing.first();
  target->insertAction(first, item);
  if (first)
    target->insertSeparator(first);
  else
    target->addSeparator();
  return item;
}

void MainWindow::toggleAlwaysOnTop() {
  if (menuChannel_) menuChannel_->invokeMethod(QStringLiteral("toggleAlwaysOnTop"));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The constructor usually runs before a native window exists; by now there is one to follow.
  trackWindowHandle();
}

void MainWindow::trackWindowHandle() {
  // The native window may be created late or recreated (a flag change does
  // that), so follow whichever handle is current.
  QWindow* handle = windowHandle();
  // Showing the window again with the same handle must not connect a second time, or each change
  // would call fsChanged twice.
  if (!handle || handle == trackedHandle_) return;
  if (trackedHandle_) disconnect(trackedHandle_, nullptr, this, nullptr);
  trackedHandle_ = handle;
  // The widget learns the new state only after this signal; ask the handle.
  connect(handle, &QWindow::windowStateChanged, this,
          [this, handle](Qt::WindowState) { fsChanged(handle->windowStates()); });
}

void MainWindow::fsChanged(Qt::WindowStates state) {
  const bool full = state.testFlag(Qt::WindowFullScreen);
  // The signal also comes for minimizing and maximizing. Going from normal to maximized leaves the
  // flag false as before, so nothing is sent.
  if (full == fullScreen_) return;
  fullScreen_ = full;
  if (fsChannel_) fsChannel_->invokeMethod(QStringLiteral("onFullScreenChanged"), full);
}
