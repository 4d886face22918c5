#include "shell/app_shell.h"

#include <QCoro/QCoroSignal>

#include "persistence/track_record.h"
#include "platform/app_log.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QFileInfo>

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"
#include "platform/file_pickers.h"
#include "ui/app_snack.h"
#include "shell/local_paths_opener.h"
#include "persistence/user_settings.h"
#include "shell/app_shell_parts.h"
#include "playback/player_controller.h"
#include "shell/onboarding.h"
#include "shell/release_notes.h"
#include "visualizers/preset_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "playback/queue_controller.h"
#include "ui/easing.h"
#include "ui/focus_order.h"
#include "ui/glass_surface.h"
#include "ui/layer_stack.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {
QPointer<AppShell>& currentShell() {
  static QPointer<AppShell> s;
  return s;
}

int launchTabIndex() {
  if (UserSettings* us = UserSettings::instance()) {
    if (auto tab = ShellTab::byId(us->launchTab())) return tab->index;
  }
  return ShellTab::Home;
}
}  // namespace

AppShell* AppShell::current() { return currentShell(); }

AppShell::AppShell(Wiring wiring, QWidget* parent)
    : QWidget(parent),
      w_(std::move(wiring)),
      controller_(w_.context ? w_.context->player : nullptr),
      queue_(w_.context ? w_.context->queue : nullptr) {
  currentShell() = this;
  setObjectName(QStringLiteral("AppShell"));
  setAcceptDrops(true);
  // Keys that no control takes reach the shell; the shell itself is no stop of Tab.
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  tabIndex_ = launchTabIndex();

  // The rail first: Tab follows the layout, from the rail into what it shows.
  rail_ = new ShellRail(this);
  connect(rail_, &ShellRail::selected, this, &AppShell::onTabSelected);
  content_ = new QWidget(this);
  tabStack_ = new QStackedWidget(content_);
  buildTabs();

  divider_ = new QWidget(this);
  divider_->setAutoFillBackground(true);

  queuePanel_ = new GlassSurface(content_);
  queuePanel_->setObjectName(QStringLiteral("queue-panel"));
  queuePanel_->setBackdrop(tabStack_);
  queuePanel_->setBlurRadius(12);
  new QVBoxLayout(queuePanel_);
  queuePanel_->hide();

  bottomChrome_ = new QWidget(content_);
  bottomChrome_->setObjectName(QStringLiteral("bottom-chrome"));
  bottomChrome_->setAttribute(Qt::WA_TranslucentBackground);
  banners_ = new QWidget(bottomChrome_);
  {
    auto* lay = new QVBoxLayout(banners_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    for (QWidget* banner : {w_.screens.downloadBanner(this), w_.screens.localOpsBanner(this)})
      if (banner) lay->addWidget(banner);
  }
  phoneChrome_ = new PhoneChrome(this, bottomChrome_, [this] { return makeMiniPlayer(false); });

  dropHighlight_ = new DropHighlight(this);
  dropHighlight_->hide();

  chromeCtrl_ = new QVariantAnimation(this);
  chromeCtrl_->setDuration(300);
  chromeCtrl_->setStartValue(0.0);
  chromeCtrl_->setEndValue(1.0);
  chromeCtrl_->setEasingCurve(cubicEasing(0.645, 0.045, 0.355, 1.0));
  connect(chromeCtrl_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    chromeT_ = v.toDouble();
    relayout();
  });

  playerCtrl_ = new QVariantAnimation(this);
  playerCtrl_->setStartValue(0.0);
  playerCtrl_->setEndValue(1.0);
  connect(playerCtrl_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    v_ = v.toDouble();
    relayout();
  });
  connect(playerCtrl_, &QVariantAnimation::finished, this, [this] {
    if (!playerForward_ && v_ <= 0.0 && !playerDragging_) unmountPlayer();
  });

  if (queue_) {
    LocalPathsOpener::Deps deps;
    deps.queue = queue_;
    deps.askChoice = [this](PlayChoiceRequest request) { return askPlayChoice(std::move(request)); };
    deps.busy = [this] { return !queue_->queue().isEmpty() || hasFile(); };
    deps.show = [](const QString& text, int ms) {
      AppSnack::showOn(AppSnack::rootWindow(), text, ms);
    };
    deps.services = [this] { return w_.run.localOpenServices(); };
    opener_ = new LocalPathsOpener(std::move(deps), this);
  }

  if (controller_)
    connect(controller_, &PlayerController::changed, this, &AppShell::onControllerChanged);
  if (UserSettings* us = UserSettings::instance())
    connect(us, &UserSettings::changed, this, &AppShell::refresh);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppShell::onAppState);
  qApp->installEventFilter(this);

  installShortcuts();
  tabStack_->setCurrentIndex(tabIndex_);
  // Its request sets up the network stack; the first frame need not wait for that.
  startTasksPending_ = w_.startTasks;
  relayout();
}

AppShell::~AppShell() {
  qApp->removeEventFilter(this);
  w_.account.syncStopPolling();
}

Navigator* AppShell::navigator(int tab) {
  Navigator* nav = navigators_[size_t(tab)];
  if (nav && !rootBuilt_[size_t(tab)]) {
    rootBuilt_[size_t(tab)] = true;
    QWidget* root = makeTabRoot(tab);
    nav->setRoot(root ? root : new EmptyTabPage(ShellTab::at(tab)));
  }
  return nav;
}

QWidget* AppShell::makeTabRoot(int tab) {
  ShellScreens& screens = w_.screens;
  switch (ShellTab::Index(tab)) {
    case ShellTab::Home: return screens.homeTab(this);
    case ShellTab::Search: return screens.searchTab(this);
    case ShellTab::Local: return screens.localTab(this);
    case ShellTab::Library: return screens.libraryTab(this);
    case ShellTab::Stats: return screens.statsTab(this);
    case ShellTab::Settings: return screens.settingsTab(this);
    case ShellTab::About: return screens.aboutTab(this);
    case ShellTab::Count: break;
  }
  return nullptr;
}

QWidget* AppShell::makeMiniPlayer(bool wide) {
  if (QWidget* mini = w_.screens.miniPlayer(this, wide)) return mini;
  auto* slot = new MiniPlayerSlot(this);
  slot->setController(controller_);
  return slot;
}

void AppShell::fillQueuePanel() {
  if (queuePanelFilled_) return;
  queuePanelFilled_ = true;
  QWidget* inner = w_.screens.queuePanel(this);
  if (!inner) inner = new QueuePlaceholder(this);
  queuePanel_->layout()->addWidget(inner);
}

void AppShell::buildTabs() {
  for (int i = 0; i < ShellTab::Count; ++i) {
    auto* wrapper = new QWidget(tabStack_);
    auto* lay = new QVBoxLayout(wrapper);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* nav = new Navigator(wrapper);
    nav->setObjectName(QStringLiteral("nav-") + QLatin1String(ShellTab::at(i).id));
    // What a list or a page that takes the focus is called when it says nothing itself.
    nav->setAccessibleName(ShellTab::at(i).label(l10n()));
    lay->addWidget(nav);
    navigators_[size_t(i)] = nav;
    tabWrappers_[size_t(i)] = wrapper;
    tabStack_->addWidget(wrapper);
  }
  // The other tabs' screens are built when first shown: the first frame waits only for
  // the one it shows.
  navigator(tabIndex_);
}

bool AppShell::focusNextPrevChild(bool next) {
  // A page made after the window (a tab opened for the first time, a page pushed, a page's
  // own later rows) joins the Tab order at its end, after the bar below the pages: before
  // each step, what came after the bar's first control goes back before the bar, the bar's
  // own order kept.
  const QList<QWidget*> all = focusorder::stops(window());
  qsizetype first = -1;
  QList<QWidget*> late;
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (bottomChrome_->isAncestorOf(all[i])) {
      if (first < 0) first = i;
    } else if (first >= 0) {
      late << all[i];
    }
  }
  if (first > 0 && !late.isEmpty()) focusorder::placeAfter(all[first - 1], late);
  return QWidget::focusNextPrevChild(next);
}

void AppShell::openLocalPaths(const QStringList& paths) {
  if (opener_)
    opener_->openLocalPaths(paths);
  else
    logLine(logShell(),
            QStringLiteral("[AppShell] opened files (no queue): ") + paths.join(QLatin1Char(' ')));
}

void AppShell::pickAndPlayLocalFiles() {
  const QStringList paths =
      FilePickers::openFiles(this, PickerMemory::startDir(PickerSlot::music).value_or(QString()));
  if (paths.isEmpty()) return;
  PickerMemory::rememberFile(PickerSlot::music, paths.first());
  openLocalPaths(paths);  // played where they lie: nothing is copied
}

void AppShell::pickAndPlayLocalFolder() {
  const QString folder =
      FilePickers::openFolder(this, PickerMemory::startDir(PickerSlot::music).value_or(QString()));
  if (folder.isEmpty()) return;
  PickerMemory::rememberFolder(folder);
  openLocalPaths({folder});
}

bool AppShell::hasFile() const {
  return w_.run.hasFile();
}

QList<ShellTab> AppShell::phoneOrder() const {
  UserSettings* us = UserSettings::instance();
  return normalizeShellTabs(us ? us->phoneTabOrder() : QStringList());
}

int AppShell::downloadActivityCount() const {
  return w_.run.downloadActivityCount();
}

void AppShell::refreshDownloads() {
  rail_->setState(tabIndex_, railExtended(), downloadActivityCount(),
                  w_.run.downloadsPaused());
  phoneChrome_->refreshState();
}

QWidget* AppShell::rail() const { return rail_; }
QWidget* AppShell::pages() const { return tabStack_; }

// ---------------------------------------------------------------- tabs

void AppShell::onTabSelected(int d) {
  if (d == kDownloadsRailIndex) {
    // Above the whole shell, like a page of the root navigator.
    QWidget* page = w_.screens.downloadQueue(this);
    if (page) {
      auto* sheet = ModalSheet::open(this, page);
      Q_UNUSED(sheet);
    }
    return;
  }
  if (d < 0 || d >= ShellTab::Count) return;
  setChromeCondensed(false);
  if (d == tabIndex_) {
    navigators_[size_t(d)]->popToRoot();
    if (d == ShellTab::Search) emit searchReselected(++searchReselect_);
    if (d == ShellTab::Home) w_.run.refreshHome(true);
    return;
  }
  tabIndex_ = d;
  navigator(d);
  tabStack_->setCurrentIndex(d);
  if (d == ShellTab::Home) w_.run.refreshHome(false);
  emit tabChanged(d);
  relayout();
}

void AppShell::onBarSelected(int p) {
  const PhoneTabs tabs = phoneTabs();
  if (p < tabs.bar.size())
    onTabSelected(tabs.bar[p].index);
  else
    showMoreMenu();
}

void AppShell::showMoreMenu() {
  auto* list = new MoreMenu(this, phoneTabs().overflow, tabIndex_, downloadActivityCount(),
                            w_.run.downloadsPaused());
  ModalSheet* sheet = ModalSheet::open(this, list);
  if (!sheet) return;
  QPointer<AppShell> self(this);
  connect(list, &MoreMenu::chosen, this, [self, sheet](int d) {
    if (sheet) sheet->finish(d);
    if (self) self->onTabSelected(d);
  });
}

void AppShell::pushPage(QWidget* context, const QString& routeName,
                        const std::function<QWidget*()>& builder) {
  if (AppShell* shell = current()) {
    shell->pushOnTab(routeName, builder);
  } else if (Navigator* nav = Navigator::of(context)) {
    nav->push(builder(), routeName);
  }
}

void AppShell::pushOnTab(const QString& routeName, const std::function<QWidget*()>& builder) {
  Navigator* nav = navigators_[size_t(tabIndex_)];
  if (!nav) return;
  const QStringList names = nav->routeNames();
  if (!names.isEmpty() && names.last() == routeName) return;
  const bool wasMounted = playerMounted_;
  const int gen = playerGen_;
  QWidget* page = builder();
  if (!page) return;
  QPointer<AppShell> self(this);
  nav->push(page, routeName, [self, wasMounted, gen] {
    // Pages opened from the full player return to it, unless it was closed or reopened.
    if (self && wasMounted && self->playerGen_ == gen) self->openFullPlayer();
  });
}

// ---------------------------------------------------------------- layout

void AppShell::setSideQueueOpen(bool open) {
  if (open == sideQueueOpen_) return;
  sideQueueOpen_ = open;
  relayout();
}

void AppShell::setKeyboardInset(int k) {
  keyboardInset_ = std::max(0, k);
  relayout();
}

int AppShell::tabBottomInset() const {
  const double c = hasFile() ? chromeT_ : 0.0;
  // The banners (a download, a long local operation) stand on the mini player: the last
  // rows scroll clear of them too.
  const double extra = (isWide() ? 10.0 : 64.0) + (hasFile() ? 58.0 * (1.0 - c) : 0.0) +
                       bannersHeight() - keyboardInset_;
  return int(std::lround(std::max(0.0, extra)));
}

int AppShell::bannersHeight() const {
  // Asked for by the first tab made, before the chrome exists.
  if (!banners_ || !banners_->layout()) return 0;
  return banners_->layout()->count() ? banners_->sizeHint().height() : 0;
}

bool AppShell::bottomChromeShown() const { return keyboardInset_ <= 116; }

void AppShell::refresh() {
  const bool hf = hasFile();
  if (!hf && chromeCondensed_) {
    // Nothing loaded: the chrome expands by itself after this frame.
    QTimer::singleShot(0, this, [this] {
      if (!hasFile()) setChromeCondensed(false);
    });
  }
  if (!hf && playerMounted_) closePlayerOverlay();
  lastHasFile_ = hf;
  rail_->setState(tabIndex_, railExtended(), downloadActivityCount(),
                  w_.run.downloadsPaused());
  phoneChrome_->refreshState();
  for (QWidget* mini : {wideMini_, phoneChrome_->miniPlayer()})
    if (auto* slot = qobject_cast<MiniPlayerSlot*>(mini)) slot->setController(controller_);
  relayout();
}

// The controller notifies on every playback tick. The shell's layout follows only whether a
// file is loaded; the rest (position, title, play state) is the mini players' own, and laying
// the shell out again four times a second while a track plays cost the UI thread a quarter
// of its time.
void AppShell::onControllerChanged() {
  if (hasFile() != lastHasFile_) {
    refresh();
    return;
  }
  for (QWidget* mini : {wideMini_, phoneChrome_->miniPlayer()})
    if (auto* slot = qobject_cast<MiniPlayerSlot*>(mini)) slot->update();
}

void AppShell::applyTabPadding() {
  const bool panel = sideQueueShown();
  // Every tab ends above the bottom chrome (the mini player, the phone bar), so that the last
  // rows of its lists can be scrolled into view.
  const int bottom = bottomChromeShown() ? tabBottomInset() : 0;
  for (int i = 0; i < ShellTab::Count; ++i) {
    QWidget* w = tabWrappers_[size_t(i)];
    // The Home tab keeps its full width; the others make room for the panel.
    w->layout()->setContentsMargins(0, 0, (i != ShellTab::Home && panel) ? kQueuePanelWidth : 0,
                                    bottom);
  }
}

void AppShell::relayout() {
  const int W = width(), H = height();
  const bool wide = isWide();
  const bool hf = hasFile();
  const double c = hf ? chromeT_ : 0.0;
  const int k = keyboardInset_;

  // The open player covers the whole window: what lies beneath is hidden, so that neither a
  // screen reader nor the keyboard is offered it.
  const bool covered = overlay_ && playerForward_ && v_ >= 1.0;
  int left = 0;
  rail_->setVisible(wide && !covered);
  divider_->setVisible(wide && !covered);
  content_->setVisible(!covered);
  if (wide) {
    const int rw = railExtended() ? kRailExtendedWidth : kRailWidth;
    rail_->setState(tabIndex_, railExtended(), downloadActivityCount(),
                    w_.run.downloadsPaused());
    rail_->setGeometry(0, 0, rw, H);
    QPalette pal = divider_->palette();
    pal.setColor(QPalette::Window, Theme::current().outlineVariant);
    divider_->setPalette(pal);
    divider_->setGeometry(rw, 0, 1, H);
    left = rw + 1;
  }
  content_->setGeometry(left, 0, W - left, H);
  const int CW = content_->width();
  tabStack_->setGeometry(0, 0, CW, H);
  applyTabPadding();

  // Side queue panel.
  const bool panel = sideQueueShown();
  if (panel) fillQueuePanel();
  queuePanel_->setVisible(panel);
  if (panel) {
    const ColorScheme& cs = Theme::current();
    queuePanel_->setTint(withOpacity(cs.surface, 0.7));
    queuePanel_->setBorderColor(withOpacity(cs.outlineVariant, 0.4));
    queuePanel_->layout()->setContentsMargins(1, 0, 0, hf ? 72 : 0);
    queuePanel_->setGeometry(CW - kQueuePanelWidth, 0, kQueuePanelWidth, H);
    queuePanel_->raise();
  }

  // Bottom chrome.
  const bool chromeShown = bottomChromeShown();
  bottomChrome_->setVisible(chromeShown);
  if (chromeShown) {
    const int margin = 10;
    const int cw = CW - 2 * margin;
    const int bannersH = bannersHeight();
    int bodyH = 0;
    if (wide) {
      phoneChrome_->hide();
      if (hf && !wideMini_) {
        wideMini_ = makeMiniPlayer(true);
        wideMini_->setParent(bottomChrome_);
        wideMini_->setObjectName(QStringLiteral("mini-player"));
      }
      if (wideMini_) wideMini_->setVisible(hf);
      bodyH = hf ? kBarHeight : 0;
    } else {
      if (wideMini_) wideMini_->hide();
      phoneChrome_->show();
      bodyH = kBarHeight + (hf ? int(std::lround(kRowPitch * (1.0 - c))) : 0);
    }
    const int h = bannersH + bodyH;
    const int bottomGap = (wide ? 10 : 6);
    bottomChrome_->setGeometry(margin, H - bottomGap - h + k, cw, h);
    banners_->setGeometry(0, 0, cw, bannersH);
    const double follow =
        (playerFromRect_ ? -playerFromRect_->top() * std::clamp(v_, 0.0, 0.096) : 0.0);
    if (wide) {
      if (wideMini_) wideMini_->setGeometry(0, bannersH + int(std::lround(follow)), cw, kBarHeight);
    } else {
      // Moved down by half the bottom safe area, which the desktop does not have.
      phoneChrome_->setGeometry(0, bannersH, cw, bodyH);
      phoneChrome_->layoutFor(cw, c, v_, hf, follow);
    }
    bottomChrome_->raise();
  }

  const int inset = tabBottomInset();
  if (inset != lastInset_) {
    lastInset_ = inset;
    emit insetChanged(inset);
  }

  if (overlay_) {
    overlay_->setGeometry(rect());
    overlay_->setFrame(overlayFrame(v_, c, QSizeF(size()), playerFromRect_));
    overlay_->raise();
  }
  dropHighlight_->setGeometry(rect());
  dropHighlight_->setVisible(dragOver_);
  if (dragOver_) dropHighlight_->raise();
}

void AppShell::resizeEvent(QResizeEvent*) { relayout(); }

// ---------------------------------------------------------------- phone chrome

void AppShell::setChromeCondensed(bool x) {
  if (x && !hasFile()) return;
  if (x == chromeCondensed_) return;
  chromeCondensed_ = x;
  chromeCtrl_->stop();
  chromeCtrl_->setDirection(x ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  chromeCtrl_->setCurrentTime(x ? int(chromeT_ * 300) : int(chromeT_ * 300));
  chromeCtrl_->start();
}

void AppShell::holdWelcomeTour(bool held) {
  tourHeld_ = held;
  scheduleWelcomeTour();
  if (!covered()) emit uncovered();
}

QCoro::Task<std::optional<PlayChoice>> AppShell::askPlayChoice(PlayChoiceRequest request) {
  // Asked while the intro, the release notes or the welcome tour cover the shell, the sheet
  // would show above them while the keys stayed with them; an idle player plays at once.
  while (covered() && playChoiceAsks(w_.context)) co_await qCoro(this, &AppShell::uncovered);
  auto asking = showPlayChoiceSheet(this, std::move(request), w_.context);
  co_return co_await std::move(asking);
}

void AppShell::scheduleWelcomeTour() {
  if (!onboardingPending_ || !firstFrameSeen_ || tourHeld_) return;
  onboardingPending_ = false;
  touring_ = true;
  QTimer::singleShot(Onboarding::kDelayMs, this, [this] { tour(); });
}

QCoro::Task<void> AppShell::tour() {
  QPointer<AppShell> self(this);
  ShellRun& run = w_.run;
  auto showing = Onboarding::maybeShow(this, [&run] { return run.clientVersion(); });
  co_await std::move(showing);
  if (!self) co_return;
  touring_ = false;
  if (!covered()) emit uncovered();
}

bool AppShell::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && o->isWidgetType() && mediaOrStrayKey(o, static_cast<QKeyEvent*>(e)))
    return true;
  // A banner that comes or goes changes the chrome's height and the tabs' inset.
  if (e->type() == QEvent::LayoutRequest && o == banners_)
    QTimer::singleShot(0, this, [this] { relayout(); });
  if (startTasksPending_ && e->type() == QEvent::Paint && o->isWidgetType() &&
      (o == this || isAncestorOf(static_cast<QWidget*>(o)))) {
    startTasksPending_ = false;
    // Shortly after, so the frame is out and flushed first.
    QTimer::singleShot(50, this, [this] { ensureUserId(); });
  }
  if (!firstFrameSeen_ && e->type() == QEvent::Paint && o->isWidgetType() &&
      (o == this || isAncestorOf(static_cast<QWidget*>(o)))) {
    firstFrameSeen_ = true;
    scheduleWelcomeTour();
  }
  // Condensing the phone chrome follows the user's vertical scrolling of a tab's content.
  if (e->type() == QEvent::Wheel && !isWide() && hasFile()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && tabStack_->isAncestorOf(w)) {
      auto* we = static_cast<QWheelEvent*>(e);
      if (std::abs(we->angleDelta().y()) > std::abs(we->angleDelta().x())) {
        QAbstractScrollArea* area = nullptr;
        for (QWidget* p = w; p && !area; p = p->parentWidget())
          area = qobject_cast<QAbstractScrollArea*>(p);
        if (area) {
          QPointer<QAbstractScrollArea> guard(area);
          const int before = area->verticalScrollBar()->value();
          QTimer::singleShot(0, this, [this, guard, before] {
            if (!guard) return;
            QScrollBar* bar = guard->verticalScrollBar();
            if (bar->value() <= bar->minimum() + 1)
              setChromeCondensed(false);
            else if (std::abs(bar->value() - before) > 0)
              setChromeCondensed(true);
          });
        }
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------- full player

AppShell::OverlayFrame AppShell::overlayFrame(double v, double c, QSizeF win,
                                              std::optional<QRectF> from) {
  const QRectF F = from.value_or(QRectF(QPointF(0, 0), win));
  const double t1 = std::clamp(v / 0.12, 0.0, 1.0);
  const double t2 = std::clamp((v - 0.12) / 0.88, 0.0, 1.0);
  const double p = t1 + (v - t1) * c;
  const double l = F.left() * (1 - p);
  const double t = F.top() * (1 - v);
  const double r = F.right() + (win.width() - F.right()) * t1;
  const double b = F.bottom() + (win.height() - F.bottom()) * t2;
  return {QRectF(QPointF(l, t), QPointF(r, b)), 18 + 2 * t1, std::clamp(v / 0.096, 0.0, 1.0),
          0.55 * v};
}

std::optional<QRectF> AppShell::miniPlayerRect() const {
  QWidget* mini = isWide() ? wideMini_ : phoneChrome_->miniPlayer();
  if (!mini || !mini->isVisible()) return std::nullopt;
  return QRectF(QRect(mini->mapTo(const_cast<AppShell*>(this), QPoint(0, 0)), mini->size()));
}

void AppShell::mountPlayer() {
  if (playerMounted_ || !hasFile()) return;
  ++playerGen_;
  playerFromRect_ = miniPlayerRect();
  playerMounted_ = true;
  QWidget* screen = w_.screens.playerScreen(this);
  if (!screen) screen = new PlayerPlaceholder(this);
  mountedPlayer_ = screen;
  overlay_ = new PlayerOverlay(this, screen);
  overlay_->setAccessibleName(l10n().onboardingPlayerTitle());
  connect(overlay_, &PlayerOverlay::closeRequested, this, &AppShell::closePlayerOverlay);
  overlay_->show();
  layers::push(overlay_, [this] { closePlayerOverlay(); });
  screen->setFocus();  // its keys (Space, Ctrl+arrows) work at once
  relayout();
  logLine(logShell(), QStringLiteral("[AppShell] player screen open"));
}

void AppShell::unmountPlayer() {
  if (!playerMounted_) return;
  playerFromRect_.reset();
  playerMounted_ = false;
  mountedPlayer_ = nullptr;
  if (overlay_) {
    overlay_->hide();
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  relayout();
}

void AppShell::openFullPlayer() {
  if (!hasFile()) return;
  // Reopened while it closed: a layer again.
  if (playerMounted_ && !playerForward_) layers::push(overlay_, [this] { closePlayerOverlay(); });
  mountPlayer();
  playerForward_ = true;
  playerCtrl_->stop();
  playerCtrl_->setStartValue(v_);
  playerCtrl_->setEndValue(1.0);
  playerCtrl_->setDuration(std::max(1, int(320 * (1.0 - v_))));
  playerCtrl_->start();
}

void AppShell::closePlayerOverlay() {
  if (!playerMounted_) return;
  ++playerGen_;
  playerForward_ = false;
  relayout();  // what it covered shows again, for the keyboard to go back to
  // The player first leaves its own full screen (a layer over it), so that the keyboard
  // goes back to what opened the player while it shrinks away.
  emit playerClosing();
  layers::leave(overlay_);
  playerCtrl_->stop();
  playerCtrl_->setStartValue(v_);
  playerCtrl_->setEndValue(0.0);
  playerCtrl_->setDuration(std::max(1, int(260 * v_)));
  playerCtrl_->start();
}

void AppShell::onPlayerDragBegin() {
  playerDragging_ = true;
  mountPlayer();
}

void AppShell::onPlayerDragEnd() {
  playerDragging_ = false;
  const bool runningForward = playerCtrl_->state() == QAbstractAnimation::Running && playerForward_;
  if (v_ == 0.0 && !runningForward) unmountPlayer();
}

void AppShell::setPlayerExpansion(double v) {
  playerCtrl_->stop();
  v_ = std::clamp(v, 0.0, 1.0);
  relayout();
}

// ---------------------------------------------------------------- keys, drops, lifecycle

void AppShell::dragEnterEvent(QDragEnterEvent* e) {
  if (!e->mimeData()->hasUrls()) return;
  e->acceptProposedAction();
  dragOver_ = true;
  relayout();
}

void AppShell::dragLeaveEvent(QDragLeaveEvent*) {
  dragOver_ = false;
  relayout();
}

void AppShell::dropEvent(QDropEvent* e) {
  dragOver_ = false;
  relayout();
  e->acceptProposedAction();
  openDroppedItems(*e->mimeData());
}

void AppShell::openDroppedItems(const QMimeData& items) {
  // The desktop hands over plain file addresses: there is no access to request or release.
  QStringList paths;
  for (const QUrl& url : items.urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (!paths.isEmpty()) openLocalPaths(paths);
}

void AppShell::onAppState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      w_.run.refreshHome(false);
      w_.account.syncKick();
      w_.account.syncStartPolling();
      w_.run.setVisualizersActive(true);
      break;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      w_.account.syncStopPolling();
      w_.run.setVisualizersActive(false);
      w_.run.flushPresetUsage();
      break;
    case Qt::ApplicationInactive:
      break;
  }
}

// ---------------------------------------------------------------- account

QCoro::Task<void> AppShell::ensureUserId() {
  QPointer<AppShell> self(this);
  // A token still being read from the keyring is not "no token": that would register a
  // second account.
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us || !self) co_return;
  const QString existing = us->userId();
  const bool token = us->hasAuthToken();
  // Whether a token is held, never the token.
  logLine(logShell(), QStringLiteral("[AppShell] _ensureUserId existing=%1 token=%2")
                          .arg(existing, token ? QStringLiteral("true") : QStringLiteral("false")));
  if (!token) {
    const QString answer = co_await w_.account.registerUser();
    if (!self) co_return;
    logLine(logShell(), QStringLiteral("[AppShell] _ensureUserId registered=") + answer);
    if (!answer.isEmpty()) {
      const bool replaced = !existing.isEmpty() && existing != answer;
      co_await us->setUserId(answer);
      if (!self) co_return;
      if (replaced) {
        const int n = co_await w_.account.rebindLocalData();
        if (!self) co_return;
        logLine(
            logShell(),
            QStringLiteral("[AppShell] account replaced (%1 → %2): %3 library item(s) re-queued")
                .arg(existing, answer)
                .arg(n));
      }
    }
  }
  if (!self) co_return;
  if (UserSettings* now = UserSettings::instance(); now && !now->userId().isEmpty()) {
    w_.account.syncNudge(8000);
    w_.account.syncStartPolling();
  }
}
