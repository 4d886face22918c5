// A catalogue browser scrolled to its end as a person flicks through it: the song browser
// of a collection of 5,000 songs (50 a page), against the loopback catalogue (on a thread
// of its own, with its larger data set) answering every request after 300 ms. The list is
// moved down by a screen every 16 ms, and waits at its end while the next page is on its
// way. Prints the rows loaded, the pages that takes, the requests the browser sent for
// them, and the longest event the UI thread handled (wall clock, its own CPU time, and how
// much of it the thread waited for a CPU).
// Goals: no frame over 16 ms; one request per page.
//
//   browse_browsers_bench [latency ms (300)] [songs (5000)]

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStandardPaths>
#include <cstdio>

#include "browse/browse_results_screen.h"
#include "blocks/search_client.h"
#include "catalogue/quaven_db.h"
#include "persistence/user_settings.h"
#include "loopback_thread.h"
#include "support/catalogue_server.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"
#include "support/catalogue_access.h"

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

}  // namespace

int main(int argc, char** argv) {
  TimedApp<QApplication> app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-browsers-bench"));
  QStandardPaths::setTestModeEnabled(true);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 300;
  const int songs = argc > 2 ? std::atoi(argv[2]) : 5000;

  LoopbackThread server([&](CatalogueServer& s) {
    s.data().addBulk(songs);
    s.setLatencyMs(latencyMs);
  });
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  const auto requests = [&] { return server.requestsTo(QStringLiteral("/rpc/browse_music")); };

  CatalogueSearchClient catalogue;
  AppContext context;
  context.catalogue = &catalogue;
  QWidget window;
  window.resize(1000, 720);
  auto* nav = new Navigator(&window);
  nav->setGeometry(window.rect());
  SongScope scope;
  scope.collection = QStringLiteral("modland");
  auto* screen = new BrowseResultsScreen(QStringLiteral("Tracker modules"), scope, context);
  nav->setRoot(screen);
  window.show();
  SongBrowser* browser = screen->browser();
  while (browser->loading()) pump(10);
  const int before = requests() - 1;  // the first page's

  QScrollBar* bar = screen->list()->view()->verticalScrollBar();
  QElapsedTimer clock;
  clock.start();
  app.reset();
  int frames = 0;
  while ((browser->hasMore() || bar->value() < bar->maximum()) && clock.elapsed() < 600000) {
    bar->setValue(bar->value() + screen->list()->view()->viewport()->height());
    ++frames;
    pump(16);
  }
  const qint64 wall = app.longestWall, cpu = app.longestCpu, waited = app.waitInLongest;
  pump(latencyMs + 200);  // anything still on its way is counted too
  const int sent = requests() - before;
  const qint64 total = browser->total();
  const int pages = int((total + SongBrowser::kPageSize - 1) / SongBrowser::kPageSize);
  std::printf("browsers: the song browser of a collection of %lld songs, %d ms latency\n",
              static_cast<long long>(total), latencyMs);
  std::printf("  rows loaded: %d in %.1f s, %d frames\n", browser->model()->itemCount(),
              clock.elapsed() / 1000.0, frames);
  std::printf("  pages: %d   requests sent: %d   (goal: one a page)\n", pages, sent);
  std::printf("  worst frame: %.1f ms wall (%.1f ms waiting for a CPU), %.1f ms UI-thread CPU "
              "(goal: 16 ms)\n",
              wall / 1e6, waited / 1e6, cpu / 1e6);

  return 0;
}
