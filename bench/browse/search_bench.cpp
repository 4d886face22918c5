// The search screen as a person types and scrolls.
//
// Typing: a 12-character query typed at 80 ms a key into the search field, against the
// loopback catalogue (on a thread of its own) answering every request after 300 ms. Prints
// the requests the screen sent (track searches, and every request) and the time from the
// last key to the first page of songs painted. Goal: one track search per settled query.
//
// Scrolling: a result list of 5,000 song rows scrolled from top to bottom, a page a frame,
// each frame the scroll and the repaint it causes. Prints the longest frame (wall clock and
// the UI thread's CPU time), and no figure at all when the list never painted. Goal: no
// frame over 16 ms.
//
//   browse_search_bench [latency ms (300)] [rows (5000)]

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "browse/search_screen.h"
#include "catalogue/quaven_db.h"
#include "persistence/user_settings.h"
#include "blocks/song_tile.h"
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

// Notes when a widget paints after a condition holds.
class PaintWatch : public QObject {
public:
  PaintWatch(QWidget* w, std::function<bool()> ready) : ready_(std::move(ready)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && paintedAtNs < 0 && ready_()) painted = true;
    return false;
  }
  bool painted = false;
  qint64 paintedAtNs = -1;

private:
  std::function<bool()> ready_;
};

void typing(int latencyMs) {
  LoopbackThread server([latencyMs](CatalogueServer& s) { s.setLatencyMs(latencyMs); });
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());

  CatalogueSearchClient catalogue;
  AppContext context;
  context.catalogue = &catalogue;
  QWidget window;
  window.resize(1000, 720);
  auto* nav = new Navigator(&window);
  nav->setGeometry(window.rect());
  auto* screen = new SearchScreen(context);
  nav->setRoot(screen);
  window.show();
  pump(latencyMs + 300);  // collections and categories arrive
  const auto countOf = [&](const QString& path) { return server.requestsTo(path); };
  const int before = countOf({}), searchesBefore = countOf(QStringLiteral("/rpc/search_music"));

  QListView* songs = screen->tabList(SearchTab::All)->view();
  SearchController* c = screen->controller();
  PaintWatch watch(songs->viewport(), [&] { return c->tracks()->itemCount() > 0; });
  QElapsedTimer clock;
  clock.start();
  const QString query = QStringLiteral("harbour ligh");
  QLineEdit* field = screen->searchField();
  field->setFocus();
  qint64 lastKeyNs = 0;
  for (const QChar ch : query) {
    QTest::keyClick(field, ch.toLatin1());
    lastKeyNs = clock.nsecsElapsed();
    pump(80);
  }
  while (!watch.painted && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    if (watch.painted) watch.paintedAtNs = clock.nsecsElapsed();
  }
  pump(latencyMs + 200);  // anything still on its way is counted too
  const int searches = countOf(QStringLiteral("/rpc/search_music")) - searchesBefore;
  const int all = countOf({}) - before;
  std::printf("typing: %d-character query at 80 ms a key, %d ms latency\n", int(query.size()),
              latencyMs);
  std::printf("  track searches sent: %d   requests sent: %d\n", searches, all);
  std::printf("  last key to painted first page: %.0f ms (%d rows)\n",
              watch.paintedAtNs < 0 ? -1.0 : (watch.paintedAtNs - lastKeyNs) / 1e6,
              c->tracks()->itemCount());
}

// Counts the list's paints: a frame that painted nothing timed nothing.
class PaintCount : public QObject {
public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Answers false when nothing could be timed (the list never laid out or never painted):
// then no figure is printed, only why.
bool scrolling(int rows) {
  CatalogueSearchClient client;
  SearchController controller(&client, {});
  QList<SearchResult> list;
  list.reserve(rows);
  static const char* kExts[] = {"mod", "sid", "nsf", "xm", "s3m", "vgm", "spc", "ay"};
  for (int i = 0; i < rows; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("song-%1").arg(i);
    r.title = QStringLiteral("Tune number %1 of the long list").arg(i);
    r.filename = QStringLiteral("tune%1.%2").arg(i).arg(QLatin1String(kExts[i % 8]));
    r.formatExt = QLatin1String(kExts[i % 8]);
    r.artistNames = {QStringLiteral("Composer %1").arg(i % 97)};
    r.album = QStringLiteral("Album %1").arg(i / 12);
    r.platform = QStringLiteral("Amiga");
    r.fileSize = 1000 + i * 37;
    r.rating = 3 + (i % 20) / 10.0;
    r.popularity = i % 100;
    r.durationMs = 60000 + i * 10;
    r.totalLengthMs = r.durationMs;
    r.collection = QStringLiteral("modland");
    list << r;
  }
  SongResultsModel model;
  model.replaceRows(list, {}, false);
  model.setPaging({rows, false, false, false});
  const AppContext none;
  PagedListView view;
  view.setModel(&model);
  new SongTileActions(
      view.view(), [&](const QModelIndex& i) { return model.rowAt(i); }, SongTileOptions{}, none);
  view.resize(1000, 720);
  view.show();
  QListView* listView = view.view();
  QScrollBar* bar = listView->verticalScrollBar();
  // The scroll range exists once the view's delayed layout ran: wait for it, bounded.
  QElapsedTimer wait;
  wait.start();
  while (bar->maximum() == 0 && wait.elapsed() < 5000) pump(20);
  if (bar->maximum() == 0) {
    std::printf("scrolling: the list of %d rows never laid out; nothing timed\n", rows);
    return false;
  }
  PaintCount painted(listView->viewport());
  // A frame: the scroll, the synchronous repaint it causes and the events it leaves.
  double worstMs = 0, worstCpuMs = 0;
  int frames = 0;
  QElapsedTimer clock;
  clock.start();
  while (bar->value() < bar->maximum()) {
    QElapsedTimer frame;
    frame.start();
    const qint64 cpu = threadCpuNs();
    bar->setValue(bar->value() + listView->viewport()->height());
    listView->viewport()->repaint();
    QCoreApplication::processEvents();
    const double ms = frame.nsecsElapsed() / 1e6;
    if (ms > worstMs) {
      worstMs = ms;
      worstCpuMs = (threadCpuNs() - cpu) / 1e6;
    }
    ++frames;
    pump(16);
  }
  std::printf("scrolling: %d rows, %d frames in %.1f s, %d paints of the list\n", rows, frames,
              clock.elapsed() / 1000.0, painted.paints);
  if (frames == 0 || painted.paints < frames) {
    std::printf("  the list did not paint every frame; no worst frame to report\n");
    return false;
  }
  std::printf("  worst frame: %.1f ms wall, %.1f ms UI-thread CPU (goal <= 16)\n", worstMs,
              worstCpuMs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-browse-bench"));
  QStandardPaths::setTestModeEnabled(true);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  const int latency = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 5000;
  typing(latency);
  return scrolling(rows) ? 0 : 1;
}
