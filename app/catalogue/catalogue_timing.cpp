/*
 * Supplies the client's monotonic and wall clocks, and scales its nominal waits by one
 * process-wide factor.
 */
#include "catalogue/catalogue_timing.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace catalogue_timing {
namespace {
double gScale = 1.0;

qint64 monotonicMs() {
  // Starts at the first call, so only differences between readings mean anything.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

qint64 nowMs() { return monotonicMs(); }
qint64 epochMs() { return QDateTime::currentMSecsSinceEpoch(); }
double scale() { return gScale; }
// Zero, a negative number or NaN restores the normal scale.
void setScale(double s) { gScale = s > 0 ? s : 1.0; }

int scaled(qint64 nominalMs) {
  if (nominalMs <= 0) return 0;
  // Rounding up keeps short waits alive: 500 ms at scale 0.001 gives 1, not 0.
  const double v = std::ceil(double(nominalMs) * gScale);
  return int(std::clamp(v, 1.0, double(std::numeric_limits<int>::max())));
}

}  // namespace catalogue_timing
