/*
 * Shows a song's hosted videos in a panel whose web view comes from a module loaded at run time,
 * and covers the whole window with that panel when asked. The panel holds one VideoEmbedState at a
 * time: setEmbed pairs it with a new view, the state's errorChanged leads to onFailure, and
 * onFailure builds the cover. Presses and hovers meet in showChrome, which fades the overlay in
 * and restarts the hide timer. refreshOverlay brings texts and buttons into line with the current
 * index, while place keeps geometry and stacking. VideoScreen hosts a panel with its own options
 * and follows its window's size.
 */
#include "player/video_panel.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <unistd.h>

#include "catalogue/service_link.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "platform/module_loader.h"
#include "ui/layer_stack.h"
#include "playback/player_controller.h"
#include "player/player_icons.h"
#include "player/video_embed.h"

// Exported by QtGui without a public declaration; the web engine itself sets the context so.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// Glyph codes for PlayerIcons::icon. Each overlay button also keeps its code as a property, so its
// icon can be drawn again at another size.
constexpr uint kClose = 0xE16A;
constexpr uint kVideoPrev = 0xE15E;
constexpr uint kVideoNext = 0xE15F;
constexpr uint kFullOn = 0xE2CB;
constexpr uint kFullOff = 0xE2CC;
constexpr uint kOpen = 0xE45C;
constexpr uint kNoVideo = 0xF48B;
constexpr int kHideMs = 3000;

using CreateView = QWidget* (*)(VideoEmbedState*, QWidget*);

// The web engine hands its frames to the window through a context shared with every other.
// Asking Qt for it before the application object exists would create it, and load the GL
// driver, on every start; it is made here, before the engine's library is loaded (which
// checks for it) and before its view turns the window to GL composition (which shares it).
void shareGlContexts() {
  // A context that is already shared is kept, whoever made it.
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext;
  if (!context->create()) {
    delete context;
    logLine(logPlayer(), QStringLiteral("[video] no OpenGL context to share"));
    return;
  }
  // Published only once create() has succeeded. After a failure nothing is published and the
  // caller still goes on to load the module.
  qt_gl_set_global_share_context(context);
  // Released while the platform is still there.
  qAddPostRoutine([] {
    // The routine must be a plain function, so the lambda captures nothing and finds the context
    // through Qt's global. The global is cleared before the delete, so it never points at a freed
    // context.
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    delete shared;
  });
}

// Exactly one of the two is set: a reason why there is no view, or the entry that makes one.
struct ViewModule {
  std::optional<QString> unavailable;
  CreateView create = nullptr;
};

// Decides once per process. The static keeps the first outcome, so a module that failed to load is
// not tried again before a restart. The first call needs the application object, because it asks
// for the platform name.
const ViewModule& viewModule() {
  static const ViewModule module = [] {
    ViewModule m;
    const QString platform = QGuiApplication::platformName();
    // Matters for a root user only. The first variable counts as soon as it is set, whatever its
    // value; the second is searched for the flag.
    const bool sandboxOff =
        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
      m.unavailable = QStringLiteral("no display for the web engine (") + platform + ')';
    } else if (geteuid() == 0 && !sandboxOff) {
      // The engine's sandbox refuses a root user, and running it without one would expose
      // the process to the pages it shows.
      m.unavailable = QStringLiteral("the web engine's sandbox refuses a root user");
    } else {
      // Must come before loadEntry, because the library checks for the shared context as it loads.
      shareGlContexts();
      QString failure;
      m.create = reinterpret_cast<CreateView>(
          modules::loadEntry(QStringLiteral("libquaven_video.so"), "quaven_video_view_create",
                             reinterpret_cast<const void*>(&videoview::create), &failure));
      if (!m.create) m.unavailable = QStringLiteral("video module missing: ") + failure;
    }
    if (m.unavailable)
      logLine(logPlayer(), QStringLiteral("[video] web view unavailable: ") + *m.unavailable);
    return m;
  }();
  return module;
}

// Borrows the text of the standard Close button from a box that is never shown, so the label needs
// no string of its own. The mnemonic mark is dropped: "&Close" becomes "Close".
QString closeLabel() {
  QDialogButtonBox box(QDialogButtonBox::Close);
  return box.button(QDialogButtonBox::Close)->text().remove(QLatin1Char('&'));
}

// Only web pages leave for the browser; the buttons that would open anything else are hidden.
void openOutside(const QString& address) {
  // A refused address is cut to 200 characters for the log.
  if (const auto url = webLink(address))
    QDesktopServices::openUrl(*url);
  else
    logLine(logPlayer(), QStringLiteral("[video] not opened: ") + address.left(200));
}

QToolButton* overlayButton(uint code, int size, QWidget* parent, const QString& tip = {}) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // applyForm reads this property to redraw any button without knowing which one it is.
  b->setProperty("glyph", code);
  b->setIconSize(QSize(size, size));
  b->setIcon(PlayerIcons::icon(code, Qt::white, size));
  b->setStyleSheet(
      QStringLiteral("QToolButton { padding: 2px; border: none; }"
                     "QToolButton:hover { background: rgba(255,255,255,40);"
                     " border-radius: 6px; }"));
  if (!tip.isEmpty()) b->setToolTip(tip);
  return b;
}

}  // namespace

namespace videoview {

std::optional<QString> unavailableReason() { return viewModule().unavailable; }

// The first call may load the module. Null means that no view can be had here, and setEmbed
// answers it with the cover.
QWidget* create(VideoEmbedState* state, QWidget* parent) {
  const ViewModule& m = viewModule();
  if (!m.create) return nullptr;
  return m.create(state, parent);
}

}  // namespace videoview

// ---------------------------------------------------------------- panel

VideoPlayerPanel::VideoPlayerPanel(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kHideMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    chromeVisible_ = false;
    refreshOverlay();
  });
  // An index out of range is pulled to the nearest video: 7 with three videos gives 2, and -1
  // gives 0.
  index_ = o_.videos.isEmpty() ? 0 : std::clamp(o_.initialIndex, 0, int(o_.videos.size()) - 1);
  strip_ = new QWidget(this);
  // Hover events reach the event filter with no button held, so moving along the top edge is
  // enough to bring the overlay back while the view takes the mouse elsewhere.
  strip_->setAttribute(Qt::WA_Hover);
  strip_->installEventFilter(this);
  // The strip and the overlay must exist before setEmbed, which ends in place() and
  // refreshOverlay().
  buildOverlay();
  if (!o_.videos.isEmpty())
    setEmbed(new VideoEmbedState(o_.videos[index_], o_.productionId, o_.songId,
                                 VideoEmbedState::catalogueReporter(), this));
  scheduleHide();
}

VideoPlayerPanel::~VideoPlayerPanel() {
  hideTimer_.stop();
  // The state is a child and outlives this body, so it is told to ignore messages that still
  // arrive while the children are torn down.
  if (embed_) embed_->dispose();
}

// False also while the panel itself is hidden, even if a cover has been built.
bool VideoPlayerPanel::coverShown() const { return cover_ && cover_->isVisible(); }

// Swaps in a new state with a fresh view and no cover. It does not free the old state; go() does
// that afterwards, so the old view is gone before the state it was given.
void VideoPlayerPanel::setEmbed(VideoEmbedState* state) {
  // A late error of the previous video must not put a cover over the new one.
  if (embed_) disconnect(embed_, nullptr, this, nullptr);
  embed_ = state;
  delete view_;
  view_ = nullptr;
  delete cover_;
  cover_ = nullptr;
  // Connected before anything below can fail, so that failLocally finds its listener.
  connect(embed_, &VideoEmbedState::errorChanged, this, &VideoPlayerPanel::onFailure);
  if (videoembed::pageFor(state->video()).form == videoembed::PageForm::Blank)
    state->failLocally();
  else if (!(view_ = videoview::create(state, this)))
    state->failLocally();
  if (view_) {
    view_->setObjectName(QStringLiteral("embed_") + state->video().url);
    view_->installEventFilter(this);
    view_->show();
  }
  // Catches a state that already carries an error. It does nothing for a healthy one, and a cover
  // that is already up is not built twice.
  onFailure();
  place();
  refreshOverlay();
}

// Steps through the list without wrapping: at index 2 of three videos, +1 clamps back to 2 and
// returns early, so the running video is not reloaded. Needs a non-empty list, since the clamp's
// upper bound would otherwise fall below its lower one.
void VideoPlayerPanel::go(int delta) {
  const int target = std::clamp(index_ + delta, 0, int(o_.videos.size()) - 1);
  if (target == index_) return;
  index_ = target;
  VideoEmbedState* old = embed_;
  setEmbed(new VideoEmbedState(o_.videos[index_], o_.productionId, o_.songId,
                               VideoEmbedState::catalogueReporter(), this));
  old->dispose();
  // Deleted from the event loop, so a call still running in the old state can finish first.
  old->deleteLater();
  showChrome();
}

void VideoPlayerPanel::showChrome() {
  // Hover moves come in quick succession; only the first one starts a fade, the rest just renew
  // the countdown.
  if (!chromeVisible_) {
    chromeVisible_ = true;
    refreshOverlay();
  }
  scheduleHide();
}

void VideoPlayerPanel::scheduleHide() {
  hideTimer_.stop();
  if (embed_ && embed_->error()) return;  // the overlay stays up over the cover
  hideTimer_.start();
}

// Runs on errorChanged and at the end of setEmbed. It first stops the countdown and brings the
// overlay back, so that the controls stay reachable above the cover.
void VideoPlayerPanel::onFailure() {
  if (!embed_ || !embed_->error()) return;
  hideTimer_.stop();
  if (!chromeVisible_) {
    chromeVisible_ = true;
    refreshOverlay();
  }
  if (cover_) return;
  const AppLocalizations& t = l10n();
  cover_ = new QWidget(this);
  cover_->setAutoFillBackground(true);
  QPalette pal = cover_->palette();
  // The alpha comes to 216 of 255, so the cover is not quite opaque.
  pal.setColor(QPalette::Window, QColor(0, 0, 0, int(255 * 0.85)));
  cover_->setPalette(pal);
  cover_->installEventFilter(this);
  auto* col = new QVBoxLayout(cover_);
  col->setContentsMargins(24, 8, 24, 8);
  col->setSpacing(8);
  col->addStretch(1);
  auto* icon = new QLabel(cover_);
  icon->setPixmap(PlayerIcons::icon(kNoVideo, QColor(255, 255, 255, 179), 32).pixmap(32, 32));
  icon->setAlignment(Qt::AlignCenter);
  col->addWidget(icon);
  auto* text = new QLabel(t.videoUnavailable(), cover_);
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: white;"));
  col->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  const auto textButton = [&](uint code, const QString& label) {
    auto* b = new QPushButton(PlayerIcons::icon(code, Qt::white, 18), label, cover_);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: white; padding: 6px 10px; border: none; }"
                       "QPushButton:hover { background: rgba(255,255,255,30);"
                       " border-radius: 6px; }"));
    row->addWidget(b);
    return b;
  };
  QPushButton* open = textButton(kOpen, t.settingsOpenLink());
  open->setObjectName(QStringLiteral("video-cover-open"));
  open->setVisible(webLink(embed_->video().url).has_value());
  QPushButton* close = textButton(kClose, closeLabel());
  row->addStretch(1);
  col->addLayout(row);
  col->addStretch(1);
  const QString url = embed_->video().url;
  connect(open, &QPushButton::clicked, this, [url] { openOutside(url); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (o_.onClose) o_.onClose();
  });
  // A child added to a parent already on screen stays hidden until shown. place() then sizes it
  // and puts it beneath the overlay.
  cover_->show();
  place();
}

void VideoPlayerPanel::buildOverlay() {
  overlay_ = new QWidget(this);
  overlay_->setObjectName(QStringLiteral("videoOverlay"));
  overlay_->setAttribute(Qt::WA_StyledBackground);
  overlay_->setStyleSheet(
      QStringLiteral("#videoOverlay { background: rgba(0,0,0,140); border-radius: 10px; }"));
  overlayFade_ = new QGraphicsOpacityEffect(overlay_);
  overlayFade_->setOpacity(1.0);
  // The overlay takes ownership of the effect; overlayFade_ is only a handle for the animation.
  overlay_->setGraphicsEffect(overlayFade_);
  const int icon = o_.compact ? 20 : 24;
  auto* col = new QVBoxLayout(overlay_);
  col->setContentsMargins(4, 2, 4, 2);
  col->setSpacing(0);
  auto* row1 = new QHBoxLayout;
  row1->setSpacing(0);
  QToolButton* close = overlayButton(kClose, icon, overlay_, closeLabel());
  close->setObjectName(QStringLiteral("video-close"));
  connect(close, &QToolButton::clicked, this, [this] {
    // The handler must not delete the panel on the spot, because showChrome still runs on it.
    // VideoScreen's close() meets this, as WA_DeleteOnClose defers the deletion.
    if (o_.onClose) o_.onClose();
    showChrome();
  });
  row1->addWidget(close);
  title_ = new QLabel(overlay_);
  // Titles come from the catalogue; plain text shows any markup in them literally.
  title_->setTextFormat(Qt::PlainText);
  QFont f = title_->font();
  f.setPixelSize(o_.compact ? 12 : 14);
  title_->setFont(f);
  title_->setStyleSheet(QStringLiteral("color: white;"));
  row1->addWidget(title_);
  row1->addSpacing(6);
  col->addLayout(row1);

  auto* row2 = new QHBoxLayout;
  row2->setSpacing(0);
  // With a single video these three are hidden but still created, since refreshOverlay uses them
  // without a null check.
  const bool several = o_.videos.size() >= 2;
  // In a right-to-left layout the row is mirrored, so the two glyphs trade places to keep pointing
  // outwards. The actions do not change: prev_ still goes to the lower index.
  prev_ =
      overlayButton(layoutDirection() == Qt::RightToLeft ? kVideoNext : kVideoPrev, icon, overlay_);
  counter_ = new QLabel(overlay_);
  QFont cf = counter_->font();
  cf.setPixelSize(11);
  counter_->setFont(cf);
  counter_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
  next_ =
      overlayButton(layoutDirection() == Qt::RightToLeft ? kVideoPrev : kVideoNext, icon, overlay_);
  prev_->setObjectName(QStringLiteral("video-prev"));
  next_->setObjectName(QStringLiteral("video-next"));
  prev_->setVisible(several);
  counter_->setVisible(several);
  next_->setVisible(several);
  connect(prev_, &QToolButton::clicked, this, [this] {
    go(-1);
    showChrome();
  });
  connect(next_, &QToolButton::clicked, this, [this] {
    go(+1);
    showChrome();
  });
  row2->addWidget(prev_);
  row2->addWidget(counter_);
  row2->addWidget(next_);
  if (o_.onToggleFullScreen) {
    full_ = overlayButton(kFullOn, icon, overlay_);
    full_->setObjectName(QStringLiteral("video-fullscreen"));
    connect(full_, &QToolButton::clicked, this, [this] {
      o_.onToggleFullScreen(index_);
      showChrome();
    });
    row2->addWidget(full_);
  }
  QToolButton* open = overlayButton(kOpen, icon, overlay_);
  open->setObjectName(QStringLiteral("video-open"));
  connect(open, &QToolButton::clicked, this, [this] {
    // Read at the click, not captured, because the overlay outlives each video.
    if (embed_) openOutside(embed_->video().url);
    showChrome();
  });
  row2->addWidget(open);
  row2->addStretch(1);
  col->addLayout(row2);
  applyForm();
}

void VideoPlayerPanel::setForm(bool fullScreen, bool compact) {
  if (o_.fullScreen == fullScreen && o_.compact == compact) return;
  o_.fullScreen = fullScreen;
  o_.compact = compact;
  // The font has to change before refreshOverlay, which measures the title with it to shorten it.
  applyForm();
  refreshOverlay();
  clipCorners();
}

// The overlay's metrics follow the form (smaller when compact), the full-screen button its
// state (it offers the way back while full screen).
void VideoPlayerPanel::applyForm() {
  if (!overlay_) return;
  if (full_) {
    // Set before the loop below, which draws each icon from this property.
    full_->setProperty("glyph", o_.fullScreen ? kFullOff : kFullOn);
    full_->setToolTip(o_.fullScreen ? l10n().vizExitFullscreen() : l10n().vizFullscreen());
    full_->setAccessibleName(full_->toolTip());
  }
  const int icon = o_.compact ? 20 : 24;
  for (QToolButton* b : overlay_->findChildren<QToolButton*>()) {
    b->setIconSize(QSize(icon, icon));
    b->setIcon(PlayerIcons::icon(b->property("glyph").toUInt(), Qt::white, icon));
  }
  QFont f = title_->font();
  f.setPixelSize(o_.compact ? 12 : 14);
  title_->setFont(f);
}

void VideoPlayerPanel::refreshOverlay() {
  if (!overlay_) return;
  if (embed_) {
    const SongVideo& v = embed_->video();
    // An empty title counts as a missing one.
    const QString title = v.title && !v.title->isEmpty() ? *v.title : l10n().videoWatchDemo();
    // The overlay grows with its label, so the title is limited to 180 or 280 pixels.
    title_->setText(
        QFontMetrics(title_->font()).elidedText(title, Qt::ElideRight, o_.compact ? 180 : 280));
    for (QToolButton* b : overlay_->findChildren<QToolButton*>())
      if (b->objectName() == QLatin1String("video-open")) {
        b->setToolTip(v.url);
        b->setVisible(webLink(v.url).has_value());
      }
  }
  counter_->setText(QStringLiteral("%1/%2").arg(index_ + 1).arg(o_.videos.size()));
  prev_->setEnabled(index_ > 0);
  next_->setEnabled(index_ < o_.videos.size() - 1);
  // At opacity 0 the overlay is still there and would swallow clicks; this lets them through to
  // what lies below.
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !chromeVisible_);
  // No start value is given, so a fade that reverses halfway begins at the current opacity instead
  // of jumping.
  auto* anim = new QPropertyAnimation(overlayFade_, "opacity", overlay_);
  anim->setDuration(250);
  anim->setEndValue(chromeVisible_ ? 1.0 : 0.0);
  anim->start(QAbstractAnimation::DeleteWhenStopped);
  overlay_->adjustSize();
  overlay_->raise();
}

// The order of the raise() calls sets the stacking from bottom to top: view, strip, cover,
// overlay. The strip has to lie above the view to feel the hover, and the overlay above the cover
// to stay clickable.
void VideoPlayerPanel::place() {
  if (view_) view_->setGeometry(rect());
  strip_->setGeometry(0, 0, width(), 24);
  strip_->raise();
  if (cover_) {
    cover_->setGeometry(rect());
    cover_->raise();
  }
  if (overlay_) {
    overlay_->adjustSize();
    overlay_->move(6, 6);
    overlay_->raise();
  }
}

void VideoPlayerPanel::resizeEvent(QResizeEvent*) {
  place();
  // The mask is cut from the current rect, so an old one would clip the panel at its former size.
  clipCorners();
}

// Inline the panel is a rounded card like the visualizer beside it; full screen it is square.
void VideoPlayerPanel::clipCorners() {
  // Only a compact panel outside full screen is rounded; the one in VideoScreen has both flags
  // false and stays square.
  if (o_.fullScreen || !o_.compact) {
    clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void VideoPlayerPanel::mousePressEvent(QMouseEvent* e) {
  showChrome();
  QWidget::mousePressEvent(e);
}

bool VideoPlayerPanel::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  // A press counts on any watched widget, a hover only on the strip. The event is never consumed
  // here.
  if (t == QEvent::MouseButtonPress ||
      (watched == strip_ && (t == QEvent::HoverEnter || t == QEvent::HoverMove)))
    showChrome();  // the press goes on to the video
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- full-window page

VideoScreen::VideoScreen(QWidget* window, VideoPlayerPanel::Options options) : QWidget(window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  // These fields override whatever the caller put in: the screen closes itself, starts with the
  // first video and has no full-screen button.
  options.onClose = [this] { close(); };
  options.initialIndex = 0;
  options.onToggleFullScreen = nullptr;
  options.fullScreen = false;
  options.compact = false;
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  panel_ = new VideoPlayerPanel(std::move(options), this);
  lay->addWidget(panel_);
  // No layout of the window manages this widget, so it watches the window's resizes and copies its
  // size.
  window->installEventFilter(this);
  setGeometry(window->rect());
  setFocusPolicy(Qt::StrongFocus);
}

void VideoScreen::open(QWidget* context, PlayerController* controller, QList<SongVideo> videos,
                       std::optional<QString> productionId, std::optional<QString> songId) {
  if (videos.isEmpty()) return;
  // Pausing can run other code that destroys the context widget, so it is checked again before its
  // window is used.
  QPointer<QWidget> alive(context);
  // togglePlay would start a paused player, hence the test.
  if (controller && controller->isPlaying()) controller->togglePlay();
  if (!alive || !alive->window()) return;
  VideoPlayerPanel::Options o;
  o.videos = std::move(videos);
  o.productionId = std::move(productionId);
  o.songId = std::move(songId);
  auto* screen = new VideoScreen(alive->window(), std::move(o));
  screen->show();
  screen->raise();
  // The screen deletes itself on close, so the layer's callback may outlive it and must find null
  // then.
  QPointer<VideoScreen> guard(screen);
  layers::push(screen, [guard] {
    if (guard) guard->close();
  });
  // Gives the screen the keyboard so that Escape arrives, unless something inside it already has
  // the focus.
  if (!screen->isAncestorOf(QApplication::focusWidget())) screen->setFocus();
}

bool VideoScreen::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, e);
}

void VideoScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}
