/*
 * Builds and paints the shell's parts: a side rail, a phone bar that shrinks to a round button,
 * the frame around the full player, a menu and simple pages. Rail and phone bar paint their
 * destinations themselves and lay invisible NavEntry buttons over the same rectangles, so
 * painting, clicks and keyboard focus share one geometry function per bar. A click only reports
 * the choice; the rail's highlight follows setState, while the phone bar reads the current tab
 * from the shell. PhoneChrome::layoutFor places the mini player, then the bar, and hands the
 * progress on to PhoneBar::setState.
 */
#include "shell/app_shell_parts.h"

#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "playback/player_controller.h"
#include "ui/app_icons.h"
#include "ui/accessible_roles.h"
#include "ui/focus_order.h"
#include "ui/glass_surface.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {

// Centred on the given point, so the badge straddles the icon's corner; a count of zero or less
// draws nothing. With height 16 and radius 8 a short number sits in a circle: text 6 px wide asks
// for 14 and is raised to 16, while text 18 px wide gives a 26 px pill.
void drawBadge(QPainter& p, QPointF topRight, int count) {
  if (count <= 0) return;
  const ColorScheme& s = Theme::current();
  const QString t = QString::number(count);
  QFont f = p.font();
  f.setPointSizeF(7.5);
  f.setBold(true);
  p.setFont(f);
  const double w = std::max(16.0, QFontMetricsF(f).horizontalAdvance(t) + 8);
  const QRectF r(topRight.x() - w / 2, topRight.y() - 8, w, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(s.error);
  p.drawRoundedRect(r, 8, 8);
  p.setPen(s.onError);
  p.drawText(r, Qt::AlignCenter, t);
}

// A rounded square behind a navigation icon; filled while selected.
void drawNavSquare(QPainter& p, const QRectF& iconRect, bool selected, uint cp,
                   const QColor& color) {
  const ColorScheme& s = Theme::current();
  // Six pixels on each side: the rail's 24 px icon gets a 36 px square, the phone bar's 34 px icon
  // one of 46.
  const QRectF box = iconRect.adjusted(-6, -6, 6, 6);
  if (selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.secondaryContainer, 0.6));
    p.drawRoundedRect(box, 10, 10);
  }
  AppIcons::paint(p, iconRect, cp, color);
}

}  // namespace

// ---------------------------------------------------------------- rail

NavEntry::NavEntry(QWidget* bar, Qt::Orientation orientation)
    : QAbstractButton(bar), orientation_(orientation) {
  // A destination is a tab of the bar, selected or not, never a box to tick.
  a11y::setRole(this, QAccessible::PageTab);
  // Checkable so that the checked state can carry the selection; nextCheckState keeps clicks from
  // toggling it. ClickFocus holds the entry out of the Tab chain until setSelected(true).
  setCheckable(true);
  setFocusPolicy(Qt::ClickFocus);
}

// The focus policy moves with the selection, which gives the bar a single Tab stop. An entry left
// at StrongFocus after losing the selection would add a second one.
void NavEntry::setSelected(bool selected) {
  setChecked(selected);
  setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
}

void NavEntry::nextCheckState() {
  // The bar says which destination is selected; a click only asks for it.
}

// Turns the key into a signed step along the bar and moves the focus by it; the selection stays as
// it is until the focused entry is activated.
void NavEntry::keyPressEvent(QKeyEvent* e) {
  const bool vertical = orientation_ == Qt::Vertical;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int step = 0;
  switch (e->key()) {
    case Qt::Key_Up: step = vertical ? -1 : 0; break;
    case Qt::Key_Down: step = vertical ? 1 : 0; break;
    case Qt::Key_Left: step = vertical ? 0 : (rtl ? 1 : -1); break;
    case Qt::Key_Right: step = vertical ? 0 : (rtl ? -1 : 1); break;
    // Far more than the number of entries, so the clamp below lands on an end: Home at index 2
    // gives -998, which becomes 0.
    case Qt::Key_Home: step = -1000; break;
    case Qt::Key_End: step = 1000; break;
    default: break;
  }
  // Keys across the bar's axis leave the step at 0 and get Qt's normal button handling, as do
  // combinations with Ctrl, Shift or Alt. The keypad modifier is let through because arrows of the
  // numeric keypad carry it.
  if (!step || e->modifiers() & ~Qt::KeypadModifier) {
    QAbstractButton::keyPressEvent(e);
    return;
  }
  // The children come in stacking order, which is the order of creation as long as no entry is
  // raised or lowered; calling raise() on one would change the path of the arrow keys. Hidden
  // entries are skipped, so the phone bar's round button does not count while the full bar shows.
  QList<NavEntry*> shown;
  for (QObject* o : parentWidget()->children())
    if (auto* n = qobject_cast<NavEntry*>(o); n && n->isVisible()) shown << n;
  const qsizetype at = shown.indexOf(this);
  const qsizetype to = std::clamp<qsizetype>(at + step, 0, shown.size() - 1);
  // setFocus works in spite of the ClickFocus policy, which limits only Tab and the mouse. At an
  // end of the bar nothing moves, yet the key is still accepted and does not travel on to the
  // parent.
  if (at >= 0 && to != at) shown[to]->setFocus(Qt::TabFocusReason);
  e->accept();
}

ShellRail::ShellRail(AppShell* shell) : QWidget(shell) {
  setObjectName(QStringLiteral("rail"));
  // The downloads entry is the last index, so the loop includes it. An entry's position in
  // entries_ is also the number that selected() carries and destinationRect() takes; the three
  // must stay in step.
  for (int d = 0; d <= kDownloadsRailIndex; ++d) {
    auto* entry = new NavEntry(this, Qt::Vertical);
    entry->setObjectName(QStringLiteral("rail-entry-%1").arg(d));
    if (d == kDownloadsRailIndex) a11y::setRole(entry, QAccessible::Button);
    connect(entry, &QAbstractButton::clicked, this, [this, d] { emit selected(d); });
    entries_ << entry;
  }
  // The null event asks for the accessible names alone; there is no real event to pass to the base
  // class.
  changeEvent(nullptr);
}

// Takes the whole state at once and emits nothing, so it can be called in answer to selected()
// without a loop. The entries are placed again because extended changes the row height.
void ShellRail::setState(int selected, bool extended, int downloads, bool paused) {
  selected_ = selected;
  extended_ = extended;
  downloads_ = downloads;
  paused_ = paused;
  for (int d = 0; d < entries_.size(); ++d) entries_[d]->setSelected(d == selected);
  placeEntries();
  update();
}

void ShellRail::placeEntries() {
  for (int d = 0; d < entries_.size(); ++d) entries_[d]->setGeometry(destinationRect(d));
}

void ShellRail::resizeEvent(QResizeEvent*) { placeEntries(); }

void ShellRail::changeEvent(QEvent* e) {
  if (!e || e->type() == QEvent::LanguageChange) {
    const AppLocalizations& l = l10n();
    // The downloads have no ShellTab, so their name comes from a string of its own. paintEvent
    // makes the same choice for the visible label.
    for (int d = 0; d < entries_.size(); ++d)
      entries_[d]->setAccessibleName(d == kDownloadsRailIndex ? l.storageDownloads()
                                                               : ShellTab::at(d).label(l));
  }
  if (e) QWidget::changeEvent(e);
}

// Shared by the entries' placement, the painting and the mouse handler, so a change here moves
// them together. Destination 2 starts at 16 + 2 * 72 = 160 in the compact rail and at 16 + 2 * 52
// = 120 in the extended one.
QRect ShellRail::destinationRect(int d) const {
  const int pitch = extended_ ? 52 : 72;
  return QRect(0, 16 + d * pitch, width(), pitch);
}

void ShellRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  // The plain surface goes down first because the tint over it is translucent; alone it would mix
  // with whatever was behind the rail.
  p.fillRect(rect(), s.surface);
  p.fillRect(rect(), withOpacity(s.secondaryContainer, 0.6));
  const AppLocalizations& l = l10n();
  for (int d = 0; d <= kDownloadsRailIndex; ++d) {
    const QRect r = destinationRect(d);
    const bool sel = d == selected_;
    const QColor color = sel ? Theme::accent() : s.onSurfaceVariant;
    uint cp;
    QString label;
    if (d == kDownloadsRailIndex) {
      cp = paused_ ? 0xE47F : 0xEFF2;
      label = l.storageDownloads();
    } else {
      const ShellTab& t = ShellTab::at(d);
      cp = sel ? t.selectedIcon : t.icon;
      label = t.label(l);
    }
    QFont f = font();
    f.setPointSizeF(9.5);
    f.setBold(sel);
    p.setFont(f);
    if (extended_) {
      const QRectF icon(20, r.center().y() - 12, 24, 24);
      if (sel) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.secondaryContainer, 0.9));
        p.drawRoundedRect(QRectF(8, r.top() + 6, width() - 16, r.height() - 12), 20, 20);
      }
      AppIcons::paint(p, icon, cp, color);
      if (d == kDownloadsRailIndex) drawBadge(p, icon.topRight(), downloads_);
      p.setPen(sel ? Theme::accent() : s.onSurface);
      // The icon ends at 44, so the label starts 12 px after it and stops 8 px short of the right
      // edge; longer labels are elided.
      const QRectF text(56, r.top(), width() - 64, r.height());
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                 QFontMetrics(f).elidedText(label, Qt::ElideRight, int(text.width())));
    } else {
      const QRectF icon(width() / 2.0 - 12, r.top() + 10, 24, 24);
      drawNavSquare(p, icon, sel, cp, color);
      if (d == kDownloadsRailIndex) drawBadge(p, icon.topRight(), downloads_);
      p.setPen(sel ? Theme::accent() : s.onSurfaceVariant);
      // The selected square reaches 6 px below the icon, so an offset of 8 leaves 2 px between
      // them. In the 72 px row the icon takes 10 to 34 and the label 42 to 60.
      const QRectF text(2, icon.bottom() + 8, width() - 4, 18);
      p.drawText(text, Qt::AlignCenter,
                 QFontMetrics(f).elidedText(label, Qt::ElideRight, int(text.width())));
    }
  }
}

// A left click on a destination lands on the NavEntry above it and reports through clicked. This
// answers presses that reach the rail itself, with the same signal and number.
void ShellRail::mousePressEvent(QMouseEvent* e) {
  for (int d = 0; d <= kDownloadsRailIndex; ++d)
    if (destinationRect(d).contains(e->position().toPoint())) {
      emit selected(d);
      return;
    }
}

// ---------------------------------------------------------------- phone chrome

class PhoneBar : public GlassSurface {
public:
  static constexpr int kIcon = 34;
  PhoneBar(AppShell* shell, QWidget* parent) : GlassSurface(parent), shell_(shell) {
    setObjectName(QStringLiteral("phone-bar"));
    setCornerRadius(26);
    // The position is what onBarSelected receives: 0 to 3 for the tabs, 4 for More. The round
    // button is kept outside entries_, since it expands the bar instead of choosing a destination.
    for (int i = 0; i < 5; ++i) {
      auto* entry = new NavEntry(this, Qt::Horizontal);
      entry->setObjectName(QStringLiteral("bar-entry-%1").arg(i));
      if (i == 4) a11y::setRole(entry, QAccessible::ButtonMenu);  // More
      connect(entry, &QAbstractButton::clicked, this, [this, i] {
        // The same 0.05 decides the entries' visibility in setState, the tooltips and the mouse
        // presses; change them together.
        if (c_ <= 0.05) shell_->onBarSelected(i);
      });
      entries_ << entry;
    }
    expand_ = new NavEntry(this, Qt::Horizontal);
    expand_->setObjectName(QStringLiteral("bar-expand"));
    a11y::setRole(expand_, QAccessible::Button);
    connect(expand_, &QAbstractButton::clicked, this,
            [this] { shell_->setChromeCondensed(false); });
  }
  // At c = 0 the bar is full, at 1 it is the round button. fullWidth is the width at c = 0, not
  // the current one. Call this after the bar has its geometry, because the rectangles below use
  // width() and height().
  void setState(double c, int fullWidth) {
    c_ = c;
    fullWidth_ = fullWidth;
    // Only what answers the pointer answers the keyboard: the full bar, or the round button.
    const PhoneTabs tabs = shell_->phoneTabs();
    const int selected = barSelectedIndex(tabs, shell_->tabIndex());
    const AppLocalizations& l = l10n();
    for (int i = 0; i < entries_.size(); ++i) {
      NavEntry* e = entries_[i];
      e->setGeometry(destination(i));
      e->setAccessibleName(i < tabs.bar.size() ? tabs.bar[i].label(l) : l.navMore());
      e->setSelected(i == selected);
      e->setVisible(c <= 0.05);
    }
    expand_->setGeometry(QRect(width() / 2 - 26, 0, 52, height()));
    // An index past the bar's tabs stands for More, so the button is named by the current
    // destination, or by More when that tab is not in the bar.
    expand_->setAccessibleName(selected < tabs.bar.size() ? tabs.bar[selected].label(l)
                                                          : l.navMore());
    // Selected for good, as this makes it a Tab stop: while condensed it is the one entry shown.
    expand_->setSelected(true);
    expand_->setVisible(c >= 0.95);
    update();
  }
  NavEntry* entry(int i) const { return entries_.value(i); }
  NavEntry* expandEntry() const { return expand_; }
  // Based on the full width, so the destinations keep their places while the bar narrows instead
  // of being squeezed together. The division drops the remainder: at 393 px each gets 78 and the
  // last 3 px belong to none, where indexAt gives -1.
  QRect destination(int i) const {
    const int n = 5;
    const int w = fullWidth_ / n;
    return QRect(i * w, 0, w, height());
  }
  // The icon of a destination at the bar's icon size, centred in its square.
  QRectF iconRect(int i) const {
    const QRect r = destination(i);
    // QRect::center() rounds down, and the half pixel makes up for it at odd widths: a 75 px
    // destination at 0 has its centre at 37, and the icon runs from 20.5 to 54.5, around 37.5.
    return QRectF(r.center().x() + 0.5 - kIcon / 2.0, (height() - kIcon) / 2.0, kIcon, kIcon);
  }
  int indexAt(const QPoint& pos) const {
    for (int i = 0; i < 5; ++i)
      if (destination(i).contains(pos)) return i;
    return -1;
  }
  QString labelAt(const QPoint& pos) const {
    const int i = indexAt(pos);
    if (i < 0) return {};
    const PhoneTabs tabs = shell_->phoneTabs();
    return i < tabs.bar.size() ? tabs.bar[i].label(l10n()) : l10n().navMore();
  }

protected:
  void paintEvent(QPaintEvent* e) override {
    GlassSurface::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 26, 26);
    // The icons are laid out for the full width, so the rounded clip cuts off those beyond the
    // edge of the narrowing bar.
    p.setClipPath(clip);
    const ColorScheme& s = Theme::current();
    const PhoneTabs tabs = shell_->phoneTabs();
    const int selected = barSelectedIndex(tabs, shell_->tabIndex());
    // The icons are gone before the round button's icon appears: this reaches 0 at c of about
    // 0.45, and the button's opacity leaves 0 at 0.55. At c = 0.2 the icons have 0.56, at c =
    // 0.775 the button has 0.5.
    const double barOpacity = std::clamp(1.0 - 2.2 * c_, 0.0, 1.0);
    if (barOpacity > 0) {
      p.setOpacity(barOpacity);
      // One step past the tabs is More, which keeps kMoreIcon and carries the download count,
      // since the downloads are reached through its menu.
      for (int i = 0; i <= int(tabs.bar.size()); ++i) {
        const bool sel = i == selected;
        uint cp = kMoreIcon;
        if (i < tabs.bar.size()) cp = sel ? tabs.bar[i].selectedIcon : tabs.bar[i].icon;
        const QColor color = sel ? Theme::accent() : s.onSurfaceVariant;
        const QRectF icon = iconRect(i);
        drawNavSquare(p, icon, sel, cp, color);
        if (i == tabs.bar.size()) drawBadge(p, icon.topRight(), shell_->downloadActivityCount());
      }
    }
    const double buttonOpacity = std::clamp((c_ - 0.55) / 0.45, 0.0, 1.0);
    if (buttonOpacity > 0) {
      p.setOpacity(buttonOpacity);
      uint cp = kMoreIcon;
      if (selected < tabs.bar.size()) cp = tabs.bar[selected].selectedIcon;
      AppIcons::paint(p, QRectF(width() / 2.0 - 17, height() / 2.0 - 17, 34, 34), cp,
                      Theme::accent());
    }
  }
  bool event(QEvent* e) override {
    // The 34 px icons fill the 52 px bar: a destination names itself in its tooltip.
    if (e->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(e);
      // An entry without a tooltip of its own passes the event to its parent with the position
      // translated, so pos() is in bar coordinates here. While the bar is condensing the label
      // stays empty, which hides a tooltip still open; the rectangle passed below makes Qt hide it
      // once the pointer leaves the destination.
      const QString label = c_ > 0.05 ? QString() : labelAt(help->pos());
      if (label.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), label, this, destination(indexAt(help->pos())));
      return true;
    }
    return GlassSurface::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (c_ >= 0.95) {
      shell_->setChromeCondensed(false);
      return;
    }
    // Between 0.05 and 0.95 the bar is in transit and a press does nothing.
    if (c_ > 0.05) return;
    for (int i = 0; i < 5; ++i)
      if (destination(i).contains(e->position().toPoint())) {
        shell_->onBarSelected(i);
        return;
      }
  }

private:
  AppShell* shell_;
  double c_ = 0.0;
  int fullWidth_ = 0;
  QList<NavEntry*> entries_;
  NavEntry* expand_;
};

PhoneChrome::PhoneChrome(AppShell* shell, QWidget* parent, std::function<QWidget*()> makeMini)
    : QWidget(parent),
      shell_(shell),
      bar_(new PhoneBar(shell, this)),
      makeMini_(std::move(makeMini)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QWidget* PhoneChrome::bar() const { return bar_; }

QRect PhoneChrome::barDestinationRect(int position) const { return bar_->destination(position); }
NavEntry* PhoneChrome::barEntry(int position) const { return bar_->entry(position); }
NavEntry* PhoneChrome::expandEntry() const { return bar_->expandEntry(); }

// Repaints only: paintEvent reads the tab and the download count from the shell again. The
// entries' names, selection and places change through layoutFor.
void PhoneChrome::refreshState() { bar_->update(); }

void PhoneChrome::layoutFor(int W, double c, double v, bool hasFile, double follow) {
  const int H = height();
  // Made once, when a file is first present; later calls just show or hide it, so it outlives a
  // closed file.
  if (hasFile && !mini_) {
    mini_ = makeMini_();
    mini_->setParent(this);
    mini_->setObjectName(QStringLiteral("mini-player-phone"));
    // Made after the bar but shown above it: Tab reaches it first.
    QList<QWidget*> entries;
    for (int i = 0; i < 5; ++i) entries << bar_->entry(i);
    entries << bar_->expandEntry();
    focusorder::placeAfter(focusorder::lastStop(mini_), entries);
  }
  if (mini_) mini_->setVisible(hasFile);
  if (hasFile) {
    // At c = 0 the mini player spans the full width one row above the bar; at c = 1 it has come
    // down into the bar's row and starts one pitch in, beside the round button. follow shifts it
    // down by that many pixels.
    const int left = int(std::lround(AppShell::kRowPitch * c));
    const int bottom = int(std::lround(AppShell::kRowPitch * (1 - c)));
    mini_->setGeometry(left, H - bottom - AppShell::kBarHeight + int(std::lround(follow)), W - left,
                       AppShell::kBarHeight);
  }
  // Runs from the full width to a square: with W = 400 and a bar height of 52, c = 0.5 gives 226.
  const int w = int(std::lround(W + (AppShell::kBarHeight - W) * c));
  // v hides the bar, in a direction that depends on c: the round button leaves to the left by its
  // width plus 10, the full bar sinks by up to 64 px.
  const double dx = -c * v * (w + 10);
  // The first 12 % of v does not move the full bar. At c = 0, v = 0.56 gives a push of 0.5 and a
  // drop of 32 px.
  const double push = std::clamp((v - 0.12) / 0.88, 0.0, 1.0);
  const double dy = (1 - c) * (push > 0 ? push * 64 : 0.0);
  bar_->setGeometry(int(dx), H - AppShell::kBarHeight + int(dy), w, AppShell::kBarHeight);
  // Set again at each layout because the current tab, and with it the navigator behind the glass,
  // may have changed.
  bar_->setBackdrop(shell_->navigator(shell_->tabIndex()));
  bar_->setTint(withOpacity(Theme::current().surfaceContainer, 0.72));
  // Has to follow setGeometry, whose size it reads, and takes the full W rather than the
  // interpolated w.
  bar_->setState(c, W);
  // The mini player is created after the bar and would otherwise be stacked over it where the two
  // overlap in transit.
  bar_->raise();
}

// ---------------------------------------------------------------- overlay

PlayerOverlay::PlayerOverlay(AppShell* shell, QWidget* screen)
    : QWidget(shell), clip_(new QWidget(this)), screen_(screen) {
  setObjectName(QStringLiteral("player-overlay"));
  // The screen becomes a child of the clip, so the clip's rectangle, mask and opacity apply to the
  // whole player.
  screen_->setParent(clip_);
  screen_->setAutoFillBackground(true);
}

void PlayerOverlay::setFrame(const AppShell::OverlayFrame& f) {
  frame_ = f;
  // Rounded outwards to whole pixels, so that no part of a fractional frame is cut off.
  const QRect r = f.rect.toAlignedRect();
  clip_->setGeometry(r);
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), f.rect.size()), f.radius, f.radius);
  // The mask is in the clip's own coordinates, hence the path starts at 0,0 and not at the frame's
  // position.
  clip_->setMask(QRegion(path.toFillPolygon().toPolygon()));
  // The content keeps the window's size, aligned to the top centre.
  screen_->setGeometry(-r.left() + (width() - width()) / 2, -r.top(), width(), height());
  // The fade sits on the clip, not on the window-sized player: an effect renders its widget
  // into a picture of the widget's size for each frame (and holds the last one while it
  // makes the next), while all that shows of the player then is a strip the mini player's
  // size. Opaque, the player goes without the effect: even disabled, an effect makes Qt
  // repaint everything beneath the player (the page under the overlay included) for each
  // update inside it, a visualizer's frames among them.
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(clip_->graphicsEffect());
  if (f.opacity < 1.0) {
    if (!fx) {
      fx = new QGraphicsOpacityEffect(clip_);
      clip_->setGraphicsEffect(fx);
    }
    fx->setOpacity(f.opacity);
  } else if (fx) {
    // Qt deletes the effect when it is replaced, so the next fade finds none and creates a new
    // one.
    clip_->setGraphicsEffect(nullptr);
  }
  update();
}

void PlayerOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Painted by the overlay itself and so beneath the clip, its child: the scrim darkens what lies
  // behind the player, not the player.
  p.fillRect(rect(), withOpacity(Qt::black, frame_.scrim));
}

// ---------------------------------------------------------------- small parts

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
  // The highlight lies over other widgets; mouse events pass through to them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("drop-highlight"));
}

void DropHighlight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ColorScheme& s = Theme::current();
  p.fillRect(rect(), withOpacity(s.primary, 0.1));
  p.setPen(QPen(s.primary, 3));
  // A pen is centred on its line, so an inset of half its 3 px width keeps the whole stroke inside
  // the widget.
  p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

// A snapshot: icons, selection and count are fixed at construction, so a change of state needs a
// new menu. A click emits chosen() with the tab's index, or kDownloadsRailIndex for the downloads,
// and leaves the closing to the receiver.
MoreMenu::MoreMenu(AppShell* shell, const QList<ShellTab>& overflow, int selected, int downloads,
                   bool paused)
    : QWidget(shell) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  const ColorScheme& s = Theme::current();
  // Captures locals by reference, which holds only because it runs within the constructor. The
  // click handler outlives that and copies dest.
  auto addEntry = [&](uint cp, const QString& text, bool sel, int dest, const QString& trailing) {
    auto* b = new QPushButton(this);
    b->setFlat(true);
    b->setProperty("flat", true);
    b->setIcon(AppIcons::icon(cp, sel ? Theme::accent() : s.onSurfaceVariant, 24));
    b->setText(trailing.isEmpty() ? text : text + QStringLiteral("   ") + trailing);
    b->setStyleSheet(QStringLiteral("text-align:left; padding:12px 16px; color:%1;%2")
                         .arg((sel ? Theme::accent() : s.onSurface).name(),
                              sel ? QStringLiteral("font-weight:bold;") : QString()));
    connect(b, &QPushButton::clicked, this, [this, dest] { emit chosen(dest); });
    lay->addWidget(b);
  };
  for (const ShellTab& t : overflow)
    addEntry(t.index == selected ? t.selectedIcon : t.icon, t.label(l10n()), t.index == selected,
             t.index, {});
  // A count takes precedence over the pause mark: 3 downloads show "3" even when paused, none show
  // the mark if paused and nothing otherwise.
  addEntry(
      0xEFF2, l10n().storageDownloads(), false, kDownloadsRailIndex,
      downloads > 0 ? QString::number(downloads) : (paused ? QStringLiteral("⏸") : QString()));
}

EmptyTabPage::EmptyTabPage(const ShellTab& tab, QWidget* parent)
    : QWidget(parent), tab_(tab), title_(new QLabel(tab.label(l10n()), this)) {
  setObjectName(QStringLiteral("empty-") + QLatin1String(tab.id));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  title_->setTextFormat(Qt::PlainText);
  QFont f = title_->font();
  f.setPointSizeF(f.pointSizeF() * 1.8);
  f.setBold(true);
  title_->setFont(f);
  lay->addWidget(title_);
  lay->addStretch();
}

void EmptyTabPage::changeEvent(QEvent* e) {
  // tab_ is a copy kept for this: the label is looked up again in the new language.
  if (e->type() == QEvent::LanguageChange) title_->setText(tab_.label(l10n()));
  QWidget::changeEvent(e);
}

MiniPlayerSlot::MiniPlayerSlot(AppShell* shell) : QWidget(shell), shell_(shell) {
  setCursor(Qt::PointingHandCursor);
}

void MiniPlayerSlot::setController(PlayerController* c) {
  controller_ = c;
  update();
}

void MiniPlayerSlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  p.setPen(Qt::NoPen);
  p.setBrush(s.surfaceContainerHigh);
  p.drawRoundedRect(QRectF(rect()), 18, 18);
  QString title, artist;
  // controller_ is a QPointer and turns null when the controller is destroyed; the slot then
  // paints with empty texts. Title and artist are read at painting time, not stored.
  if (controller_) {
    title = controller_->displayTitle();
    artist = controller_->artist();
  }
  p.setBrush(s.primaryContainer);
  p.drawRoundedRect(QRectF(8, 6, height() - 12, height() - 12), 8, 8);
  // At a height of 52 the square covers 8 to 48 and the text starts at 56, ending 12 px before the
  // right edge. Title and artist then share the height as 6 to 26 and 26 to 46.
  const QRectF text(height() + 4, 0, width() - height() - 16, height());
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(s.onSurface);
  const QFontMetrics fm(f);
  p.drawText(text.adjusted(0, 6, 0, -height() / 2.0), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title, Qt::ElideRight, int(text.width())));
  f.setBold(false);
  p.setFont(f);
  p.setPen(s.onSurfaceVariant);
  p.drawText(text.adjusted(0, height() / 2.0, 0, -6), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(f).elidedText(artist, Qt::ElideRight, int(text.width())));
}

void MiniPlayerSlot::mouseReleaseEvent(QMouseEvent*) { shell_->openFullPlayer(); }

PlayerPlaceholder::PlayerPlaceholder(AppShell* shell) : QWidget(shell) {
  auto* lay = new QVBoxLayout(this);
  auto* close = new QPushButton(QStringLiteral("✕"), this);
  close->setFlat(true);
  close->setProperty("flat", true);
  QObject::connect(close, &QPushButton::clicked, shell, &AppShell::closePlayerOverlay);
  lay->addWidget(close, 0, Qt::AlignLeft | Qt::AlignTop);
  lay->addStretch();
}

QueuePlaceholder::QueuePlaceholder(AppShell* shell)
    : QWidget(shell), title_(new QLabel(l10n().playerQueue(), this)) {
  auto* lay = new QVBoxLayout(this);
  title_->setTextFormat(Qt::PlainText);
  QFont f = title_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  title_->setFont(f);
  lay->addWidget(title_);
  lay->addStretch();
}

// The constructor's text is fixed at the language of that moment, so the title is fetched again
// when the language changes.
void QueuePlaceholder::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) title_->setText(l10n().playerQueue());
  QWidget::changeEvent(e);
}
