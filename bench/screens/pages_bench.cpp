// The Stats tab on a library of 100,000 tracks and 1,000,000 plays spread over three years:
// for each period (and last year, picked in the picker's sheet), the time from opening the
// tab or clicking the period's (the year's) chip to the first
// complete paint (every figure there), and the longest the UI thread is held meanwhile, by
// the wall clock and by its own CPU time, with the load average beside (the machine may be
// shared); three rounds. And an
// album page of 500 tracks scrolled to its end a page at a time: the worst frame.
//
// Building the library takes minutes: with QUAVEN_BENCH_CACHE=<file> the built database is
// kept in that file and copied in on later runs. Arguments name the parts (stats, album);
// none runs both.
#include "fake_album_services.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "screens/album_detail_screen.h"
#include "playback/play_intents.h"
#include "screens/fit_list_view.h"
#include "screens/stats_screen.h"
#include "screens/stats_widgets.h"
#include "synthetic_library.h"
#include "ui/chip.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

using App = TimedApp<QApplication>;

// One million plays over the last three years, of every track, with lengths and engines.
void addPlays(sqlite3* db) {
  using namespace localdb;
  const Rows ids = query(db, "SELECT id FROM tracks");
  const char* backends[] = {"openmpt", "gme", "sidplay", "adplug", "ffmpeg"};
  QRandomGenerator rng(45);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (int chunk = 0; chunk < 1000000; chunk += 100000) {
    transaction(db, [&] {
      Statement pe(db,
                   "INSERT INTO play_events (track_id, played_at, played_ms, backend, pushed) "
                   "VALUES (?, ?, ?, ?, 1)");
      for (int i = chunk; i < chunk + 100000; ++i) {
        pe.reset();
        const int r = int(rng.bounded(100));
        pe.bind({ids[rng.bounded(int(ids.size()))].value("id"),
                 now - qint64(rng.bounded(3 * 365 * 86400)),
                 r < 10 ? QVariant() : QVariant(qint64(rng.bounded(2000, 300000))),
                 backends[r % 5]});
        pe.step();
      }
    });
  }
  exec(db, "ANALYZE");
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

qint64 processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return done();
}

// Paints of a widget, counted, so that "shown" means painted after the figures arrived.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The one-minute load average: the machine may be shared, and a figure means little
// without it.
double loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return f.readAll().split(' ').value(0).toDouble();
}

struct Measure {
  double completeMs = -1;
  // What the trigger itself (building the page, clicking a chip) held the UI thread for.
  double triggerMs = 0, triggerCpuMs = 0;
  // The longest event the UI thread handled until the page was complete.
  double longestMs = 0, longestCpuMs = 0, longestWaitMs = 0;
  // CPU spent until complete: by the UI thread, and by the others (the queries on the
  // database's worker), which the wall clock of a shared machine hides.
  double uiCpuMs = 0, otherCpuMs = 0;
  double load = 0;
  QString longestCpuEvent;  // the trigger, or the event that held the UI thread's CPU longest
};

void report(const char* what, int round, bool opened, const Measure& m) {
  std::printf(
      "Stats tab, %-13s run %d: complete paint %5.0f ms (goal <= 500); UI thread: longest "
      "event %5.1f ms wall / %5.1f ms CPU (%.1f ms of it waiting for a CPU), %s %.1f ms wall / "
      "%.1f ms CPU (goal <= 16); CPU until complete: UI thread %.0f ms, queries %.0f ms; load "
      "average %.2f\n  longest by CPU: %s\n",
      what, round, m.completeMs, m.longestMs, m.longestCpuMs, m.longestWaitMs,
      opened ? "opening the tab" : "the click", m.triggerMs, m.triggerCpuMs, m.uiCpuMs,
      m.otherCpuMs, m.load, qPrintable(m.longestCpuEvent));
}

// Runs trigger (which builds the page when there is none yet), then waits until the page
// shows the figures of the period it asked for.
Measure measureLoad(App& app, StatsScreen*& stats, const std::function<void()>& trigger) {
  Measure m;
  app.reset();
  QElapsedTimer t;
  t.start();
  const qint64 cpu = threadCpuNs(), processCpu = processCpuNs();
  trigger();
  m.triggerMs = t.nsecsElapsed() / 1e6;
  m.triggerCpuMs = (threadCpuNs() - cpu) / 1e6;
  // The answers come back through the event loop, which runs only below: nothing is
  // missed by watching from here on. The cards are built in an event after the page's, and
  // before the answers: counting starts when the figures stand in them.
  std::optional<PaintCounter> paints;
  const auto figuresIn = [&] {
    if (!paints && stats->figuresShown() && !stats->loader()->loading())
      paints.emplace(stats->findChildren<StatCard*>().first());
  };
  const QMetaObject::Connection c =
      QObject::connect(stats->loader(), &StatsLoader::changed, stats, figuresIn);
  waitFor([&] { return paints && paints->paints > 0; });
  m.completeMs = t.nsecsElapsed() / 1e6;
  m.uiCpuMs = (threadCpuNs() - cpu) / 1e6;
  m.otherCpuMs = (processCpuNs() - processCpu) / 1e6 - m.uiCpuMs;
  m.longestMs = std::max(app.longestWall / 1e6, m.triggerMs);
  m.longestCpuMs = std::max(app.longestCpu / 1e6, m.triggerCpuMs);
  m.longestCpuEvent = app.longestCpu / 1e6 >= m.triggerCpuMs ? app.longestCpuEvent
                                                              : QStringLiteral("the trigger");
  m.longestWaitMs = app.waitInLongest / 1e6;
  m.load = loadAverage();
  QObject::disconnect(c);
  return m;
}

void benchStats(App& app, QWidget& window, const QString& dir) {
  const QString path = dir + "/quaven_local.db";
  localdb::MigrationEnv env;
  env.appSupportDir = dir;
  env.log = [](const QString&) {};
  const QString cache = qEnvironmentVariable("QUAVEN_BENCH_CACHE");
  if (!cache.isEmpty() && QFile::exists(cache) && QFile::copy(cache, path)) {
    std::printf("library copied from %s\n", qPrintable(cache));
  } else {
    QElapsedTimer build;
    build.start();
    {
      localdb::Connection conn = localdb::openDatabase(path, env);
      localdb::populateSyntheticLibrary(conn.get(), 0);
      addPlays(conn.get());
    }
    std::printf("built 100000 tracks and 1000000 plays in %.0f ms\n", build.nsecsElapsed() / 1e6);
    if (!cache.isEmpty()) QFile::copy(path, cache);
  }
  LocalDb db(path, env);
  if (!QCoro::waitFor(db.initialize())) {
    std::printf("database did not open\n");
    return;
  }
  // The application's style and fonts are warm when a user opens the tab: a page over an
  // empty library is built and dropped first.
  {
    QTemporaryDir warmDir;
    localdb::MigrationEnv warmEnv;
    warmEnv.appSupportDir = warmDir.path();
    warmEnv.log = [](const QString&) {};
    LocalDb warm(warmDir.path() + "/warm.db", warmEnv);
    QCoro::waitFor(warm.initialize());
    QElapsedTimer w;
    w.start();
    auto* page = new StatsScreen({}, &warm, &window);
    page->setGeometry(window.rect());
    page->show();
    std::printf("(a cold first page: built in %.1f ms)\n", w.nsecsElapsed() / 1e6);
    waitFor([&] { return page->figuresShown(); }, 5000);
    delete page;
  }
  const QString trackId =
      QCoro::waitFor(db.rawQuery(QStringLiteral("SELECT id FROM tracks LIMIT 1")))
          .value(0)
          .value(QStringLiteral("id"))
          .toString();
  // Three rounds, each after a play is recorded, so that none reuses what the last one
  // read: the tab as a user opens it (its default period), then each other period's chip.
  const char* names[] = {"last 7 days", "last 30 days", "this year", "all time"};
  for (int round = 1; round <= 3; ++round) {
    QCoro::waitFor(db.recordPlay(trackId, QStringLiteral("openmpt")));
    StatsScreen* stats = nullptr;
    report("last 30 days", round, true, measureLoad(app, stats, [&] {
             stats = new StatsScreen({}, &db, &window);
             stats->setGeometry(window.rect());
             stats->show();
           }));
    for (int i : {0, 2, 3})
      report(names[i], round, false,
             measureLoad(app, stats, [&] { stats->periodChips().at(i)->click(); }));
    // A picked year, as a user picks it: the picker's sheet, then last year's chip (a whole
    // year of plays), timed from the tap on it.
    const QString year = QString::number(QDate::currentDate().year() - 1);
    stats->pickerChip()->click();
    Chip* yearChip = nullptr;
    waitFor([&] {
      for (Chip* c : window.findChildren<Chip*>())
        if (c->label() == year && c->isVisible()) yearChip = c;
      return yearChip != nullptr;
    });
    if (yearChip)
      report(qPrintable("picked " + year), round, false,
             measureLoad(app, stats, [&] { yearChip->click(); }));
    else
      std::printf("Stats tab, picked year: the picker offered no %s\n", qPrintable(year));
    delete stats;
  }
}

void benchAlbum(App& app, QWidget& window) {
  FakeAlbumServices services;
  for (int i = 0; i < 500; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("song-%1").arg(i);
    r.collection = QStringLiteral("modland");
    r.title = QStringLiteral("Track number %1 of a long album").arg(i + 1);
    r.filename = QStringLiteral("track%1.mod").arg(i);
    r.formatExt = QStringLiteral("mod");
    r.fileSize = 40000 + i;
    r.artistNames = {QStringLiteral("Nova Drift"), QStringLiteral("Mira Tone")};
    r.trackPosition = i + 1;
    r.totalLengthMs = 120000 + i;
    r.rating = 4.1;
    r.popularity = 90 + i % 10;
    services.albumRows << r;
  }
  services.totalCount = 500;
  services.onDisk = {QStringLiteral("song-3"), QStringLiteral("song-40")};
  AlbumRef ref;
  ref.name = QStringLiteral("A Long Album");
  ref.albumId = QStringLiteral("long-album");
  AppContext context;
  context.albums = &services;
  PlayIntents nowhere(nullptr, nullptr);  // plays into no queue
  context.play = &nowhere;
  auto* page = new AlbumDetailScreen(ref, context, &window);
  page->setGeometry(window.rect());
  page->show();
  // Pages of 50: the album is loaded in full before it is scrolled.
  waitFor([&] { return !page->controller()->loading(); });
  while (page->controller()->hasMore()) {
    const int before = page->controller()->loaded();
    page->controller()->loadMore();
    waitFor([&] { return page->controller()->loaded() > before; });
  }
  waitFor([&] { return page->trackList()->height() > 500 * 40; });
  QApplication::processEvents();
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  double worst = 0, worstCpu = 0;
  int frames = 0;
  app.reset();
  while (bar->value() < bar->maximum()) {
    QElapsedTimer frame;
    frame.start();
    const qint64 cpu = threadCpuNs();
    bar->setValue(bar->value() + bar->pageStep());
    page->scrollArea()->viewport()->repaint();
    QApplication::processEvents();
    if (frame.nsecsElapsed() / 1e6 > worst) {
      worst = frame.nsecsElapsed() / 1e6;
      worstCpu = (threadCpuNs() - cpu) / 1e6;
    }
    ++frames;
  }
  std::printf(
      "album page of %d tracks: worst frame scrolling to the end %.1f ms (the UI thread working "
      "%.1f ms) over %d frames (goal <= 16); longest UI event %.1f ms\n",
      page->controller()->loaded(), worst, worstCpu, frames, app.longestWall / 1e6);
  delete page;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QStandardPaths::setTestModeEnabled(true);
  App app(argc, argv);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  QStringList parts = app.arguments().mid(1);
  if (parts.isEmpty()) parts = {QStringLiteral("stats"), QStringLiteral("album")};
  QTemporaryDir dir;
  QWidget window;
  window.resize(1100, 760);
  window.show();
  if (parts.contains(QStringLiteral("stats"))) benchStats(app, window, dir.path());
  if (parts.contains(QStringLiteral("album"))) benchAlbum(app, window);
  return 0;
}
