// The player screen, its queue panel, seek bars, flash, wake lock and device sheet, driven
// as a user would (mouse and keys) over the real controllers and a scripted engine. The
// screen is also grabbed at a wide and a narrow size in English and German.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QCoro/QCoroFuture>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "playback/player_fakes.h"
#include "playback/queue_controller.h"
#include "playback/track_enrichment.h"
#include "player/artwork_image.h"
#include "player/artwork_paint.h"
#include "player/artwork_palette.h"
#include "player/artwork_panel.h"
#include "player/audio_route.h"
#include "player/fullscreen_seek_bar.h"
#include "player/mini_player.h"
#include "player/mini_window_widgets.h"
#include "player/mini_window.h"
#include "player/player_chrome.h"
#include "player/player_gestures.h"
#include "player/player_screen.h"
#include "player/player_screen_parts.h"
#include "player/player_seek_bar.h"
#include "ui/keyboard_access.h"
#include "player/player_tint.h"
#include "player/progress_glide.h"
#include "player/queue_panel.h"
#include "player/screen_wakelock.h"
#include "player/track_info_flash.h"
#include "player/fake_screen_services.h"
#include "support/fake_router.h"
#include "support/qstring_print.h"
#include "ui/app_context.h"
#include "shown_colours.h"
#include "ui/artist_names.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/row_look.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace {

// The wake lock as the application's root makes it, over the process's host channels, for
// the screens built below (its own test makes another).
class WakelockForTheRun : public ::testing::Environment {
  void SetUp() override {
    lock_ = std::make_unique<ScreenWakelock>(&MethodChannelRegistry::instance());
  }
  void TearDown() override { lock_.reset(); }
  std::unique_ptr<ScreenWakelock> lock_;
};
QUAVEN_TEST_ENVIRONMENT(new WakelockForTheRun);

// Counts the events of one type a widget receives.
struct EventCounter : QObject {
  EventCounter(QObject* target, QEvent::Type type, int& count) : type_(type), count_(count) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) ++count_;
    return false;
  }
  QEvent::Type type_;
  int& count_;
};

struct LambdaFilter : QObject {
  LambdaFilter(QObject* target, std::function<void(QEvent*)> seen) : seen_(std::move(seen)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    seen_(e);
    return false;
  }
  std::function<void(QEvent*)> seen_;
};

void settle(int ms = 0) {
  QCoreApplication::processEvents();
  if (ms > 0) QTest::qWait(ms);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A queue of local files over the real controllers and a scripted engine.
struct PlayerRig {
  QTemporaryDir dir;
  FakePlayerEngine engine;
  ScriptedServices svc;
  std::shared_ptr<qint64> clock = std::make_shared<qint64>(100000);
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  QStringList files;

  // script: fills the services (catalogue downloads) before the controllers take them.
  explicit PlayerRig(int n = 5, const std::function<void(ScriptedServices&)>& script = {}) {
    if (script) script(svc);
    // The queue's order and its end are the rig's, whatever an earlier test left behind.
    UserSettings::instance()->setTransportShuffle(false);
    UserSettings::instance()->setTransportLoopMode(0);
    engine.dur = 200;
    auto c = clock;
    ctl = std::make_unique<PlayerController>(&engine, svc.services(), [c] { return *c; });
    queue = std::make_unique<QueueController>(ctl.get(), &engine, nullptr);
    QList<TrackRecord> tracks;
    for (int i = 0; i < n; ++i) {
      const QString p = dir.path() + QString("/t%1.mod").arg(i);
      QFile f(p);
      f.open(QIODevice::WriteOnly);
      f.write("x");
      files << p;
      TrackRecord r = localRecord(p, QString::number(i), QString("Track number %1").arg(i));
      r.artist = QString("Composer %1").arg(i);
      r.metaAlbum = QString("Album of the demo");
      tracks << r;
    }
    queue->startLocalTrackQueue(tracks, 0);
    settle();
  }
  QList<quint64> uids() const {
    QList<quint64> out;
    for (const auto& item : queue->queue().items()) out << item->uid;
    return out;
  }
};

struct Screen {
  PlayerRig& rig;
  double overlay = 1.0;
  int closes = 0;
  std::unique_ptr<PlayerScreen> screen;
  explicit Screen(PlayerRig& r, QSize size = {420, 800}, PlayerScreenServices* services = nullptr,
                  Router* router = nullptr)
      : rig(r) {
    PlayerScreen::Overlay o;
    o.value = [this] { return overlay; };
    o.setValue = [this](double v) { overlay = v; };
    o.flingOpen = [this] { overlay = 1.0; };
    o.close = [this] { ++closes; };
    AppContext context;
    context.player = rig.ctl.get();
    context.queue = rig.queue.get();
    context.router = router;
    screen = std::make_unique<PlayerScreen>(context, services, std::move(o));
    screen->resize(size);
    screen->show();
    settle(30);
  }
  template <typename T>
  T* find(const char* name) const {
    return screen->findChild<T*>(QString::fromLatin1(name));
  }
};

// The wide mini player over the rig's queue, shown in a bar of its own.
struct ShownMiniPlayer {
  QWidget bar;
  MiniPlayer* mini;
  explicit ShownMiniPlayer(PlayerRig& rig) {
    bar.resize(700, 52);
    mini = new MiniPlayer(rig.ctl.get(), rig.queue.get(), {}, true, &bar);
    mini->resize(bar.size());
    bar.show();
    settle(30);
  }
};

// Puts back the application's theme and clears the tint when a test that changes them ends.
struct ThemeRestore {
  ColorScheme scheme = Theme::current();
  QPalette palette = qApp->palette();
  QString sheet = qApp->styleSheet();
  ~ThemeRestore() {
    PlayerTint::clear();
    Theme::apply(nullptr, scheme);
    qApp->setStyleSheet(sheet);
    qApp->setPalette(palette);
  }
};

// The player's queue panel, opened and settled.
QueuePanel* openQueue(Screen& s) {
  s.screen->toggleQueue();
  settle(500);
  return s.screen->queuePanel();
}

// The centre of a queue row in its list's viewport.
QPoint rowCentre(QueuePanel* panel, int row) {
  return panel->list()->visualRect(panel->model()->index(row)).center();
}

// A catalogue song of the rig's second file, with an album and an artist that lead on.
void loadCatalogueSong(PlayerRig& rig) {
  TrackLoad song;
  song.track.filePath = rig.files[1];
  song.track.onlineId = QStringLiteral("song-7");
  song.track.artist = QStringLiteral("Nova Drift");
  song.track.album = QStringLiteral("Harbour Lights");
  song.track.albumId = QStringLiteral("alb-3");
  rig.ctl->loadFile(song);
  settle(50);
}

QString outputDir() {
  const QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT", QDir::tempPath()) + "/player";
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

TEST(QueuePanelEdits, ReorderAndRemovalKeepTheQueueAndItsIdentities) {
  PlayerRig rig;
  Screen s(rig, {1280, 800});
  QueuePanel* panel = openQueue(s);
  ASSERT_TRUE(panel->isVisible());
  const QList<quint64> before = rig.uids();
  const quint64 current = rig.queue->queue().current()->uid;
  QWidget* vp = panel->list()->viewport();

  // The first row's handle dragged below the third: it lands third.
  const QRect r0 = panel->list()->visualRect(panel->model()->index(0));
  const QPoint handle(r0.right() - 12 - 4 - 10, r0.center().y());
  // Resting on the handle names it.
  QHelpEvent help(QEvent::ToolTip, handle, vp->mapToGlobal(handle));
  QCoreApplication::sendEvent(vp, &help);
  EXPECT_EQ(QToolTip::text(), l10n().queueReorder());
  QToolTip::hideText();
  QTest::mousePress(vp, Qt::LeftButton, {}, handle);
  QMouseEvent move(QEvent::MouseMove, QPointF(handle.x(), r0.top() + 3 * 60 + 2),
                   vp->mapToGlobal(QPointF(handle.x(), r0.top() + 3 * 60 + 2)), Qt::NoButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(handle.x(), r0.top() + 3 * 60 + 2));
  settle();
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[1], before[2], before[0], before[3], before[4]}));
  EXPECT_EQ(rig.queue->queue().current()->uid, current) << "the playing entry stays current";
  EXPECT_EQ(rig.queue->index(), 2);

  // The keyboard: Ctrl+Up moves the focused row, Delete removes it.
  panel->list()->setFocus();
  panel->list()->setCurrentIndex(panel->model()->index(4));
  QTest::keyClick(panel->list(), Qt::Key_Up, Qt::ControlModifier);
  settle();
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[1], before[2], before[0], before[4], before[3]}));
  panel->list()->setCurrentIndex(panel->model()->index(1));
  QTest::keyClick(panel->list(), Qt::Key_Delete);
  settle();
  EXPECT_TRUE(panel->removing()) << "the row slides out first, as a swiped one";
  EXPECT_EQ(rig.queue->queue().size(), 5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->removing(); }, 5000)) << "it never went";
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[1], before[0], before[4], before[3]}));

  // A short swipe springs back; one past half the row removes it; rightwards does nothing.
  auto swipe = [&](int row, int dx) {
    const QPoint c = rowCentre(panel, row);
    QTest::mousePress(vp, Qt::LeftButton, {}, c);
    for (int step = 1; step <= 4; ++step) {
      const QPointF p(c.x() + dx * step / 4.0, c.y());
      QMouseEvent m(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
      QCoreApplication::sendEvent(vp, &m);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, c + QPoint(dx, 0));
    settle(700);
    // A busy machine may still be sliding the row out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->removing(); }, 5000));
  };
  swipe(3, -vp->width() / 3);
  EXPECT_EQ(rig.queue->queue().size(), 4);
  swipe(3, vp->width() / 2 + 40);
  EXPECT_EQ(rig.queue->queue().size(), 4);
  swipe(3, -(vp->width() / 2 + 40));
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[1], before[0], before[4]}));
  EXPECT_EQ(rig.queue->queue().current()->uid, current);

  // Edit mode: remove-selected waits for a check, then removes them all at once and ends.
  panel->setEditing(true);
  auto* remove = panel->findChild<PlayerIconButton*>("queue-remove-selected");
  ASSERT_TRUE(remove);
  EXPECT_FALSE(remove->isEnabled());
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 0));
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 2));
  EXPECT_EQ(panel->selected(), (QList<int>{0, 2}));
  panel->removeSelected();
  settle();
  EXPECT_FALSE(panel->editing());
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[0]}));
}

// A right click on a row offers its removal by what it takes: the row alone, or, on a checked
// row, the whole selection.
TEST(QueuePanelEdits, TheRowMenuNamesTheRowsItRemoves) {
  PlayerRig rig;
  Screen s(rig, {1280, 800});
  QueuePanel* panel = openQueue(s);
  ASSERT_TRUE(panel->isVisible());
  const QList<quint64> before = rig.uids();
  QWidget* vp = panel->list()->viewport();
  // Opens the row's menu, answers its texts and clicks the one that removes.
  const auto removeByMenu = [&](int row) {
    QStringList texts;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      poll.stop();
      for (QAction* a : menu->actions()) texts << a->text();
      QTest::mouseClick(menu, Qt::LeftButton, {},
                        menu->actionGeometry(menu->actions().last()).center());
    });
    poll.start();
    const QPoint at = rowCentre(panel, row);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
    QCoreApplication::sendEvent(vp, &menu);
    settle();
    return texts;
  };

  EXPECT_EQ(removeByMenu(1), (QStringList{"Play now", "Remove from queue"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.queue->queue().size() == 4; }, 5000));
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[0], before[2], before[3], before[4]}));

  panel->setEditing(true);
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 2));
  EXPECT_EQ(removeByMenu(2).last(), "Remove from queue") << "one checked row";
  EXPECT_FALSE(panel->editing());
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[0], before[2], before[4]}));

  panel->setEditing(true);
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 0));
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 2));
  EXPECT_EQ(removeByMenu(1).last(), "Remove from queue") << "a row outside the selection";
  EXPECT_EQ(rig.uids(), (QList<quint64>{before[0], before[4]}));
  ASSERT_TRUE(panel->editing());
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 0));
  QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(panel, 1));
  ASSERT_EQ(panel->selected(), (QList<int>{0, 1}));
  EXPECT_EQ(removeByMenu(1).last(), "Remove 2 tracks from queue");
  EXPECT_FALSE(panel->editing());
  EXPECT_TRUE(rig.uids().isEmpty());
}

// A catalogue entry left while it still downloads, for another entry: the entry chosen last
// plays, and the download that ends afterwards plays nothing over it. Both roads: an entry
// skipped to, and the start entry of a queue started from a list.
TEST(QueuePanelEdits, ADownloadThatEndsAfterTheUserMovedOnPlaysNothing) {
  // Downloads of the files named here wait for their promise; the others end at once.
  using Held = QHash<QString, std::shared_ptr<QPromise<QString>>>;
  auto held = std::make_shared<Held>();
  auto dir = std::make_shared<QString>();
  PlayerRig rig(2, [held, dir](ScriptedServices& svc) {
    svc.downloadToLibrary = [held, dir](SearchResult row) -> QCoro::Task<QString> {
      const QString name = row.filename;
      if (auto promise = held->value(name)) {
        auto waiting = promise->future();
        co_return co_await waiting;
      }
      co_return *dir + "/" + name;
    };
  });
  *dir = rig.dir.path();
  const auto song = [&](const QString& name) {
    QFile f(rig.dir.path() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return catalogueRow(QJsonObject{{"song_id", name}, {"title", name}, {"filename", name}});
  };
  const auto hold = [&](const QString& name) {
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    held->insert(name, promise);
    return promise;
  };
  const auto release = [&](const std::shared_ptr<QPromise<QString>>& promise, const QString& name) {
    promise->addResult(rig.dir.path() + "/" + name);
    promise->finish();
    settle(50);
  };
  Screen s(rig, {1280, 800});
  s.screen->toggleQueue();
  settle(500);
  QueuePanel* panel = s.screen->queuePanel();
  const auto tap = [&](int row) {
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rowCentre(panel, row));
    settle();
  };

  // Play next, then Next: the entry is current while it downloads; the user taps another.
  auto slow = hold("signal_bloom.mod");
  rig.queue->addRows({song("signal_bloom.mod")}, false, true);
  settle();
  QTest::mouseClick(s.find<PlayerIconButton>("ps-next"), Qt::LeftButton);
  settle();
  ASSERT_EQ(rig.queue->index(), 1);
  tap(2);
  ASSERT_EQ(rig.ctl->filePath(), rig.files[1]);
  release(slow, "signal_bloom.mod");
  EXPECT_EQ(rig.ctl->filePath(), rig.files[1]) << "the skipped download took over the player";
  EXPECT_EQ(panel->model()->currentIndex(), 2);

  // A queue started from a list: its start entry downloads; the user taps the next entry.
  auto start = hold("night_ferry.mod");
  rig.queue->startAlbumQueue({song("night_ferry.mod"), song("harbour_lights.mod")});
  settle();
  ASSERT_EQ(rig.queue->index(), 0);
  tap(1);
  ASSERT_EQ(rig.ctl->filePath(), rig.dir.path() + "/harbour_lights.mod");
  release(start, "night_ferry.mod");
  EXPECT_EQ(rig.ctl->filePath(), rig.dir.path() + "/harbour_lights.mod")
      << "the start entry's download took over the player";
  EXPECT_EQ(panel->model()->currentIndex(), 1);
}

TEST(QueuePanelHeader, WrapsWhenItsActionsNeedMoreRoomAndHidesAbsentOnes) {
  QueuePanel::Callbacks cb;
  cb.onRemove = [](const QSet<int>&) {};
  cb.onClear = [] {};
  cb.onAddToPlaylist = [] {};
  QueuePanel panel(QStringLiteral("Queue"), cb);
  QueueEntry a, b;
  a.title = "a";
  b.title = "b";
  panel.setEntries({a, b}, 0);
  panel.resize(380, 300);  // five actions need (5 + 1) × 44 + 116 = 380
  panel.show();
  EXPECT_FALSE(panel.headerWraps());
  panel.resize(379, 300);
  EXPECT_TRUE(panel.headerWraps());
  panel.setEntries({}, -1);
  EXPECT_FALSE(panel.findChild<PlayerIconButton*>("queue-edit"));
  EXPECT_FALSE(panel.findChild<PlayerIconButton*>("queue-clear"));
  EXPECT_TRUE(panel.findChild<PlayerIconButton*>("queue-shuffle"));
  EXPECT_TRUE(panel.findChild<PlayerIconButton*>("queue-loop"));
}

// Escape in the question before clearing answers the question: the queue behind it stays
// open and keeps its entries.
TEST(QueuePanelEdits, EscapeInTheClearQuestionClosesOnlyTheQuestion) {
  PlayerRig rig;
  Screen s(rig, {1280, 800});
  QueuePanel* panel = openQueue(s);
  ASSERT_TRUE(panel->isVisible());
  auto* clear = panel->findChild<PlayerIconButton*>("queue-clear");
  ASSERT_TRUE(clear);
  QTest::mouseClick(clear, Qt::LeftButton);
  settle(100);
  QPointer<QDialog> question;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) question = d;
  ASSERT_TRUE(question);
  question->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(question));
  ASSERT_TRUE(QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle(600);  // past the panel's closing
  EXPECT_TRUE(!question || !question->isVisible()) << "the question stayed";
  EXPECT_TRUE(panel->isVisible()) << "Escape in the question closed the queue";
  EXPECT_EQ(rig.queue->queue().items().size(), 5);
}

TEST(SeekBars, OnlyAVisibleJumpGlides) {
  // A glide repaints at frame rate: a tick's step, or a view out of sight, must not start one.
  QWidget shown, hidden;
  shown.resize(400, 20);
  shown.show();
  struct Case {
    QWidget* view;
    double to;
    bool glides;
    const char* what;
  };
  const Case cases[] = {
      {&shown, 10.25, false, "a tick of playing (5 px)"},
      {&shown, 10.5, false, "two ticks of playing, one late"},
      {&shown, 9.95, false, "a pixel back"},
      {&shown, 12, true, "a seek forward"},
      {&shown, 9.8, true, "a seek back of four pixels"},
      {&hidden, 100, false, "a jump out of sight"},
  };
  for (const Case& c : cases) {
    double value = -1;
    ProgressGlide glide(c.view, [&](double v) { value = v; });
    glide.moveTo(10, c.to, 20.0, 1.0);  // seconds on a 20 px-per-second bar
    EXPECT_EQ(glide.gliding(), c.glides) << c.what;
    if (c.glides) settle(ProgressGlide::kDurationMs + 150);
    EXPECT_FALSE(glide.gliding()) << c.what;
    EXPECT_DOUBLE_EQ(value, c.to) << c.what;
  }
  // A tick during a glide moves its end instead of cutting it short.
  double value = 0;
  ProgressGlide glide(&shown, [&](double v) { value = v; });
  glide.moveTo(0, 50, 20.0, 1.0);
  glide.moveTo(value, 50.25, 20.0, 1.0);
  EXPECT_TRUE(glide.gliding());
  settle(ProgressGlide::kDurationMs + 150);
  EXPECT_DOUBLE_EQ(value, 50.25);
}

TEST(SeekBars, ADragSeeksOnceWhereItIsReleased) {
  PlayerSeekBar bar;
  bar.resize(400, 60);
  bar.setState(10, 10, 200, false, "openmpt");
  bar.show();
  QList<double> seeks;
  QObject::connect(&bar, &PlayerSeekBar::seekRequested, [&](double s) { seeks << s; });
  const int y = int(bar.trackRect().center().y());
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(50, y));
  QMouseEvent m(QEvent::MouseMove, QPointF(300, y), bar.mapToGlobal(QPointF(300, y)), Qt::NoButton,
                Qt::LeftButton, {});
  QCoreApplication::sendEvent(&bar, &m);
  EXPECT_TRUE(seeks.isEmpty()) << "dragging only moves the thumb";
  EXPECT_EQ(bar.elapsedText(), playergestures::playerTime(bar.secondsAt(300)));
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(250, y));
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_DOUBLE_EQ(seeks[0], bar.secondsAt(250));
  // Unknown length: nothing to drag.
  bar.setState(0, 0, 0, true, {});
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_EQ(bar.totalText(), "∞");

  FullscreenSeekBar fs;
  fs.resize(fs.sizeHint());
  fs.setState(20, 20, 100, false);
  fs.show();
  QList<double> fsSeeks;
  QObject::connect(&fs, &FullscreenSeekBar::seekRequested, [&](double s) { fsSeeks << s; });
  const QRect hit = fs.hitRect();
  QTest::mousePress(&fs, Qt::LeftButton, {}, QPoint(hit.left() + 37, hit.center().y()));
  ASSERT_EQ(fsSeeks.size(), 1) << "a press seeks at once";
  EXPECT_DOUBLE_EQ(fsSeeks[0], 25.0);
  QMouseEvent fm(QEvent::MouseMove, QPointF(hit.right() + 60, hit.center().y()),
                 fs.mapToGlobal(QPointF(hit.right() + 60, hit.center().y())), Qt::NoButton,
                 Qt::LeftButton, {});
  QCoreApplication::sendEvent(&fs, &fm);
  EXPECT_EQ(fs.dragSeconds(), 100.0) << "beyond the end clamps to the length";
  EXPECT_EQ(fs.elapsedText(), "1:40");
  QTest::mouseRelease(&fs, Qt::LeftButton, {}, QPoint(hit.right() + 60, hit.center().y()));
  ASSERT_EQ(fsSeeks.size(), 2);
  EXPECT_DOUBLE_EQ(fsSeeks[1], 100.0);
  // A cancelled drag seeks nothing.
  QTest::mousePress(&fs, Qt::LeftButton, {}, QPoint(hit.left() + 10, hit.center().y()));
  QMouseEvent fm2(QEvent::MouseMove, QPointF(hit.left() + 100, hit.center().y()),
                  fs.mapToGlobal(QPointF(hit.left() + 100, hit.center().y())), Qt::NoButton,
                  Qt::LeftButton, {});
  QCoreApplication::sendEvent(&fs, &fm2);
  QTest::keyClick(&fs, Qt::Key_Escape);
  QTest::mouseRelease(&fs, Qt::LeftButton, {}, QPoint(hit.left() + 100, hit.center().y()));
  EXPECT_EQ(fsSeeks.size(), 3) << "only the press of the cancelled drag";
  // The keys: 5 s back and on, the start, the end.
  fsSeeks.clear();
  for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End}) QTest::keyClick(&fs, k);
  EXPECT_EQ(fsSeeks, QList<double>({15.0, 25.0, 0.0, 100.0}));
}

TEST(TrackInfoFlash, ShowsOnATrackChangeAndGoesWithoutTakingInput) {
  PlayerRig rig;
  QWidget host;
  host.resize(600, 300);
  auto* under = new QPushButton("under", &host);
  under->setGeometry(0, 0, 600, 300);
  int clicks = 0;
  QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
  auto* flash = new TrackInfoFlash(rig.ctl.get(), &host);
  flash->setGeometry(20, 200, 380, 70);
  host.show();
  settle(300);
  EXPECT_FALSE(flash->drawn()) << "the track already playing does not flash";

  rig.queue->next();
  settle(300);
  EXPECT_TRUE(flash->drawn());
  EXPECT_EQ(flash->titleLine(), "Track number 1");
  EXPECT_EQ(flash->containerLine(), "Album of the demo");
  QWidget* target = host.childAt(QPoint(60, 230));
  EXPECT_EQ(target, under);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, QPoint(60, 230)));
  EXPECT_EQ(clicks, 1) << "a click on the card reaches what lies under it";

  // A second change within the 5 s restarts the count.
  QTest::qWait(3000);
  rig.queue->next();
  QTest::qWait(3000);
  EXPECT_TRUE(flash->drawn());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !flash->drawn(); }, 5000)) << "then it goes";
}

TEST(PlayerScreenTrack, ALateAnswerForAPreviousTrackIsDropped) {
  PlayerRig rig;
  QList<std::shared_ptr<QPromise<bool>>> asked;
  FakeScreenServices services;
  services.localAlbum = [&asked](QString) -> QCoro::Task<bool> {
    auto p = std::make_shared<QPromise<bool>>();
    p->start();
    asked << p;
    co_return co_await p->future();
  };
  FakeRouter router;
  Screen s(rig, {420, 800}, &services, &router);
  auto* album = s.find<QLabel>("ps-album");
  ASSERT_TRUE(album);
  ASSERT_EQ(asked.size(), 1);
  rig.queue->next();  // another track of the same album name, asked again
  settle();
  ASSERT_EQ(asked.size(), 2);
  asked[0]->addResult(true);
  asked[0]->finish();
  settle();
  EXPECT_FALSE(album->font().underline()) << "the first track's answer is not applied";
  asked[1]->addResult(true);
  asked[1]->finish();
  settle();
  EXPECT_TRUE(album->font().underline());
}

// A player opened on a stopped track gets no tick: its subtitle follows the screen as the
// overlay grows it to its full size, not the width it had when the opening began.
// An entry shown without being loaded (the queue restored at launch) shows its own
// favourite star before Play is pressed.
TEST(PlayerScreenTrack, AShownEntryCarriesItsOwnFavouriteStar) {
  PlayerRig rig(3);
  rig.svc.libraryItemFavourite = [&rig](QString ref) -> QCoro::Task<std::optional<bool>> {
    co_return ref.startsWith(rig.files[2]);
  };
  Screen s(rig, {1280, 800});
  auto* star = s.find<PlayerIconButton>("ps-favorite");
  ASSERT_TRUE(star);
  for (int i : {2, 1}) {
    TrackLoad entry;
    entry.track.filePath = rig.files[i];
    entry.track.title = QString("Track number %1").arg(i);
    rig.ctl->primeForDisplay(entry);
    settle(30);
    EXPECT_EQ(star->codePoint(), i == 2 ? 0xE5F9u : 0xE5FAu) << i;
  }
}

TEST(PlayerScreenTrack, TheSubtitleOfAStoppedTrackFitsItsWidth) {
  PlayerRig rig;
  rig.queue->togglePlay();
  settle();
  ASSERT_FALSE(rig.ctl->isPlaying());
  Screen s(rig, {40, 120});
  settle(300);  // the artwork's tint and every other answer are in
  s.screen->resize(420, 800);

  settle(30);
  auto* subtitle = s.find<QLabel>("ps-subtitle");
  ASSERT_TRUE(subtitle && subtitle->isVisible());
  EXPECT_GT(subtitle->width(), 200);
  EXPECT_FALSE(subtitle->text().endsWith(QChar(0x2026))) << subtitle->text().toStdString();
  EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("1/5"))) << subtitle->text().toStdString();
}

// A credit of several artists is one link per name: a catalogue track's lead to their ids, a
// local track's only where the catalogue knows the name.
TEST(PlayerScreenArtists, EachNameOfACreditIsItsOwnLink) {
  PlayerRig rig;
  FakeRouter router;
  QStringList asked;
  FakeScreenServices services;
  services.knownArtists = [&asked](QStringList names) -> QCoro::Task<QSet<QString>> {
    asked << names;
    co_return QSet<QString>{QStringLiteral("Mira Tone")};
  };
  Screen s(rig, {420, 800}, &services, &router);
  const auto names = [&] { return s.find<ArtistNames>("ps-artists"); };
  const auto click = [&](int i) {
    auto* name = names()->findChild<QLabel*>(QStringLiteral("artist-name-%1").arg(i));
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    settle(20);
  };

  TrackLoad song;
  song.track.filePath = rig.files[1];
  song.track.onlineId = QStringLiteral("song-7");
  song.track.artist = QStringLiteral("Nova Drift & Mira Tone");
  song.artistNames = {QStringLiteral("Nova Drift"), QStringLiteral("Mira Tone")};
  song.artistIds = {QStringLiteral("id-nova"), QStringLiteral("id-mira")};
  rig.ctl->loadFile(song);
  settle(50);
  ASSERT_TRUE(names()) << "a credit of two names is shown as one line";
  EXPECT_EQ(names()->names(), song.artistNames);
  const auto opened = [&] { return router.of(Route::Artist); };
  click(1);
  ASSERT_EQ(opened().size(), 1);
  EXPECT_EQ(opened().last(), (QStringList{"Mira Tone", "id-mira"}));
  click(0);
  EXPECT_EQ(opened().last(), (QStringList{"Nova Drift", "id-nova"}));

  asked.clear();
  TrackLoad local;
  local.track.filePath = rig.files[2];
  local.track.artist = QStringLiteral("Kettle, Mira Tone");
  rig.ctl->loadFile(local);
  settle(50);
  ASSERT_TRUE(names());
  EXPECT_EQ(asked, (QStringList{"Kettle", "Mira Tone"}));
  router.calls.clear();
  click(0);
  EXPECT_TRUE(opened().isEmpty()) << "a name the catalogue does not know is plain text";
  click(1);
  EXPECT_EQ(opened(), (QList<QStringList>{{"Mira Tone", ""}}));
}

// The album and artist lines lead through the router once the player has left; a route the
// router refuses leaves its line plain text, and a click on it opens nothing.
TEST(PlayerScreenTrack, TheLinesLeadThroughTheRouterOrArePlain) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "taken");
    PlayerRig rig;
    FakeRouter router;
    if (refused) router.refused = {Route::Album, Route::Artist};
    FakeScreenServices services;
    Screen s(rig, {420, 800}, &services, &router);
    loadCatalogueSong(rig);
    auto* album = s.find<QLabel>("ps-album");
    auto* artist = s.find<QLabel>("ps-artist");
    ASSERT_TRUE(album && artist && album->isVisible() && artist->isVisible());
    EXPECT_EQ(album->font().underline(), !refused);
    EXPECT_EQ(artist->font().underline(), !refused);
    for (QLabel* line : {album, artist}) {
      QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
      settle(20);
    }
    if (refused) {
      EXPECT_TRUE(router.calls.isEmpty());
      EXPECT_EQ(s.closes, 0);
      continue;
    }
    EXPECT_EQ(router.of(Route::Album),
              (QList<QStringList>{{"Harbour Lights", "alb-3", "", "", ""}}));
    EXPECT_EQ(router.of(Route::Artist), (QList<QStringList>{{"Nova Drift", ""}}));
    EXPECT_EQ(s.closes, 2) << "the player leaves before each move";
  }
}

// On an artwork's tint, in the light theme as in the dark one, the title and the track
// buttons read at 4.5:1 at least against the sheet under them; the dimmed mode buttons stay
// in sight.
TEST(PlayerScreenTint, TextAndIconsOnATintAreReadableInBothThemes) {
  PlayerRig rig;
  ThemeRestore restore;
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
    Screen s(rig);
    for (QColor seed : {QColor(200, 60, 40), QColor(60, 90, 200), QColor(240, 220, 80)}) {
      PlayerTint::publish(seed, std::nullopt);
      settle(20);
      const QColor sheet = *PlayerTint::sheet();
      auto* title = s.find<QWidget>("ps-title");
      ASSERT_TRUE(title);
      EXPECT_GE(contrastRatio(title->palette().color(QPalette::WindowText), sheet), 4.5)
          << "the title on " << sheet.name().toStdString();
      for (const char* name : {"ps-favorite", "ps-options", "ps-prev", "ps-act-voices"}) {
        auto* button = s.find<PlayerIconButton>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_GE(contrastRatio(button->iconColor(), sheet), 4.5)
            << name << " on " << sheet.name().toStdString();
      }
      // Shuffle and loop while off are dimmed on purpose, yet drawn in the tint's own quiet
      // ink: the light theme's dark ink vanished into a dark tint.
      for (const char* name : {"ps-shuffle", "ps-loop"}) {
        auto* button = s.find<PlayerIconButton>(name);
        ASSERT_TRUE(button) << name;
        const QColor ink = button->iconColor();
        const double a = ink.alphaF();
        const QColor shown = QColor::fromRgbF(float(ink.redF() * a + sheet.redF() * (1 - a)),
                                              float(ink.greenF() * a + sheet.greenF() * (1 - a)),
                                              float(ink.blueF() * a + sheet.blueF() * (1 - a)));
        EXPECT_GE(contrastRatio(shown, sheet), 1.8)
            << name << " on " << sheet.name().toStdString();
      }
    }
    PlayerTint::clear();
  }
  settle(300);  // the tint's pictures end before the next test
}

// The mini-window button of the action bar, drawn in its palette's ink, keeps the tint's ink
// when the style sheet polishes the player's widgets anew (it puts back the palette a widget
// had before the tint), as it does when the player opens a second time.
TEST(PlayerScreenTint, TheMiniWindowButtonKeepsTheTintsInkWhenPolishedAnew) {
  PlayerRig rig;
  ThemeRestore restore;
  Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Light));
  QWidget host;
  host.resize(900, 700);
  host.show();
  WindowControl::setWindow(&host);
  MethodChannelRegistry registry;
  MiniWindow mini;
  mini.init(&registry);
  ASSERT_TRUE(mini.available());
  struct Services : FakeScreenServices {
    QWidget* makeMiniWindowButton(QWidget* parent) override {
      return new MiniWindowButton(22, parent);
    }
  } services;
  Screen s(rig, {420, 800}, &services);
  ASSERT_TRUE(QTest::qWaitFor([] { return PlayerTint::sheet().has_value(); }, 3000));
  settle(50);
  auto* button = s.find<QToolButton>("ps-act-miniwin");
  ASSERT_TRUE(button && button->isVisible());
  // The ink of the icon as the button draws it.
  const auto ink = [&] {
    const QImage glyph = button->icon().pixmap(QSize(22, 22)).toImage();
    QColor most;
    int alpha = 0;
    for (int y = 0; y < glyph.height(); ++y)
      for (int x = 0; x < glyph.width(); ++x)
        if (qAlpha(glyph.pixel(x, y)) > alpha) {
          alpha = qAlpha(glyph.pixel(x, y));
          most = QColor::fromRgb(glyph.pixel(x, y));
        }
    return most;
  };
  const QColor sheet = *PlayerTint::sheet();
  EXPECT_GE(contrastRatio(ink(), sheet), 4.5);
  qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral(" "));
  settle(50);
  EXPECT_GE(contrastRatio(ink(), sheet), 4.5) << "polished anew, the icon lost the tint's ink";
  WindowControl::setWindow(nullptr);
}

// The smaller lines of the player and its queue, the playing row's among them, read at 4.5:1
// on what they are painted over, in both themes, on the plain surface and on tints of several
// hues: pale and yellow-green ones, and the tint of a pale-yellow cover, included.
TEST(PlayerScreenTint, SmallTextsOfThePlayerAndItsQueueReadInBothThemes) {
  PlayerRig rig;
  ThemeRestore restore;
  QImage paleCover(64, 64, QImage::Format_RGB32);
  paleCover.fill(QColor(0xff, 0xf5, 0x9d));
  const std::optional<ArtworkTint> pale = ArtworkPalette::extract(paleCover);
  ASSERT_TRUE(pale);
  struct Colours {
    QColor primary;
    std::optional<QColor> accent;
  };
  using Tint = std::optional<Colours>;
  const Tint tints[] = {std::nullopt,
                        Colours{QColor(200, 60, 40), std::nullopt},
                        Colours{QColor(60, 90, 200), std::nullopt},
                        Colours{QColor(240, 220, 80), std::nullopt},
                        Colours{QColor(0xff, 0xf5, 0x9d), std::nullopt},
                        Colours{QColor(170, 200, 60), std::nullopt},
                        Colours{pale->primary, pale->accent}};
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
    Screen s(rig);
    for (const Tint& tint : tints) {
      SCOPED_TRACE(std::string(b == Brightness::Light ? "light" : "dark") + " " +
                   (tint ? tint->primary.name().toStdString() : "untinted"));
      if (tint)
        PlayerTint::publish(tint->primary, tint->accent);
      else
        PlayerTint::clear();
      settle(700);  // the backdrop's fade
      auto* seek = s.screen->findChild<PlayerSeekBar*>();
      auto* subtitle = s.find<QWidget>("ps-subtitle");
      ASSERT_TRUE(seek && subtitle);
      const int textTop = 22, textH = seek->height() - textTop;
      EXPECT_GE(shownContrastIn(seek, QRect(24, textTop, 40, textH)), 4.5) << "elapsed time";
      EXPECT_GE(shownContrastIn(seek, QRect(seek->width() / 2 - 24, textTop, 48, textH)), 4.5)
          << "engine";
      EXPECT_GE(shownContrast(subtitle), 4.5) << "subtitle";

      s.screen->toggleQueue();
      settle(600);
      QueuePanel* panel = s.screen->queuePanel();
      QWidget* viewport = panel->list()->viewport();
      ASSERT_EQ(panel->model()->currentIndex(), 0);
      for (int row : {0, 1, 2}) {
        const QRect r = panel->list()->visualRect(panel->model()->index(row));
        EXPECT_GE(
            shownContrastIn(viewport, QRect(r.left() + 16, r.top() + 10, 18, r.height() - 20)), 4.5)
            << (row == 0 ? "play mark of the playing row" : "number of row ") << row;
        EXPECT_GE(shownContrastIn(viewport, QRect(r.left() + 90, r.center().y() + 3, 60,
                                                  r.bottom() - r.center().y() - 6)),
                  4.5)
            << "subtitle of row " << row;
      }
      // The header's title and buttons; the shuffle and loop buttons are dimmed on purpose
      // while off.
      for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (!w->isVisible() || qobject_cast<ShuffleButton*>(w) || qobject_cast<LoopButton*>(w))
          continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<PlayerIconButton*>(w)) {
          EXPECT_GE(shownContrast(w), 4.5) << "queue header " << w->objectName().toStdString();
        }
      }
      s.screen->toggleQueue();
      settle(600);
    }
  }
  PlayerTint::clear();
  settle(300);
}

// The drag pill is the scheme's on-surface-variant at alpha 40, the tinted scheme's while the
// screen carries the artwork's tint.
TEST(PlayerScreenChrome, TheDragPillIsTheSchemesQuietInk) {
  PlayerRig rig(1);
  Screen s(rig);
  auto* pill = s.find<QWidget>("ps-pill");
  ASSERT_TRUE(pill);
  for (std::optional<QColor> seed : {std::optional<QColor>(), std::optional(QColor(60, 90, 200))}) {
    if (seed)
      PlayerTint::publish(*seed, std::nullopt);
    else
      PlayerTint::clear();
    settle(20);
    QImage img(pill->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    pill->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor got = img.pixelColor(pill->width() / 2, 8);
    const QColor want = PlayerTint::themeOf().value_or(Theme::current()).onSurfaceVariant;
    EXPECT_NEAR(got.alpha(), 40, 2);
    for (auto [g, w] : {std::pair{got.red(), want.red()}, {got.green(), want.green()},
                        {got.blue(), want.blue()}})
      EXPECT_NEAR(g, w, 8) << got.name().toStdString() << " for " << want.name().toStdString();
  }
  PlayerTint::clear();
  settle(300);
}

// The open queue lies over a blurred copy of what is beneath it: the artwork's edges show
// through its veil softened, not sharp.
TEST(PlayerScreenQueue, TheQueueVeilsABlurredArtwork) {
  // With the visualizer on, the queue fades in over it and, once open, over the artwork.
  FakeScreenServices services;
  services.visualizer = [](PlayerScreen*) -> QWidget* { return new QWidget; };
  UserSettings::instance()->setShowVisualizer(true);
  PlayerRig rig(1);
  Screen s(rig, {420, 800}, &services);
  auto* layer = s.find<QWidget>("queue-layer");
  ASSERT_TRUE(layer);
  // Sharpness: the sum of squared steps between neighbouring pixels, below the queue's row.
  const auto sharpness = [&](const QImage& shot) {
    const QRect rows = s.screen->queuePanel()->list()->visualRect(
        s.screen->queuePanel()->model()->index(0));
    const QPoint origin = layer->mapTo(s.screen.get(), QPoint());
    const int top = s.screen->queuePanel()->list()->viewport()->mapTo(layer, rows.bottomLeft()).y() + 8;
    const QRect area = QRect(origin + QPoint(16, top), QSize(layer->width() - 32, layer->height() - top - 16));
    double sum = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
      for (int x = area.left(); x < area.right(); ++x) {
        const int c = qGray(shot.pixel(x, y));
        const int dx = qGray(shot.pixel(x + 1, y)) - c, dy = qGray(shot.pixel(x, y + 1)) - c;
        sum += dx * dx + dy * dy;
      }
    return sum;
  };
  s.screen->toggleQueue();
  settle(600);
  ASSERT_TRUE(layer->isVisible());
  const QImage open = s.screen->grab().toImage();
  layer->hide();  // what lies beneath, sharp
  const QImage beneath = s.screen->grab().toImage();
  layer->show();
  const double veil = 1.0 - playerscreen::queueFill().alphaF();  // the tint's or the plain one
  const double sharp = sharpness(beneath) * veil * veil;
  ASSERT_GT(sharp, 500.0) << "the artwork shows edges there";
  const double shown = sharpness(open);
  EXPECT_LT(shown, 0.5 * sharp) << "the edges beneath show sharp";
  EXPECT_GT(shown, 0.02 * sharp) << "nothing of what is beneath shows";
  s.screen->toggleQueue();
  settle(400);
  UserSettings::instance()->setShowVisualizer(false);
}

TEST(PlayerScreenControls, TransportKeysAndPullDriveTheQueue) {
  PlayerRig rig;
  Screen s(rig);
  auto* next = s.find<PlayerIconButton>("ps-next");
  auto* play = s.find<PlayerIconButton>("ps-play");
  ASSERT_TRUE(next && play);
  QTest::mouseClick(next, Qt::LeftButton);
  settle();
  EXPECT_EQ(rig.queue->index(), 1);
  QTest::mouseClick(play, Qt::LeftButton);
  settle();
  EXPECT_FALSE(rig.ctl->isPlaying());
  s.screen->setFocus();
  QTest::keyClick(s.screen.get(), Qt::Key_Space);
  settle();
  EXPECT_TRUE(rig.ctl->isPlaying());
  QTest::keyClick(s.screen.get(), Qt::Key_Right, Qt::ControlModifier);
  settle();
  EXPECT_EQ(rig.queue->index(), 2);
  // Back, by the button and by the key: never a pause.
  QTest::mouseClick(s.find<PlayerIconButton>("ps-prev"), Qt::LeftButton);
  settle();
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_TRUE(rig.ctl->isPlaying());
  QTest::keyClick(s.screen.get(), Qt::Key_Left, Qt::ControlModifier);
  settle();
  EXPECT_EQ(rig.queue->index(), 0);
  EXPECT_TRUE(rig.ctl->isPlaying());
  QTest::keyClick(s.screen.get(), Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(s.screen.get(), Qt::Key_Right, Qt::ControlModifier);
  settle();
  ASSERT_EQ(rig.queue->index(), 2);
  // With the queue list focused the list keeps plain arrows, the player its Ctrl shortcuts.
  s.screen->toggleQueue();
  settle(500);
  QListView* list = s.screen->queuePanel()->list();
  list->setFocus();
  const int listRow = list->currentIndex().row();
  QTest::keyClick(list, Qt::Key_Down);
  settle();
  EXPECT_EQ(rig.queue->index(), 2) << "a plain arrow stays the list's";
  EXPECT_NE(list->currentIndex().row(), listRow);
  QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
  settle();
  EXPECT_EQ(rig.queue->index(), 3) << "Ctrl+Right from the focused queue list";
  s.screen->toggleQueue();
  settle(500);
  QTest::mouseClick(s.find<PlayerIconButton>("ps-shuffle"), Qt::LeftButton);
  EXPECT_TRUE(rig.queue->shuffle());
  QTest::mouseClick(s.find<PlayerIconButton>("ps-loop"), Qt::LeftButton);
  EXPECT_EQ(rig.ctl->loopMode(), LoopMode::Queue);

  // A pull down the track information closes the player once released low enough.
  QWidget* info = s.find<QWidget>("ps-track-info");
  const QPoint start = info->rect().center();
  QTest::mousePress(info, Qt::LeftButton, {}, start);
  QTest::qWait(120);
  for (int dy : {10, 100, 300}) {
    const QPointF p(start.x(), start.y() + dy);
    QMouseEvent m(QEvent::MouseMove, p, info->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(info, &m);
  }
  EXPECT_NEAR(s.overlay, 1.0 - 300.0 / 800, 0.01);
  QTest::mouseRelease(info, Qt::LeftButton, {}, start + QPoint(0, 300));
  settle();
  EXPECT_EQ(s.closes, 1);
  // A pull that starts on the seek bar never moves the sheet.
  s.overlay = 1.0;
  auto* seek = s.find<PlayerSeekBar>("ps-seek-bar");
  QTest::mousePress(seek, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::qWait(120);
  QMouseEvent m(QEvent::MouseMove, QPointF(5, 200), seek->mapToGlobal(QPointF(5, 200)),
                Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(seek, &m);
  QTest::mouseRelease(seek, Qt::LeftButton, {}, QPoint(5, 200));
  EXPECT_EQ(s.overlay, 1.0);
}

// The seek bar for the keyboard and screen readers: a slider whose value is the position,
// Home and End going to the start and the end.
TEST(PlayerScreenControls, TheSeekBarIsASliderOfThePositionWithHomeAndEnd) {
  keyboardaccess::install();
  PlayerRig rig;  // 200 s files
  Screen s(rig);
  auto* seek = s.find<PlayerSeekBar>("ps-seek-bar");
  ASSERT_TRUE(seek);
  for (int i = 0; i < 120; ++i) {  // 30 s
    *rig.clock += 250;
    rig.ctl->tick();
  }
  settle(ProgressGlide::kDurationMs + 150);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(seek);
  EXPECT_EQ(a->role(), QAccessible::Slider);
  ASSERT_TRUE(a->valueInterface());
  EXPECT_NEAR(a->valueInterface()->currentValue().toDouble(), rig.ctl->position(), 0.5);
  EXPECT_NEAR(a->valueInterface()->maximumValue().toDouble(), 200.0, 0.5);
  EXPECT_TRUE(a->text(QAccessible::Value).startsWith(seek->elapsedText()));
  EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());

  QList<double> seeks;
  QObject::connect(seek, &PlayerSeekBar::seekRequested, [&](double v) { seeks << v; });
  seek->setFocus();
  QTest::keyClick(seek, Qt::Key_Home);
  settle();
  rig.ctl->tick();
  EXPECT_LT(rig.ctl->position(), 1.0) << "Home did not go back to the start";
  QTest::keyClick(seek, Qt::Key_End);
  settle();
  EXPECT_EQ(seeks, QList<double>({0.0, 200.0}));
}

// Looping the track while it plays: the thumb runs round the track's length while the time
// heard counts on.
TEST(PlayerScreenControls, ALoopedTrackKeepsItsThumbWithinItsLength) {
  PlayerRig rig;  // 200 s files
  Screen s(rig);
  auto* loop = s.find<PlayerIconButton>("ps-loop");
  auto* seek = s.find<PlayerSeekBar>("ps-seek-bar");
  ASSERT_TRUE(loop && seek);
  for (int i = 0; i < 3 && rig.ctl->loopMode() != LoopMode::Track; ++i)
    QTest::mouseClick(loop, Qt::LeftButton);
  ASSERT_EQ(rig.ctl->loopMode(), LoopMode::Track);
  for (int i = 0; i < 1000; ++i) {  // 250 s
    *rig.clock += 250;
    rig.ctl->tick();
  }
  settle(ProgressGlide::kDurationMs + 150);
  EXPECT_EQ(seek->totalText(), "∞ (03:20)");
  EXPECT_EQ(seek->elapsedText(), "04:10");
  EXPECT_NEAR(seek->shownValue(), 50.0, 0.01) << "the second pass, 50 s in";
  QTest::mouseClick(loop, Qt::LeftButton);  // the stored mode back to no loop
  EXPECT_EQ(rig.ctl->loopMode(), LoopMode::Off);
}

// Entries found missing as the user moves to them are not played either when the track
// before them ends, although the first was opened ahead to follow without a gap.
TEST(PlayerScreenControls, EntriesFoundMissingAreNotReachedByTheGaplessSwitch) {
  PlayerRig rig(3);
  Screen s(rig);
  ASSERT_TRUE(rig.engine.nextFile) << "the next entry is opened ahead";
  const QString playing = rig.ctl->filePath();
  QStringList missing = rig.files;
  missing.removeAll(playing);
  QStringList messages;
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& key, const QStringList&, int) { messages << key; });
  for (const QString& f : missing) QFile::remove(f);
  QTest::mouseClick(s.find<PlayerIconButton>("ps-next"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 2000));
  settle();
  EXPECT_EQ(messages, QStringList{"playbackFilesMissingSkipped"});
  EXPECT_EQ(rig.ctl->filePath(), playing) << "the track before plays on";

  // The track before ends: the engine switches to what is armed, or stops.
  rig.engine.playing = rig.engine.nextFile.has_value();
  rig.engine.handOff();
  for (int i = 0; i < 2; ++i) {
    *rig.clock += 250;
    rig.ctl->tick();
    settle();
  }
  EXPECT_FALSE(missing.contains(rig.ctl->filePath()));
  EXPECT_FALSE(missing.contains(rig.engine.loaded));
  EXPECT_EQ(rig.queue->index(), 0) << "the queue stays on the track heard";
}

// A placed catalogue song shows the podium in its place's colour; a tap leaves the player
// and opens the podium's page.
TEST(PlayerScreenTrack, APlacedSongsPodiumButtonOpensItsPage) {
  PlayerRig rig;
  QList<int> opened;
  FakeScreenServices services;
  services.podiumText = [](const CompoPodium& p) { return QStringLiteral("Place %1").arg(p.rank); };
  services.podiumOpened = [&](PlayerScreen*, const CompoPodium& p) { opened << p.rank; };
  Screen s(rig, {420, 800}, &services);
  auto* podium = s.find<PlayerIconButton>("ps-podium");
  ASSERT_TRUE(podium);
  EXPECT_FALSE(podium->isVisible()) << "a local file has no podium";

  CompoPodium second;
  second.rank = 2;
  second.competitionId = 7;
  TrackEnrichment::primePodium(QStringLiteral("42"), second);
  TrackLoad load;
  load.track.filePath = rig.files[1];
  load.track.onlineId = QStringLiteral("42");
  rig.ctl->loadFile(load);
  settle();
  ASSERT_TRUE(podium->isVisible());
  EXPECT_EQ(podium->toolTip(), QStringLiteral("Place 2"));
  QTest::mouseClick(podium, Qt::LeftButton);
  settle();
  EXPECT_EQ(opened, QList<int>{2});
  EXPECT_EQ(s.closes, 1) << "the player leaves first";
}

// Holding the artwork (or a right click) shows the cover over the window; a plain click
// still asks for the visualizer, and the placeholder opens nothing.
TEST(PlayerScreenTrack, HoldingTheArtworkOpensItFullScreen) {
  PlayerRig rig;
  int vizAsked = 0;
  FakeScreenServices services;
  services.visualizer = [&](PlayerScreen*) -> QWidget* {
    ++vizAsked;
    return new QWidget;
  };
  UserSettings::instance()->setShowVisualizer(false);
  Screen s(rig, {420, 800}, &services);
  auto* panel = s.find<ArtworkPanel>("artwork-panel");
  ASSERT_TRUE(panel);
  const auto viewers = [&] {
    int n = 0;
    for (QWidget* w : s.screen->findChildren<QWidget*>())
      if (w->objectName() == QLatin1String("artwork-viewer") && w->isVisible()) ++n;
    return n;
  };
  const QPoint c = panel->rect().center();
  QTest::mousePress(panel, Qt::RightButton, {}, c);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, c, panel->mapToGlobal(c));
  QCoreApplication::sendEvent(panel, &menu);
  settle(50);
  EXPECT_EQ(viewers(), 0) << "no cover: the placeholder is not opened";

  const QString cover = rig.dir.path() + "/cover.png";
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(QColor(200, 40, 90));
  ASSERT_TRUE(img.save(cover));
  TrackLoad load;
  load.track.filePath = rig.files[2];
  load.track.artworkUrl = cover;
  rig.ctl->loadFile(load);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return panel->image()->shownSource() == ArtworkSource::file(cover); }))
      << "the cover never showed";

  QTest::mousePress(panel, Qt::LeftButton, {}, c);
  settle(ArtworkPanel::kHoldMs + 100);
  EXPECT_EQ(viewers(), 1);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, c);
  settle();
  EXPECT_EQ(vizAsked, 0) << "the hold's release is not a click";
  for (QWidget* w : s.screen->findChildren<QWidget*>())
    if (w->objectName() == QLatin1String("artwork-viewer")) QTest::keyClick(w, Qt::Key_Escape);
  settle(50);
  EXPECT_EQ(viewers(), 0);

  QCoreApplication::sendEvent(panel, &menu);
  settle(50);
  EXPECT_EQ(viewers(), 1) << "a right click opens it too";
  for (QWidget* w : s.screen->findChildren<QWidget*>())
    if (w->objectName() == QLatin1String("artwork-viewer")) QTest::mouseClick(w, Qt::LeftButton);
  settle(50);
  QTest::mouseClick(panel, Qt::LeftButton, {}, c);
  settle();
  EXPECT_EQ(vizAsked, 1) << "a click shows the visualizer";

  // A swipe over the artwork that outlasts the hold skips and opens nothing.
  UserSettings::instance()->setShowVisualizer(false);
  settle(50);
  ASSERT_TRUE(panel->isVisible());
  const int before = rig.queue->index();
  QTest::mousePress(panel, Qt::LeftButton, {}, c);
  for (int dx : {6, 30, 80, 140}) {
    QTest::mouseMove(panel, c - QPoint(dx, 0));
    settle(10);
  }
  settle(ArtworkPanel::kHoldMs + 100);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, c - QPoint(140, 0));
  settle();
  EXPECT_EQ(viewers(), 0) << "a moving pointer held the artwork open";
  EXPECT_EQ(vizAsked, 1) << "the swipe's release is not a click";
  EXPECT_NE(rig.queue->index(), before) << "the swipe skips";
  settle(400);
  UserSettings::instance()->setShowVisualizer(false);
}

TEST(MiniPlayerControls, ButtonsGoBackPlayAndOnward) {
  PlayerRig rig;
  ShownMiniPlayer shown(rig);
  MiniPlayer& mini = *shown.mini;
  auto* prev = mini.findChild<PlayerIconButton*>(QStringLiteral("mp-prev"));
  auto* play = mini.findChild<PlayerIconButton*>(QStringLiteral("mp-play"));
  auto* next = mini.findChild<PlayerIconButton*>(QStringLiteral("mp-next"));
  ASSERT_TRUE(prev && play && next);
  QTest::mouseClick(next, Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  settle();
  ASSERT_EQ(rig.queue->index(), 2);
  QTest::mouseClick(prev, Qt::LeftButton);
  settle();
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_TRUE(rig.ctl->isPlaying()) << "previous went back, it did not pause";
  QTest::mouseClick(play, Qt::LeftButton);
  settle();
  EXPECT_FALSE(rig.ctl->isPlaying());
  EXPECT_EQ(rig.queue->index(), 1);
}

// Entries whose files are gone are passed over with one message, naming the one file or
// saying how many; the bar, the queue and the player then name the same entry: the next one
// that plays, or the track heard when none is left.
TEST(MiniPlayerControls, MissingEntriesArePassedOverWithOneMessageAndTheBarNamesWhatPlays) {
  PlayerRig rig(5);
  ShownMiniPlayer shown(rig);
  auto* next = shown.mini->findChild<PlayerIconButton*>(QStringLiteral("mp-next"));
  auto* line = shown.mini->findChild<ScrollingText*>(QStringLiteral("mp-subtitle"));
  ASSERT_TRUE(next && line);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.engine.loaded == rig.files[0]; }, 2000));
  EXPECT_TRUE(line->text().endsWith("1/5")) << line->text().toStdString();
  QList<QStringList> messages;
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& key, const QStringList& args, int) {
                     messages << (QStringList{key} + args);
                   });
  QFile::remove(rig.files[1]);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->filePath() == rig.files[2]; }, 2000));
  settle();
  EXPECT_EQ(messages, (QList<QStringList>{{"playbackFileMissing", "Track number 1"}}));
  EXPECT_EQ(rig.queue->index(), 2);
  EXPECT_TRUE(line->text().endsWith("3/5")) << line->text().toStdString();

  messages.clear();
  QFile::remove(rig.files[3]);
  QFile::remove(rig.files[4]);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 2000));
  settle(50);
  EXPECT_EQ(messages, (QList<QStringList>{{"playbackFilesMissingSkipped", "2"}}));
  EXPECT_EQ(rig.ctl->filePath(), rig.files[2]) << "the track heard plays on";
  EXPECT_EQ(rig.queue->index(), 2);
  EXPECT_TRUE(line->text().endsWith("3/5")) << line->text().toStdString();

  // Told once: the entry heard then stands as the queue's last, for Next and for its end.
  messages.clear();
  EXPECT_FALSE(next->isEnabled()) << "Next still offers the entries found gone";
  rig.queue->next();  // the media keys' Next
  rig.engine.playing = false;  // the track heard ends
  for (int i = 0; i < 2; ++i) {
    *rig.clock += 250;
    rig.ctl->tick();
    settle();
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.value(0).join(' ').toStdString();
  EXPECT_TRUE(rig.queue->finished());
  EXPECT_EQ(rig.queue->index(), 2);

  // An entry added after them is reached again.
  QFile restored(rig.files[3]);
  ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
  restored.write("x");
  restored.close();
  rig.queue->addLocalTracks({localRecord(rig.files[3], "9", "Added later")}, true);
  settle();
  EXPECT_TRUE(next->isEnabled());
}

// A queued file renamed in the library (its row keeps its id and names the new place)
// plays from there when the mini player's next button reaches it.
TEST(MiniPlayerControls, NextPlaysAQueuedFileFromWhereTheLibraryMovedIt) {
  PlayerRig rig(3);
  ShownMiniPlayer shown(rig);
  MiniPlayer& mini = *shown.mini;
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.engine.loaded == rig.files[0]; }, 2000));
  // The entry after the one playing is renamed on disk; the library's row names its new place.
  const QueueItemPtr second = rig.queue->queue().items()[1];
  const QString original = second->record().filePath;
  const QString moved = rig.dir.path() + "/renamed/" + QFileInfo(original).fileName();
  ASSERT_TRUE(QDir().mkpath(rig.dir.path() + "/renamed"));
  ASSERT_TRUE(QFile::rename(original, moved));
  rig.svc.trackById =
      [moved, id = second->trackId()](QString asked) -> QCoro::Task<std::optional<TrackRecord>> {
    if (asked != id) co_return std::nullopt;
    co_return localRecord(moved, asked, QString("Moved"));
  };
  QTest::mouseClick(mini.findChild<PlayerIconButton*>(QStringLiteral("mp-next")), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.engine.loaded != rig.files[0]; }, 2000));
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_EQ(rig.engine.loaded, moved);
  EXPECT_TRUE(rig.ctl->isPlaying());
  EXPECT_EQ(rig.queue->queue().items()[1]->record().filePath, moved);
}

// A sideways drag over the visual area: a fling skips, except over the views that take
// sideways drags themselves (the pattern view scrolls, the piano pans).
TEST(PlayerScreenSwipe, SkipsOverArtworkButNotOverViewsThatPanSideways) {
  UserSettings* settings = UserSettings::instance();
  ASSERT_TRUE(settings);
  const bool shown = settings->showVisualizer();
  const QString effect = settings->vizEffect();
  struct Restore {
    UserSettings* s;
    bool shown;
    QString effect;
    ~Restore() {
      s->setShowVisualizer(shown);
      s->setVizEffect(effect);
    }
  } restore{settings, shown, effect};
  FakeScreenServices services;
  services.visualizer = [](PlayerScreen*) -> QWidget* { return new QWidget; };
  struct Case {
    bool visualizer;
    const char* effect;
    int index;  // after a fast drag to the left
  };
  const Case cases[] = {{false, "stereo", 1}, {true, "stereo", 1}, {true, "patterns", 0},
                        {true, "piano", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    settings->setVizEffect(QString::fromLatin1(c.effect));
    settings->setShowVisualizer(c.visualizer);
    PlayerRig rig;
    Screen s(rig, {420, 800}, &services);
    ASSERT_EQ(s.screen->visualizerShown(), c.visualizer);
    QWidget* visual = s.screen->visualArea();
    QWidget* target = visual->childAt(visual->rect().center());
    if (!target) target = visual;
    const QPoint start = target->mapFrom(visual, visual->rect().center());
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    // One quick run of moves: a fling at any load of the machine.
    for (int dx = 20; dx <= 160; dx += 20) {
      const QPointF p(start.x() - dx, start.y());
      QMouseEvent m(QEvent::MouseMove, p, target->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                    {});
      QCoreApplication::sendEvent(target, &m);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, start - QPoint(160, 0));
    settle();
    EXPECT_EQ(rig.queue->index(), c.index);
  }
}

TEST(PlayerChrome, LoopBadgeIdleColourAndGlassFollowTheirInputs) {
  LoopButton loop(18);
  for (int mode : {0, 1, 2}) {
    loop.setLoopMode(mode);
    EXPECT_EQ(loop.badgeShown(), mode == 2);
    EXPECT_EQ(loop.iconColor() == transportIdleColor(loop.palette()), mode == 0) << mode;
  }
  QWidget host;
  auto* glass = new GlassChrome(26, &host);
  glass->resize(200, 52);
  host.show();
  EXPECT_FALSE(glass->frosted()) << "nothing to blur: the plain slab";
  glass->setBackdrop(&host);
  UserSettings::instance()->setGlassEffect(true);
  EXPECT_TRUE(glass->frosted());
  UserSettings::instance()->setGlassEffect(false);
  EXPECT_FALSE(glass->frosted()) << "the plain slab at once";
}

TEST(ScreenWakelock, CountsHoldersAndAsksAgainAfterAFailedRequest) {
  MethodChannelRegistry registry;
  MethodChannel host(QStringLiteral("quaven/wakelock"), ChannelEnd::Host, &registry);
  QList<bool> sent;
  QList<bool> failing;  // the answers to come: true fails
  host.setMethodCallHandler([&](const QString&, const QVariant& args, const MethodResult& r) {
    sent << args.toMap().value("on").toBool();
    if (!failing.isEmpty() && failing.takeFirst()) return r.error("busy");
    r.success();
  });
  ScreenWakelock lock(&registry);
  auto wait = [](QFuture<void> f) { ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); })); };
  wait(lock.release());
  EXPECT_TRUE(sent.isEmpty()) << "an unmatched release sends nothing";
  wait(lock.acquire());
  wait(lock.acquire());
  wait(lock.release());
  EXPECT_EQ(sent, (QList<bool>{true}));
  failing = {true};
  wait(lock.release());
  EXPECT_EQ(sent, (QList<bool>{true, false}));
  EXPECT_FALSE(lock.applied());
  settle(50);
  EXPECT_EQ(sent, (QList<bool>{true, false})) << "a failed release is not sent again";

  // A failed acquisition is not taken as held: the next one asks the host again.
  failing = {true};
  wait(lock.acquire());
  EXPECT_FALSE(lock.applied());
  wait(lock.acquire());
  EXPECT_TRUE(lock.applied());
  EXPECT_EQ(sent, (QList<bool>{true, false, true, true}));
}

// The tick moves the position four times a second; the bar's line repaints only when its end
// moves by a pixel, and out of sight the bar follows nothing until it shows again.
TEST(MiniPlayerLine, RepaintsOnlyWhenShownAndMovedByAPixel) {
  PlayerRig rig;  // 200 s tracks
  QWidget bar;
  bar.resize(420, 52);
  MiniPlayer mini(rig.ctl.get(), rig.queue.get(), {}, false, &bar);
  mini.resize(bar.size());
  auto* line = mini.findChild<QWidget*>(QStringLiteral("mp-line"));
  ASSERT_TRUE(line);
  int paints = 0;
  EventCounter counter(line, QEvent::Paint, paints);
  auto play = [&](int ticks, double step) {
    for (int i = 0; i < ticks; ++i) {
      *rig.clock += 250;
      rig.engine.pos += step;
      rig.ctl->tick();
    }
  };
  play(2, 0.25);
  ASSERT_TRUE(rig.ctl->isPlaying());
  const double before = mini.progress();
  play(40, 0.25);
  EXPECT_EQ(paints, 0);
  EXPECT_EQ(mini.progress(), before) << "out of sight it follows nothing";

  bar.show();
  settle(50);
  EXPECT_GE(paints, 1);
  EXPECT_DOUBLE_EQ(mini.progress(), rig.engine.pos / 200) << "shown, it catches up at once";

  // The line is 392 px for 200 s: a 0.25 s step is half a pixel.
  paints = 0;
  play(4, 0.025);
  EXPECT_EQ(paints, 0) << "a tenth of a pixel in all repaints nothing";
  // Each repaint covers the strip around the line's end alone, so the buttons beside it and
  // the bar beneath paint that strip only; what the window shows is still the whole line.
  QList<QRect> strips;
  LambdaFilter stripsOf(line, [&](QEvent* e) {
    if (e->type() == QEvent::Paint) strips << static_cast<QPaintEvent*>(e)->rect();
  });
  int buttonPaints = 0;
  std::vector<std::unique_ptr<EventCounter>> buttons;
  for (PlayerIconButton* b : mini.findChildren<PlayerIconButton*>())
    buttons.push_back(std::make_unique<EventCounter>(b, QEvent::Paint, buttonPaints));
  play(16, 0.25);
  EXPECT_GE(paints, 7);
  EXPECT_LE(paints, 9) << "about one repaint for each pixel moved, not one per tick";
  EXPECT_DOUBLE_EQ(mini.progress(), rig.engine.pos / 200);
  for (const QRect& r : strips) EXPECT_LE(r.width(), 8) << "a step repainted the whole line";
  EXPECT_EQ(buttonPaints, 0);
  settle(50);
  const QRect lineInBar(line->mapTo(&bar, QPoint()), line->size());
  const QImage shown =
      bar.screen()->grabWindow(bar.winId()).toImage().copy(lineInBar).convertToFormat(
          QImage::Format_RGB32);
  const QImage whole = bar.grab().toImage().copy(lineInBar).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, whole) << "the strips left a stale piece of the line";
}

TEST(PlayerScreenGrabs, WideAndNarrowInEnglishAndGerman) {
  PlayerRig rig;
  for (const char* lang : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    for (QSize size : {QSize(1280, 800), QSize(420, 800)}) {
      Screen s(rig, size);
      settle(900);
      const QString base = outputDir() + QString("/player-%1-%2").arg(lang).arg(size.width());
      EXPECT_TRUE(s.screen->grab().save(base + ".png"));
      // Nothing of the content column overlaps another row, and no row is squeezed.
      QStringList rows = {"ps-track-info", "ps-seek-bar", "ps-transport", "ps-action-bar"};
      int lastBottom =
          s.find<QWidget>("player-visual-panel")->mapTo(s.screen.get(), QPoint(0, 0)).y() +
          s.find<QWidget>("player-visual-panel")->height();
      for (const QString& name : rows) {
        QWidget* w = s.screen->findChild<QWidget*>(name);
        ASSERT_TRUE(w) << name.toStdString();
        const int top = w->mapTo(s.screen.get(), QPoint(0, 0)).y();
        EXPECT_GE(top, lastBottom - 1) << name.toStdString();
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name.toStdString();
        lastBottom = top + w->height();
      }
      EXPECT_LE(lastBottom, size.height());
      s.screen->toggleQueue();
      settle(700);
      EXPECT_TRUE(s.screen->grab().save(base + "-queue.png"));

      QWidget bar;
      bar.resize(size.width() - 20, 52);
      MiniPlayer mini(rig.ctl.get(), rig.queue.get(), {}, size.width() >= 600, &bar);
      mini.resize(bar.size());
      bar.show();
      settle(300);
      EXPECT_TRUE(bar.grab().save(base + "-mini.png"));
    }
  }
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
}

TEST(AudioRoute, ARefusedSwitchStaysOpenAndShowsWhatTheEnginePlays) {
  QWidget win;
  win.resize(420, 800);
  win.show();
  bool accept = false;
  QList<int> asked;
  QList<AudioOutputDevice> devices = {{0, "Speakers", true, true}, {1, "", false, false}};
  AudioOutputs outputs{[&] { return devices; },
                       [&](int i) {
                         asked << i;
                         return accept;
                       }};
  EXPECT_TRUE(AudioRoute::show(&win, {[] { return QList<AudioOutputDevice>{}; }, {}}).isFinished())
      << "no devices: no sheet";
  QFuture<void> closed = AudioRoute::show(&win, outputs);
  settle(400);
  auto row = [&](int i) { return win.findChild<ListRow*>(QString("route-device-%1").arg(i)); };
  ASSERT_TRUE(row(-1) && row(0) && row(1));
  // The selected device ends with a check in the primary colour; the others with nothing.
  const auto checked = [](ListRow* r) { return rowEndsWithMark(r, Theme::current().primary); };
  EXPECT_FALSE(checked(row(-1))) << "a device is selected: the default tile has no mark";
  EXPECT_TRUE(checked(row(0)));
  EXPECT_FALSE(checked(row(1)));
  EXPECT_EQ(row(1)->title(), "") << "a device without a name shows an empty title";
  // Every tile has its icon; the default device's is a speaker, not the sort arrow of the
  // same code in the icon table.
  const auto iconOf = [](ListRow* r) {
    return r->grab(QRect(0, 0, 48, r->height())).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // Tiles beside them in the same sheet: one without an icon, one with the sort arrow.
  const auto tileWith = [&](std::optional<uint> icon) {
    auto* t = new ListRow(row(0)->title(), row(0)->parentWidget());
    t->setDense(true);
    t->setIndent(8);
    if (icon) t->setLeadingIcon(*icon);
    t->setGeometry(row(0)->geometry());
    t->hide();
    return t;
  };
  const QImage blank = iconOf(tileWith(std::nullopt));
  const QImage arrow = iconOf(tileWith(0xE5DB));
  for (int i : {-1, 0, 1}) EXPECT_NE(iconOf(row(i)), blank) << "tile " << i << " has no icon";
  EXPECT_NE(iconOf(row(0)), arrow) << "the default device shows the sort arrow";
  // The default device's speaker is solid, the others' outlined: it carries far more ink.
  const auto inkOf = [&](ListRow* r) {
    const QImage icon = iconOf(r);
    const int ground = qGray(icon.pixel(1, 1));
    int ink = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) ink += std::abs(qGray(icon.pixel(x, y)) - ground) > 64;
    return ink;
  };
  EXPECT_GT(inkOf(row(0)), inkOf(row(1)) * 3 / 2) << "the default device is not marked";
  EXPECT_GT(inkOf(row(0)), inkOf(row(-1)) * 3 / 2);
  row(1)->click();
  settle(100);
  EXPECT_EQ(asked, QList<int>{1});
  EXPECT_FALSE(closed.isFinished()) << "the refused switch leaves the sheet open";
  ASSERT_TRUE(row(0) && row(1));
  EXPECT_TRUE(checked(row(0)));
  EXPECT_FALSE(checked(row(1)));
  accept = true;
  row(1)->click();
  settle(600);
  EXPECT_TRUE(closed.isFinished());

  devices = {{0, "Speakers", true, false}};
  QFuture<void> again = AudioRoute::show(&win, outputs);
  settle(400);
  ASSERT_TRUE(row(-1) && row(0));
  EXPECT_TRUE(checked(row(-1))) << "nothing selected: the default tile carries the check";
  EXPECT_FALSE(checked(row(0)));
  if (auto* sheet = win.findChild<ModalSheet*>()) sheet->finish();
  settle(600);
}

// Paused, the artwork shrinks and loses its shadows; the placeholder keeps its square inside
// its panel instead of filling a tall or wide box and being cut.
TEST(PlayerScreenTrack, ThePausedPlaceholderKeepsItsSquareInsideItsPanel) {
  PlayerRig rig;
  for (const QSize size : {QSize(480, 900), QSize(480, 560)}) {
    SCOPED_TRACE(size.height());
    Screen s(rig, size);
    auto* panel = s.find<ArtworkPanel>("artwork-panel");
    auto* play = s.find<PlayerIconButton>("ps-play");
    ASSERT_TRUE(panel && play);
    if (!rig.ctl->isPlaying()) QTest::mouseClick(play, Qt::LeftButton);
    settle(800);  // the grow and the shadows run their course
    const QRectF playing = panel->frameRect();
    EXPECT_NEAR(playing.width(), playing.height(), 1.0);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_FALSE(rig.ctl->isPlaying());
    settle(800);
    const QRectF paused = panel->frameRect();
    EXPECT_NEAR(paused.width(), paused.height(), 1.0)
        << paused.width() << "x" << paused.height();
    EXPECT_LT(paused.width(), playing.width());
    EXPECT_TRUE(QRectF(panel->rect()).contains(paused));
    EXPECT_TRUE(s.screen->rect().contains(
        QRectF(panel->mapTo(s.screen.get(), QPoint()), paused.size()).toAlignedRect()));
  }
}

// The player's large picture is drawn through its clip: copies shaped for each size it
// settled at stayed in the run's cover cache after the player had gone.
TEST(PlayerScreenTrack, ItsLargePictureLeavesNoShapedCopyBehind) {
  PlayerRig rig;
  const qsizetype keptBefore = keptShapedArtworkKiB();
  {
    Screen s(rig, QSize(1100, 700));
    auto* panel = s.find<ArtworkPanel>("artwork-panel");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->image()->shownSource().isNull(); }, 3000));
    settle(800);
    ASSERT_GT(panel->frameRect().width(), 200);
    const QImage shown = s.screen->grab().toImage();
    const QPoint centre = panel->mapTo(s.screen.get(), panel->frameRect().center().toPoint());
    const QPoint corner = panel->mapTo(s.screen.get(), panel->frameRect().topLeft().toPoint());
    EXPECT_NE(shown.pixelColor(centre), shown.pixelColor(corner + QPoint(1, 1)))
        << "the picture is not drawn";
  }
  settle(50);
  EXPECT_EQ(keptShapedArtworkKiB(), keptBefore);
}

// The album link holds a colour of its own: it is made again when the scheme or the tint
// setting changes while the player lives, and reads at 4.5:1 on what lies under it after.
TEST(PlayerScreenTint, TheAlbumLinkReadsAfterTheSchemeOrTheTintSettingChanges) {
  PlayerRig rig;
  ThemeRestore restore;
  FakeRouter router;
  FakeScreenServices services;
  const auto flipped = [](Brightness b) {
    return b == Brightness::Light ? Brightness::Dark : Brightness::Light;
  };
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
    UserSettings::instance()->setArtworkTintedPlayer(true);
    Screen s(rig, {420, 800}, &services, &router);
    loadCatalogueSong(rig);
    auto* album = s.find<QLabel>("ps-album");
    ASSERT_TRUE(album && album->font().underline());
    const auto readable = [&](const char* step) {
      const QColor under = PlayerTint::sheet().value_or(playerSurfaceColor(Theme::current()));
      const QColor link = album->palette().color(QPalette::WindowText);
      EXPECT_GE(contrastRatio(link, under), 4.5)
          << step << ": " << link.name().toStdString() << " on " << under.name().toStdString();
    };
    PlayerTint::publish(QColor(60, 90, 200), std::nullopt);
    settle(20);
    readable("tinted");
    UserSettings::instance()->setArtworkTintedPlayer(false);
    settle(20);
    readable("tint turned off");
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), flipped(b)));
    settle(20);
    readable("scheme flipped");
    UserSettings::instance()->setArtworkTintedPlayer(true);
    settle(20);
    readable("tint turned on");
    PlayerTint::clear();
  }
  settle(300);  // the tint's pictures end before the next test
}
