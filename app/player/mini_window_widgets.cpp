/*
 * Builds what the window shows in mini mode and lets the user move in and out of it. The host
 * swaps the normal content for a small player made on first use, following MiniWindow's changed
 * signal; the button and the shortcuts call back into MiniWindow. The player keeps a compact and a
 * visualizer page in a stack: followMode picks the page, and refresh fills the controls of both
 * from the controller, the queue and the settings. The visual area exists only while its page is
 * in use, created a frame late and dropped on leaving or hiding. Clicks change the settings or the
 * controller, and the display follows from their signals.
 */
#include "player/mini_window_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "player/transport_glyphs.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/window_control.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/artwork_image.h"
#include "player/fullscreen_seek_bar.h"
#include "player/mini_window.h"
#include "player/player_icons.h"
#include "player/player_sheet_style.h"
#include "player/player_chrome.h"
#include "player/transport_controls.h"
#include "ui/accessible_roles.h"
#include "ui/layer_stack.h"
#include "ui/shared_widgets.h"

using namespace transport_glyphs;

namespace {

constexpr uint kMiniIcon = 0xF2A5;
constexpr uint kVizIcon = 0xE236;
constexpr uint kPinOn = 0xE4F4;
constexpr uint kPinOff = 0xF2D7;
constexpr uint kLeave = 0xE45B;
const QColor kPinColor(236, 43, 136);
const QString kLogSource = QStringLiteral("bouton fenêtre mini");

bool alwaysOnTop() {
  const UserSettings* s = UserSettings::instance();
  return s && s->windowAlwaysOnTop();
}

void flipAlwaysOnTop() { MiniWindow::instance().setAlwaysOnTop(!alwaysOnTop()); }

QSize logicalWindowSize(const QWidget* w) {
  const QWidget* top = w->window();
  return top ? top->size() : w->size();
}

// A mode that is on or off, read as a toggle button with its state. Its ink already tells
// the state: it keeps the flat look rather than a checked tool button's pressed-in panel.
class ToggleToolButton : public QToolButton {
public:
  explicit ToggleToolButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    a11y::setRole(this, QAccessible::Button);
  }

protected:
  void initStyleOption(QStyleOptionToolButton* option) const override {
    QToolButton::initStyleOption(option);
    // While held down the button keeps the usual look, so the press itself still shows.
    if (isDown()) return;
    option->state &= ~QStyle::State_On;
    option->state |= QStyle::State_Raised;
  }
};

// Tooltip and name only when they change: the refresh runs on every tick of the position. The
// name is set after the tooltip, which would otherwise name the control after itself.
void nameButton(QWidget* b, const QString& tip, const QString& name) {
  if (b->toolTip() != tip) b->setToolTip(tip);
  if (b->accessibleName() != name) b->setAccessibleName(name);
}

}  // namespace

// ---------------------------------------------------------------- host

MiniWindowHost::MiniWindowHost(MakeMiniPlayer makeMiniPlayer, QWidget* content, QWidget* parent)
    : QWidget(parent), makeMini_(std::move(makeMiniPlayer)) {
  setUp();
  setContent(content);
}

// Leaves the content for a later setContent; until then follow and place skip it.
MiniWindowHost::MiniWindowHost(MakeMiniPlayer makeMiniPlayer)
    : makeMini_(std::move(makeMiniPlayer)) {
  setUp();
}

void MiniWindowHost::setUp() {
  // Qt maps CTRL to Command and META to Control on macOS, so the two sequences cover both keys
  // there.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                                   QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_M)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      MiniWindow& mw = MiniWindow::instance();
      // The returned task is not awaited: it runs on by itself, and MiniWindow ignores a second
      // toggle while the first is busy.
      if (mw.available()) mw.toggle(windowSize());
    });
  }
  connect(&MiniWindow::instance(), &MiniWindow::changed, this, &MiniWindowHost::follow);
  nameMenus();
  follow();
}

// Changing the parent hides a widget in Qt; the follow below shows it again, unless the mini mode
// is active.
void MiniWindowHost::setContent(QWidget* content) {
  content_ = content;
  if (content_->parentWidget() != this) content_->setParent(this);
  follow();
}

// Run at set-up and on each change of language. MiniWindow drops titles and texts equal to those
// it has.
void MiniWindowHost::nameMenus() {
  const AppLocalizations& t = l10n();
  MiniWindow& mw = MiniWindow::instance();
  mw.setMenuTitle(t.settingsAlwaysOnTopTitle());
  mw.setMenuTexts({{QStringLiteral("file"), t.windowMenuFile()},
                   {QStringLiteral("quit"), t.windowMenuQuit()},
                   {QStringLiteral("window"), t.windowMenuWindow()},
                   {QStringLiteral("minimize"), t.windowMenuMinimize()}});
}

QSize MiniWindowHost::windowSize() const { return logicalWindowSize(this); }

// Brings the host in line with the mode, and may run several times for one change: entering emits
// changed more than once. Each step therefore has to bear being repeated.
void MiniWindowHost::follow() {
  const bool active = MiniWindow::instance().active();
  // Made on the first entry and kept afterwards, so later entries only show it. The host becomes
  // its parent and so its owner.
  if (active && !mini_ && makeMini_) {
    mini_ = makeMini_();
    mini_->setParent(this);
  }
  // True only on the first pass after entering, while the content still shows. A later pass finds
  // it hidden and so cannot overwrite the remembered widget with one from the mini player.
  if (active && content_ && content_->isVisible()) {
    QWidget* focus = window()->focusWidget();
    returnFocus_ = content_->isAncestorOf(focus) ? focus : nullptr;
  }
  // Hidden, the application neither paints nor runs its frame-driven work.
  if (content_) content_->setVisible(!active);
  if (mini_) mini_->setVisible(active);
  if (active && mini_) mini_->raise();
  if (!active && returnFocus_) {
    // The widget may have been hidden meanwhile, for instance with its page; it then gets no
    // focus, and the memory is cleared in either case.
    if (returnFocus_->isVisible()) returnFocus_->setFocus(Qt::OtherFocusReason);
    returnFocus_ = nullptr;
  }
  place();
}

// In mini mode the hidden content keeps its earlier size, say 1200 x 800 inside a 440 x 132
// window, so it is not laid out for the small frame and again on the way back.
void MiniWindowHost::place() {
  const MiniWindow& mw = MiniWindow::instance();
  if (mini_) mini_->setGeometry(rect());
  if (!content_) return;
  if (mw.active() && mw.layoutSize())
    content_->setGeometry(QRect(QPoint(0, 0), *mw.layoutSize()));
  else
    content_->setGeometry(rect());
}

void MiniWindowHost::resizeEvent(QResizeEvent*) { place(); }

void MiniWindowHost::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) nameMenus();
  QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- button

MiniWindowButton::MiniWindowButton(int iconSize, QWidget* parent)
    : QToolButton(parent), iconSize_(iconSize) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(iconSize, iconSize));
  setToolTip(l10n().miniWindowEnter());
  setAccessibleName(toolTip());
  paintIcon();
  // The window's own size is passed, not the button's: it becomes the size the content is kept at.
  connect(this, &QToolButton::clicked, this,
          [this] { MiniWindow::instance().enter(logicalWindowSize(this)); });
  connect(&MiniWindow::instance(), &MiniWindow::changed, this, &MiniWindowButton::follow);
  follow();
}

// Availability may be settled after the button is made, so it is looked up again on each changed
// signal.
void MiniWindowButton::follow() { setVisible(MiniWindow::instance().available()); }

// The muted ink of the surface it sits on (the tinted player, the mini player's bar).
void MiniWindowButton::paintIcon() {
  setIcon(PlayerIcons::icon(kMiniIcon, palette().color(QPalette::PlaceholderText), iconSize_));
}

// The icon is made with a fixed colour, so a new palette needs a new icon.
void MiniWindowButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange) paintIcon();
  QToolButton::changeEvent(e);
}

// ---------------------------------------------------------------- player

MiniWindowPlayer::MiniWindowPlayer(PlayerController* controller, QueueController* queue,
                                   VisualAreaMaker makeVisualArea, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      queue_(queue),
      makeVisualArea_(std::move(makeVisualArea)) {
  // Promises Qt that paintEvent covers the whole rectangle, so nothing is cleared beforehand. The
  // fill there must stay complete.
  setAttribute(Qt::WA_OpaquePaintEvent);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  drag_ = new WindowDragArea(this);
  drag_->hide();  // lends its drag to the compact player's own presses
  compact_ = buildCompact();
  viz_ = buildViz();
  stack_->addWidget(compact_);
  stack_->addWidget(viz_);
  connect(&MiniWindow::instance(), &MiniWindow::changed, this, &MiniWindowPlayer::followMode);
  // Out of sight (the usual case) it skips the tick's updates; showing it refreshes it.
  const auto refreshShown = [this] {
    if (isVisible()) refresh();
  };
  if (controller_) {
    connect(controller_, &PlayerController::changed, this, refreshShown);
    connect(controller_, &PlayerController::positionChanged, this, refreshShown);
  }
  if (queue_) connect(queue_, &QueueController::changed, this, refreshShown);
  if (UserSettings* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, refreshShown);
  // Comes last because its refresh touches controls on both pages, which must exist by then.
  followMode();
}

QToolButton* MiniWindowPlayer::chromeButton(uint code, const QColor& color, const QString& tip) {
  QToolButton* b = playersheet::iconButton(code, color, 16, compact_, tip);
  b->setFixedSize(26, 26);
  return b;
}

QWidget* MiniWindowPlayer::buildCompact() {
  // The compact window is the theme's own surface: the artwork's tint belongs to the player.
  const ColorScheme& s = Theme::current();
  const AppLocalizations& t = l10n();
  // Set here, before the constructor assigns the result, because chromeButton uses compact_ as the
  // parent while this method is still running.
  compact_ = new QWidget(this);
  auto* row = new QHBoxLayout(compact_);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(10);
  art_ = new ArtworkImage(compact_);
  art_->setBorderRadius(8);
  art_->setCursor(Qt::PointingHandCursor);
  // The artwork has no click signal in use here; eventFilter turns its mouse release into a change
  // of cover fit.
  art_->installEventFilter(this);
  row->addWidget(art_, 0, Qt::AlignVCenter);

  auto* body = new QVBoxLayout;
  body->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  title_ = new ScrollingText(QString(), compact_, 1500, 40.0);
  title_->setStyleFont(playersheet::scaled(font(), 1.0, QFont::DemiBold));
  subtitle_ = new ScrollingText(QString(), compact_, 1500, 40.0);
  subtitle_->setStyleFont(playersheet::scaled(font(), 0.85));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  header->addLayout(texts, 1);
  toViz_ = chromeButton(kVizIcon, s.onSurfaceVariant, t.playerVisualizer());
  toViz_->setObjectName(QStringLiteral("mw-viz"));
  connect(toViz_, &QToolButton::clicked, this, [] { MiniWindow::instance().setVizMode(true); });
  // Does not go through chromeButton, because the pin needs the toggle class for its state; the
  // fixed size below matches the other two.
  pin_ = playersheet::iconButton(new ToggleToolButton(compact_), kPinOff, s.onSurfaceVariant, 16,
                                t.settingsAlwaysOnTopTitle());
  pin_->setFixedSize(26, 26);
  pin_->setObjectName(QStringLiteral("mw-pin"));
  connect(pin_, &QToolButton::clicked, this, &flipAlwaysOnTop);
  leave_ = chromeButton(kLeave, s.onSurfaceVariant, t.miniWindowExit());
  leave_->setObjectName(QStringLiteral("mw-exit"));
  connect(leave_, &QToolButton::clicked, this, [] { MiniWindow::instance().exit(); });
  for (QToolButton* b : {toViz_, pin_, leave_}) header->addWidget(b, 0, Qt::AlignTop);
  body->addLayout(header);
  body->addStretch(1);
  seek_ = new SeekRow(controller_, compact_);
  body->addWidget(seek_);

  auto* transportRow = new QHBoxLayout;
  transportRow->setSpacing(0);
  transportRow->addStretch(1);
  const auto button = [&](const char* key, uint code, int size) {
    QToolButton* b = playersheet::iconButton(new QToolButton(compact_), code, s.onSurface, size);
    b->setObjectName(QLatin1String(key));
    b->setMinimumSize(36, 34);
    b->setStyleSheet(QStringLiteral("QToolButton { padding: 0 2px; }"));
    transportRow->addWidget(b);
    return b;
  };
  // The mode buttons of every playback surface, in the row's size.
  const auto modeButton = [&]<class B>(B* b, const char* key) {
    b->setObjectName(QLatin1String(key));
    b->setPadding(2, 2);
    b->setMinimumSize(36, 34);
    transportRow->addWidget(b);
    return b;
  };
  shuffle_ = modeButton(new ShuffleButton(15, compact_), "mw-shuffle");
  prev_ = button("mw-prev", kPrev, 22);
  play_ = button("mw-play", kPlay, 30);
  next_ = button("mw-next", kNext, 22);
  loop_ = modeButton(new LoopButton(15, compact_), "mw-loop");
  transportRow->addStretch(1);
  body->addLayout(transportRow);
  row->addLayout(body, 1);

  connect(shuffle_, &PlayerIconButton::clicked, this, [this] {
    if (queue_) queue_->toggleShuffle();
  });
  connect(loop_, &PlayerIconButton::clicked, this, [this] {
    if (controller_) controller_->cycleLoopMode();
  });
  transport::wire(prev_, play_, next_, queue_, controller_, kLogSource, this);
  applyThemeInks();
  return compact_;
}

// Covers the icons whose glyph does not change. Those of pin and play depend on state and are made
// in refresh, which changeEvent therefore calls right after.
void MiniWindowPlayer::applyThemeInks() {
  const ColorScheme& s = Theme::current();
  // A colour of its own, not a palette role: the style sheet that comes with a new theme
  // puts back the palette the label had when it was last polished.
  subtitle_->setColor(s.onSurfaceVariant);
  toViz_->setIcon(PlayerIcons::icon(kVizIcon, s.onSurfaceVariant, 16));
  leave_->setIcon(PlayerIcons::icon(kLeave, s.onSurfaceVariant, 16));
  prev_->setIcon(PlayerIcons::icon(kPrev, s.onSurface, 22));
  next_->setIcon(PlayerIcons::icon(kNext, s.onSurface, 22));
}

void MiniWindowPlayer::changeEvent(QEvent* e) {
  // The window lives across a change of theme: its surface is painted from the new one, so
  // its inks must follow, or the light theme's dark inks stay on the dark surface.
  if (vizBar_ &&
      (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)) {
    // vizBar_ is assigned in buildViz, after buildCompact has returned, so the guard above lets
    // through only events that find the compact controls in place.
    applyThemeInks();
    refresh();
  }
  QWidget::changeEvent(e);
}

QWidget* MiniWindowPlayer::buildViz() {
  const AppLocalizations& t = l10n();
  viz_ = new QWidget(this);
  viz_->setAutoFillBackground(true);
  QPalette pal = viz_->palette();
  pal.setColor(QPalette::Window, Qt::black);
  viz_->setPalette(pal);
  auto* col = new QVBoxLayout(viz_);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(0);
  // Pushes the control bar to the bottom. The visual area is not in this layout: it is sized by
  // hand to the whole page and lies behind the bar.
  col->addStretch(1);

  vizBar_ = new QWidget(viz_);
  auto* barCol = new QVBoxLayout(vizBar_);
  barCol->setContentsMargins(12, 0, 12, 0);
  barCol->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addStretch(1);
  vizPin_ = new OutlinedGlyphButton(kPinOff, 20, vizBar_);
  vizPin_->setObjectName(QStringLiteral("mwv-pin"));
  vizPin_->setCheckable(true);
  a11y::setRole(vizPin_, QAccessible::Button);
  auto* prev = new OutlinedGlyphButton(kPrev, 28, vizBar_);
  prev->setObjectName(QStringLiteral("mwv-prev"));
  vizPlay_ = new OutlinedGlyphButton(kPlay, 38, vizBar_);
  vizPlay_->setObjectName(QStringLiteral("mwv-play"));
  auto* next = new OutlinedGlyphButton(kNext, 28, vizBar_);
  next->setObjectName(QStringLiteral("mwv-next"));
  auto* leave = new OutlinedGlyphButton(kLeave, 20, vizBar_);
  leave->setObjectName(QStringLiteral("mwv-exit"));
  leave->setToolTip(t.miniWindowExit());
  row->addWidget(vizPin_);
  row->addSpacing(10);
  row->addWidget(prev);
  row->addWidget(vizPlay_);
  row->addWidget(next);
  row->addSpacing(10);
  row->addWidget(leave);
  row->addStretch(1);
  barCol->addLayout(row);
  barCol->addWidget(followingSeekBar(controller_, vizBar_), 0, Qt::AlignHCenter);
  col->addWidget(vizBar_);
  // Above the visualizer, which takes presses of its own.
  vizStrip_ = new WindowDragArea(viz_);
  vizStrip_->setObjectName(QStringLiteral("mwv-drag"));
  viz_->installEventFilter(this);  // the strip and the visualizer follow the page's size
  connect(vizPin_, &QAbstractButton::clicked, this, &flipAlwaysOnTop);
  transport::wire(prev, vizPlay_, next, queue_, controller_, kLogSource + QStringLiteral(" (viz)"),
                  this);
  connect(leave, &QAbstractButton::clicked, this, [] { MiniWindow::instance().exit(); });
  return viz_;
}

// Reached from the constructor, from showEvent and from each changed signal. It shows the right
// page and sees to it that the visual area exists only for the visualizer mode.
void MiniWindowPlayer::followMode() {
  const bool viz = MiniWindow::instance().vizMode();
  stack_->setCurrentWidget(viz ? viz_ : compact_);
  focusShownPage();
  if (!viz) {
    disarmViz();
  } else if (!vizArea_ && isVisible() && !armPending_) {
    // Created one frame after the mode became visible, when it still is.
    armPending_ = true;
    QTimer::singleShot(16, this, [this] {
      // Cleared first, so a later followMode can ask again if the check below fails. While it is
      // set, repeated calls in the same frame do not start a second timer.
      armPending_ = false;
      if (isVisible() && MiniWindow::instance().vizMode()) armViz();
    });
  }
  refresh();
}

// Leaves a focus that is already inside the page alone, so repeated signals do not pull the user
// back to the first control.
void MiniWindowPlayer::focusShownPage() {
  QWidget* page = stack_->currentWidget();
  // The window's focus, not the application's: the window may be inactive for a moment,
  // while its native window is made again.
  if (!isVisible() || !page || page->isAncestorOf(window()->focusWidget())) return;
  if (QWidget* first = layers::firstTabStop(page)) first->setFocus(Qt::OtherFocusReason);
}

void MiniWindowPlayer::armViz() {
  if (vizArea_) return;
  VisualAreaRequest request;
  request.fullscreen = true;
  request.cornerRadius = 0;
  // Leaving the area's full view returns to the compact page and does not close the mini window.
  request.onExit = [] { MiniWindow::instance().setVizMode(false); };
  // The height the controls take at the bottom, bar plus the page's margin of 8, is passed on with
  // the request.
  request.bottomReserve = vizBar_->sizeHint().height() + viz_->layout()->contentsMargins().bottom();
  if (makeVisualArea_) {
    // Without a maker, the artwork shown whole takes the place of the visualizer, and refresh
    // gives it its reference.
    vizArea_ = makeVisualArea_(request, viz_);
  } else {
    auto* art = new ArtworkImage(viz_);
    art->setFit(ArtworkFit::Contain);
    vizArea_ = art;
  }
  vizArea_->setGeometry(viz_->rect());
  vizArea_->show();
  // A new child lies above its older siblings and would cover the controls, so the bar and the
  // drag strip are lifted over it again.
  vizBar_->raise();
  vizStrip_->raise();
  // An empty key differs from any key refresh builds, which holds at least the bar character. The
  // new area thus gets its artwork even when the track has not changed.
  trackKey_.clear();
  refresh();
}

// Deleted later and not at once, because the call may come from the area's own onExit, by way of
// setVizMode and the changed signal, with its code still running.
void MiniWindowPlayer::disarmViz() {
  if (!vizArea_) return;
  vizArea_->deleteLater();
  vizArea_ = nullptr;
}

// The visual area is made only for a visible player, so a start in visualizer mode is picked up
// here.
void MiniWindowPlayer::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  followMode();
}

// The visual area does not outlive the view. A timer still pending from followMode then finds the
// player hidden and makes nothing.
void MiniWindowPlayer::hideEvent(QHideEvent* e) {
  disarmViz();
  QWidget::hideEvent(e);
}

// Fills both pages, also the one not shown, so a switch between them needs no catching up. It also
// runs without a controller, a queue or settings: each is tested, and the controls fall back to
// idle.
void MiniWindowPlayer::refresh() {
  const PlayerController* c = controller_;
  const bool has = c && c->hasFile();
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  const UserSettings* settings = UserSettings::instance();
  const bool fill = settings && settings->miniWindowCoverFill();
  const bool onTop = alwaysOnTop();

  // Compact.
  const int edge = std::clamp(height() - 16, 48, 160);
  // The artwork is square and follows the window's height: 132 gives 116, a height under 64 stays
  // at 48, and one above 176 stops at 160.
  art_->setFixedSize(edge, edge);
  art_->setFit(fill ? ArtworkFit::Cover : ArtworkFit::Contain);
  // The tooltip names what a click will do, not the present state: a filling cover offers to fit.
  art_->setToolTip(fill ? t.miniWindowCoverFit() : t.miniWindowCoverFill());
  ArtworkRef ref;
  if (has) {
    ref.url = c->artworkUrl();
    ref.album = c->album();
    ref.localFilePath = c->filePath();
    ref.albumDir = c->artworkTargetDir();
    // The last part of the path: "/music/a.mp3" gives "a.mp3".
    ref.fileName = c->filePath().section(QLatin1Char('/'), -1);
    ref.platformName = c->platformName();
    ref.backend = c->backendName();
  }
  ref.priority = true;
  // refresh runs on every position tick, so an equal reference is not set again.
  if (!(art_->ref() == ref)) art_->setRef(ref);
  title_->setLabel(has ? c->displayTitle() : t.miniWindowIdle());
  QStringList sub;
  if (has && !c->album().isEmpty()) sub << c->album();
  if (has && !c->artist().isEmpty()) sub << c->artist();
  subtitle_->setLabel(sub.join(QStringLiteral(" \u00B7 ")));
  subtitle_->setVisible(!sub.isEmpty());
  pin_->setIcon(
      PlayerIcons::icon(onTop ? kPinOn : kPinOff, onTop ? kPinColor : s.onSurfaceVariant, 16));
  const QString pinTip = onTop ? t.windowAlwaysOnTopOn() : t.settingsAlwaysOnTopTitle();
  nameButton(pin_, pinTip, t.settingsAlwaysOnTopTitle());
  const bool playing = c && c->isPlaying();
  play_->setIcon(PlayerIcons::icon(playing ? kPause : kPlay, s.onSurface, 30));
  play_->setEnabled(has);
  // A loaded file is enough for previous, even with nothing before it in the queue; next needs a
  // following entry.
  prev_->setEnabled(has || (queue_ && queue_->hasPrevious()));
  next_->setEnabled(queue_ && queue_->hasNext());
  // A click has already flipped the checkable button by itself. The setting has the last word, so
  // the state is written back from it here.
  pin_->setChecked(onTop);
  shuffle_->setShuffle(queue_ && queue_->shuffle());
  loop_->setLoopMode(int(c ? c->loopMode() : LoopMode::Off));

  // Visualizer.
  vizPin_->setGlyph(onTop ? kPinOn : kPinOff);
  nameButton(vizPin_, pinTip, t.settingsAlwaysOnTopTitle());
  vizPin_->setChecked(onTop);
  vizPlay_->setGlyph(playing ? kPause : kPlay);
  vizPlay_->setEnabled(has);
  transport::name(prev_, play_, next_, playing);
  // These two buttons are locals of buildViz and are found again by object name; the names must
  // stay the same in both places.
  transport::name(vizBar_->findChild<QAbstractButton*>(QStringLiteral("mwv-prev")), vizPlay_,
                  vizBar_->findChild<QAbstractButton*>(QStringLiteral("mwv-next")), playing);
  if (vizArea_) {
    vizArea_->setGeometry(viz_->rect());
    // The path alone would miss artwork whose address arrives or changes during the same track, so
    // both parts form the key.
    const QString key =
        (has ? c->filePath() : QString()) + QLatin1Char('|') + (has ? c->artworkUrl() : QString());
    if (key != trackKey_) {
      trackKey_ = key;
      if (auto* art = qobject_cast<ArtworkImage*>(vizArea_)) art->setRef(ref);
    }
  }
}

// Covers every pixel, as WA_OpaquePaintEvent requires. In visualizer mode it is black, so no light
// surface shows before the area exists.
void MiniWindowPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(),
             MiniWindow::instance().vizMode() ? QColor(Qt::black) : Theme::current().surface);
}

// Takes a plain Escape, with or without the keypad flag; with Shift, Ctrl or another modifier the
// key goes on to the base class.
void MiniWindowPlayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Escape || (e->modifiers() & ~Qt::KeypadModifier))
    return QWidget::keyPressEvent(e);
  e->accept();
  MiniWindow& mw = MiniWindow::instance();
  // Escape goes back one step at a time: from the visualizer to compact, then from compact to the
  // normal window.
  if (mw.vizMode())
    mw.setVizMode(false);
  else
    mw.exit();
}

void MiniWindowPlayer::mousePressEvent(QMouseEvent* e) {
  // Compact: anywhere moves the window (the visualizer has its top strip).
  if (e->button() == Qt::LeftButton && !MiniWindow::instance().vizMode()) {
    // drag_ is hidden but belongs to the same window, so it can move that window on the player's
    // behalf.
    drag_->press(e);
    return;
  }
  QWidget::mousePressEvent(e);
}

// Does nothing unless the press left a grip, so moves in visualizer mode or under a system drag
// pass without effect.
void MiniWindowPlayer::mouseMoveEvent(QMouseEvent* e) { drag_->move(e); }
void MiniWindowPlayer::mouseReleaseEvent(QMouseEvent*) { drag_->release(); }

// ---------------------------------------------------------------- window drag

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::OpenHandCursor);
}

// Asks the system to move the window first. If it declines, the offset from window to pointer is
// kept and move does the work.
void WindowDragArea::press(QMouseEvent* e) {
  // Cleared before the button is tested, so a press of another button also ends an earlier grip.
  grip_.reset();
  if (e->button() != Qt::LeftButton) return;
  e->accept();
  if (WindowControl::startDragging()) return;
  // With the pointer at (520, 310) and the window at (500, 300) the grip is (20, 10); when the
  // pointer reaches (600, 400), the window goes to (580, 390).
  if (QWidget* w = window()) grip_ = e->globalPosition().toPoint() - w->pos();
}

// The button is tested again because a release can get lost, and the window must not stick to the
// pointer after it.
void WindowDragArea::move(QMouseEvent* e) {
  if (!grip_ || !(e->buttons() & Qt::LeftButton)) return;
  e->accept();
  if (QWidget* w = window()) w->move(e->globalPosition().toPoint() - *grip_);
}

void WindowDragArea::release() { grip_.reset(); }

// Serves two watched widgets: the visualizer page for its size and the compact artwork for its
// clicks.
bool MiniWindowPlayer::eventFilter(QObject* watched, QEvent* e) {
  if (watched == viz_ && e->type() == QEvent::Resize) {
    // The strip covers the top 26 pixels but leaves the last 48 on the right free, so presses
    // there reach the visual area: a page 480 wide gives a strip of 432. Returning false lets the
    // page handle its resize as well.
    vizStrip_->setGeometry(0, 0, std::max(0, viz_->width() - 48), 26);
    if (vizArea_) vizArea_->setGeometry(viz_->rect());
    return false;
  }
  if (watched == art_ && e->type() == QEvent::MouseButtonRelease) {
    // The artwork flips between the whole cover and a cover filling its square.
    if (UserSettings* s = UserSettings::instance())
      s->setMiniWindowCoverFill(!s->miniWindowCoverFill());
    return true;
  }
  // A press left to itself would travel up to mousePressEvent and start moving the window, so it
  // is taken here and the release acts as the click.
  if (watched == art_ && e->type() == QEvent::MouseButtonPress) return true;
  return QWidget::eventFilter(watched, e);
}

// The artwork's edge depends on the height, so a resize needs a full refresh.
void MiniWindowPlayer::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  refresh();
}
