#pragma once
// How long the UI thread is held: an application object that times every event the UI
// thread handles (outermost only) by the wall clock and by the thread's own CPU time, with
// how much of the longest one the thread spent runnable but waiting for a CPU (a busy
// machine's share, from the scheduler's statistics), and what the longest by CPU was.
// Shared by the benchmarks that print a longest stall.

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QString>
#include <QThread>
#include <algorithm>
#include <ctime>

inline qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Nanoseconds this thread has spent runnable but waiting for a CPU.
inline qint64 runQueueWaitNs() {
  QFile f(QStringLiteral("/proc/thread-self/schedstat"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(1).toLongLong();
}

template <typename App>
class TimedApp : public App {
public:
  using App::App;
  bool notify(QObject* o, QEvent* e) override {
    // Worker threads deliver their own events through here too (a database request of
    // seconds); they neither count nor touch the UI thread's nesting.
    if (QThread::currentThread() != this->thread()) return App::notify(o, e);
    if (depth_++ > 0) {
      const bool r = App::notify(o, e);
      --depth_;
      return r;
    }
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = threadCpuNs(), waited = runQueueWaitNs();
    // Read before delivery: the receiver may be gone after it.
    const char* receiver = o->metaObject()->className();
    const int type = int(e->type());
    const bool r = App::notify(o, e);
    if (const qint64 spent = threadCpuNs() - cpu; spent > longestCpu) {
      longestCpu = spent;
      longestCpuEvent = QStringLiteral("%1 event %2").arg(QLatin1String(receiver)).arg(type);
    }
    if (wall.nsecsElapsed() > longestWall) {
      longestWall = wall.nsecsElapsed();
      waitInLongest = runQueueWaitNs() - waited;
    }
    --depth_;
    return r;
  }
  void reset() {
    longestCpu = longestWall = waitInLongest = 0;
    longestCpuEvent.clear();
  }
  qint64 longestCpu = 0, longestWall = 0, waitInLongest = 0;
  // The receiver's class and the event's type of the longest by CPU, to tell what held it.
  QString longestCpuEvent;

private:
  int depth_ = 0;
};
