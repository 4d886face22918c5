// The local playlist screen at scale: a library of 100k tracks, one playlist of 5,000 of
// them. Prints the time from pushing the screen to its first painted page of rows, and the
// longest UI-thread event (wall and CPU, with the part spent waiting for a CPU) while the
// list is scrolled to its end a wheel step at a time. Goals: first page under 100 ms; no
// event over 16 ms.
#include "library/playlists/local_playlist_screen.h"
#include "library/playlists/playlist_rows.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <cstdio>

using namespace localdb;

namespace {

constexpr int kTracks = 100000, kEntries = 5000;

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Notes the first paint of the list once it holds rows.
class FirstPaint : public QObject {
public:
  explicit FirstPaint(PlaylistListView* list) : list_(list) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !painted && list_->model() && list_->model()->rowCount() > 0)
      painted = true;
    return false;
  }
  bool painted = false;

private:
  PlaylistListView* list_;
};

}  // namespace

int main(int argc, char** argv) {
  TimedApp<QApplication> app(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication::setApplicationName(QStringLiteral("quaven-playlist-bench"));
  QStandardPaths::setTestModeEnabled(true);
  QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  LocalDb* db = LocalDb::instance();
  if (!QCoro::waitFor(db->initialize())) return 1;

  QElapsedTimer build;
  build.start();
  const QString docs = QDir::tempPath();
  const QString playlistId = [&] {
    auto f = db->run([&docs](sqlite3* c) {
      QString id;
      transaction(c, [&] {
        Statement t(c,
                    "INSERT INTO tracks (id, file_path, subsong_idx, title, artist, meta_album, "
                    "duration_s, format_ext, source) VALUES (?, ?, 0, ?, ?, ?, 180.0, 'mod', "
                    "'local')");
        for (int i = 0; i < kTracks; ++i) {
          t.reset();
          t.bind({QString("t%1").arg(i), QString("%1/lib/%2.mod").arg(docs).arg(i),
                  QString("Track %1").arg(i), QString("Artist %1").arg(i / 10 % 700),
                  QString("Album %1").arg(i / 10)});
          t.step();
        }
        id = createPlaylist(c, QStringLiteral("Big"));
        Statement e(c,
                    "INSERT INTO playlist_tracks (playlist_id, track_id, position, added_at) "
                    "VALUES (?, ?, ?, 0)");
        for (int i = 0; i < kEntries; ++i) {
          e.reset();
          e.bind({id, QString("t%1").arg((qint64(i) * 7919) % kTracks), double(i)});
          e.step();
        }
      });
      exec(c, "ANALYZE");
      return id;
    });
    f.waitForFinished();
    return f.result();
  }();
  std::printf("built %d tracks and a %d-entry playlist in %.0f ms\n", kTracks, kEntries,
              build.nsecsElapsed() / 1e6);
  const auto playlist = QCoro::waitFor(db->playlistById(playlistId));

  Navigator window;
  window.resize(1280, 800);
  window.setRoot(new QWidget);
  window.show();
  pump(200);

  // Opened twice: first as the process's first screen (fonts and icons load on the way),
  // then again as in a running application.
  LocalPlaylistScreen* screen = nullptr;
  for (const char* when : {"first open", "opened again"}) {
    if (screen) {
      window.pop();
      pump(500);
    }
    app.reset();
    QElapsedTimer open;
    open.start();
    const qint64 cpu = threadCpuNs();
    screen = new LocalPlaylistScreen(*playlist, {}, nullptr);
    FirstPaint probe(screen->list());
    screen->list()->viewport()->installEventFilter(&probe);
    window.push(screen);
    while (!probe.painted && open.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    const double firstPage = open.nsecsElapsed() / 1e6;
    std::printf("%s: first painted page of %d rows: %.1f ms (goal < 100), UI thread CPU %.1f ms\n",
                when, screen->model()->rowCount(), firstPage, (threadCpuNs() - cpu) / 1e6);
    std::printf("  longest event while opening: %.1f ms wall, %.1f ms CPU\n", app.longestWall / 1e6,
                app.longestCpu / 1e6);
    while (screen->partial() && open.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf(
        "  whole list of %d rows after %.0f ms; longest event until then %.1f ms wall, "
        "%.1f ms CPU\n",
        screen->model()->rowCount(), open.nsecsElapsed() / 1e6, app.longestWall / 1e6,
        app.longestCpu / 1e6);
    screen->list()->viewport()->removeEventFilter(&probe);
    pump(300);
  }

  app.reset();
  QScrollBar* bar = screen->list()->verticalScrollBar();
  int steps = 0;
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + 3 * 60);
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    screen->list()->viewport()->repaint();
    ++steps;
  }
  pump(200);
  std::printf(
      "scrolled to the end in %d steps: longest event %.1f ms wall (%.1f ms waiting for a "
      "CPU), %.1f ms CPU (goal: none over 16)\n",
      steps, app.longestWall / 1e6, app.waitInLongest / 1e6, app.longestCpu / 1e6);
  return 0;
}
