// The library on the persistence benchmark's library (100k tracks, 20k of them in the
// library). The library root: the time from opening it to its first painted screenful of
// "Recently added" cards and counts, and to every card. The tracks screen: the time from
// opening it to its first painted page, and the longest frame while the list is scrolled to
// its end, in the list and the grid; it is opened as a user does, from the library root once
// that has loaded (fonts, style and the database connection are warm by then). Other list
// screens of the library add a block of their own with timeListScreen.
#include "library/library_list_screen.h"
#include "library/library_screen.h"
#include "list_screen_timing.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "synthetic_library.h"
#include "ui/app_context.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  TimedApp<QApplication> app(argc, argv);
  // The application's palette and style sheet: the scroll bar and fields paint as they do
  // for a user.
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  QTemporaryDir dir;
  const QString path = dir.path() + "/quaven_local.db";
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  env.log = [](const QString&) {};
  {
    localdb::Connection conn = localdb::openDatabase(path, env);
    localdb::populateSyntheticLibrary(conn.get(), 0);
  }
  LocalDb db(path, env);
  if (!QCoro::waitFor(db.initialize())) {
    std::printf("database did not open\n");
    return 1;
  }

  QWidget window;
  window.resize(1280, 800);
  window.show();
  AppContext context;
  context.db = &db;
  // The library root, opened twice (the first time warms fonts, style and the connection):
  // the time to its first painted screenful of cards with the counts, then to every card.
  for (const char* when : {"first open", "opened again"}) {
    app.reset();
    QElapsedTimer open;
    open.start();
    LibraryScreen library(context, &window);
    library.setGeometry(window.rect());
    library.show();
    FirstPaintProbe probe(library.recentView()->viewport(),
                          [&] { return library.recentModel()->rowCount() > 0; });
    while (!probe.painted && open.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(200);
    }
    const double firstMs = probe.painted ? open.nsecsElapsed() / 1e6 : -1;
    const int firstCards = library.recentModel()->rowCount();
    const qint64 counted = library.counts().tracks;
    while (library.recentModel()->rowCount() < 20000 && open.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf(
        "library root (%s, %d items): first screenful of %d cards, %lld tracks counted, %.1f ms "
        "(goal < 100), every card after %.1f ms; longest UI event %.1f ms (%.1f ms CPU)\n",
        when, library.recentModel()->rowCount(), firstCards, qlonglong(counted), firstMs,
        open.nsecsElapsed() / 1e6, app.longestWall / 1e6, app.longestCpu / 1e6);
  }
  for (const char* mode : {"list", "grid"}) {
    UserSettings::instance()->setLibraryViewMode(QString::fromLatin1(mode));
    LibraryTracksScreen* screen = nullptr;
    app.reset();
    const ListScreenTiming t = timeListScreen(
        [&]() -> QWidget* {
          screen = new LibraryTracksScreen(context, &window);
          screen->setGeometry(window.rect());
          screen->show();
          return screen;
        },
        [](QWidget* s) -> QAbstractItemView* { return static_cast<LibraryListScreen*>(s)->view(); },
        [](QWidget* s) { return static_cast<LibraryListScreen*>(s)->model()->rowCount() > 0; },
        [](QWidget* s) { return !static_cast<LibraryListScreen*>(s)->partial(); });
    std::printf(
        "tracks screen (%s, %d items): first page %.1f ms (goal < 100), every row after "
        "%.1f ms, worst frame scrolling to the end %.1f ms (the UI thread working %.1f ms, "
        "waiting for a CPU %.1f ms) over %d frames (goal <= 16); longest UI event %.1f ms\n",
        mode, screen ? screen->model()->rowCount() : 0, t.firstPageMs, t.completeMs, t.worstFrameMs,
        t.worstFrameCpuMs, t.worstFrameRunQueueMs, t.frames, app.longestWall / 1e6);
    delete screen;
  }
  return 0;
}
