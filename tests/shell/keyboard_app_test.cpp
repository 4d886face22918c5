// The whole application with the keyboard alone, against the loopback catalogue: every tab
// from the rail, the phone bar and the shortcuts; a search played and a row's options opened;
// the player run and closed; the mini window; sheets closed with Escape wherever the focus
// was; and on every screen, each control that Tab reaches is named for screen readers and
// wears the focus ring.
// QUAVEN_TEST_LANGUAGE runs it in another language (the names are the user's language).

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSet>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "audio_fixtures.h"
#include "browse/browse_landing.h"
#include "browse/collection_folder_screen.h"
#include "browse/party_detail_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "browse/search_screen.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "library/playlists/library_playlists_screen.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "platform/window_control.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/player_screen.h"
#include "screens/album_detail_screen.h"
#include "blocks/catalogue_routes.h"
#include "screens/production_screen.h"
#include "shell/app_shell.h"
#include "shell/app_shell_parts.h"
#include "shell/app_startup.h"
#include "support/catalogue_server.h"
#include "settings/setting_rows.h"
#include "ui/focus_order.h"
#include "ui/keyboard_access.h"
#include "ui/layer_stack.h"
#include "ui/chip.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "visualizers/viz_selector_widget.h"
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

// What a screen reader would find wrong with the focused control: no name, a role that says
// nothing (a filler) or the wrong thing (a check box that is none), a slider without a value,
// a list whose current row or card is nameless. Empty when nothing.
QString readerFault(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a) return QStringLiteral("no accessible interface");
  if (a->text(QAccessible::Name).trimmed().isEmpty()) return QStringLiteral("no name");
  bool holdsStops = false;
  for (QWidget* c : w->findChildren<QWidget*>())
    holdsStops = holdsStops || (c->isVisibleTo(w) && (c->focusPolicy() & Qt::TabFocus));
  const bool container = w->inherits("QAbstractScrollArea") || holdsStops;
  switch (a->role()) {
    case QAccessible::Client:
    case QAccessible::NoRole:
      if (!container) return QStringLiteral("read as a filler");
      break;
    case QAccessible::CheckBox:
      if (!w->inherits("QCheckBox") && !w->inherits("ToggleSwitch"))
        return QStringLiteral("read as a check box");
      break;
    case QAccessible::Slider:
      if (!a->valueInterface() && a->text(QAccessible::Description).isEmpty())
        return QStringLiteral("a slider without a value");
      break;
    case QAccessible::ComboBox:
      // Qt reads a drop-down by its choice here: its label must be told apart.
      if (w->inherits("QComboBox") && a->relations(QAccessible::Label).isEmpty())
        return QStringLiteral("a drop-down named by its choice");
      break;
    default:
      break;
  }
  if (a->role() == QAccessible::List || w->inherits("QAbstractItemView")) {
    QAccessibleInterface* row = a->focusChild();
    if (row && row != a && row->text(QAccessible::Name).trimmed().isEmpty())
      return QStringLiteral("its current row has no name");
  }
  return {};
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

// The full player open over the module playing, at the usual size.
bool openPlayerOverModule() {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  shell()->openFullPlayer();
  const bool open = wholeapp::waitUntil([] { return shell()->playerMounted(); });
  settle(300);
  return open;
}

}  // namespace

// ---------------------------------------------------------------- tabs

// Tab from the rail goes into what its entry shows, before the player bar below it: a tab's
// page built when first opened, and a page pushed over it.
TEST(Keyboard, TabFromTheRailEntersThePageItShows) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  auto* rail = static_cast<ShellRail*>(shell()->rail());
  const auto tabFromRail = [&](int d) {
    rail->entry(d)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    return focus();
  };
  for (int d : {int(ShellTab::Stats), int(ShellTab::Library), int(ShellTab::Settings)}) {
    shell()->onTabSelected(d);
    settle(300);
    QWidget* landed = tabFromRail(d);
    EXPECT_TRUE(landed && shell()->navigator(d)->rootPage()->isAncestorOf(landed))
        << d << ": Tab from the rail went to " << describe(landed).toStdString();
  }
  // The Stats page builds its chips and figures after it joined the window: Tab still walks
  // them before the player bar.
  shell()->onTabSelected(ShellTab::Stats);
  settle(500);
  QWidget* mini = shell()->findChild<QWidget*>(QStringLiteral("mini-player"));
  ASSERT_TRUE(mini);
  tabFromRail(ShellTab::Stats);
  QStringList before;
  for (int i = 0; i < 30 && focus() && !inside(mini, focus()); ++i) {
    before << nameOf(focus());
    key(Qt::Key_Tab);
  }
  EXPECT_TRUE(before.contains(l10n().statsByMonthOrYear()) && before.contains(l10n().statsPlaysLabel()))
      << "before the player bar: " << before.join(QStringLiteral(" | ")).toStdString();
  shell()->onTabSelected(ShellTab::Settings);
  settle(300);
  Navigator* nav = shell()->navigator(ShellTab::Settings);
  auto* pushed = new QWidget;
  auto* button = new QPushButton(QStringLiteral("On the pushed page"), pushed);
  nav->push(pushed, QStringLiteral("/pushed"));
  settle(100);
  EXPECT_EQ(tabFromRail(ShellTab::Settings), button)
      << "Tab from the rail went to " << describe(focus()).toStdString();
  nav->popToRoot();
  shell()->onTabSelected(ShellTab::Home);
}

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
  // The sheet takes the keys once its rows are built, a moment after it shows on a busy
  // machine.
  EXPECT_TRUE(wholeapp::waitUntil([&] { return inside(options, focus()); }));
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

  // Space on the row presses it as Return does (a busy player asks how), never pauses.
  key(Qt::Key_Space);
  ModalSheet* how = openSheet(3000);
  EXPECT_TRUE(how) << "Space on the row did not press it";
  EXPECT_TRUE(player()->isPlaying()) << "Space on the row paused instead";
  if (how) key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
  // Where no control takes it, Space plays and pauses; in the search field it is a space.
  focus()->clearFocus();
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

::testing::AssertionResult before(const QList<QWidget*>& order, QWidget* a, QWidget* b);

// Space presses what has the focus, painted controls too; play and pause only where nothing
// takes it (the seek bar).
TEST(Keyboard, SpacePressesTheFocusedControlAndPlaysWhereNoneTakesIt) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  auto* rail = static_cast<ShellRail*>(shell()->rail());
  shell()->onTabSelected(ShellTab::Home);
  rail->entry(ShellTab::Home)->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Down);
  key(Qt::Key_Space);
  EXPECT_EQ(shell()->tabIndex(), 1) << "Space on a rail entry opened nothing";
  EXPECT_TRUE(player()->isPlaying()) << "Space on a rail entry paused";

  QWidget* mini = shell()->findChild<QWidget*>(QStringLiteral("mini-player"));
  ASSERT_TRUE(mini);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return inside(mini, f); }))
      << "Tab never reaches the mini player";
  key(Qt::Key_Space);
  ASSERT_TRUE(wholeapp::waitUntil([] { return shell()->playerMounted(); }))
      << "Space on the mini player did not open the player";
  EXPECT_TRUE(player()->isPlaying());

  auto* overlay = shell()->findChild<QWidget*>(QStringLiteral("player-overlay"));
  QWidget* shuffle = overlay->findChild<QWidget*>(QStringLiteral("ps-shuffle"));
  ASSERT_TRUE(shuffle && shuffle->isVisible());
  QueueController* queue = shell()->findChild<PlayerScreen*>()->queue();
  const bool shuffled = queue->shuffle();
  shuffle->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_NE(queue->shuffle(), shuffled) << "Space on Shuffle did not press it";
  EXPECT_TRUE(player()->isPlaying());
  key(Qt::Key_Space);  // back as it was

  QWidget* seek = overlay->findChild<QWidget*>(QStringLiteral("ps-seek-bar"));
  ASSERT_TRUE(seek);
  seek->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !player()->isPlaying(); }))
      << "Space on the seek bar, which takes no Space, did not pause";
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }));
  closeEverything();
}

// The search landing with the keyboard alone: the recent searches right after the field, then
// every card in reading order, before the mini player; each card opens its browser.
TEST(Keyboard, EveryBrowserOpensFromTheSearchLanding) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  UserSettings::instance()->addRecentSearch(QStringLiteral("chip"));
  key(Qt::Key_F, Qt::ControlModifier);
  SearchScreen* screen = searchScreen();
  ASSERT_TRUE(screen);
  focus()->setProperty("text", QString());
  screen->controller()->flushDebounce();
  BrowseLanding* landing = screen->landing();
  ASSERT_TRUE(landing);
  ASSERT_TRUE(wholeapp::waitUntil([&] { return landing->isVisible() && landing->grid()->cards().size() > 5; }))
      << "the landing shows " << landing->grid()->cards().size() << " cards";
  settle(300);
  const QList<BrowseCard*> cards = landing->grid()->cards();
  QList<QWidget*> chips;
  for (Chip* c : landing->findChildren<Chip*>())
    if (c->isVisible()) chips << c;
  ASSERT_FALSE(chips.isEmpty()) << "no recent search shown";
  QWidget* mini = shell()->findChild<QWidget*>(QStringLiteral("mini-player"));
  ASSERT_TRUE(mini);
  screen->searchField()->setFocus(Qt::TabFocusReason);
  const QList<QWidget*> order = tabRound();
  QWidget* miniStop = nullptr;
  for (QWidget* w : order)
    if (!miniStop && inside(mini, w)) miniStop = w;
  ASSERT_TRUE(miniStop) << "Tab never reaches the mini player";
  for (QWidget* chip : chips) EXPECT_TRUE(before(order, chip, cards.first()));
  for (int i = 1; i < cards.size(); ++i) EXPECT_TRUE(before(order, cards[i - 1], cards[i]));
  EXPECT_TRUE(before(order, cards.last(), miniStop));

  Navigator* nav = shell()->navigator(ShellTab::Search);
  for (int i = 0; i < cards.size(); ++i) {
    screen->searchField()->setFocus(Qt::TabFocusReason);
    BrowseCard* card = landing->grid()->cards().value(i);
    ASSERT_TRUE(tabTo([&](QWidget* f) { return f == card; })) << "Tab never reaches card " << i;
    EXPECT_EQ(nameOf(card), card->label());
    const int depth = nav->depth();
    key(Qt::Key_Return);
    EXPECT_TRUE(wholeapp::waitUntil([&] { return nav->depth() == depth + 1; }))
        << "Return on \"" << card->label().toStdString() << "\" opened nothing";
    nav->popToRoot();
    settle(200);
  }
}

// The rows of the browsers answer the keys as the search results do: reached by Tab they show
// their current row, Return (or Space) opens it, the menu key opens a song's options.
TEST(Keyboard, TheBrowsersRowsOpenFromTheKeyboard) {
  closeEverything();
  resizeTo(1280, 800);
  playModule();
  key(Qt::Key_F, Qt::ControlModifier);
  Navigator* nav = shell()->navigator(ShellTab::Search);
  const AppContext& actions = *wholeapp::appContext();
  // Tab to the page's list; its current row is shown at once.
  const auto toList = [&](QWidget* page) -> QAbstractItemView* {
    QAbstractItemView* list = nullptr;
    wholeapp::waitUntil([&] {
      for (auto* v : page->findChildren<QAbstractItemView*>())
        if (v->isVisible() && v->model() && v->model()->rowCount() > 0) list = v;
      return list != nullptr;
    }, 10000);
    if (!list) return nullptr;
    settle(300);
    if (!tabTo([&](QWidget* f) { return f == list; })) return nullptr;
    EXPECT_TRUE(list->currentIndex().isValid()) << "the list shows no current row";
    return list;
  };
  const auto pushed = [&](int depth) {
    return wholeapp::waitUntil([&] { return nav->depth() > depth; });
  };

  // The album browser: an album opens.
  nav->popToRoot();
  wholeapp::appRouter()->openAllAlbums(nav->topPage(), actions);
  ASSERT_TRUE(pushed(1));
  QAbstractItemView* list = toList(nav->topPage());
  ASSERT_TRUE(list) << "Tab never reaches the albums";
  key(Qt::Key_Return);
  EXPECT_TRUE(wholeapp::waitUntil([&] { return qobject_cast<AlbumDetailScreen*>(nav->topPage()); }))
      << "Return on an album opened nothing";

  // The folder browser: its first row is a folder, which opens.
  nav->popToRoot();
  nav->push(new CollectionFolderScreen(QStringLiteral("modland"), QStringLiteral("Tracker modules"),
                                       QString(), actions));
  list = toList(nav->topPage());
  ASSERT_TRUE(list) << "Tab never reaches the folder's rows";
  key(Qt::Key_Space);
  EXPECT_TRUE(pushed(2)) << "Space on a folder opened nothing";

  // A party: "All years" opens every song of it.
  nav->popToRoot();
  nav->push(new PartyDetailScreen(QStringLiteral("Harbour Party 1994"), actions));
  list = toList(nav->topPage());
  ASSERT_TRUE(list) << "Tab never reaches the party's rows";
  key(Qt::Key_Return);
  EXPECT_TRUE(pushed(2)) << "Return on All years opened nothing";

  // A playlist's page: its songs have options and play.
  nav->popToRoot();
  Playlist calm;
  calm.id = QStringLiteral("9e4b7a10-2c3d-4e5f-8a9b-000000000002");
  calm.slug = QStringLiteral("calm-chips");
  calm.name = QStringLiteral("Calm chips");
  wholeapp::appRouter()->openCataloguePlaylist(nav->topPage(), calm, actions);
  ASSERT_TRUE(wholeapp::waitUntil([&] { return qobject_cast<PlaylistTracksScreen*>(nav->topPage()); }));
  list = toList(nav->topPage());
  ASSERT_TRUE(list) << "Tab never reaches the playlist's songs";
  key(Qt::Key_Menu);
  ModalSheet* options = openSheet();
  EXPECT_TRUE(options) << "the menu key opened no options";
  if (options) key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
  const QString before = player()->filePath();
  key(Qt::Key_Return);
  if (openSheet(3000)) key(Qt::Key_Return);  // a busy player asks how: now
  EXPECT_TRUE(wholeapp::waitUntil([&] { return player()->filePath() != before; }, 20000))
      << "Return on a playlist's song played nothing";

  // A production's songs: the menu key opens a song's options, as its ⋮ does.
  nav->popToRoot();
  nav->push(new ProductionScreen(101, QStringLiteral("Harbour Party Invite"), wholeapp::appContext()));
  list = toList(nav->topPage());
  ASSERT_TRUE(list) << "Tab never reaches the production's songs";
  key(Qt::Key_Menu);
  options = openSheet();
  EXPECT_TRUE(options) << "the menu key opened no options on a production's song";
  if (options) key(Qt::Key_Escape);
  EXPECT_TRUE(noSheet());
  nav->popToRoot();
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

// The visualizer's controls and its full screen with the keys alone: Tab brings the controls
// and they stay while the keys are on them, past the pointer's 3 s and through a choice of
// effect; a screen reader finds each control of the full screen where it shows, by its name
// and role; Escape leaves the full screen first, then the player.
TEST(Keyboard, TheVisualizerAndItsFullScreenAnswerTheKeysAndAScreenReader) {
  ASSERT_TRUE(openPlayerOverModule());
  auto* screen = shell()->findChild<PlayerScreen*>();
  ASSERT_TRUE(screen);
  if (!screen->visualizerShown()) {
    auto* show = screen->findChild<QWidget*>(QStringLiteral("ps-act-viz"));
    ASSERT_TRUE(show && show->isVisible());
    show->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
  }
  VizSelectorWidget* viz = nullptr;
  ASSERT_TRUE(wholeapp::waitUntil([&] { return (viz = screen->findChild<VizSelectorWidget*>()); }));
  settle(300);
  ASSERT_LT(viz->overlayReveal(), 0.05) << "the controls show before anything asked for them";

  auto* controls = viz->findChild<QWidget*>(QStringLiteral("vizControls"));
  ASSERT_TRUE(tabTo([&](QWidget* f) { return inside(controls, f); }))
      << "Tab never reaches the visualizer's controls";
  QWidget* held = focus();
  EXPECT_TRUE(wholeapp::waitUntil([&] { return viz->overlayReveal() >= 1.0; }))
      << "the control the keys reached stays hidden";
  settle(3600);  // past the hide that follows the pointer
  EXPECT_EQ(focus(), held) << "the focus left the controls: " << describe(focus()).toStdString();
  EXPECT_GE(viz->overlayReveal(), 1.0) << "the controls faded under the keys";

  ASSERT_TRUE(tabTo([&](QWidget* f) { return nameOf(f) == l10n().vizFullscreen(); }));
  key(Qt::Key_Space);
  ASSERT_TRUE(wholeapp::waitUntil([&] { return screen->fullScreen(); })) << "Space left the window";
  settle(200);
  EXPECT_EQ(nameOf(focus()), l10n().vizExitFullscreen()) << describe(focus()).toStdString();

  // Once round the full screen: its controls alone, each read where it shows, by name and role.
  const QString pause = player()->isPlaying() ? l10n().transportPause() : l10n().transportPlay();
  const QMap<QString, QAccessible::Role> roles{
      {l10n().vizClose(), QAccessible::Button},
      {l10n().vizExitFullscreen(), QAccessible::Button},
      {l10n().transportPrevious(), QAccessible::Button},
      {pause, QAccessible::Button},
      {l10n().transportNext(), QAccessible::Button},
      {l10n().transportSeek(), QAccessible::Slider}};
  QStringList effects;
  for (VizEffect e : viz->offered()) effects << viz_effect::labelOf(e);
  QStringList reached;
  QList<QWidget*> seen;
  for (int i = 0; i < 40; ++i) {
    key(Qt::Key_Tab);
    QWidget* w = focus();
    if (!w || seen.contains(w)) break;
    seen << w;
    const std::string what = describe(w).toStdString();
    EXPECT_TRUE(inside(viz, w)) << "Tab reached a control the full screen hides: " << what;
    EXPECT_GE(viz->overlayReveal(), 1.0) << "hidden while the keys are on " << what;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a) << what;
    EXPECT_FALSE(a->state().invisible || a->state().offscreen) << "read as not showing: " << what;
    EXPECT_TRUE(a->state().focused) << what;
    EXPECT_EQ(a->rect(), QRect(w->mapToGlobal(QPoint()), w->size())) << what;
    EXPECT_FALSE(a->rect().isEmpty()) << what;
    EXPECT_EQ(readerFault(w), QString()) << what;
    const QString name = a->text(QAccessible::Name);
    reached << name;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&fx->window);
    EXPECT_EQ(top ? top->focusChild() : nullptr, a) << "a reader is told of another focus than " << what;
    if (effects.contains(name)) {
      EXPECT_EQ(a->role(), QAccessible::RadioButton) << what;
    } else if (roles.contains(name)) {
      EXPECT_EQ(a->role(), roles[name]) << what;
    }
  }
  // The chooser is one stop, its effect in use; a disabled button is none.
  const VizEffect was = viz->effective();
  QStringList wanted = roles.keys() << viz_effect::labelOf(was);
  for (auto* b : viz->findChildren<QAbstractButton*>())
    if (!b->isEnabled()) wanted.removeAll(nameOf(b));
  for (const QString& name : wanted)
    EXPECT_TRUE(reached.contains(name)) << "Tab never reaches " << name.toStdString();

  // An effect chosen with the arrows: the controls stay, the keys on the chosen one.
  ASSERT_TRUE(tabTo([&](QWidget* f) { return nameOf(f) == viz_effect::labelOf(was); }));
  ASSERT_GE(viz->offered().size(), 2);
  const bool first = viz->offered().first() == was;
  const QString other = viz_effect::labelOf(viz->offered().at(first ? 1 : viz->offered().indexOf(was) - 1));
  key(first ? Qt::Key_Right : Qt::Key_Left);
  EXPECT_TRUE(wholeapp::waitUntil([&] { return viz->effective() != was; })) << "no choice made";
  settle(400);
  EXPECT_EQ(nameOf(focus()), other) << describe(focus()).toStdString();
  EXPECT_GE(viz->overlayReveal(), 1.0) << "the choice hid the controls the keys are on";

  // Escape leaves the full screen, not the player; a second one closes the player.
  key(Qt::Key_Escape);
  EXPECT_TRUE(wholeapp::waitUntil([&] { return !screen->fullScreen(); }))
      << "Escape did not leave the full screen";
  settle(300);
  EXPECT_TRUE(shell()->playerMounted()) << "Escape closed the player from its full screen";
  EXPECT_TRUE(inside(screen, focus())) << describe(focus()).toStdString();
  key(Qt::Key_Escape);
  EXPECT_TRUE(wholeapp::waitUntil([] { return !shell()->playerMounted(); }));
  UserSettings::instance()->setVizEffect(viz_effect::nameOf(was));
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
  // The full player: the mini-player button where it sits in the row of actions, the
  // library button beside the favourite.
  ASSERT_TRUE(openPlayerOverModule());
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

  // A setting's "Default value" marker, beside its label, before the control it resets.
  UserSettings::instance()->setThemeMode(QStringLiteral("light"));
  key(Qt::Key_1 + int(ShellTab::Settings), Qt::ControlModifier);
  Navigator* settingsNav = shell()->navigator(ShellTab::Settings);
  settle(400);
  // The General section, opened from the keyboard.
  ASSERT_TRUE(tabTo([](QWidget* f) {
    return f->inherits("SettingsTile") && nameOf(f).startsWith(l10n().settingsGeneral());
  }));
  key(Qt::Key_Return);
  QList<QWidget*> dots;
  wholeapp::waitUntil([&] {
    dots.clear();
    for (QWidget* d : shell()->findChildren<QWidget*>(QStringLiteral("reset-dot")))
      if (d->isVisible() && d->parentWidget()->inherits("SettingRow")) dots << d;
    return !dots.isEmpty();
  });
  ASSERT_FALSE(dots.isEmpty()) << "no setting shows its Default value marker";
  layers::firstTabStop(settingsNav)->setFocus(Qt::TabFocusReason);
  order = tabRound();
  for (QWidget* dot : dots) {
    QWidget* control = static_cast<SettingRow*>(dot->parentWidget())->control();
    QList<QWidget*> stops = focusorder::stops(control);
    if (control->focusPolicy() & Qt::TabFocus) stops.prepend(control);
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_TRUE(before(order, dot, stops.first()));
  }
  UserSettings::instance()->resetSetting(QStringLiteral("gen.theme_mode"));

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
  // Once round the screen's controls, each looked at while it has the focus: lists, rails and
  // the containers that keep a stop of their own included.
  const auto check = [&](const QString& screenName) {
    QList<QWidget*> seen;
    for (int i = 0; i < 160; ++i) {
      key(Qt::Key_Tab);
      QWidget* w = focus();
      if (!w || seen.contains(w)) break;
      seen << w;
      if (const QString fault = readerFault(w); !fault.isEmpty())
        unnamed << screenName + QStringLiteral(": ") + fault + QStringLiteral(": ") + describe(w);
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
  // Each section of the settings, opened from its tile.
  key(Qt::Key_1 + int(ShellTab::Settings), Qt::ControlModifier);
  Navigator* settingsNav = shell()->navigator(ShellTab::Settings);
  settingsNav->popToRoot();
  settle(300);
  layers::firstTabStop(settingsNav)->setFocus(Qt::TabFocusReason);
  QStringList sections;
  for (QWidget* w : tabRound())
    if (w->inherits("SettingsTile") && inside(settingsNav, w)) sections << nameOf(w);
  EXPECT_GE(sections.size(), 5) << "the settings show too few sections";
  for (const QString& section : sections) {
    settingsNav->popToRoot();
    settle(200);
    layers::firstTabStop(settingsNav)->setFocus(Qt::TabFocusReason);
    if (!tabTo([&](QWidget* f) { return f->inherits("SettingsTile") && nameOf(f) == section; })) continue;
    key(Qt::Key_Return);
    settle(400);
    if (settingsNav->depth() > 1) check(QStringLiteral("settings, ") + section);
  }
  settingsNav->popToRoot();

  // Pages further in: the credits, from About, and the formats page the credits lead to.
  key(Qt::Key_1 + int(ShellTab::About), Qt::ControlModifier);
  Navigator* aboutNav = shell()->navigator(ShellTab::About);
  aboutNav->popToRoot();
  settle(300);
  layers::firstTabStop(aboutNav)->setFocus(Qt::TabFocusReason);
  if (tabTo([&](QWidget* f) {
        return f->inherits("SettingsTile") && nameOf(f) == l10n().settingsAboutSubtitle();
      })) {
    key(Qt::Key_Return);
    settle(400);
    check(QStringLiteral("credits"));
    // Its many link buttons each say what they open.
    QStringList links;
    for (QWidget* w : tabRound())
      if (w->objectName() == QLatin1String("open-link")) links << nameOf(w);
    EXPECT_GT(links.size(), 3);
    EXPECT_EQ(QSet<QString>(links.begin(), links.end()).size(), links.size())
        << "links read alike: " << links.join(QStringLiteral(", ")).toStdString();
    layers::firstTabStop(aboutNav)->setFocus(Qt::TabFocusReason);
    const bool formats = tabTo([&](QWidget* f) {
      return f->inherits("SettingsTile") && inside(aboutNav->topPage(), f) &&
             !f->findChild<QWidget*>(QStringLiteral("open-link"));
    });
    if (formats) {
      key(Qt::Key_Return);
      settle(400);
      check(QStringLiteral("formats"));
    } else {
      ADD_FAILURE() << "Tab never reaches the formats row of the credits";
    }
  } else {
    ADD_FAILURE() << "Tab never reaches the credits row of About";
  }
  aboutNav->popToRoot();

  // The search's Filters sheet, over the results.
  key(Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(focus(), QStringLiteral("signal"));
  searchScreen()->controller()->flushDebounce();
  settle(300);
  QAbstractButton* filters = nullptr;
  for (QAbstractButton* b : searchScreen()->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->toolTip() == l10n().searchFilters()) filters = b;
  if (filters) {
    filters->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    if (openSheet()) check(QStringLiteral("filters"));
    closeEverything();
  } else {
    ADD_FAILURE() << "no Filters button on the search screen";
  }
  shell()->openFullPlayer();
  wholeapp::waitUntil([] { return shell()->playerMounted(); });
  settle(400);
  check(QStringLiteral("player"));
  closeEverything();
  EXPECT_TRUE(unnamed.isEmpty()) << "controls a screen reader cannot tell:\n"
                                 << unnamed.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(unringed.isEmpty()) << "controls without a ring:\n"
                                  << unringed.join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------- mini window

// The window is the active one, so that keys reach its focused control (also once it was
// made again for a change of its flags).
static void keysReachTheWindow() {
  EXPECT_TRUE(wholeapp::waitUntil([] { return fx->window.isActiveWindow(); }))
      << "the window is not active: no key reaches it";
}

// The mini window with the keyboard alone, as Ctrl+Shift+M opens it from the application: a
// control of it has the keyboard in the active window, also after its window is made again
// (Always on top); Tab and Shift+Tab go round its nine controls in the order they are shown,
// each named in the user's language with its role and wearing the ring; Space presses them,
// the arrows seek; its visualizer and back leave the keyboard on a control; Escape and the
// shortcut go back to the control that opened it.
TEST(Keyboard, TheMiniWindowWorksFromTheKeyboardAlone) {
  closeEverything();
  resizeTo(1280, 800);
  // As the host does at start-up: the mini window is offered for this window. (It comes
  // last: the other tests run as before.)
  WindowControl::setWindow(&fx->window);
  MiniWindow::instance().init();
  ASSERT_TRUE(MiniWindow::instance().available());
  // Two tunes, so that Next leads somewhere.
  const QString second = QFileInfo(fx->module).dir().filePath(QStringLiteral("second.mod"));
  QFile::remove(second);
  ASSERT_TRUE(QFile::copy(fx->module, second));
  QList<TrackRecord> tracks;
  for (const QString& path : {fx->module, second}) {
    TrackRecord t;
    t.filePath = path;
    t.formatExt = QStringLiteral("mod");
    tracks << t;
  }
  wholeapp::appPlay()->playLocal(tracks, 0);
  ASSERT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }, 20000));
  QueueController* queue = wholeapp::appContext()->queue;
  ASSERT_TRUE(wholeapp::waitUntil([&] { return queue->hasNext(); }));
  QWidget* bar = nullptr;
  ASSERT_TRUE(wholeapp::waitUntil([&] {
    bar = shell()->findChild<QWidget*>(QStringLiteral("mini-player"));
    return bar && bar->isVisible();
  }));
  // A snack's window shown meanwhile may have taken the keyboard.
  fx->window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&fx->window));
  static_cast<ShellRail*>(shell()->rail())->entry(shell()->tabIndex())->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo([&](QWidget* f) { return inside(bar, f); }))
      << "Tab never reaches the mini player";
  QWidget* opener = focus();

  const auto enter = [&] {
    key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    return wholeapp::waitUntil([] {
      const MiniWindow& mw = MiniWindow::instance();
      return mw.active() && !mw.busy();
    });
  };
  const auto left = [] {
    return wholeapp::waitUntil([] {
      const MiniWindow& mw = MiniWindow::instance();
      return !mw.active() && !mw.busy();
    });
  };
  ASSERT_TRUE(enter()) << "Ctrl+Shift+M did not open the mini window";
  auto* mini = fx->window.findChild<MiniWindowPlayer*>();
  ASSERT_TRUE(mini && mini->isVisible());
  ASSERT_TRUE(inside(mini, fx->window.focusWidget()))
      << "no control of the mini window has the keyboard: "
      << describe(fx->window.focusWidget()).toStdString();
  keysReachTheWindow();
  ASSERT_TRUE(inside(mini, focus()));
  key(Qt::Key_Slash);  // the hidden shell's search keeps out of it
  EXPECT_TRUE(inside(mini, focus())) << "/ took the keyboard to " << describe(focus()).toStdString();

  const auto named = [&](const char* name) { return mini->findChild<QWidget*>(QLatin1String(name)); };
  QSlider* seek = mini->findChild<QSlider*>();
  ASSERT_TRUE(seek);
  const QList<QWidget*> shown = {named("mw-viz"),  named("mw-pin"),  named("mw-exit"),
                                 seek,             named("mw-shuffle"), named("mw-prev"),
                                 named("mw-play"), named("mw-next"), named("mw-loop")};
  const AppLocalizations& t = l10n();
  const auto loopName = [&] {
    switch (player()->loopMode()) {
      case LoopMode::Off: return t.transportLoopOff();
      case LoopMode::Queue: return t.transportLoopQueue();
      case LoopMode::Track: return t.transportLoopTrack();
    }
    return QString();
  };
  const QStringList names = {t.playerVisualizer(), t.settingsAlwaysOnTopTitle(), t.miniWindowExit(),
                             t.transportSeek(),    t.transportShuffle(),         t.transportPrevious(),
                             t.transportPause(),   t.transportNext(),            loopName()};
  const QList<QAccessible::Role> roles = {
      QAccessible::Button, QAccessible::Button, QAccessible::Button,
      QAccessible::Slider, QAccessible::Button, QAccessible::Button,
      QAccessible::Button, QAccessible::Button, QAccessible::Button};
  const auto state = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->state() : QAccessible::State();
  };
  const auto ringed = [](QWidget* w) {
    return wholeapp::waitUntil(
        [&] {
          FocusRing* ring = FocusRing::of(&fx->window);
          return ring && ring->isVisible() && ring->target().intersects(inWindow(w));
        },
        2000);
  };

  // Round and back: the order they are shown in.
  const auto tabToWidget = [&](QWidget* w) { return tabTo([&](QWidget* f) { return f == w; }, 12); };
  ASSERT_TRUE(tabToWidget(shown.first()));
  for (int i = 1; i <= shown.size(); ++i) {
    key(Qt::Key_Tab);
    QWidget* expected = shown[i % shown.size()];
    ASSERT_EQ(focus(), expected) << "Tab went to " << describe(focus()).toStdString();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(expected);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), names[i % shown.size()]);
    EXPECT_EQ(a->role(), roles[i % shown.size()]) << describe(expected).toStdString();
    EXPECT_TRUE(ringed(expected)) << "no ring around " << describe(expected).toStdString();
  }
  // Shuffle and Always on top are toggles; the rest are plain buttons.
  for (QWidget* w : shown)
    EXPECT_EQ(state(w).checkable, w == named("mw-pin") || w == named("mw-shuffle"))
        << describe(w).toStdString();
  for (int i = shown.size() - 1; i >= 0; --i) {
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focus(), shown[i]) << "Shift+Tab went to " << describe(focus()).toStdString();
  }

  // Space presses each: shuffle, pause (the arrows then seek where it stands), loop.
  ASSERT_TRUE(tabToWidget(named("mw-shuffle")));
  const bool shuffled = queue->shuffle();
  key(Qt::Key_Space);
  EXPECT_NE(queue->shuffle(), shuffled) << "Space on Shuffle did not press it";
  EXPECT_EQ(bool(state(focus()).checked), queue->shuffle());
  key(Qt::Key_Space);
  ASSERT_TRUE(tabToWidget(named("mw-play")));
  key(Qt::Key_Space);
  ASSERT_TRUE(wholeapp::waitUntil([] { return !player()->isPlaying(); })) << "Space on Pause";
  EXPECT_EQ(nameOf(focus()), t.transportPlay());
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focus(), seek);
  key(Qt::Key_Home);
  ASSERT_TRUE(wholeapp::waitUntil([] { return player()->position() < 0.05; })) << "Home on the seek slider";
  // A step of seconds (the tune is shorter: to its end), not of a slider's unit.
  const double want = std::min(4.0, player()->duration() - 0.01);
  key(Qt::Key_Right);
  EXPECT_TRUE(wholeapp::waitUntil([&] { return player()->position() >= want; }))
      << "Right on the seek slider went to " << player()->position() << " s";
  ASSERT_TRUE(tabToWidget(named("mw-play")));
  key(Qt::Key_Space);
  EXPECT_TRUE(wholeapp::waitUntil([] { return player()->isPlaying(); }));
  ASSERT_TRUE(tabToWidget(named("mw-loop")));
  const LoopMode loop = player()->loopMode();
  key(Qt::Key_Space);
  EXPECT_NE(player()->loopMode(), loop) << "Space on Loop did not press it";
  EXPECT_EQ(nameOf(focus()), loopName());

  // Always on top makes the window again: it stays active, the keyboard on the toggle.
  QWidget* pin = named("mw-pin");
  ASSERT_TRUE(tabToWidget(pin));
  key(Qt::Key_Space);
  EXPECT_TRUE(WindowControl::isAlwaysOnTop());
  EXPECT_EQ(fx->window.focusWidget(), pin);
  keysReachTheWindow();
  EXPECT_TRUE(state(pin).checked);
  EXPECT_EQ(nameOf(pin), t.settingsAlwaysOnTopTitle()) << "a toggle says its state, not its name";
  key(Qt::Key_Space);
  EXPECT_FALSE(WindowControl::isAlwaysOnTop());
  keysReachTheWindow();
  EXPECT_EQ(focus(), pin);
  EXPECT_FALSE(state(pin).checked);

  // The visualizer and back: the keyboard stays on a control shown.
  ASSERT_TRUE(tabToWidget(named("mw-viz")));
  key(Qt::Key_Space);
  ASSERT_TRUE(MiniWindow::instance().vizMode()) << "Space on Visualizer did not press it";
  EXPECT_TRUE(inside(mini, focus()) && focus()->isVisible() && layers::isTabStop(focus()))
      << "the visualizer left the keyboard on " << describe(focus()).toStdString();
  QWidget* vizPin = named("mwv-pin");
  ASSERT_TRUE(tabTo([&](QWidget* f) { return f == vizPin; }, 20));
  key(Qt::Key_Space);
  EXPECT_TRUE(WindowControl::isAlwaysOnTop());
  keysReachTheWindow();
  EXPECT_EQ(focus(), vizPin);
  EXPECT_EQ(nameOf(vizPin), t.settingsAlwaysOnTopTitle());
  EXPECT_TRUE(state(vizPin).checkable && state(vizPin).checked);
  key(Qt::Key_Space);
  EXPECT_FALSE(WindowControl::isAlwaysOnTop());
  key(Qt::Key_Escape);
  EXPECT_FALSE(MiniWindow::instance().vizMode()) << "Escape did not leave the visualizer";
  EXPECT_TRUE(inside(mini, focus()) && focus()->isVisible())
      << "back from the visualizer the keyboard is on " << describe(focus()).toStdString();

  // Escape and the shortcut go back to the application, the keyboard where it was.
  key(Qt::Key_Escape);
  ASSERT_TRUE(left()) << "Escape did not go back to the main window";
  EXPECT_EQ(fx->window.focusWidget(), opener)
      << "the focus did not return to " << describe(opener).toStdString();
  keysReachTheWindow();
  ASSERT_TRUE(enter());
  keysReachTheWindow();
  ASSERT_TRUE(inside(mini, focus()));
  key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(left()) << "Ctrl+Shift+M did not go back to the main window";
  keysReachTheWindow();
  EXPECT_EQ(focus(), opener);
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
