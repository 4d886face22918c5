#include "player/player_screen_parts.h"

#include <QPainter>

#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/player_gestures.h"
#include "player/player_seek_bar.h"
#include "player/player_tint.h"

bool PlayerScreen::modifierShortcut(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && (e->key() == Qt::Key_Right || e->key() == Qt::Key_Left)) {
    // The keyboard's form of the swipe on the visual area.
    const bool forward = e->key() == Qt::Key_Right;
    if (forward ? queue_->hasNext() : (queue_->hasPrevious() || controller_->hasFile()))
      d_->tapTransport(forward ? transport::Action::Next : transport::Action::Previous);
    e->accept();
    return true;
  }
  return false;
}

void PlayerScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->modifiers()) {
    d_->tapTransport(transport::Action::PlayPause);
    e->accept();
    return;
  }
  // Escape from anywhere in the player closes the queue over the visual area before the
  // player: the queue's own pane takes it only while the keyboard is inside the queue, not
  // on the button that opened it or after a click.
  if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier) && queueOpen_) {
    toggleQueue();
    e->accept();
    return;
  }
  if (modifierShortcut(e)) return;
  QWidget::keyPressEvent(e);
}

void PlayerScreen::mousePressEvent(QMouseEvent* e) {
  // The area around the content closes the player.
  if (e->button() == Qt::LeftButton && !d_->content->geometry().contains(e->position().toPoint())) {
    e->accept();
    dismiss();
    return;
  }
  QWidget::mousePressEvent(e);
}

bool PlayerScreen::eventFilter(QObject* o, QEvent* e) {
  // A new scheme: the links hold colours of their own, made against the one they were drawn in.
  // Taken again once the scheme's style sheet has re-polished them, which restores old colours.
  if (o == qApp && e->type() == QEvent::ApplicationPaletteChange)
    QMetaObject::invokeMethod(this, &PlayerScreen::retint, Qt::QueuedConnection);
  // A widget made in the screen later (a visualizer, a queue row, a button) takes the
  // screen's tinted palette before it is first shown, and again when the style sheet polishes
  // it anew, which puts back the palette it had before the tint.
  if ((e->type() == QEvent::Polish || e->type() == QEvent::StyleChange) && o->isWidgetType() &&
      o != this && isAncestorOf(static_cast<QWidget*>(o)))
    spreadPaletteTo(static_cast<QWidget*>(o), playerPalette());
  // A focused child (the queue list, the seek bar) keeps its plain keys, not the player's
  // modifier shortcuts: they are taken before the child sees them.
  if (e->type() == QEvent::KeyPress && o != this && o->isWidgetType() &&
      isAncestorOf(static_cast<QWidget*>(o)) && modifierShortcut(static_cast<QKeyEvent*>(e)))
    return true;
  if (o == d_->pill && e->type() == QEvent::MouseButtonRelease) {
    dismiss();
    return true;
  }
  if (o == d_->pill && e->type() == QEvent::Paint) {
    QPainter p(d_->pill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const ColorScheme scheme = PlayerTint::themeOf().value_or(Theme::current());
    p.setBrush(withOpacity(scheme.onSurfaceVariant, 40 / 255.0));
    p.drawRoundedRect(QRectF(d_->pill->width() / 2.0 - 20, 6, 40, 4), 2, 2);
    return true;
  }
  if (o == d_->visual && e->type() == QEvent::Resize) {
    d_->layoutVisual();
    return false;
  }
  // The pull-down and the swipe watch the pointer over the content without taking it.
  const QEvent::Type t = e->type();
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return false;
  auto* w = qobject_cast<QWidget*>(o);
  if (!w || !(w == d_->content || d_->content->isAncestorOf(w)) || fullScreen_) return false;
  auto* m = static_cast<QMouseEvent*>(e);
  Impl& d = *d_;
  // An event no widget takes goes on to the parents: seen here once per widget, counted once.
  const auto seen = std::make_tuple(int(t), m->timestamp(), m->globalPosition());
  if (seen == d.lastPointer) return false;
  d.lastPointer = seen;
  const QPointF pos = d_->content->mapFromGlobal(m->globalPosition());
  if (t == QEvent::MouseButtonPress) {
    if (m->button() != Qt::LeftButton) return false;
    ++d.pointerCount;
    // The seek bar's own drags never move the sheet (this filter sees the press first).
    if (w == d.seek || d.seek->isAncestorOf(w)) d.suppressNextDrag = true;
    if (d.suppressNextDrag) {
      d.suppressNextDrag = false;
      d.dragOrigin.reset();
    } else {
      d.dragOrigin = pos;
      d.dragClock.restart();
      d.sheetDragClaimed = false;
      const QRect visualRect(d.visual->mapTo(d.content, QPoint(0, 0)), d.visual->size());
      d.dragBlocked = visualRect.contains(pos.toPoint()) && d.visualInteractive();
    }
    // The swipe on the visual area (not over the queue or a video).
    const QRect visualRect(d.visual->mapTo(d.content, QPoint(0, 0)), d.visual->size());
    d.swipeTracking = visualRect.contains(pos.toPoint()) && !queueOpen_ && !d.queueClosing &&
                      !showVideo_ && !d.visualTakesHorizontalDrags();
    d.swipeDistance = 0;
    d.swipeSamples.clear();
    d.swipeClock.restart();
    d.swipeSamples.emplace_back(0, pos.x());
    return false;
  }
  if (t == QEvent::MouseMove) {
    if (!(m->buttons() & Qt::LeftButton)) return false;
    if (d.swipeTracking) {
      d.swipeSamples.emplace_back(d.swipeClock.elapsed(), pos.x());
      while (d.swipeSamples.size() > 2 &&
             d.swipeSamples.back().first - d.swipeSamples.front().first > 100)
        d.swipeSamples.pop_front();
      d.swipeDistance = d.sheetDragClaimed ? 0.0 : pos.x() - d.dragOrigin.value_or(pos).x();
    }
    if (!d.dragOrigin || d.dragBlocked) return d.sheetDragging;
    const QPointF delta = pos - *d.dragOrigin;
    if (!d.sheetDragging &&
        playergestures::pullStarts(delta, d.dragClock.elapsed(), d.pointerCount)) {
      d.sheetDragging = true;
      d.sheetDragClaimed = true;
      d.swipeTracking = false;
    }
    if (d.sheetDragging && overlay_.setValue)
      overlay_.setValue(playergestures::pullValue(delta.y(), height()));
    return d.sheetDragging;
  }
  // Release.
  if (m->button() != Qt::LeftButton) return false;
  d.pointerCount = std::max(0, d.pointerCount - 1);
  d.dragOrigin.reset();
  if (d.sheetDragging) {
    d.sheetDragging = false;
    const double v = overlay_.value ? overlay_.value() : 1.0;
    if (playergestures::pullCloses(v))
      dismiss();
    else if (overlay_.flingOpen)
      overlay_.flingOpen();
    return true;
  }
  if (d.swipeTracking) {
    d.swipeTracking = false;
    double velocity = 0;
    if (d.swipeSamples.size() >= 2) {
      const auto& a = d.swipeSamples.front();
      const auto& b = d.swipeSamples.back();
      const qint64 dt = std::max<qint64>(1, b.first - a.first);
      velocity = (b.second - a.second) * 1000.0 / double(dt);
    }
    const double dist = std::exchange(d.swipeDistance, 0.0);
    const playergestures::Skip skip =
        playergestures::playerSwipe(dist, velocity, d.sheetDragClaimed, queue_->hasNext(),
                                    queue_->hasPrevious() || controller_->hasFile());
    if (skip != playergestures::Skip::None) {
      transport::act(
          skip == playergestures::Skip::Next ? transport::Action::Next : transport::Action::Previous,
          queue_, controller_, QStringLiteral("glissement lecteur"),
          QStringLiteral("v=%1 px/s dist=%2 px").arg(velocity, 0, 'f', 0).arg(dist, 0, 'f', 0));
      return true;  // the release that ends a swipe is not a tap
    }
    if (std::abs(dist) > 10) return true;
  }
  return false;
}
