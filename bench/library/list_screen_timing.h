#pragma once
// Timing of a list screen over a large library: the time from creating the screen to the
// first painted page of rows, and the longest frame while the list is scrolled to its end a
// page at a time (each step: the scroll and the synchronous repaint it causes). Shared by
// the library's benchmarks; a screen only has to say when its rows are there.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QThread>
#include <functional>

#include "ui_thread_timing.h"

struct ListScreenTiming {
  double firstPageMs = -1;
  double completeMs = -1;  // until every row was there
  double worstFrameMs = 0;
  // Of that frame: the UI thread's own work, and its time runnable but without a CPU.
  double worstFrameCpuMs = 0, worstFrameRunQueueMs = 0;
  int frames = 0;
};

class FirstPaintProbe : public QObject {
public:
  FirstPaintProbe(QWidget* viewport, std::function<bool()> hasRows) : hasRows_(std::move(hasRows)) {
    viewport->installEventFilter(this);
  }
  bool painted = false;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The paint goes on after this; the caller reads the clock once the event is handled,
    // so the page itself is part of the time.
    if (e->type() == QEvent::Paint && !painted && hasRows_()) {
      static_cast<QWidget*>(o)->removeEventFilter(this);
      painted = true;
    }
    return false;
  }

private:
  std::function<bool()> hasRows_;
};

// make(): creates and shows the screen (returns it); view(screen): its list; hasRows(screen):
// its rows are in the model; complete(screen): all of them (a first page may come before).
template <typename Make, typename View, typename HasRows, typename Complete>
ListScreenTiming timeListScreen(Make make, View view, HasRows hasRows, Complete complete,
                                int timeoutMs = 20000) {
  ListScreenTiming out;
  QElapsedTimer t;
  t.start();
  QWidget* screen = make();
  QAbstractItemView* list = view(screen);
  FirstPaintProbe probe(list->viewport(), [&] { return hasRows(screen); });
  while (!probe.painted && t.elapsed() < timeoutMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  if (!probe.painted) return out;
  out.firstPageMs = t.nsecsElapsed() / 1e6;
  QScrollBar* bar = list->verticalScrollBar();
  QApplication::processEvents();
  // The scroll range follows the rows only after the view's delayed layout: the end is where
  // the last row is in sight, not where the bar stops.
  auto atEnd = [&] {
    const QAbstractItemModel* m = list->model();
    if (!complete(screen) || m->rowCount() == 0) return complete(screen);
    const QRect last = list->visualRect(m->index(m->rowCount() - 1, 0));
    return last.isValid() && list->viewport()->rect().intersects(last);
  };
  // Scrolling starts at once; the rest of the list may arrive meanwhile.
  while (!atEnd() && t.elapsed() < timeoutMs) {
    QElapsedTimer frame;
    frame.start();
    const qint64 cpu = threadCpuNs(), waited = runQueueWaitNs();
    bar->setValue(bar->value() + bar->pageStep());
    list->viewport()->repaint();
    QApplication::processEvents();
    if (frame.nsecsElapsed() / 1e6 > out.worstFrameMs) {
      out.worstFrameMs = frame.nsecsElapsed() / 1e6;
      out.worstFrameCpuMs = (threadCpuNs() - cpu) / 1e6;
      out.worstFrameRunQueueMs = (runQueueWaitNs() - waited) / 1e6;
    }
    ++out.frames;
    if (out.completeMs < 0 && complete(screen)) out.completeMs = t.nsecsElapsed() / 1e6;
  }
  return out;
}
