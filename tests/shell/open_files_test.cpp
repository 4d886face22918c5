// Files from outside reaching the shell: a drop on an idle player plays at once, a busy one
// asks once, later rows join the question, and a dismissed question changes nothing. The
// question is the catalogue's play-choice sheet, with its shortcuts for one track.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QLabel>
#include <QMimeData>
#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "l10n/app_localizations.h"
#include "persistence/track_record.h"
#include "playback/player_controller.h"
#include "playback/player_fakes.h"
#include "playback/queue_controller.h"
#include "shell/app_shell.h"
#include "ui/app_snack.h"
#include "shell/local_import_pickers.h"
#include "shell/local_paths_opener.h"
#include "playback/play_intents.h"
#include "support/fake_router.h"
#include "support/fake_shell_services.h"
#include "ui/app_context.h"
#include "ui/list_row.h"
#include "ui/shared_widgets.h"
#include "ui/modal_sheet.h"

namespace {

struct ShellRig {
  QTemporaryDir dir;
  // Rows the library already holds for a path (its album, its subsongs).
  QHash<QString, QList<TrackRecord>> known;
  FakePlayerEngine engine;
  TestSettings settings;
  ScriptedServices svc;
  PlayerController ctl{&engine, svc.services()};
  QueueController queue{&ctl, &engine, nullptr};
  PlayIntents play{&queue, &ctl};
  FakeRouter router;
  AppContext ctx;
  // Opened files resolve by their names and what the library already holds, and whether a
  // file is loaded is the player's; the screens and the account are left out.
  struct Fakes : FakeShellServices {
    ShellRig* rig = nullptr;
    bool hasFile() const override { return rig->ctl.hasFile(); }
    LocalOpenServices localOpenServices() override {
      LocalOpenServices o;  // names decide; every module is one song
      o.canPlay = [](const QString&) { return false; };
      o.knownRows = [known = rig->known](const QStringList& paths) {
        QHash<QString, QList<TrackRecord>> out;
        for (const QString& p : paths)
          if (known.contains(p)) out.insert(p, known.value(p));
        return out;
      };
      return o;
    }
  } fakes;
  std::unique_ptr<AppShell> shell;

  ShellRig() {
    ctx.player = &ctl;
    ctx.queue = &queue;
    ctx.play = &play;
    ctx.router = &router;
    fakes.rig = this;
    shell = std::make_unique<AppShell>(fakes.wiring(&ctx));
    shell->resize(800, 600);
    shell->show();
    AppSnack::setRootWindow(shell.get());
    // The welcome tour's turn comes after the first frame; this run shows none.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    shell->repaint();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !shell->covered(); }));
  }
  ~ShellRig() { AppSnack::setRootWindow(nullptr); }

  QString file(const QString& rel) {
    const QString p = QDir(dir.path()).filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return p;
  }
  void settle() {
    LocalPathsOpener* o = shell->opener();
    QSignalSpy idle(o, &LocalPathsOpener::idle);
    if (o->running() > 0) {
      ASSERT_TRUE(idle.wait(10000));
    }
    QCoreApplication::processEvents();
  }
  ModalSheet* sheet() { return shell->findChild<ModalSheet*>(); }
  QStringList queued() const {
    QStringList out;
    for (const auto& it : queue.queue().items()) out << QFileInfo(it->record().filePath).fileName();
    return out;
  }
  QString snack() const {
    QWidget* bar = AppSnack::currentBar();
    auto* text = bar ? bar->findChild<SweepText*>() : nullptr;
    return text ? text->text() : QString();
  }
};

TEST(OpenFiles, AFolderDroppedOnAnIdlePlayerPlaysItsTunesInOrder) {
  ShellRig rig;
  const QString folder = QFileInfo(rig.file("drop/b.MOD")).absolutePath();
  rig.file("drop/A.mod");
  rig.file("drop/sub/c.xm");
  rig.file("drop/cover.jpg");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(folder)});
  rig.shell->openDroppedItems(mime);
  rig.settle();
  EXPECT_EQ(rig.queued(), QStringList({"A.mod", "b.MOD", "c.xm"}));
  EXPECT_EQ(rig.engine.loaded, QDir(folder).filePath("A.mod"));
  EXPECT_FALSE(rig.sheet()) << "nothing was playing: no question";
}

TEST(OpenFiles, ABusyPlayerAsksOnceAndLaterFilesJoinTheQuestion) {
  ShellRig rig;
  rig.queue.startLocalTrackQueue(
      {localRecord(rig.file("q/0.mod")), localRecord(rig.file("q/1.mod"))});
  QCoreApplication::processEvents();
  rig.shell->openLocalPaths({rig.file("o/a.mod"), rig.file("o/b.mod"), rig.file("o/c.mod")});
  rig.settle();
  ASSERT_TRUE(rig.sheet());
  EXPECT_TRUE(rig.sheet()->findChild<QLabel*>("play-choice-title")->text().startsWith("3 tracks"));
  rig.shell->openLocalPaths({rig.file("o/d.mod")});  // the Finder, while it is asked
  rig.settle();
  rig.sheet()->findChild<QAbstractButton*>("play-choice-1")->click();  // play next
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.queued(), QStringList({"0.mod", "a.mod", "b.mod", "c.mod", "d.mod", "1.mod"}));
  EXPECT_EQ(rig.queue.index(), 0);
  EXPECT_EQ(rig.snack(), "4 tracks added to the queue");
}

// Files opened at launch while the release notes cover the shell: an idle player plays at
// once; a busy one's question waits for them to go, then shows with the keys in it.
TEST(OpenFiles, AQuestionWaitsForWhatCoversTheShellAndThenTakesTheKeys) {
  ShellRig rig;
  rig.shell->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell.get()));
  rig.shell->holdWelcomeTour(true);
  const QString first = rig.file("q/0.mod");
  rig.shell->openLocalPaths({first});  // an idle player asks nothing: it plays at once
  rig.settle();
  EXPECT_EQ(rig.engine.loaded, first);
  const QString opened = rig.file("o/a.mod");
  rig.shell->openLocalPaths({opened});
  EXPECT_FALSE(QTest::qWaitFor([&] { return rig.sheet() != nullptr; }, 500))
      << "asked beneath what covers the shell";
  rig.shell->holdWelcomeTour(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sheet() != nullptr; }));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus && rig.sheet()->isAncestorOf(focus)) << "the keys are not in the question";
  QTest::keyClick(focus, Qt::Key_Space);  // its first choice: play now
  rig.settle();
  EXPECT_EQ(rig.engine.loaded, opened);
}

TEST(OpenFiles, ADismissedQuestionForgetsTheRows) {
  ShellRig rig;
  rig.queue.startLocalTrackQueue({localRecord(rig.file("q/0.mod"))});
  QCoreApplication::processEvents();
  rig.shell->openLocalPaths({rig.file("o/a.mod")});
  rig.settle();
  ASSERT_TRUE(rig.sheet());
  EXPECT_EQ(rig.sheet()->findChild<QLabel*>("play-choice-title")->text(), "a");
  rig.sheet()->finish();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.queued(), QStringList({"0.mod"}));
  rig.shell->openLocalPaths({rig.dir.filePath("missing.mod")});
  rig.settle();
  EXPECT_EQ(rig.snack(), "Nothing playable in the selection");
}

// The import sheet's two choices each show their icon.
TEST(ImportSheet, BothChoicesHaveTheirIcon) {
  ShellRig rig;
  auto asking = LocalImportPickers::showLocalImportSheet(rig.shell.get());
  QCoreApplication::processEvents();
  ASSERT_TRUE(rig.sheet());
  for (const char* name : {"import-choice-0", "import-choice-1"}) {
    SCOPED_TRACE(name);
    auto* choice = rig.sheet()->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_TRUE(choice);
    const QImage icon = choice->icon().pixmap(24).toImage();
    bool drawn = false;
    for (int y = 0; y < icon.height() && !drawn; ++y)
      for (int x = 0; x < icon.width() && !drawn; ++x) drawn = qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn) << "a blank icon";
  }
  rig.sheet()->finish();
  QCoreApplication::processEvents();
}

// One opened file asks with the sheet every catalogue list uses: icons, and the shortcuts to
// the file's subsongs and its album, which open them instead of queueing.
TEST(OpenFiles, OneFileIsAskedWithItsSubsongsAndAlbum) {
  ShellRig rig;
  rig.queue.startLocalTrackQueue({localRecord(rig.file("q/0.mod"))});
  QCoreApplication::processEvents();
  const QString path = rig.file("o/harbour.nsf");
  TrackRecord known;
  known.filePath = path;
  known.title = QStringLiteral("Harbour Lights");
  known.metaAlbum = QStringLiteral("Harbour Days");
  known.subsongCount = 12;
  rig.known.insert(path, {known});
  rig.shell->openLocalPaths({path});
  rig.settle();
  ASSERT_TRUE(rig.sheet());
  EXPECT_EQ(rig.sheet()->findChild<QLabel*>("play-choice-title")->text(), "Harbour Lights");
  const auto rows = rig.sheet()->findChildren<ListRow*>();
  QStringList titles;
  for (const ListRow* r : rows) {
    titles << r->title();
    EXPECT_TRUE(r->hasLeadingIcon()) << r->title().toStdString();
  }
  EXPECT_EQ(titles, (QStringList{l10n().trackOptionsPlayNow(), l10n().commonPlayNext(),
                                 l10n().commonAddToQueueEnd(), l10n().playerViewSubsongs(),
                                 l10n().trackOptionsViewAlbum()}));
  for (ListRow* r : rows)
    if (r->title() == l10n().playerViewSubsongs()) r->click();
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.router.calls.size(), 1);
  EXPECT_EQ(rig.router.of(Route::Subsongs), QList<QStringList>{{path}});
  EXPECT_EQ(rig.queued(), QStringList({"0.mod"})) << "a shortcut queues nothing";
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
