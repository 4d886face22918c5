#pragma once
// Test programs' way to step the shared widgets' motion without waiting on the clock: a
// marquee's pause ending, the clock the row titles' sweeps read (see catalogue_access.h for
// the pattern).

#include "ui/shared_widgets.h"
#include "ui/title_sweep.h"

#include <QTimer>

template <class> struct TestAccess;

template <>
struct TestAccess<MarqueeText> {
  static int pauseMs(const MarqueeText& m) { return m.pause_->interval(); }
  // As the pause timer firing.
  static void endPause(MarqueeText& m) {
    m.pause_->stop();
    m.step();
  }
};

template <>
struct TestAccess<TitleSweep> {
  static void setNow(TitleSweep& sweep, qint64 ms) { sweep.frozenNow_ = ms; }
};
