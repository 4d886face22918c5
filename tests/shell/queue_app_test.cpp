// The whole application's queue as a user meets it, against the loopback catalogue and real
// modules heard by the engine: a catalogue song played now from a Home rail becomes the
// queue's one entry; a playlist whose later files are gone passes over them with one
// message; an album opened from the full player takes the keyboard, and its Play album keeps
// it while the album starts; the full player's queue with the keyboard, and Escape over it
// however it was opened; its small texts on pale covers in both themes; the mini player's Tab
// order follows its row, and its glass follows the glass setting.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "audio_fixtures.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/window_control.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/mini_player.h"
#include "player/player_chrome.h"
#include "player/player_backdrop.h"
#include "player/player_screen.h"
#include "player/player_seek_bar.h"
#include "player/player_tint.h"
#include "player/shown_colours.h"
#include "player/queue_panel.h"
#include "screens/album_detail_screen.h"
#include "screens/home_rails.h"
#include "screens/home_screen.h"
#include "screens/rail_view.h"
#include "shell/app_shell.h"
#include "settings/setting_rows.h"
#include "ui/toggle_switch.h"
#include "settings/settings_page.h"
#include "support/catalogue_access.h"
#include "support/catalogue_server.h"
#include "support/qstring_print.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/shared_widgets.h"
#include "whole_app.h"

namespace {

struct Fixture {
  QTemporaryDir home;
  CatalogueServer server;
  QWidget window;
  QStringList modules;  // four tunes of one pass each, "Tune 1" to "Tune 4"
};
Fixture* fx = nullptr;

using wholeapp::settle;
using wholeapp::shell;
using wholeapp::waitStep;

PlayerController* player() { return PlayerController::current(); }
QueueController* queue() { return wholeapp::appContext()->queue; }
QWidget* focus() { return QApplication::focusWidget(); }

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(focus() ? focus() : &fx->window, Qt::Key(k), mods);
  settle(30);
}

QString nameOf(const QWidget* w) { return w ? w->objectName() : QStringLiteral("nothing"); }

bool inside(const QWidget* root, const QWidget* w) {
  return root && w && (root == w || root->isAncestorOf(w));
}

// The messages the queue gives, by key, while a test runs.
struct Messages {
  QStringList keys;
  QList<QStringList> args;
  QMetaObject::Connection c;
  Messages() {
    c = QObject::connect(queue(), &QueueController::message,
                         [this](const QString& k, const QStringList& a, int) {
                           keys << k;
                           args << a;
                         });
  }
  ~Messages() { QObject::disconnect(c); }
};

// The shown mini player of the window's layout.
MiniPlayer* miniPlayer() { return wholeapp::visible<MiniPlayer>(); }
QString miniText(const char* name) {
  MiniPlayer* mini = miniPlayer();
  auto* line = mini ? mini->findChild<ScrollingText*>(QLatin1String(name)) : nullptr;
  return line ? line->text() : QString();
}

// The window has the keyboard (a window shown meanwhile, a snack's, may have taken it).
void activate() {
  fx->window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&fx->window));
}

// Starts the four tunes as a queue at `start` and waits for it to sound.
void playTunes(int start) {
  QList<TrackRecord> tracks;
  for (int i = 0; i < fx->modules.size(); ++i) {
    TrackRecord t;
    t.filePath = fx->modules[i];
    t.title = QStringLiteral("Tune %1").arg(i + 1);
    t.formatExt = QStringLiteral("mod");
    tracks << t;
  }
  wholeapp::appPlay()->playLocal(tracks, start);
  ASSERT_TRUE(waitStep(
      [&] { return player()->filePath() == fx->modules[start] && player()->isPlaying(); }));
  activate();
}

void resetPlayer() {
  shell()->closePlayerOverlay();
  waitStep([] { return !shell()->playerMounted(); });
  queue()->clearQueue();
  shell()->onTabSelected(ShellTab::Home);
  shell()->navigator(ShellTab::Home)->popToRoot();
  settle(200);
  activate();
}

ListRow* choiceRow(const QString& title) {
  ListRow* pick = nullptr;
  waitStep([&] {
    for (ListRow* row : fx->window.findChildren<ListRow*>())
      if (row->isVisible() && row->title() == title) pick = row;
    return pick != nullptr;
  });
  return pick;
}

}  // namespace

// A catalogue song played now from the Trending rail while a local queue plays: the song is
// the queue's current entry, the mini player and the queue name it, and when it ends no
// entry of the former queue plays again.
TEST(QueueApp, PlayNowFromAHomeRailMakesTheSongTheCurrentEntry) {
  resetPlayer();
  ASSERT_NO_FATAL_FAILURE(playTunes(1));
  EXPECT_TRUE(waitStep([] { return miniText("mp-subtitle").endsWith(QStringLiteral("2/4")); }))
      << miniText("mp-subtitle").toStdString();

  auto* home = qobject_cast<HomeScreen*>(shell()->navigator(ShellTab::Home)->rootPage());
  ASSERT_TRUE(home);
  SongRail* trending = home->trending();
  int at = -1;
  ASSERT_TRUE(waitStep([&] {
    for (int i = 0; i < trending->rows().size(); ++i)
      if (trending->rows()[i].displayTitle() == QStringLiteral("Signal Bloom")) at = i;
    return at >= 0;
  })) << "Signal Bloom is not trending";
  const QString songId = trending->rows()[at].songId;
  RailView* rail = trending->rail();
  ASSERT_TRUE(rail->viewport()->rect().contains(rail->cardRect(at)));
  QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, rail->cardRect(at).center());
  ListRow* now = choiceRow(l10n().trackOptionsPlayNow());
  ASSERT_TRUE(now) << "the busy player asked nothing";
  now->click();

  ASSERT_TRUE(waitStep([&] { return player()->onlineId() == songId && player()->isPlaying(); }))
      << "Signal Bloom did not play";
  const auto current = queue()->queue().current();
  ASSERT_TRUE(current) << "nothing of the queue is current";
  EXPECT_EQ(current->displayTitle(), QStringLiteral("Signal Bloom"));
  EXPECT_EQ(queue()->entries().size(), 1);
  EXPECT_EQ(player()->displayTitle(), QStringLiteral("Signal Bloom"));
  EXPECT_TRUE(waitStep([] { return miniText("mp-title") == QStringLiteral("Signal Bloom"); }))
      << miniText("mp-title").toStdString();
  EXPECT_FALSE(miniText("mp-subtitle").contains(QStringLiteral("/4")))
      << miniText("mp-subtitle").toStdString();

  // To its end: nothing of the former queue follows.
  ASSERT_TRUE(waitStep([] { return player()->duration() > 1.0; }));
  player()->seek(player()->duration() - 0.5);
  EXPECT_TRUE(waitStep([] { return queue()->finished(); }, 15000)) << "the song did not end";
  settle(500);
  EXPECT_EQ(player()->onlineId(), songId);
  EXPECT_FALSE(fx->modules.contains(player()->filePath()));
}

// A playlist names six files of which the last four are gone: the queue passes over them
// with one message that says how many, and the mini player, the queue and the player name
// the same entry, the last one that plays, which then ends the queue without a word more.
TEST(QueueApp, APlaylistWhoseLaterFilesAreGoneSaysHowManyOnceAndStaysOnWhatPlays) {
  resetPlayer();
  const QString dir = fx->home.path() + "/playlist";
  QDir().mkpath(dir);
  QFile m3u(dir + "/gone.m3u");
  ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
  m3u.write((fx->modules[0] + "\n" + fx->modules[1] + "\n").toUtf8());
  for (int i = 3; i <= 6; ++i)
    m3u.write(QStringLiteral("%1/gone%2.mod\n").arg(dir).arg(i).toUtf8());
  m3u.close();
  wholeapp::appRouter()->openLocalPaths({m3u.fileName()});
  ASSERT_TRUE(waitStep([] { return queue()->entries().size() == 6 && player()->isPlaying(); }))
      << "the playlist did not play";
  ASSERT_EQ(player()->filePath(), fx->modules[0]);

  Messages messages;
  MiniPlayer* mini = miniPlayer();
  ASSERT_TRUE(mini);
  auto* next = mini->findChild<PlayerIconButton*>(QStringLiteral("mp-next"));
  ASSERT_TRUE(next);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(
      waitStep([] { return player()->filePath() == fx->modules[1] && player()->isPlaying(); }));
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(waitStep([&] { return !messages.keys.isEmpty(); })) << "Next said nothing";
  settle(300);
  EXPECT_EQ(messages.keys, QStringList{QStringLiteral("playbackFilesMissingSkipped")});
  EXPECT_EQ(messages.args.value(0), QStringList{QStringLiteral("4")});
  EXPECT_EQ(player()->filePath(), fx->modules[1]) << "the track heard plays on";
  EXPECT_EQ(queue()->index(), 1);
  EXPECT_TRUE(miniText("mp-subtitle").endsWith(QStringLiteral("2/6")))
      << miniText("mp-subtitle").toStdString();

  // Said once: the entry heard now stands as the last, for Next and for its end.
  messages.keys.clear();
  EXPECT_FALSE(next->isEnabled()) << "Next still offers the files found gone";
  player()->seek(player()->duration() - 0.3);
  ASSERT_TRUE(waitStep([] { return queue()->finished(); }, 15000)) << "the last file on disk did not end";
  settle(300);
  EXPECT_TRUE(messages.keys.isEmpty()) << messages.keys.join(' ').toStdString();
  EXPECT_EQ(queue()->index(), 1);
  EXPECT_EQ(player()->filePath(), fx->modules[1]);
}

// The album line of the full player opens the album's page, which has the keyboard once the
// player has gone; Space on Play album starts it and leaves the keyboard there, so that a
// second Space does not reach the favourite beside it.
TEST(QueueApp, AnAlbumOpenedFromThePlayerTakesTheKeyboardAndPlayAlbumKeepsIt) {
  resetPlayer();
  const QList<SearchResult> found = [] {
    QList<SearchResult> rows;
    auto task = [&]() -> QCoro::Task<void> {
      rows = co_await QuavenDb::search(QStringLiteral("Pixel Harbour"), 10);
    };
    auto running = task();
    waitStep([&] { return !rows.isEmpty(); });
    return rows;
  }();
  ASSERT_FALSE(found.isEmpty());
  const SearchResult member = QuavenDb::subsongRowsFromServer(found.first())[1];  // 02 Docks
  wholeapp::appPlay()->playRows({member}, 0);
  ASSERT_TRUE(waitStep([] { return player()->isPlaying() && !player()->albumId().isEmpty(); }));
  activate();

  MiniPlayer* mini = miniPlayer();
  ASSERT_TRUE(mini);
  mini->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitStep([] { return shell()->playerMounted(); }));
  settle(400);
  auto* screen = qobject_cast<PlayerScreen*>(shell()->mountedPlayer());
  ASSERT_TRUE(screen);
  auto* line = screen->findChild<QLabel*>(QStringLiteral("ps-album"));
  ASSERT_TRUE(line && line->isVisible());
  QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
  Navigator* nav = shell()->navigator(shell()->tabIndex());
  AlbumDetailScreen* album = nullptr;
  ASSERT_TRUE(waitStep([&] {
    return (album = qobject_cast<AlbumDetailScreen*>(nav->topPage())) != nullptr &&
           !shell()->playerMounted();
  }));
  EXPECT_TRUE(waitStep([&] { return inside(album, focus()); }))
      << "the keyboard stayed on " << nameOf(focus()).toStdString();

  QWidget* play = nullptr;
  ASSERT_TRUE(waitStep([&] {
    play = album->findChild<QWidget*>(QStringLiteral("playAlbum"));
    return play && play->isVisible() &&
           album->findChild<QWidget*>(QStringLiteral("favouriteAlbum"));
  }));
  settle(500);  // the details arrive and rebuild the header
  play = album->findChild<QWidget*>(QStringLiteral("playAlbum"));
  // The header is rebuilt as the album's facts arrive: its star is looked up each time.
  const auto star = [&] {
    auto* b = album->findChild<QToolButton*>(QStringLiteral("favouriteAlbum"));
    return b ? b->toolTip() : QString();
  };
  ASSERT_TRUE(play && !star().isEmpty());
  const QString starBefore = star();
  play->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_EQ(focus(), album->findChild<QWidget*>(QStringLiteral("playAlbum")))
      << "the keyboard left Play album for " << nameOf(focus()).toStdString();
  key(Qt::Key_Space);
  settle(300);
  EXPECT_EQ(star(), starBefore) << "the second Space toggled the favourite";
  waitStep([] { return player()->isPlaying(); });
  nav->pop();
}

// The full player's queue with the keyboard: Tab goes through its header in the order it is
// seen and enters the list on the playing row, in sight; after Delete the row that took the
// removed one's place holds the keyboard; Escape closes the queue, not the player.
TEST(QueueApp, TheQueueKeepsTheKeyboardOnRowsInSightAndEscapeClosesOnlyIt) {
  resetPlayer();
  // The entry playing stays the one playing while the keys go.
  UserSettings* settings = UserSettings::instance();
  const QString loop = settings->forceLoopMode();
  settings->setForceLoopMode(QStringLiteral("infinite"));
  struct Restore {
    UserSettings* s;
    QString loop;
    ~Restore() { s->setForceLoopMode(loop); }
  } restore{settings, loop};
  QList<TrackRecord> tracks;
  for (int i = 0; i < 30; ++i) {
    TrackRecord t;
    t.filePath = fx->modules[i % 4];
    t.title = QStringLiteral("Entry %1").arg(i + 1);
    tracks << t;
  }
  wholeapp::appPlay()->playLocal(tracks, 20);
  ASSERT_TRUE(waitStep([] { return queue()->index() == 20 && player()->isPlaying(); }));
  activate();
  shell()->openFullPlayer();
  ASSERT_TRUE(waitStep([] { return shell()->playerMounted(); }));
  settle(400);
  auto* screen = qobject_cast<PlayerScreen*>(shell()->mountedPlayer());
  ASSERT_TRUE(screen);
  auto* toggle = screen->findChild<QWidget*>(QStringLiteral("ps-act-queue"));
  ASSERT_TRUE(toggle);
  toggle->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  QueuePanel* panel = screen->queuePanel();
  ASSERT_TRUE(waitStep(
      [&] { return panel->isVisible() && panel->list()->verticalScrollBar()->value() > 0; }));
  settle(500);

  // The header in the order it is seen (one line at this width), then the list.
  QList<QWidget*> header;
  for (const char* name : {"queue-edit", "queue-add-playlist", "queue-clear", "queue-shuffle",
                           "queue-loop", "queue-close"})
    if (auto* w = panel->findChild<QWidget*>(QLatin1String(name)); w && w->isVisible()) header << w;
  ASSERT_GE(header.size(), 3);
  ASSERT_FALSE(panel->headerWraps());
  header.first()->setFocus(Qt::TabFocusReason);
  for (qsizetype i = 1; i < header.size(); ++i) {
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), header[i]) << "after " << header[i - 1]->objectName().toStdString()
                                  << " came " << nameOf(focus()).toStdString();
  }
  key(Qt::Key_Tab);
  QListView* list = panel->list();
  ASSERT_EQ(focus(), list) << "the list does not follow the header's close button";
  const QRect view = list->viewport()->rect();
  EXPECT_EQ(list->currentIndex().row(), 20) << "the keyboard entered away from the playing row";
  EXPECT_TRUE(view.intersects(list->visualRect(list->currentIndex()))) << "its row is out of sight";

  key(Qt::Key_Down);
  ASSERT_EQ(list->currentIndex().row(), 21);
  const QString gone = panel->model()->entries()[21].title;
  key(Qt::Key_Delete);
  ASSERT_TRUE(waitStep([&] { return panel->model()->rowCount() == 29; }))
      << "Delete removed nothing";
  settle(100);
  EXPECT_NE(panel->model()->entries()[21].title, gone);
  EXPECT_EQ(list->currentIndex().row(), 21) << "no row holds the keyboard after Delete";
  key(Qt::Key_Down);
  EXPECT_EQ(list->currentIndex().row(), 22);

  key(Qt::Key_Escape);
  EXPECT_TRUE(waitStep([&] { return !screen->queueOpen(); })) << "Escape left the queue open";
  settle(600);
  EXPECT_TRUE(shell()->playerMounted()) << "Escape closed the player with the queue";
  EXPECT_TRUE(waitStep([&] { return focus() == toggle; }))
      << "the keyboard did not go back to the queue's button but to "
      << nameOf(focus()).toStdString();
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitStep([] { return !shell()->playerMounted(); }));
}

// Escape with the queue open over the player closes the queue first, wherever the keyboard
// is: on the button that opened it by its key, or nowhere in particular after a click on it.
TEST(QueueApp, EscapeClosesTheQueueBeforeThePlayerHoweverItWasOpened) {
  for (const bool byMouse : {false, true}) {
    SCOPED_TRACE(byMouse ? "opened by a click" : "opened by its key");
    resetPlayer();
    ASSERT_NO_FATAL_FAILURE(playTunes(0));
    shell()->openFullPlayer();
    ASSERT_TRUE(waitStep([] { return shell()->playerMounted(); }));
    settle(400);
    QPointer<PlayerScreen> screen = qobject_cast<PlayerScreen*>(shell()->mountedPlayer());
    ASSERT_TRUE(screen);
    auto* toggle = screen->findChild<QWidget*>(QStringLiteral("ps-act-queue"));
    ASSERT_TRUE(toggle && toggle->isVisible());
    if (byMouse) {
      QTest::mouseClick(toggle, Qt::LeftButton);
    } else {
      toggle->setFocus(Qt::TabFocusReason);
      key(Qt::Key_Space);
    }
    ASSERT_TRUE(waitStep([&] { return screen->queueOpen() && screen->queuePanel()->isVisible(); }))
        << "the queue's button opened nothing";
    settle(500);
    key(Qt::Key_Escape);
    settle(600);
    ASSERT_TRUE(screen && shell()->playerMounted()) << "Escape closed the player under the queue";
    EXPECT_FALSE(screen->queueOpen()) << "Escape left the queue open";
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitStep([] { return !shell()->playerMounted(); })) << "a second Escape";
  }
}

// Tunes in a folder whose cover is pale yellow or yellow-green: the small texts of the full
// player and of its queue, the playing row's among them, read at 4.5:1 on what they are
// painted over, in both themes, wide and narrow.
TEST(QueueApp, SmallTextsReadOnPaleAndYellowGreenCoversInBothThemes) {
  resetPlayer();
  UserSettings* settings = UserSettings::instance();
  const QString mode = settings->themeMode();
  for (const QColor cover : {QColor(0xff, 0xf5, 0x9d), QColor(0xc0, 0xca, 0x33)}) {
    const QString dir = fx->home.path() + "/covers/" + cover.name().mid(1);
    QDir().mkpath(dir);
    QImage art(300, 300, QImage::Format_RGB32);
    art.fill(cover);
    ASSERT_TRUE(art.save(dir + "/cover.png"));
    QList<TrackRecord> tracks;
    for (int i = 0; i < 3; ++i) {
      const QString file = dir + QStringLiteral("/tune%1.mod").arg(i + 1);
      QFile::copy(fx->modules[i], file);
      TrackRecord t;
      t.filePath = file;
      t.title = QStringLiteral("Tune %1").arg(i + 1);
      t.metaAlbum = QStringLiteral("Covered");
      tracks << t;
    }
    for (const char* theme : {"light", "dark"})
      for (const int width : {1280, 560}) {
        SCOPED_TRACE(cover.name().toStdString() + " " + theme + " " + std::to_string(width));
        settings->setThemeMode(QString::fromLatin1(theme));
        fx->window.resize(width, 800);
        waitStep([&] { return shell()->width() == width; });
        wholeapp::appPlay()->playLocal(tracks, 0);
        ASSERT_TRUE(waitStep([&] { return player()->filePath() == tracks[0].filePath; }));
        shell()->openFullPlayer();
        ASSERT_TRUE(waitStep([] { return shell()->playerMounted() && PlayerTint::sheet(); }))
            << "the cover gave the player no tint";
        auto* screen = qobject_cast<PlayerScreen*>(shell()->mountedPlayer());
        ASSERT_TRUE(screen);
        auto* backdrop = screen->findChild<PlayerBackdrop*>();
        ASSERT_TRUE(backdrop);
        ASSERT_TRUE(waitStep([&] { return backdrop->targetBase() == *PlayerTint::sheet(); }));
        settle(1000);  // the open and the backdrop's fade
        auto* seek = screen->findChild<PlayerSeekBar*>();
        auto* subtitle = screen->findChild<QWidget*>(QStringLiteral("ps-subtitle"));
        ASSERT_TRUE(seek && subtitle && subtitle->isVisible());
        const int textTop = 22, textH = seek->height() - textTop;
        EXPECT_GE(shownContrastIn(seek, QRect(24, textTop, 40, textH)), 4.5) << "elapsed time";
        EXPECT_GE(shownContrast(subtitle), 4.5) << "subtitle";

        screen->toggleQueue();
        settle(900);
        QueuePanel* panel = screen->queuePanel();
        QWidget* viewport = panel->list()->viewport();
        for (int row : {0, 1, 2}) {
          const QRect r = panel->list()->visualRect(panel->model()->index(row));
          if (row > 0) {
            EXPECT_GE(
                shownContrastIn(viewport, QRect(r.left() + 16, r.top() + 10, 18, r.height() - 20)),
                4.5)
                << "number of row " << row;
          }
          EXPECT_GE(shownContrastIn(viewport, QRect(r.left() + 90, r.center().y() + 3, 60,
                                                    r.bottom() - r.center().y() - 6)),
                    4.5)
              << "subtitle of row " << row;
          EXPECT_GE(shownContrastIn(viewport, QRect(r.left() + 90, r.top() + 8, 60,
                                                    r.center().y() - r.top() - 10)),
                    4.5)
              << "title of row " << row;
        }
        resetPlayer();
      }
  }
  settings->setThemeMode(mode);
  fx->window.resize(1280, 800);
  waitStep([] { return shell()->width() == 1280; });
}

// The wide mini player: Tab goes along its row, loop, the mini window's button, the queue's.
TEST(QueueApp, TheMiniPlayersTabOrderFollowsItsRow) {
  resetPlayer();
  ASSERT_NO_FATAL_FAILURE(playTunes(0));
  MiniPlayer* mini = miniPlayer();
  ASSERT_TRUE(mini);
  auto* loop = mini->findChild<QWidget*>(QStringLiteral("mp-loop"));
  auto* win = mini->findChild<QWidget*>(QStringLiteral("mp-miniwin"));
  auto* list = mini->findChild<QWidget*>(QStringLiteral("mp-queue"));
  ASSERT_TRUE(loop && list && loop->isVisible() && list->isVisible());
  loop->setFocus(Qt::TabFocusReason);
  if (win && win->isVisible()) {
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), win) << "Tab from loop went to " << nameOf(focus()).toStdString();
  }
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), list) << "Tab went to " << nameOf(focus()).toStdString();
}

// The glass setting switched in Settings while the mini player shows: its bar is frosted
// over the pages while the setting is on and the plain slab at once when it is off.
TEST(QueueApp, TheMiniPlayersGlassFollowsTheSettingAtOnce) {
  resetPlayer();
  ASSERT_NO_FATAL_FAILURE(playTunes(0));
  MiniPlayer* mini = miniPlayer();
  ASSERT_TRUE(mini);
  auto* glass = mini->findChild<GlassChrome*>();
  ASSERT_TRUE(glass);
  shell()->onTabSelected(ShellTab::Settings);
  Navigator* nav = shell()->navigator(ShellTab::Settings);
  nav->popToRoot();
  const auto page = [&] {
    QWidget* top = nav->topPage();
    auto* found = qobject_cast<SettingsPage*>(top);
    return found ? found : top ? top->findChild<SettingsPage*>() : nullptr;
  };
  QWidget* general = nullptr;
  ASSERT_TRUE(waitStep(
      [&] { return page() && (general = page()->rowLabelled(l10n().settingsGeneral())); }));
  QTest::mouseClick(general, Qt::LeftButton);
  SwitchTile* row = nullptr;
  ASSERT_TRUE(waitStep([&] {
    SettingsPage* p = page();
    return p &&
           (row = qobject_cast<SwitchTile*>(p->rowLabelled(l10n().settingsGlassEffectTitle())));
  })) << "no glass row in the General settings";
  UserSettings* settings = UserSettings::instance();
  ASSERT_TRUE(settings->glassEffect());
  ASSERT_TRUE(mini->isVisible());
  EXPECT_TRUE(glass->frosted()) << "the mini player is not frosted with the glass setting on";
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  ASSERT_FALSE(settings->glassEffect());
  EXPECT_FALSE(glass->frosted()) << "the plain slab did not come at once";
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  ASSERT_TRUE(settings->glassEffect());
  EXPECT_TRUE(glass->frosted()) << "the glass did not come back";
  nav->popToRoot();
  shell()->onTabSelected(ShellTab::Home);
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-queue-test"));
  ::testing::InitGoogleTest(&argc, argv);
  Fixture fixture;
  fx = &fixture;
  const QString home = fixture.home.path();
  if (!wholeapp::loopbackProfile(home, fixture.server)) return 2;
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  QDir().mkpath(home + "/music");
  for (int i = 1; i <= 4; ++i) {
    qa::fixtures::ModSpec spec;
    spec.title = "Tune " + std::to_string(i);
    const QString path = home + QStringLiteral("/music/tune%1.mod").arg(i);
    qa::fixtures::writeFile(path.toStdString(), qa::fixtures::mod(spec));
    fixture.modules << path;
  }
  fixture.window.resize(1280, 800);
  WindowControl::setWindow(&fixture.window);  // as the host does: the mini window is offered
  if (!wholeapp::startIn(fixture.window)) return 3;
  if (!wholeapp::waitForIntro(fixture.window)) return 5;
  fixture.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&fixture.window)) return 4;
  const int failed = RUN_ALL_TESTS();
  wholeapp::stopIn(fixture.window);
  return failed;
}
