/*
 * Decides from plain numbers what a gesture or key does and how times read. The functions keep no
 * state and work from their arguments and the header's constants. Distances and speeds are signed:
 * negative is up or towards the next track, positive down or towards the previous one.
 */
#include "player/player_gestures.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>

namespace playergestures {

bool pullStarts(QPointF delta, qint64 sinceDownMs, int pointers) {
  return delta.y() >= kPullStart && pointers < 2 && sinceDownMs >= kPullMinDelayMs &&
         std::abs(delta.y()) > std::abs(delta.x());
}

double pullValue(double dy, double screenHeight) {
  // A height of zero or less counts as fully open. Pulling 200 down on 800 gives 0.75, which
  // pullCloses still refuses, as it wants less.
  if (screenHeight <= 0) return 1.0;
  return std::clamp(1.0 - dy / screenHeight, 0.0, 1.0);
}

Skip playerSwipe(double distance, double velocity, bool sheetDragClaimed, bool hasNext,
                 bool canGoBack) {
  // Distance and speed must both pass, so an unknown speed of 0 never skips.
  if (sheetDragClaimed || std::abs(distance) < 48 || std::abs(velocity) < 250) return Skip::None;
  if (velocity < 0) return hasNext ? Skip::Next : Skip::None;
  return canGoBack ? Skip::Previous : Skip::None;
}

bool miniDragOpens(double velocity, double openValue) {
  if (velocity < -300) return true;
  if (velocity >= 300) return false;
  return openValue > 0.25;
}

Skip miniSwipe(double distance, double velocity, bool hasNext, bool canGoBack) {
  if (std::abs(velocity) < 320 && std::abs(distance) < 48) return Skip::None;
  // Here either measure is enough, and speed gives the direction: 60 to the left at speed 0 falls
  // back to distance and means Next.
  const double sign = velocity != 0 ? velocity : distance;
  if (sign == 0) return Skip::None;
  if (sign < 0) return hasNext ? Skip::Next : Skip::None;
  return canGoBack ? Skip::Previous : Skip::None;
}

QString playerTime(double seconds) {
  // Cuts off the fraction, where compactTime rounds: 59.9 reads 00:59 here and 1:00 there. NaN,
  // infinity and negatives read as zero.
  const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
  return QStringLiteral("%1:%2")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString playerTotal(double duration, bool infinite) {
  if (!(duration > 0)) return infinite ? QStringLiteral("∞") : QStringLiteral("--:--");
  const QString d = playerTime(duration);
  return infinite ? QStringLiteral("∞ (") + d + QLatin1Char(')') : d;
}

QString compactTime(double seconds) {
  const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds)) : 0;
  const qint64 h = s / 3600, m = (s % 3600) / 60, r = s % 60;
  if (h > 0)
    return QStringLiteral("%1:%2:%3")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(r, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(r, 2, 10, QLatin1Char('0'));
}

QString compactTotal(double duration, bool infinite) {
  if (!(duration > 0)) return infinite ? QStringLiteral("∞") : QStringLiteral("--:--");
  const QString d = compactTime(duration);
  return infinite ? QStringLiteral("∞ (") + d + QLatin1Char(')') : d;
}

std::optional<double> seekKeyTarget(int key, int modifiers, double position, double duration) {
  if (!(duration > 0) || (modifiers & ~Qt::KeypadModifier)) return std::nullopt;
  switch (key) {
    case Qt::Key_Left: return std::clamp(position - kSeekKeyStep, 0.0, duration);
    case Qt::Key_Right: return std::clamp(position + kSeekKeyStep, 0.0, duration);
    case Qt::Key_Home: return 0.0;
    case Qt::Key_End: return duration;
    default: return std::nullopt;
  }
}

std::optional<double> rowScrollTarget(int index, int count, double maxExtent) {
  if (index < 0 || index >= count) return std::nullopt;
  return std::clamp(double(kRowHeight) * index, 0.0, std::max(0.0, maxExtent));
}

QRectF coverRect(int index, double offset, double listHeight) {
  // Row 3 at offset 100 has its top at 180 + 2 - 100 = 82 and its cover from 92 to 132. Scrolled
  // out, the cover shrinks to a point at x 58, the middle of 38 to 78.
  const double rowTop = double(kRowHeight) * index + kListPadding - offset;
  if (rowTop + kRowHeight <= 0) return QRectF(58, 0, 0, 0);
  if (rowTop >= listHeight) return QRectF(58, listHeight, 0, 0);
  return QRectF(QPointF(38, rowTop + 10), QPointF(78, rowTop + 50));
}

std::optional<int> reorderTarget(int from, int droppedAt, int count) {
  if (from < 0 || from >= count) return std::nullopt;
  int to = std::clamp(droppedAt, 0, count);
  // Taking the row out moves later ones up: row 1 dropped at 3 ends at 2, and dropped at 2 stays
  // where it is.
  if (to > from) --to;
  if (to == from) return std::nullopt;
  return to;
}

}  // namespace playergestures
