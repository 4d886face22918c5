// The whole application with the keyboard alone, against the loopback catalogue: every tab
// from the rail, the phone bar and the shortcuts; a search played and a row's options opened;
// the player run and closed; sheets closed with Escape wherever the focus was; and on every
// screen, each control that Tab reaches is named for screen readers and wears the focus ring.
// QUAVEN_TEST_LANGUAGE runs it in another language (the names are the user's language).

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "audio_fixtures.h"
#include "browse/search_screen.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "library/playlists/library_playlists_screen.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/player_screen.h"
#include "screens/album_detail_screen.h"
#include "shell/app_shell.h"
#include "shell/app_shell_parts.h"
#include "shell/app_startup.h"
#include "support/catalogue_server.h"
#include "ui/keyboard_access.h"
#include "ui/layer_stack.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "whole_app.h"
#include "support/catalogue_access.h"

namespace {

struct Fixture {
  QTemporaryDir home;
  CatalogueServer server;
  QWidget window;
  QString module;
};
Fixture* fx = nullptr;

using wholeapp::shell;
PlayerController* player() { return PlayerController::current(); }
QWidget* focus() { return QApplication::focusWidget(); }

using wholeapp::settle;

// A key as the window delivers it: to the focused control, else to the window.
void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* to = focus() ? focus() : &fx->window;
  if (k >= Qt::Key_Back && k < Qt::Key_unknown) {
    // The media keys carry no text (keyClick would look for their character).
    QTest::sendKeyEvent(QTest::Press, to, Qt::Key(k), QString(), mods);
    QTest::sendKeyEvent(QTest::Release, to, Qt::Key(k), QString(), mods);
  } else {
    QTest::keyClick(to, Qt::Key(k), mods);
  }
  settle(30);
}

bool inside(const QWidget* root, const QWidget* w) {
  return root && w && (root == w || root->isAncestorOf(w));
}

// Tab until `done` holds for the focused control; false after `most` presses.
bool tabTo(const std::function<bool(QWidget*)>& done, int most = 80) {
  for (int i = 0; i < most; ++i) {
    if (focus() && done(focus())) return true;
    key(Qt::Key_Tab);
  }
  return focus() && done(focus());
}

QString nameOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

QString describe(QWidget* w) {
  if (!w) return QStringLiteral("(nothing)");
  QString path;
  for (QWidget* p = w; p && path.count(QLatin1Char('<')) < 3; p = p->parentWidget())
    path += QStringLiteral(" < ") + QLatin1String(p->metaObject()->className()) +
            (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName());
  return QLatin1Char('"') + nameOf(w) + QLatin1Char('"') + path;
}

// The controls Tab reaches from the focus, in order, once round (at most `most`).
QList<QWidget*> tabRound(int most = 160) {
  QList<QWidget*> seen;
  for (int i = 0; i < most; ++i) {
    key(Qt::Key_Tab);
    QWidget* f = focus();
    if (!f || seen.contains(f)) break;
    seen << f;
  }
  return seen;
}

QRect inWindow(QWidget* w) { return QRect(w->mapTo(&fx->window, QPoint(0, 0)), w->size()); }

// The sheet that is open (not one sliding away), once one is; null after `ms`.
ModalSheet* openSheet(int ms = 5000) {
  ModalSheet* sheet = nullptr;
  wholeapp::waitUntil(
      [&] {
        for (ModalSheet* s : fx->window.findChildren<ModalSheet*>())
          if (s->isVisible() && !s->result().isFinished()) sheet = s;
        return sheet != nullptr;
      },
      ms);
  return sheet;
}

bool noSheet() {
  return wholeapp::waitUntil([] {
    for (ModalSheet* s : fx->window.findChildren<ModalSheet*>())
      if (s->isVisible() && !s->result().isFinished()) return false;
    return true;
  });
}

void closeEverything() {
  for (ModalSheet* s : fx->window.findChildren<ModalSheet*>()) s->finish();
  shell()->closePlayerOverlay();
  wholeapp::waitUntil([] { return !shell()->playerMounted(); });
  settle(300);
}

// Plays the module through the shell, idle or not, and waits for it to sound.
void playModule() {
  wholeapp::appRouter()->openLocalPaths({fx->module});
  if (openSheet(1500)) key(Qt::Key_Return);
  ASSERT_TRUE(wholeapp::waitUntil([] { return player()->hasFile() && player()->isPlaying(); },
                                  20000));
}

SearchScreen* searchScreen() {
  return qobject_cast<SearchScreen*>(shell()->navigator(ShellTab::Search)->rootPage());
}

void resizeTo(int w, int h) {
  fx->window.resize(w, h);
  wholeapp::waitUntil([&] { return shell()->width() == w; });
  settle(100);
}

}  // namespace

// ---------------------------------------------------------------- tabs

TEST(Keyboard, TheRailAndTheShortcutsReachEveryTab) {
  closeEverything();
  resizeTo(1280, 800);
  auto* rail = static_cast<ShellRail*>(shell()->rail());
  shell()->onTabSelected(ShellTab::Home);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f->parentWidget() == rail; }))
      << "Tab never reaches the rail; it stopped at " << describe(focus()).toStdString();
  EXPECT_EQ(focus(), rail->entry(ShellTab::Home)) << "Tab enters the rail on its selected tab";
  const AppLocalizations& t = l10n();
  for (int d = 1; d < ShellTab::Count; ++d) {
    key(Qt::Key_Down);
    ASSERT_EQ(focus(), rail->entry(d)) << "Down did not move along the rail to " << d;
    EXPECT_EQ(nameOf(focus()), ShellTab::at(d).label(t));
    key(d % 2 ? Qt::Key_Return : Qt::Key_Space);
    EXPECT_EQ(shell()->tabIndex(), d) << "the rail's entry " << d << " opened nothing";
    EXPECT_EQ(focus(), rail->entry(d)) << "the focus left the rail";
  }
  key(Qt::Key_Down);
  ASSERT_EQ(focus(), rail->entry(kDownloadsRailIndex));
  EXPECT_EQ(nameOf(focus()), t.storageDownloads());
  key(Qt::Key_Return);
  ModalSheet* downloads = openSheet();
  ASSERT_TRUE(downloads) << "the downloads entry opened nothing";
  key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
  EXPECT_EQ(focus(), rail->entry(kDownloadsRailIndex)) << "the focus did not come back";

  // Ctrl+1 to Ctrl+8, from inside a tab's content; the focus goes along into the tab.
  shell()->navigator(ShellTab::Library);
  key(Qt::Key_Tab);
  for (int d = 0; d < ShellTab::Count; ++d) {
    key(Qt::Key_1 + d, Qt::ControlModifier);
    EXPECT_EQ(shell()->tabIndex(), d) << "Ctrl+" << d + 1;
  }
  key(Qt::Key_8, Qt::ControlModifier);
  ASSERT_TRUE(openSheet()) << "Ctrl+8 opened no downloads";
  key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
}

TEST(Keyboard, ThePhoneBarAnswersTheKeyboardToo) {
  closeEverything();
  resizeTo(480, 800);
  shell()->onTabSelected(ShellTab::Home);
  const PhoneTabs tabs = shell()->phoneTabs();
  auto* chrome = shell()->bottomChrome()->findChild<PhoneChrome*>();
  ASSERT_TRUE(chrome);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f->parentWidget() == chrome->bar(); }))
      << "Tab never reaches the phone bar";
  EXPECT_EQ(focus(), chrome->barEntry(0));
  key(Qt::Key_Right);
  EXPECT_EQ(focus(), chrome->barEntry(1));
  EXPECT_EQ(nameOf(focus()), tabs.bar[1].label(l10n()));
  key(Qt::Key_Return);
  EXPECT_EQ(shell()->tabIndex(), tabs.bar[1].index);
  key(Qt::Key_End);
  ASSERT_EQ(focus(), chrome->barEntry(int(tabs.bar.size())));
  EXPECT_EQ(nameOf(focus()), l10n().navMore());
  key(Qt::Key_Space);
  ModalSheet* more = openSheet();
  ASSERT_TRUE(more) << "More opened nothing";
  EXPECT_TRUE(inside(more, focus())) << "the more menu did not take the focus";
  key(Qt::Key_Return);  // its first entry: the first overflow tab
  EXPECT_EQ(shell()->tabIndex(), shell()->phoneTabs().overflow.value(0).index);
  EXPECT_TRUE(noSheet());
  resizeTo(1280, 800);
}

// ---------------------------------------------------------------- search, rows

TEST(Keyboard, ASearchResultPlaysAndOpensItsOptionsFromTheKeyboard) {
  closeEverything();
  resizeTo(1280, 800);
  player()->stop();
  key(Qt::Key_F, Qt::ControlModifier);
  SearchScreen* screen = searchScreen();
  ASSERT_TRUE(screen);
  ASSERT_EQ(focus(), screen->searchField()) << "Ctrl+F did not reach the search field";
  QTest::keyClicks(focus(), QStringLiteral("signal"));
  screen->controller()->flushDebounce();
  QListView* songs = screen->tabList(SearchTab::All)->view();
  ASSERT_TRUE(wholeapp::waitUntil([&] { return songs->isVisible() && songs->model()->rowCount() > 0; }));
  settle(200);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f == songs; }))
      << "Tab never reaches the results; it stopped at " << describe(focus()).toStdString();
  ASSERT_TRUE(songs->currentIndex().isValid());

  key(Qt::Key_Menu);
  ModalSheet* options = openSheet();
  ASSERT_TRUE(options) << "the menu key opened no options";
  EXPECT_TRUE(inside(options, focus()));
  key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
  EXPECT_EQ(focus(), songs) << "the focus did not return to the row";

  const QString before = player()->filePath();
  key(Qt::Key_Return);
  // A busy player asks how; the keyboard answers "now" on the sheet's first row.
  if (openSheet(1500)) key(Qt::Key_Return);
  EXPECT_TRUE(wholeapp::waitUntil(
      [&] { return player()->isPlaying() && player()->filePath() != before; }, 20000))
      << "Return on the row played nothing";

  // Space, in the list, plays and pauses; in the search field it is a space.
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !player()->isPlaying(); }));
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }));
  key(Qt::Key_Slash);
  EXPECT_EQ(focus(), screen->searchField()) << "/ did not go to the search field";
  key(Qt::Key_Space);
  EXPECT_TRUE(player()->isPlaying());
  EXPECT_TRUE(screen->searchField()->text().endsWith(QLatin1Char(' ')));
}

// ---------------------------------------------------------------- player and sheets

TEST(Keyboard, ThePlayerAndItsSheetsCloseWithEscapeWhereverTheFocusIs) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  settle(300);
  QWidget* mini = shell()->findChild<QWidget*>(QStringLiteral("mini-player"));
  ASSERT_TRUE(mini);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return inside(mini, f); }))
      << "Tab never reaches the mini player";
  QWidget* opener = focus();
  key(Qt::Key_Return);
  ASSERT_TRUE(wholeapp::waitUntil([] { return shell()->playerMounted(); })) << "Return opened no player";
  auto* overlay = shell()->findChild<QWidget*>(QStringLiteral("player-overlay"));
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(inside(overlay, focus())) << "the player did not take the focus";
  // Tab goes round the player's own controls, never to the page hidden under it.
  const QList<QWidget*> round = tabRound();
  ASSERT_FALSE(round.isEmpty());
  for (QWidget* w : round)
    EXPECT_TRUE(inside(overlay, w)) << "Tab reached a hidden control: " << describe(w).toStdString();

  // Space pauses and plays in the player; the media keys do wherever the focus is.
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !player()->isPlaying(); }));
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }));
  key(Qt::Key_MediaTogglePlayPause);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !player()->isPlaying(); }));
  key(Qt::Key_MediaPlay);
  EXPECT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }));

  // The track information sheet, the focus left on the player below it.
  auto* screen = overlay->findChild<PlayerScreen*>();
  auto* info = screen->findChild<QWidget*>(QStringLiteral("ps-act-info"));
  ASSERT_TRUE(info && info->isVisible());
  info->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  ModalSheet* sheet = openSheet();
  ASSERT_TRUE(sheet) << "the information button opened nothing";
  EXPECT_TRUE(inside(sheet, focus())) << "the sheet did not take the focus";
  info->setFocus(Qt::MouseFocusReason);
  key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet()) << "Escape left the sheet open";
  EXPECT_TRUE(shell()->playerMounted()) << "Escape closed the player under the sheet";
  EXPECT_EQ(focus(), info);

  // An effect picked in the visualizer's chooser keeps the keyboard in the player.
  auto* viz = screen->findChild<QWidget*>(QStringLiteral("ps-act-viz"));
  ASSERT_TRUE(viz && viz->isVisible());
  viz->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  QWidget* controls = nullptr;
  ASSERT_TRUE(wholeapp::waitUntil([&] {
    return (controls = screen->findChild<QWidget*>(QStringLiteral("vizControls"))) != nullptr;
  })) << "the visualizer did not show";
  key(Qt::Key_F1);  // the visualizer's controls, with the chooser
  QList<QAbstractButton*> tiles;
  wholeapp::waitUntil([&] {
    tiles.clear();
    for (QAbstractButton* b : controls->findChildren<QAbstractButton*>())
      if (b->isVisible() && b->width() == 58) tiles << b;
    return tiles.size() >= 2;
  });
  ASSERT_GE(tiles.size(), 2) << "no chooser";
  // The second effect (the last, projectM, renders on a thread of its own: not needed here).
  tiles[1]->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_TRUE(wholeapp::waitUntil([&] { return inside(screen, focus()); }))
      << "the choice left the keyboard nowhere";
  key(Qt::Key_Escape);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !shell()->playerMounted(); }))
      << "Escape did not close the player after a choice of effect";
  EXPECT_EQ(focus(), opener) << "the focus did not return to the mini player";
}

TEST(Keyboard, EscapeClosesAPageSheetAndLeavesThePage) {
  closeEverything();
  resizeTo(1280, 800);
  key(Qt::Key_4, Qt::ControlModifier);
  Navigator* nav = shell()->navigator(ShellTab::Library);
  nav->popToRoot();
  settle(300);
  // The library's first entry, Playlists, opened from the keyboard.
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f->objectName() == QLatin1String("library-entry-0"); }));
  key(Qt::Key_Return);
  LibraryPlaylistsScreen* page = nullptr;
  ASSERT_TRUE(wholeapp::waitUntil(
      [&] { return (page = qobject_cast<LibraryPlaylistsScreen*>(nav->topPage())) != nullptr; }))
      << "Return on the Playlists entry opened nothing";
  settle(300);
  const int depth = nav->depth();
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f->objectName() == QLatin1String("createButton"); }));
  key(Qt::Key_Return);
  ModalSheet* sheet = openSheet();
  ASSERT_TRUE(sheet) << "New playlist opened nothing";
  EXPECT_TRUE(inside(sheet, focus()));
  // The focus left on the page below.
  page->findChild<QWidget*>(QStringLiteral("createButton"))->setFocus(Qt::MouseFocusReason);
  key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet()) << "Escape left the sheet open";
  EXPECT_EQ(nav->depth(), depth) << "Escape went back a page under the sheet";
  key(Qt::Key_Escape);
  EXPECT_EQ(nav->depth(), depth - 1) << "Escape did not go back once the sheet was closed";
}

// ---------------------------------------------------------------- order

// Where the Tab order has `a` before `b` (both reached once round).
::testing::AssertionResult before(const QList<QWidget*>& order, QWidget* a, QWidget* b) {
  const qsizetype ia = order.indexOf(a), ib = order.indexOf(b);
  if (ia < 0 || ib < 0)
    return ::testing::AssertionFailure() << "not reached: " << describe(ia < 0 ? a : b).toStdString();
  if (ia < ib) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(a).toStdString() << " comes after "
                                       << describe(b).toStdString();
}

TEST(Keyboard, TabFollowsTheLayoutWhereControlsAreMadeLate) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();

  // The full player: the mini-player button where it sits in the row of actions, the
  // library button beside the favourite.
  shell()->openFullPlayer();
  ASSERT_TRUE(wholeapp::waitUntil([] { return shell()->playerMounted(); }));
  settle(300);
  auto* overlay = shell()->findChild<QWidget*>(QStringLiteral("player-overlay"));
  const auto named = [&](const char* name) {
    return overlay->findChild<QWidget*>(QLatin1String(name));
  };
  QList<QWidget*> order = tabRound();
  QWidget* library = overlay->findChild<QWidget*>(QStringLiteral("LibraryToggleButton"));
  for (QWidget* w : order)
    if (w->inherits("LibraryToggleButton")) library = w;
  ASSERT_TRUE(library) << "no library button in the player";
  EXPECT_TRUE(before(order, named("ps-favorite"), library));
  EXPECT_TRUE(before(order, library, named("ps-seek-bar")));
  if (QWidget* mini = named("ps-act-miniwin"); mini && mini->isVisible()) {
    EXPECT_TRUE(before(order, named("ps-act-route"), mini));
    EXPECT_TRUE(before(order, mini, named("ps-act-info")));
  }
  closeEverything();

  // Home: each rail's period picker before the rail it filters.
  key(Qt::Key_1, Qt::ControlModifier);
  settle(400);
  order = tabRound();
  QWidget* picker = nullptr;
  for (QWidget* w : order)
    if (w->inherits("TrendPeriodPicker")) picker = w;
  ASSERT_TRUE(picker) << "no period picker on Home";
  QWidget* section = picker;
  while (section && !section->inherits("RailSection")) section = section->parentWidget();
  ASSERT_TRUE(section);
  QWidget* rail = nullptr;
  for (QWidget* w : section->findChildren<QWidget*>())
    if (w->inherits("RailView")) rail = w;
  ASSERT_TRUE(rail);
  EXPECT_TRUE(before(order, picker, rail));

  // Search: the format and platform chips after the row above them, before the results.
  key(Qt::Key_F, Qt::ControlModifier);
  SearchScreen* screen = searchScreen();
  focus()->setProperty("text", QString());
  QTest::keyClicks(focus(), QStringLiteral("bloom"));
  screen->controller()->flushDebounce();
  QListView* songs = screen->tabList(SearchTab::All)->view();
  ASSERT_TRUE(wholeapp::waitUntil([&] { return songs->isVisible() && songs->model()->rowCount() > 0; }));
  settle(300);
  order = tabRound();
  QWidget* format = nullptr;
  for (QWidget* w : order)
    if (w->inherits("Chip") && nameOf(w).startsWith(l10n().searchFormat())) format = w;
  ASSERT_TRUE(format) << "no format chip reached";
  QWidget* above = nullptr;  // the last of the play, radio and surprise buttons
  for (QWidget* w : order)
    if (inside(screen, w) && w->parentWidget()->inherits("RadioSurpriseButtons")) above = w;
  ASSERT_TRUE(above) << "the buttons above the chips were not reached";
  EXPECT_TRUE(before(order, above, format));
  EXPECT_TRUE(before(order, format, songs));

  // The album page: its back arrow, the header's controls (rebuilt as details arrive), then
  // the track list.
  closeEverything();
  wholeapp::appRouter()->openAlbum(
      nullptr, {QStringLiteral("Chip Voyage"), QStringLiteral("chip-voyage"), std::nullopt,
                QStringLiteral("modland"), std::nullopt});
  auto* album = qobject_cast<AlbumDetailScreen*>(shell()->navigator(shell()->tabIndex())->topPage());
  ASSERT_TRUE(album);
  QWidget* play = nullptr;
  ASSERT_TRUE(wholeapp::waitUntil([&] {
    return (play = album->findChild<QWidget*>(QStringLiteral("playAlbum"))) && play->isVisible();
  }));
  settle(500);
  // The page opens with the keyboard on its first control: the round starts there.
  QWidget* start = focus();
  order = QList<QWidget*>{start} + tabRound();
  QWidget* back = nullptr;
  QWidget* tracks = nullptr;
  play = album->findChild<QWidget*>(QStringLiteral("playAlbum"));  // rebuilt meanwhile
  for (QWidget* w : order) {
    if (inside(album, w) && nameOf(w) == l10n().navBack()) back = w;
    if (inside(album, w) && w->inherits("QAbstractItemView")) tracks = w;
  }
  ASSERT_TRUE(back) << "the album page's back arrow is unnamed or out of reach";
  ASSERT_TRUE(tracks && play);
  EXPECT_TRUE(before(order, back, play));
  EXPECT_TRUE(before(order, play, tracks));
  shell()->navigator(shell()->tabIndex())->pop();

  // The phone layout: the mini player over the bar comes before the bar.
  resizeTo(480, 800);
  key(Qt::Key_1, Qt::ControlModifier);
  settle(300);
  auto* chrome = shell()->bottomChrome()->findChild<PhoneChrome*>();
  ASSERT_TRUE(chrome && chrome->miniPlayer());
  order = tabRound();
  EXPECT_TRUE(before(order, chrome->miniPlayer(), chrome->barEntry(0)));
  resizeTo(1280, 800);
}

// ---------------------------------------------------------------- names and rings

TEST(Keyboard, EveryControlTabReachesIsNamedAndWearsTheRing) {
  if (const QString language = qEnvironmentVariable("QUAVEN_TEST_LANGUAGE"); !language.isEmpty()) {
    ASSERT_EQ(l10n().localeName(), language.left(2)) << "the application is not in that language";
  }
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  QStringList unnamed, unringed;
  // Once round the screen's controls, each looked at while it has the focus.
  const auto check = [&](const QString& screenName) {
    QList<QWidget*> seen;
    for (int i = 0; i < 160; ++i) {
      key(Qt::Key_Tab);
      QWidget* w = focus();
      if (!w || seen.contains(w)) break;
      seen << w;
      if (nameOf(w).trimmed().isEmpty() && !w->inherits("QAbstractScrollArea"))
        unnamed << screenName + QStringLiteral(": ") + describe(w);
      // The ring follows the focus from the event loop, and a control scrolled into view or
      // relaid as its content arrives moves after that: wait for it, never for a fixed time.
      const bool ringed = wholeapp::waitUntil(
          [&] {
            FocusRing* ring = FocusRing::of(&fx->window);
            return ring && ring->isVisible() && ring->target().intersects(inWindow(w));
          },
          2000);
      if (!ringed) unringed << screenName + QStringLiteral(": ") + describe(w);
    }
  };
  for (int d = 0; d < ShellTab::Count; ++d) {
    key(Qt::Key_1 + d, Qt::ControlModifier);
    settle(400);
    check(QLatin1String(ShellTab::at(d).id));
  }
  shell()->openFullPlayer();
  wholeapp::waitUntil([] { return shell()->playerMounted(); });
  settle(400);
  check(QStringLiteral("player"));
  closeEverything();
  EXPECT_TRUE(unnamed.isEmpty()) << "controls without a name:\n"
                                 << unnamed.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(unringed.isEmpty()) << "controls without a ring:\n"
                                  << unringed.join(QLatin1Char('\n')).toStdString();
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  const QByteArray language = qgetenv("QUAVEN_TEST_LANGUAGE");
  if (!language.isEmpty()) {
    qputenv("LANGUAGE", language);
    qputenv("LC_ALL", language + ".UTF-8");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-keyboard-test"));
  ::testing::InitGoogleTest(&argc, argv);
  Fixture fixture;
  fx = &fixture;
  const QString home = fixture.home.path();
  wholeapp::useFolders(home);
  if (!fixture.server.listen()) return 2;
  TestAccess<QuavenDb>::setBaseUrl(fixture.server.baseUrl());
  wholeapp::skipFirstRunPages();
  qa::fixtures::ModSpec spec;
  spec.title = "Keyboard Tune";
  fixture.module = home + "/music/keyboard.mod";
  QDir().mkpath(home + "/music");
  qa::fixtures::writeFile(fixture.module.toStdString(), qa::fixtures::mod(spec));

  fixture.window.resize(1280, 800);
  if (!wholeapp::startIn(fixture.window)) return 3;
  // The tune plays until a test stops it: one pass lasts seconds, and a test slowed by a
  // busy machine would outlast it and find the player stopped.
  UserSettings::instance()->setForceLoopMode(QStringLiteral("infinite"));
  // Keys go to the active window.
  fixture.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&fixture.window)) return 4;
  const int failed = RUN_ALL_TESTS();
  wholeapp::stopIn(fixture.window);
  return failed;
}
