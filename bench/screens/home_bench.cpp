// The Home tab as a person opens it against a distant catalogue.
//
// The loopback catalogue runs on a thread of its own and answers every request (the lists
// and every picture) after the given latency. The Home page is built with a library that
// holds a few weeks of plays, so that every rail has something to show. Prints the time
// from building the page to the first painted rail, and the longest event the UI thread
// handled (wall clock and the thread's CPU time, with how much of the longest one it waited
// for a CPU) while the rails fill and their pictures arrive, and then while the page and
// its rails scroll; and how long building the page holds the UI thread. Goal: no frame over
// 16 ms.
//
//   screens_home_bench [latency ms (300)]

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "screens/home_rails.h"
#include "screens/home_refresh.h"
#include "screens/home_screen.h"
#include "screens/rail_view.h"
#include "browse/loopback_thread.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"
#include "support/catalogue_access.h"

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

template <typename T>
QCoro::Task<void> into(std::optional<T>* out, QCoro::Task<T> task) {
  *out = co_await task;
}

template <typename T>
T wait(QCoro::Task<T> task) {
  std::optional<T> out;
  into(&out, std::move(task));
  while (!out) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return *out;
}

// Notes when a rail first paints with cards in it.
class PaintWatch : public QObject {
public:
  explicit PaintWatch(const QList<RailView*>& rails) : rails_(rails) {
    for (RailView* r : rails) r->viewport()->installEventFilter(this);
    clock_.start();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && firstNs_ < 0)
      for (RailView* r : rails_)
        if (r->viewport() == o && r->count() > 0) firstNs_ = clock_.nsecsElapsed();
    return false;
  }
  qint64 firstNs() const { return firstNs_; }

private:
  QList<RailView*> rails_;
  QElapsedTimer clock_;
  qint64 firstNs_ = -1;
};

void report(const char* what, const TimedApp<QApplication>& app) {
  std::printf("  %s: worst frame %.1f ms wall, %.1f ms UI-thread CPU (%.1f ms of it waiting "
              "for a CPU)\n",
              what, app.longestWall / 1e6, app.longestCpu / 1e6, app.waitInLongest / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  TimedApp<QApplication> app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-home-bench"));
  QStandardPaths::setTestModeEnabled(true);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  HomeRefresh homeRefresh;  // the application's root makes it; Home reaches it
  const int latency = argc > 1 ? std::atoi(argv[1]) : 300;

  LoopbackThread server([latency](CatalogueServer& s) { s.setLatencyMs(latency); });
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());

  // A library with a few weeks of plays of twenty tracks.
  QTemporaryDir dir;
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  LocalDb db(dir.path() + QStringLiteral("/quaven_local.db"), env);
  wait(db.initialize());
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (int t = 0; t < 20; ++t) {
    localdb::UpsertTrack track;
    track.filePath = dir.path() + QStringLiteral("/tune%1.mod").arg(t);
    track.title = QStringLiteral("Tune %1").arg(t);
    const QString id = wait(db.upsertTrack(track));
    for (int p = 0; p < 20 - t; ++p)
      wait([](LocalDb* d, qint64 at, QString i) -> QCoro::Task<bool> {
        co_await d->insertPlayEventRaw(at, 60000, i);
        co_return true;
      }(&db, now - qint64(p) * 86400 - t, id));
  }

  const AppContext none;
  QWidget window;
  window.resize(1100, 800);
  window.show();
  pump(200);
  // The process's first page pays for first uses (fonts, styles); it is timed apart.
  double coldMs = 0;
  {
    QElapsedTimer t;
    t.start();
    auto* cold = new HomeScreen(nullptr, none, &db, &window);
    cold->show();
    coldMs = t.nsecsElapsed() / 1e6;
    pump(100);
    delete cold;
  }
  app.reset();
  QElapsedTimer clock;
  clock.start();
  auto* page = new HomeScreen(nullptr, none, &db, &window);
  page->setGeometry(window.rect());
  page->show();
  const double builtMs = clock.nsecsElapsed() / 1e6;
  PaintWatch watch({page->featured()->rail(), page->trending()->rail(),
                    page->allTimeTop()->rail(), page->yourTrends()->rail(),
                    page->yourAllTimeTop()->rail()});
  PaintWatch catalogue(
      {page->featured()->rail(), page->trending()->rail(), page->allTimeTop()->rail()});
  while (catalogue.firstNs() < 0 && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  // Every rail, then every picture (one request each, at the same latency).
  while (clock.elapsed() < 20000 &&
         (page->featured()->rail()->count() == 0 || page->trending()->rows().isEmpty() ||
          page->allTimeTop()->rows().isEmpty()))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  const qint64 filledMs = clock.elapsed();
  pump(latency * 3 + 1000);
  std::printf("home: %d ms latency\n", latency);
  std::printf("  page built in %.1f ms (the process's first page: %.1f ms)\n", builtMs, coldMs);
  std::printf("  first painted rail: %.0f ms (the library's); first catalogue rail: %.0f ms;"
              " every catalogue rail filled: %lld ms\n",
              (watch.firstNs() + builtMs * 1e6) / 1e6, (catalogue.firstNs() + builtMs * 1e6) / 1e6,
              filledMs);
  report("filling", app);

  app.reset();
  QScrollBar* pageBar = page->scrollArea()->verticalScrollBar();
  int frames = 0;
  for (int pass = 0; pass < 2; ++pass) {
    while (pass == 0 ? pageBar->value() < pageBar->maximum() : pageBar->value() > 0) {
      pageBar->setValue(pageBar->value() + (pass == 0 ? 24 : -24));
      ++frames;
      pump(16);
    }
  }
  for (RailView* rail : {page->trending()->rail(), page->featured()->rail()}) {
    QScrollBar* bar = rail->horizontalScrollBar();
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + 20);
      ++frames;
      pump(16);
    }
  }
  std::printf("  scrolling: %d frames\n", frames);
  report("scrolling", app);

  delete page;
  return 0;
}
