#include "visualizers/viz_selector_widget.h"

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "player/artwork_cache.h"
#include "ui/accessible_roles.h"
#include "ui/flow_layout.h"
#include "ui/focus_order.h"
#include "ui/painted_icons.h"
#include "visualizers/channel_scope_widget.h"
#include "visualizers/engine_effect_view.h"
#include "visualizers/notes_scope_widget.h"
#include "visualizers/pattern_scope_widget.h"
#include "visualizers/piano_widget.h"
#include "visualizers/pm_overlay.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/pm_slow_watch.h"
#include "visualizers/projectm_widget.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "visualizers/viz_artwork_feed.h"
#include "visualizers/viz_control_bar.h"
#include "visualizers/viz_icons.h"
#include "visualizers/viz_overlay.h"
#include "visualizers/viz_texture_slot.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr int kChooserTileWidth = 58;  // a 48 px tile with 5 px on each side

bool editingText() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
        qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w))
      return true;
  return false;
}

// A chooser tile: 48 x 48, rounded 12, filled in the primary colour when in use.
class ChooserButton : public QAbstractButton {
public:
  ChooserButton(VizEffect effect, bool current, QWidget* parent)
      : QAbstractButton(parent), effect_(effect), current_(current) {
    setToolTip(viz_effect::labelOf(effect));
    setAccessibleName(viz_effect::labelOf(effect));
    // One choice of several: a reader says which is on, Tab enters at it and the arrows
    // choose among them.
    setCheckable(true);
    setAutoExclusive(true);
    setChecked(current);
    setFocusPolicy(current ? Qt::StrongFocus : Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kChooserTileWidth, 48);
  }
  VizEffect effect() const { return effect_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(5, 0, 48, 48);
    const QPalette pal = palette();
    QColor fill, icon;
    if (current_) {
      fill = pal.color(QPalette::Highlight);
      icon = pal.color(QPalette::HighlightedText);
      p.setPen(Qt::NoPen);
    } else {
      fill = pal.color(QPalette::Window);
      fill.setAlphaF(0.55f);
      QColor border = pal.color(QPalette::Mid);
      border.setAlphaF(0.45f);
      p.setPen(QPen(border, 1.5));
      icon = pal.color(QPalette::WindowText);
      icon.setAlphaF(0.85f);
    }
    if (underMouse() && !current_) fill = fill.lighter(130);
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    const QRectF glyph(box.center().x() - 11, box.center().y() - 11, 22, 22);
    if (effect_ == VizEffect::stereo || effect_ == VizEffect::voices)
      paintWaveform(p, glyph, effect_ == VizEffect::stereo ? 1 : 2, icon);
    else
      paintVizIcon(p, glyph, viz_effect::iconOf(effect_), icon);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

private:
  VizEffect effect_;
  bool current_;
};

// A corner button: a black circle at 35 % holding a white 20 px icon.
class CornerButton : public QAbstractButton {
public:
  CornerButton(uint icon, const QString& tip, QWidget* parent)
      : QAbstractButton(parent), icon_(icon) {
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, underMouse() ? 130 : 89));
    p.drawEllipse(QRectF(rect()));
    paintVizIcon(p, QRectF(10, 10, 20, 20), icon_, Qt::white);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

private:
  uint icon_;
};

// The overlay's controls over the whole area, inside a layer whose mask is theirs: only they
// take the pointer, so presses, wheels and hovers between them reach the effect view
// beneath. The mask is the outer layer's, apart from the controls' fade: a faded widget
// with a mask of its own is drawn displaced.
class ControlsLayer : public QWidget {
public:
  explicit ControlsLayer(QWidget* parent) : QWidget(parent), controls_(new QWidget(this)) {
    controls_->installEventFilter(this);
  }
  QWidget* controls() const { return controls_; }

  void refit() {
    refitQueued_ = false;
    QRegion shape;
    for (QWidget* w : controls_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!w->isWindow() && w->isVisibleTo(controls_)) shape += w->geometry();
    // An empty region would lift the mask and take the whole area again.
    setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
  }

protected:
  void resizeEvent(QResizeEvent*) override { controls_->setGeometry(rect()); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == controls_) {
      if (e->type() == QEvent::ChildAdded) {
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
          w->installEventFilter(this);
        refitSoon();
      } else if (e->type() == QEvent::ChildRemoved) {
        refitSoon();
      }
    } else if (watched->parent() == controls_) {
      switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
          // Queued: a control going away is half destroyed when it says so.
          refitSoon();
          break;
        default:
          break;
      }
    }
    return QWidget::eventFilter(watched, e);
  }

private:
  void refitSoon() {
    if (refitQueued_) return;
    refitQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { refit(); }, Qt::QueuedConnection);
  }
  QWidget* controls_;
  bool refitQueued_ = false;
};

}  // namespace

VizSelectorWidget::VizSelectorWidget(QuavenAudio& audio, VizSelectorParams params, QWidget* parent,
                                     VizFrameReader frames)
    : QWidget(parent),
      audio_(audio),
      params_(std::move(params)),
      frames_(std::move(frames)),
      active_(viz_effect::fromName(UserSettings::instance()->vizEffect())),
      overlay_(new VizOverlayState(this)),
      fade_(new QVariantAnimation(this)),
      artwork_(new VizArtworkFeed(audio, VizArtworkFeed::storeFinder(), this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  VizTextureSlot::instance().selectorCreated(this);

  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    reveal_ = v.toDouble();
    if (controlsOpacity_) controlsOpacity_->setOpacity(reveal_);
    if (controlsLayer_) controlsLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, reveal_ < 0.05);
    syncControlsShown();
    if (pmBanner_) pmBanner_->setReveal(reveal_);
    emit overlayRevealChanged(reveal_);
  });
  connect(overlay_, &VizOverlayState::shownChanged, this,
          [this](bool shown) { fadeOverlay(shown); });

  slowWatch_ = new PmSlowWatch(audio_, this);
  connect(slowWatch_, &PmSlowWatch::presetDropped, this, [this](const QString& name) {
    AppSnack::show(this, l10n().pmSlowPresetDropped(name), 4000);
  });
  connect(slowWatch_, &PmSlowWatch::struckOut, this, [this] {
    select(VizEffect::stereo);
    const auto& t = l10n();
    QWidget* root = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
    Dialogs::choose(root, t.pmSlowDeviceTitle(), t.pmSlowDeviceOff(), {t.commonOk()});
  });
  const auto state = QGuiApplication::applicationState();
  slowWatch_->setForeground(state == Qt::ApplicationActive || state == Qt::ApplicationInactive);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
    slowWatch_->setForeground(st == Qt::ApplicationActive || st == Qt::ApplicationInactive);
  });

  auto* settings = UserSettings::instance();
  connect(settings, &UserSettings::changed, this, [this] {
    const double opacity = UserSettings::instance()->vizArtworkOpacity();
    artwork_->setOpacity(opacity);
    audio_.vizSetArtworkOpacity(opacity);
    pushProjectmParams();
  });
  artwork_->setOpacity(settings->vizArtworkOpacity());
  connect(&ArtworkCache::instance(), &ArtworkCache::downloadEnded, artwork_,
          &VizArtworkFeed::downloadEnded);
  qApp->installEventFilter(this);

  facts_ = VizEngineFacts::read(audio_);
  effective_ = vizEffectiveEffect(active_, facts_);
  rebuildView();
  rebuildControls();
  releaseLookaheadIfIdle();
  syncSlowWatch();
  pushProjectmParams();
  artwork_->setTrack({params_.artworkUrl, params_.localFilePath, params_.album, params_.albumDir});
}

QList<PmPresetArrow*> VizSelectorWidget::presetArrows() const {
  QList<PmPresetArrow*> out;
  if (pmPrev_) out << pmPrev_;
  if (pmNext_) out << pmNext_;
  return out;
}

bool VizSelectorWidget::projectmShown() const {
  return effective_ == VizEffect::projectm && facts_.projectm;
}

void VizSelectorWidget::pushProjectmParams() {
  if (!audio_.projectmAvailable()) return;
  const auto* s = UserSettings::instance();
  ProjectmParams p;
  p.randomOrder = s->pmRandomNext();
  p.lockPreset = s->pmLockPreset();
  p.blend = s->pmBlend();
  p.blendSeconds = s->pmBlendTime();
  p.presetSeconds = s->pmPresetDuration();
  p.quality = int(s->pmQuality());
  p.meshWidth = int(s->pmMeshX());
  p.meshHeight = int(s->pmMeshY());
  p.beatSensitivity = s->pmBeatSensitivity();
  p.hardCut = s->pmHardcut();
  p.hardCutMinSeconds = s->pmHardcutTime();
  p.hardCutSensitivity = s->pmHardcutSensitivity();
  p.aspectCorrection = s->pmAspectRatio();
  p.permissive = s->pmPermissive();
  p.transitionStyle = int(s->pmTransition());
  audio_.projectmSetParams(p);
}

void VizSelectorWidget::syncSlowWatch() { slowWatch_->setWanted(projectmShown()); }

VizSelectorWidget::~VizSelectorWidget() {
  qApp->removeEventFilter(this);
  // The view goes while this area still counts, so only the area's own release below
  // decides whether the slot is unregistered.
  delete view_.data();
  VizTextureSlot* slot = VizTextureSlot::current();
  if (!slot) return;
  slot->selectorDisposed(this, audio_);
  if (!slot->selectorAlive()) audio_.setLookaheadSeconds(0);
}

QList<VizEffect> VizSelectorWidget::offered() const { return vizAvailableEffects(facts_); }

void VizSelectorWidget::setTrack(const QString& artworkUrl, const QString& localFilePath,
                                 const QString& albumDir, const QString& album) {
  params_.artworkUrl = artworkUrl;
  params_.localFilePath = localFilePath;
  params_.albumDir = albumDir;
  params_.album = album;
  if (auto* pattern = qobject_cast<PatternScopeWidget*>(view_.data()))
    pattern->setLocalFilePath(localFilePath);
  artwork_->setTrack({artworkUrl, localFilePath, album, albumDir});
  refresh();
}

void VizSelectorWidget::setFullscreen(bool fullscreen) {
  if (params_.fullscreen == fullscreen) return;
  params_.fullscreen = fullscreen;
  rebuildControls();
  update();
}

void VizSelectorWidget::refresh() {
  facts_ = VizEngineFacts::read(audio_);
  const VizEffect next = vizEffectiveEffect(active_, facts_);
  if (next != effective_ || !view_) {
    effective_ = next;
    rebuildView();
  }
  // A new track alone keeps the controls: one the pointer is pressing must still be there
  // at its release.
  if (controlsKey() != builtControls_) rebuildControls();
  releaseLookaheadIfIdle();
  syncSlowWatch();
}

void VizSelectorWidget::select(VizEffect effect) {
  active_ = effect;
  UserSettings::instance()->setVizEffect(viz_effect::nameOf(effect));
  refresh();
}

void VizSelectorWidget::releaseLookaheadIfIdle() {
  if (!vizUsesLookahead(effective_)) audio_.setLookaheadSeconds(0);
}

void VizSelectorWidget::rebuildView() {
  delete view_.data();
  EngineEffectView* v = nullptr;
  switch (effective_) {
    case VizEffect::spectrum:
      v = new SpectrumWidget(audio_, this, frames_);
      break;
    case VizEffect::voices:
      v = new ChannelScopeWidget(audio_, 4, this, frames_);
      break;
    case VizEffect::notes:
      v = new NotesScopeWidget(audio_, this, frames_);
      break;
    case VizEffect::piano:
      v = new PianoWidget(audio_, this, frames_);
      break;
    case VizEffect::patterns:
      v = new PatternScopeWidget(audio_, params_.localFilePath, this, frames_);
      break;
    case VizEffect::projectm: {
      auto* pm = new ProjectMWidget(audio_, this, frames_);
      new PmPointerFeed(audio_, pm);
      v = pm;
      break;
    }
    default:
      v = new OscilloscopeWidget(audio_, this, frames_);
      break;
  }
  view_ = v;
  // A click gives the view the focus (its keys work there): a reader names what it shows.
  a11y::setRole(v, QAccessible::Animation);
  v->setAccessibleName(l10n().playerVisualizer());
  v->setAccessibleDescription(viz_effect::labelOf(effective_));
  v->setSlotHolder(this);
  v->setBlackBeneath(true);
  v->installEventFilter(this);
  v->setMouseTracking(true);
  v->lower();
  v->show();
  layoutChildren();
}

VizSelectorWidget::ControlsKey VizSelectorWidget::controlsKey() const {
  return {effective_, offered(), params_.fullscreen, projectmShown(),
          projectmShown() && audio_.projectmPlaylistAvailable()};
}

void VizSelectorWidget::rebuildControls() {
  builtControls_ = controlsKey();
  if (!controls_) {
    auto* layer = new ControlsLayer(this);
    controlsLayer_ = layer;
    controls_ = layer->controls();
    controls_->setObjectName(QStringLiteral("vizControls"));
    controls_->setMouseTracking(true);
    controlsOpacity_ = new QGraphicsOpacityEffect(controls_);
    controlsOpacity_->setOpacity(reveal_);
    controls_->setGraphicsEffect(controlsOpacity_);
  }
  // The focus stays on the control that stands for the one it was on: the chooser after a
  // choice, the full-screen button after a change of mode. Meanwhile focus moves say
  // nothing about who holds the controls.
  QWidget* focus = QApplication::focusWidget();
  enum class Had { none, chooser, close, fullscreen, bar } had = Had::none;
  if (params_.fullscreenBar && params_.fullscreenBar->isAncestorOf(focus))
    had = Had::bar;
  else if (corner_ && corner_->isAncestorOf(focus))
    had = focus->objectName() == QLatin1String("viz-close") ? Had::close : Had::fullscreen;
  else if (controls_->isAncestorOf(focus))
    had = Had::chooser;
  const QScopedValueRollback<bool> quiet(rebuilding_, true);
  // The controls made anew take the old ones' place in the Tab order: after the control
  // outside the area that came before them.
  QWidget* tabBefore = nullptr;
  if (const QList<QWidget*> old = focusorder::stops(this); !old.isEmpty())
    for (QWidget* w = old.first()->previousInFocusChain(); w && w != window();
         w = w->previousInFocusChain())
      if (!isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        tabBefore = w;
        break;
      }
  delete chooser_;
  delete corner_;
  delete bar_;

  chooser_ = new QWidget(controls_);
  auto* row = new FlowLayout(chooser_, 0, 6);
  row->setContentsMargins(0, 0, 0, 0);
  QWidget* current = nullptr;
  for (VizEffect e : offered()) {
    auto* b = new ChooserButton(e, e == effective_, chooser_);
    if (e == effective_) current = b;
    // The chooser is rebuilt by the choice: act after the click has returned.
    connect(b, &QAbstractButton::clicked, this, [this, e] {
      QTimer::singleShot(0, this, [this, e] {
        select(e);
        overlay_->dismiss();
      });
    });
    row->addWidget(b);
  }
  chooser_->adjustSize();

  corner_ = new QWidget(controls_);
  auto* col = new QVBoxLayout(corner_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  const auto& t = l10n();
  auto* close = new CornerButton(0xE16A, t.vizClose(), corner_);
  close->setObjectName(QStringLiteral("viz-close"));
  col->addWidget(close);
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (params_.onClose) params_.onClose();
  });
  QWidget* fsButton = nullptr;
  if (params_.onToggleFullscreen) {
    auto* fs =
        new CornerButton(params_.fullscreen ? 0xE2CC : 0xE2CB,
                         params_.fullscreen ? t.vizExitFullscreen() : t.vizFullscreen(), corner_);
    fs->setObjectName(QStringLiteral("viz-fullscreen"));
    fsButton = fs;
    connect(fs, &QAbstractButton::clicked, this, [this] {
      QTimer::singleShot(0, this, [this] {
        if (params_.onToggleFullscreen) params_.onToggleFullscreen();
      });
    });
    col->addWidget(fs);
  }
  corner_->adjustSize();

  bar_ = nullptr;
  if (effective_ != VizEffect::stereo && effective_ != VizEffect::projectm)
    bar_ = new VizControlBar(effective_, controls_);
  rebuildProjectmControls();
  // Made while the controls may be on show (a choice, a mode change): a child made under a
  // shown parent stays hidden for good unless it is shown itself.
  for (QWidget* w : {chooser_, corner_, static_cast<QWidget*>(bar_), static_cast<QWidget*>(pmPrev_),
                     static_cast<QWidget*>(pmNext_), static_cast<QWidget*>(pmControls_)})
    if (w) w->show();

  if (params_.fullscreenBar) {
    if (params_.fullscreen && params_.fullscreenBar->parent() != controls_)
      params_.fullscreenBar->setParent(controls_);
    params_.fullscreenBar->setVisible(params_.fullscreen);
  }
  if (params_.trackInfoFlash) {
    if (params_.fullscreen && params_.trackInfoFlash->parent() != this)
      params_.trackInfoFlash->setParent(this);
    params_.trackInfoFlash->setVisible(params_.fullscreen);
  }
  controlsLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, reveal_ < 0.05);
  syncControlsShown();
  layoutChildren();
  QWidget* back = nullptr;
  switch (had) {
    case Had::none: break;
    case Had::chooser: back = current; break;
    case Had::close: back = close; break;
    case Had::fullscreen: back = fsButton ? fsButton : current; break;
    // The bar hides with the full screen: the keys go on from the button that left it.
    case Had::bar: back = params_.fullscreen ? nullptr : fsButton ? fsButton : current; break;
  }
  // Made anew, the controls and the view joined the window's Tab order at its end.
  if (tabBefore)
    focusorder::placeAfter(tabBefore, focusorder::stops(this));
  else
    focusorder::placeAt(this, focusorder::stops(this));
  if (back) back->setFocus(Qt::OtherFocusReason);
}

void VizSelectorWidget::rebuildProjectmControls() {
  delete pmControls_;
  delete pmPrev_;
  delete pmNext_;
  pmControls_ = nullptr;
  pmPrev_ = pmNext_ = nullptr;
  if (!projectmShown()) {
    delete pmBanner_;
    delete pmFlash_;
    pmBanner_ = nullptr;
    pmFlash_ = nullptr;
    return;
  }
  pmPrev_ = new PmPresetArrow(false, controls_);
  pmNext_ = new PmPresetArrow(true, controls_);
  connect(pmPrev_, &QAbstractButton::clicked, this, [this] {
    audio_.vizWake();
    audio_.projectmPrevPreset();
  });
  connect(pmNext_, &QAbstractButton::clicked, this, [this] {
    audio_.vizWake();
    audio_.projectmNextPreset();
  });
  if (audio_.projectmPlaylistAvailable()) {
    pmControls_ = new PmControlColumn(controls_);
    connect(pmControls_, &PmControlColumn::sourceClicked, this, [this] { showPmSourceSheet(this, params_.onManagePresets); });
    connect(pmControls_, &PmControlColumn::addToPlaylistClicked, this,
            [this] { addCurrentPresetToPlaylist(this, audio_); });
    connect(pmControls_, &PmControlColumn::pickClicked, this,
            [this] { showPmPresetPicker(this, audio_); });
  }
  if (!pmBanner_) {
    pmBanner_ = new PmPresetBanner(audio_, this);
    pmBanner_->setReveal(reveal_);
    pmBanner_->show();
  }
  if (!pmFlash_) {
    pmFlash_ = new PmCentreFlash(this);
    pmFlash_->show();
  }
}

void VizSelectorWidget::layoutChildren() {
  const QRect r = rect();
  setAttribute(Qt::WA_OpaquePaintEvent, !rounded());
  if (view_) {
    view_->setGeometry(r);
    if (rounded()) {
      QPainterPath path;
      path.addRoundedRect(QRectF(r), params_.cornerRadius, params_.cornerRadius);
      view_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
      view_->clearMask();
    }
  }
  if (!controls_) return;
  controlsLayer_->setGeometry(r);
  controlsLayer_->raise();
  // The chooser keeps clear of the bars under it, whichever is taller than its usual gap.
  int bottom = params_.fullscreen ? 76 : 10;
  const bool barShown = params_.fullscreen && params_.fullscreenBar;
  if (barShown) {
    params_.fullscreenBar->adjustSize();
    bottom = std::max(bottom, 8 + params_.fullscreenBar->height() + 8);
  }
  if (params_.bottomReserve > 0) bottom = std::max(bottom, params_.bottomReserve + 8);
  if (chooser_ && chooser_->layout()) {
    // Whole tiles per run; the chooser wraps onto more runs in a narrow area.
    const int n = std::max(1, chooser_->layout()->count());
    const int cols = std::clamp((r.width() - 16) / kChooserTileWidth, 1, n);
    const int w = cols * kChooserTileWidth;
    const int h = chooser_->layout()->heightForWidth(w);
    chooser_->setGeometry((r.width() - w) / 2, r.height() - bottom - h, w, h);
  }
  if (corner_) corner_->move(r.width() - 8 - corner_->width(), 8);
  if (bar_) {
    bar_->fitWidth(std::max(0, r.width() - 8 - 44));
    bar_->move(8, 8);
  }
  if (pmControls_) {
    pmControls_->fitWidth(std::max(0, r.width() - 8 - 44));
    pmControls_->move(8, 8);
  }
  if (pmPrev_) pmPrev_->move(4, (r.height() - pmPrev_->height()) / 2);
  if (pmNext_) pmNext_->move(r.width() - 4 - pmNext_->width(), (r.height() - pmNext_->height()) / 2);
  if (pmBanner_) {
    const int w = std::max(0, r.width() - 2 * 72);
    pmBanner_->setGeometry(72, 10, w, pmBanner_->heightFor(w));
    pmBanner_->raise();
  }
  if (pmFlash_) {
    pmFlash_->move((r.width() - pmFlash_->width()) / 2, (r.height() - pmFlash_->height()) / 2);
    pmFlash_->raise();
  }
  if (barShown) {
    params_.fullscreenBar->move((r.width() - params_.fullscreenBar->width()) / 2,
                                r.height() - 8 - params_.fullscreenBar->height());
    params_.fullscreenBar->show();
  }
  if (params_.fullscreen && params_.trackInfoFlash) {
    QWidget* flash = params_.trackInfoFlash;
    flash->adjustSize();
    int bottom = r.height() - 120;
    // In a narrow area the chooser reaches the flash's corner: the flash rises above it.
    if (chooser_ && QRect(12, bottom - flash->height(), flash->width(), flash->height())
                        .intersects(chooser_->geometry()))
      bottom = chooser_->geometry().top() - 8;
    const QRect at(12, bottom - flash->height(), flash->width(), flash->height());
    // An area too small for it between the controls above and below goes without it.
    bool fits = at.top() >= 0;
    for (const QWidget* w : {static_cast<const QWidget*>(corner_), static_cast<const QWidget*>(bar_),
                             static_cast<const QWidget*>(pmControls_)})
      if (w && at.intersects(w->geometry())) fits = false;
    flash->move(at.topLeft());
    flash->setVisible(fits);
    flash->raise();
  }
  static_cast<ControlsLayer*>(controlsLayer_)->refit();
}

void VizSelectorWidget::fadeOverlay(bool shown) {
  fade_->stop();
  fade_->setStartValue(reveal_);
  fade_->setEndValue(shown ? 1.0 : 0.0);
  fade_->setDuration(shown ? 90 : 320);
  fade_->setEasingCurve(shown ? QEasingCurve(QEasingCurve::OutCubic)
                              : QEasingCurve(QEasingCurve::InCubic));
  fade_->start();
}

bool VizSelectorWidget::rounded() const { return !params_.fullscreen && params_.cornerRadius > 0; }

void VizSelectorWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!rounded()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  // The black ground takes the area's rounded corners (smooth edges); what lies outside
  // them is the screen behind.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(rect()), params_.cornerRadius, params_.cornerRadius);
}

void VizSelectorWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutChildren();
}

void VizSelectorWidget::mouseReleaseEvent(QMouseEvent*) { overlay_->show(); }

bool VizSelectorWidget::inControls(const QObject* o) const {
  return controls_ && o && o->isWidgetType() &&
         (o == controls_ || controls_->isAncestorOf(static_cast<const QWidget*>(o)));
}

void VizSelectorWidget::syncControlsShown() {
  if (!controlsLayer_) return;
  // A shown layer over the view is painted through its fade with every frame, even at
  // nothing: faded controls are hidden unless the keys are on one of them.
  const bool focused = inControls(window()->focusWidget());
  if (reveal_ > 0.001 || (focused && overlay_->held())) {
    controlsLayer_->show();
    return;
  }
  // The focus a click left on a control goes with it, to where a click on the area puts it.
  if (focused && view_) view_->setFocus(Qt::OtherFocusReason);
  controlsLayer_->hide();
}

void VizSelectorWidget::followFocus(QObject* watched, QEvent* event) {
  if (rebuilding_ || !inControls(watched)) return;
  const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
  // The window losing activation or a popup taking the keys leaves them where they were.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (event->type() == QEvent::FocusIn)
    overlay_->setHeld(reason != Qt::MouseFocusReason);
  else if (!inControls(QApplication::focusWidget()))
    overlay_->setHeld(false);
}

bool VizSelectorWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    followFocus(watched, event);
    // The keys left faded controls: they go once the focus has settled.
    if (event->type() == QEvent::FocusOut && inControls(watched))
      QMetaObject::invokeMethod(this, &VizSelectorWidget::syncControlsShown, Qt::QueuedConnection);
  }
  // The pointer moving over the controls keeps them up as it does over the view.
  if (controls_ && watched != view_.data() && watched->isWidgetType() &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) &&
      (watched == controls_ || controls_->isAncestorOf(static_cast<QWidget*>(watched))))
    overlay_->poke();
  if (watched == view_.data()) {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::HoverMove:
        overlay_->poke();
        break;
      case QEvent::MouseButtonPress:
        pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        break;
      case QEvent::MouseButtonRelease: {
        // A tap (not a drag) reveals the controls.
        const QPoint d = static_cast<QMouseEvent*>(event)->position().toPoint() - pressPos_;
        if (d.manhattanLength() < 8) overlay_->show();
        break;
      }
      default:
        break;
    }
  }
  if (event->type() == QEvent::KeyPress && isVisible() && window()->isActiveWindow()) {
    // Seen once per press: at the focus widget, or at the window when nothing has focus.
    QWidget* focus = QApplication::focusWidget();
    const bool target = focus ? watched == focus : watched == window();
    // Keys on a control the pointer gave the focus to: the keyboard holds the controls now.
    if (target && inControls(focus)) overlay_->setHeld(true);
    auto* ke = static_cast<QKeyEvent*>(event);
    // Hidden while faded, the controls are still in the Tab order: shown for the move, they
    // take it when they come next and go again when they do not.
    const bool tab = ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab;
    if (target && tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        controlsLayer_ && controlsLayer_->isHidden()) {
      controlsLayer_->show();
      QMetaObject::invokeMethod(this, &VizSelectorWidget::syncControlsShown, Qt::QueuedConnection);
    }
    if (target && handleKey(ke->key(), ke->text(), ke->modifiers())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool VizSelectorWidget::handleKey(int key, const QString& text, Qt::KeyboardModifiers mods) {
  const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
  const bool alt = mods & Qt::AltModifier;
  const VizKeyAction action = vizKeyAction(key, text, ctrl, alt, editingText(), projectmShown());
  auto* s = UserSettings::instance();
  switch (action) {
    case VizKeyAction::none:
      return false;
    case VizKeyAction::showOverlay:
      break;
    case VizKeyAction::nextPreset:
      audio_.vizWake();
      audio_.projectmNextPreset();
      break;
    case VizKeyAction::prevPreset:
      audio_.vizWake();
      audio_.projectmPrevPreset();
      break;
    case VizKeyAction::toggleLock:
      s->setPmLockPreset(!s->pmLockPreset());
      if (pmFlash_) pmFlash_->flash(PmCentreFlash::Kind::lock);
      break;
    case VizKeyAction::toggleOrder:
      s->setPmRandomNext(!s->pmRandomNext());
      if (pmFlash_) pmFlash_->flash(PmCentreFlash::Kind::presetOrder);
      break;
    case VizKeyAction::pickPreset:
      showPmPresetPicker(this, audio_);
      break;
  }
  overlay_->show();
  return true;
}
