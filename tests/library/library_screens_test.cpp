// The library screens over a small library: counts, lists, removal with the Delete key and
// its confirmation, the Local tab's browser and its deletes, the download queue and banner;
// and grabs of each at a wide and a narrow size, in English and German.
#include "catalogue/download_manager.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "library/download_banner.h"
#include "library/download_queue_screen.h"
#include "library/library_screen.h"
#include "library/library_list_screen.h"
#include "blocks/library_ref_add.h"
#include "library/library_toolbar.h"
#include "library/local_library_rows.h"
#include "library/local_library_screen.h"
#include "support/on_db.h"
#include "persistence/library_identity.h"
#include "playback/local_db_library_store.h"
#include "playback/player_fakes.h"
#include "playback/queue_controller.h"
#include "player/fake_screen_services.h"
#include "player/player_options_sheet.h"
#include "player/player_screen.h"
#include "support/row_key_press.h"
#include "support/catalogue_access.h"
#include "support/catalogue_server.h"
#include "support/dialog_button.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"
#include "ui/app_context.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"
#include "blocks/radio_surprise_buttons.h"
#include "sync/local_import.h"
#include "blocks/play_choice_sheet.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "ui/keyboard_access.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/page_bar.h"
#include "ui/shared_widgets.h"
#include "ui/test_util.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QDir>
#include <QToolButton>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The text of the open dialog's labels, joined; empty without one.
QString dialogText() {
  QStringList out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) && w->isVisible())
      for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
  return out.join('\n');
}

// Types name into the open name dialog and presses OK.
bool answerName(const QString& name) {
  QLineEdit* field = nullptr;
  waitUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (qobject_cast<QDialog*>(w) && w->isVisible()) field = w->findChild<QLineEdit*>();
        return field != nullptr;
      },
      2000);
  if (!field) return false;
  field->selectAll();
  QTest::keyClicks(field, name);
  return clickDialogButton(l10n().commonOk());
}

bool clickBarButton(QWidget* screen, const QString& tooltip) {
  QToolButton* button = nullptr;
  waitUntil(
      [&] {
        for (QToolButton* b : screen->findChildren<QToolButton*>())
          if (b->isVisible() && b->toolTip() == tooltip) button = b;
        return button != nullptr;
      },
      2000);
  if (button) button->click();
  return button != nullptr;
}

QString snackText() {
  QWidget* bar = AppSnack::currentBar();
  auto* text = bar ? bar->findChild<SweepText*>() : nullptr;
  return text ? text->text() : QString();
}

class LibraryScreensTest : public ::testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() {
    db = LocalDb::instance();
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
  }
  void SetUp() override {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(GetParam())));
    ctx.db = db;
    ctx.router = &router;
    importsRoot = localImportsDir();
    QDir(importsRoot).removeRecursively();
    QDir().mkpath(importsRoot + "/Amiga/Chip");
    onDb(*db, [](sqlite3* c) {
      localdb::exec(c, "DELETE FROM library_items");
      localdb::exec(c, "DELETE FROM tracks");
    });
    const QString root = importsRoot;
    onDb(*db, [root](sqlite3* c) {
      const auto add = [&](const QString& type, const QString& ref, const QString& name,
                           const char* artist, const char* album, bool fav) {
        localdb::AddToLibrary a;
        a.type = type;
        a.refId = ref;
        a.name = name;
        if (artist) a.artist = QString::fromUtf8(artist);
        if (album) a.album = QString::fromUtf8(album);
        a.isFavorite = fav;
        if (type == "album") a.albumId = "alb-" + name;  // catalogue albums: never missing
        localdb::addToLibrary(c, a);
      };
      add("album", "Deluxe Paint Suite", "Deluxe Paint Suite", "Jochen Hippel", nullptr, false);
      add("album", "Ærø Sessions", "Ærø Sessions", "Émile Brun", nullptr, true);
      add("artist", "Jochen Hippel", "Jochen Hippel", nullptr, nullptr, false);
      add("artist", "0b1c2d3e-0000-4000-8000-000000000001", "Chris Hülsbeck", nullptr, nullptr,
          false);
      add("track", root + "/Amiga/gone.mod?subsong=0", "Gone Track", "Nobody", nullptr, false);
      for (int i = 0; i < 14; ++i)
        add("track", QString("0b1c2d3e-0000-4000-8000-%1?subsong=0").arg(i, 12, 10, QChar('0')),
            QString("Catalogue Song %1").arg(i), i % 2 ? "Hülsbeck" : "Hippel", "Turrican", i == 3);
      for (const char* rel : {"Amiga/Chip/one.mod", "Amiga/two.xm", "three.it"}) {
        localdb::UpsertTrack t;
        t.filePath = root + "/" + rel;
        t.localRelPath = QString::fromUtf8(rel);
        t.title = QFileInfo(t.filePath).completeBaseName();
        t.formatExt = QFileInfo(t.filePath).suffix();
        localdb::upsertTrack(c, t);
      }
    });
    for (const char* rel : {"Amiga/Chip/one.mod", "Amiga/two.xm", "three.it"}) {
      QFile f(importsRoot + "/" + rel);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    db->notifyListenersNow();
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    nav = new Navigator(window.get());
    nav->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  }
  QString lang() const { return QString::fromLatin1(GetParam()); }
  void grabBoth(const QString& name) {
    for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
      window->resize(size);
      nav->setGeometry(window->rect());
      spin(250);
      saveGrab(window.get(), QStringLiteral("library_%1_%2_%3.png")
                                 .arg(name, size.width() > 600 ? "wide" : "narrow", lang()));
    }
    window->resize(1280, 800);
    nav->setGeometry(window->rect());
  }

  // The local browsers' opener: the paths they hand to the player, each time.
  QStringList played() const {
    const QList<QStringList> opened = router.of(Route::LocalPaths);
    return opened.isEmpty() ? QStringList() : opened.last();
  }

  static inline LocalDb* db = nullptr;
  FakeRouter router;
  AppContext ctx;
  QString importsRoot;
  std::unique_ptr<QWidget> window;
  Navigator* nav = nullptr;
};

TEST_P(LibraryScreensTest, RootCountsRecentCardsAndTheTracksList) {
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 5000));
  // Saved playlists none: the Playlists row counts the favourites pseudo-playlist only.
  EXPECT_EQ(screen->counts(), (LibraryCounts{0, 2, 2, 15}));
  EXPECT_EQ(screen->recentModel()->rowCount(), 19);
  // The imported file that is gone is dimmed; the catalogue tracks are not.
  ASSERT_TRUE(waitUntil([&] { return screen->recentModel()->missing().size() == 1; }, 3000));
  grabBoth("root");

  screen->openEntry(3);
  auto* tracks = qobject_cast<LibraryListScreen*>(nav->topPage());
  ASSERT_TRUE(tracks);
  ASSERT_TRUE(waitUntil([&] { return !tracks->loading(); }, 5000));
  EXPECT_EQ(tracks->model()->rowCount(), 15);
  tracks->setQuery("hulsbeck");  // accent-free query, accented artist
  ASSERT_TRUE(waitUntil([&] { return tracks->model()->rowCount() == 7; }, 3000));
  tracks->setQuery("zzz");
  ASSERT_TRUE(waitUntil([&] { return tracks->model()->rowCount() == 0; }, 3000));
  EXPECT_EQ(tracks->emptyText(), l10n().searchNoResults());
  tracks->setQuery("");
  ASSERT_TRUE(waitUntil([&] { return tracks->model()->rowCount() == 15; }, 3000));
  grabBoth("tracks_list");
  tracks->setViewMode("grid");
  grabBoth("tracks_grid");
  tracks->setViewMode("list");
}

// A library that opened but cannot be read says so in the user's words, with a way to try
// again; what the database said stays in the log.
TEST_P(LibraryScreensTest, AnUnreadableLibrarySaysSoInPlainWords) {
  QTemporaryDir dir;
  LocalDb broken(dir.filePath(QStringLiteral("library.db")));
  ASSERT_TRUE(QCoro::waitFor(broken.initialize()));
  onDb(broken, [](sqlite3* c) { localdb::exec(c, "DROP TABLE library_items"); });
  AppContext brokenCtx = ctx;
  brokenCtx.db = &broken;
  auto* screen = new LibraryScreen(brokenCtx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 5000));
  const QStringList shown = shownLabelTexts(screen);
  EXPECT_TRUE(shown.contains(l10n().libraryDbUnavailable())) << shown.join(" | ").toStdString();
  for (const QString& text : shown)
    EXPECT_FALSE(text.contains(QStringLiteral("library_items"))) << text.toStdString();
  bool retry = false;
  for (QPushButton* b : screen->findChildren<QPushButton*>())
    retry |= b->isVisible() && b->text() == l10n().commonRetry();
  EXPECT_TRUE(retry);
  nav->setRoot(nullptr);
  delete screen;  // before its database
}

// The four entry rows show their icon in a tinted circle and lead on with a chevron; among
// the "Recently added" cards, albums and saved playlists carry a badge in their top-left
// corner that a track's card has not.
TEST_P(LibraryScreensTest, EntryRowsShowChevronsAndCardsSayAlbumOrPlaylist) {
  if (lang() != "en") GTEST_SKIP();
  onDb(*db, [](sqlite3* c) {
    localdb::AddToLibrary a;
    a.type = "playlist";
    a.refId = "pl-1";
    a.name = "Saved Night List";
    localdb::addToLibrary(c, a);
  });
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 5000));
  spin(100);
  const QColor light = Theme::current().onSurface;
  // Pixels of the icon colour in a rectangle of an image.
  const auto ink = [&](const QImage& image, const QRect& r, const QColor& colour) {
    int n = 0;
    const qreal dpr = image.devicePixelRatio();
    for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y)
      for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                 std::abs(c.blue() - colour.blue()) < 90;
      }
    return n;
  };
  for (int i = 0; i < 4; ++i) {
    auto* row = screen->findChild<QWidget*>(QStringLiteral("library-entry-%1").arg(i));
    ASSERT_TRUE(row);
    const QImage image = row->grab().toImage();
    // Pixels at the row's end that differ from its own background.
    const QRect end(row->width() - 44, 0, 44, row->height());
    const qreal dpr = image.devicePixelRatio();
    const int area = int(end.width() * dpr) * int(end.height() * dpr);
    EXPECT_GT(area - ink(image, end, image.pixelColor(2, 2)), 10) << i;
    // The icon sits in a tinted circle: its rim differs from the row, beside it does not.
    const auto at = [&](int x) { return image.pixelColor(QPoint(x, row->height() / 2) * dpr); };
    const auto apart = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue());
    };
    EXPECT_GT(apart(at(16 + 3), image.pixelColor(2, 2)), 12) << i;
    EXPECT_EQ(at(12), image.pixelColor(2, 2)) << i;
  }
  QListView* cards = screen->recentView();
  const QImage grid = cards->viewport()->grab().toImage();
  const auto corner = [&](const QString& type) {
    for (int i = 0; i < screen->recentModel()->rowCount(); ++i)
      if (screen->recentModel()->at(i).type == type) {
        const QRect cell = cards->visualRect(screen->recentModel()->index(i, 0));
        return ink(grid, QRect(cell.left() + 9, cell.top() + 9, 20, 20), light);
      }
    return -1;
  };
  EXPECT_GT(corner("album"), 10);
  EXPECT_GT(corner("playlist"), 10);
  EXPECT_EQ(corner("track"), 0);
}

// A card grows whole under the mouse, its name and second line with its artwork, over the
// shared motion, and shrinks back when the mouse leaves: on the root's "Recently added" cards
// and on the tracks screen's grid, which paint the same cards.
TEST_P(LibraryScreensTest, CardsGrowWholeUnderTheMouseAndComeBack) {
  if (lang() != "en") GTEST_SKIP();
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 5000));
  spin(100);
  const auto check = [&](QListView* view) {
    auto* grow = view->findChild<CellHoverGrow*>();
    ASSERT_TRUE(grow);
    // A card clear of the view's edges.
    QModelIndex card;
    for (int i = 0; i < view->model()->rowCount() && !card.isValid(); ++i) {
      const QRect r = view->visualRect(view->model()->index(i, 0));
      if (r.top() > 0 && r.left() > 0 && r.right() < view->viewport()->width() - 1)
        card = view->model()->index(i, 0);
    }
    ASSERT_TRUE(card.isValid());
    const QRect cell = view->visualRect(card);
    const QColor background = view->viewport()->grab(cell).toImage().pixelColor(1, 1);
    // The bounds of what the card paints, its neighbours' gaps included.
    const auto painted = [&] {
      const QRect r = cell.adjusted(-4, -4, 4, 4).intersected(view->viewport()->rect());
      const QImage img = view->viewport()->grab(r).toImage();
      const qreal dpr = img.devicePixelRatio();
      QRect box;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (img.pixelColor(x, y) != background) box |= QRect(x, y, 1, 1);
      return QRect(int(box.left() / dpr), int(box.top() / dpr), int(box.width() / dpr),
                   int(box.height() / dpr));
    };
    const QRect rest = painted();
    ASSERT_GT(rest.height(), cell.width());  // the artwork and the text below it

    const QPointF at = cell.center();
    QEnterEvent enter(at, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &enter);
    HoverGrowMotion* m = grow->motion(card);
    ASSERT_TRUE(m);
    EXPECT_EQ(grow->cellScale(card), 1.0) << "nothing jumps at once";
    m->animation()->setCurrentTime(HoverGrowMotion::kMs / 2);
    EXPECT_GT(grow->cellScale(card), 1.015);  // past the linear midpoint: it eases out
    EXPECT_LT(grow->cellScale(card), 1.03);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_DOUBLE_EQ(grow->cellScale(card), 1.03);
    const QRect full = painted();
    EXPECT_LT(full.left(), rest.left());
    EXPECT_LT(full.top(), rest.top());
    EXPECT_GT(full.right(), rest.right());
    // The text below the artwork grows with it.
    EXPECT_GT(full.bottom(), rest.bottom());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_EQ(grow->cellScale(card), 1.0);
    EXPECT_EQ(grow->motion(card), nullptr);
    EXPECT_EQ(painted(), rest);
  };
  {
    SCOPED_TRACE("recently added");
    check(screen->recentView());
  }
  screen->openEntry(3);
  auto* tracks = qobject_cast<LibraryListScreen*>(nav->topPage());
  ASSERT_TRUE(tracks);
  ASSERT_TRUE(waitUntil([&] { return !tracks->loading(); }, 5000));
  tracks->setViewMode("grid");
  spin(100);
  SCOPED_TRACE("tracks grid");
  check(tracks->view());
  tracks->setViewMode("list");
}

// Grid cards lie 12 from each side of their room, at a wide and a narrow width: the
// "Recently added" cards on the root's page, and the tracks screen's grids beside their
// scroll bar's room (and 12 below the toolbar).
TEST_P(LibraryScreensTest, GridCardsSitTwelveFromEachSide) {
  if (lang() != "en") GTEST_SKIP();
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 5000));
  auto* page = screen->findChild<QScrollArea*>();
  ASSERT_TRUE(page);
  // room: what the cards are inset within; its right edge, in its own coordinates.
  const auto check = [&](QListView* cards, QWidget* room, const std::function<int()>& roomRight,
                         int maxCell, bool top) {
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(width);
      window->resize(width, 800);
      nav->setGeometry(window->rect());
      spin(150);
      // The cards of the first line, in the room's coordinates, each cell holding 5 px of gap.
      const QRect first = cards->visualRect(cards->model()->index(0, 0));
      int left = INT_MAX, right = INT_MIN, columns = 0;
      for (int i = 0; i < cards->model()->rowCount(); ++i) {
        const QRect cell = cards->visualRect(cards->model()->index(i, 0));
        if (cell.top() != first.top()) break;
        const QRect card(cards->viewport()->mapTo(room, cell.topLeft() + QPoint(5, 5)),
                         cell.size() - QSize(10, 10));
        left = std::min(left, card.left());
        right = std::max(right, card.right());
        ++columns;
      }
      EXPECT_LE(first.width(), maxCell + 10);
      EXPECT_GT(columns, 1);
      // Whole-pixel cells leave less than a pixel a column over, shared between both sides.
      const int rightInset = roomRight() - right;
      EXPECT_GE(left, 12);
      EXPECT_LE(std::abs(rightInset - left), 1);
      EXPECT_LE(left + rightInset, 24 + columns);
      if (top) {
        EXPECT_EQ(cards->viewport()->mapTo(room, first.topLeft()).y() + 5, 12);
      }
      // The gap between two cards shows the page, not a band of another colour.
      const QImage shot = window->grab().toImage();
      const QPoint gap =
          cards->viewport()->mapTo(window.get(), QPoint(first.right(), first.center().y()));
      const QPoint beside = room->mapTo(window.get(), QPoint(4, cards->mapTo(room, QPoint()).y() + 4));
      const qreal dpr = shot.devicePixelRatio();
      EXPECT_EQ(shot.pixelColor(gap * dpr), shot.pixelColor(beside * dpr));
    }
  };
  {
    SCOPED_TRACE("recently added");
    check(screen->recentView(), page->viewport(), [&] { return page->viewport()->width() - 1; },
          120, false);
  }
  window->resize(1280, 800);
  nav->setGeometry(window->rect());
  screen->openEntry(3);
  auto* tracks = qobject_cast<LibraryListScreen*>(nav->topPage());
  ASSERT_TRUE(tracks);
  ASSERT_TRUE(waitUntil([&] { return !tracks->loading(); }, 5000));
  QListView* view = tracks->view();
  QWidget* room = view->parentWidget();
  const auto beforeBar = [&] {
    return room->width() - view->verticalScrollBar()->sizeHint().width() - 1;
  };
  for (const auto& [mode, maxCell] : {std::pair{"grid", 140}, std::pair{"grid_small", 100}}) {
    SCOPED_TRACE(mode);
    tracks->setViewMode(mode);
    check(view, room, beforeBar, maxCell, true);
  }
  tracks->setViewMode("list");
}

// An empty library: every count 0 but the favourites pseudo-playlist, no cards, and the hint
// in the middle of the room below the rows.
TEST_P(LibraryScreensTest, EmptyLibraryShowsZeroCountsAndTheHintBelowTheRows) {
  onDb(*db, [](sqlite3* c) {
    localdb::exec(c, "DELETE FROM library_items");
    localdb::exec(c, "DELETE FROM playlists");
  });
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->partial(); }, 5000));
  spin(100);
  EXPECT_EQ(screen->counts(), (LibraryCounts{0, 0, 0, 0}));
  const QStringList counts = {l10n().libraryItemCount(1), l10n().libraryItemCount(0),
                              l10n().libraryItemCount(0), l10n().libraryItemCount(0)};
  for (int i = 0; i < 4; ++i) {
    auto* row = screen->findChild<ListRow*>(QStringLiteral("library-entry-%1").arg(i));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->subtitle(), counts[i]) << i;
  }
  EXPECT_FALSE(screen->recentView()->isVisible());
  QLabel* hint = nullptr;
  for (QLabel* l : screen->findChildren<QLabel*>())
    if (l->text() == l10n().libraryEmptyHint()) hint = l;
  ASSERT_TRUE(hint);
  ASSERT_TRUE(hint->isVisible());
  auto* page = screen->findChild<QScrollArea*>();
  ASSERT_TRUE(page);
  auto* last = screen->findChild<QWidget*>(QStringLiteral("library-entry-3"));
  const int top = last->mapTo(page->viewport(), QPoint(0, last->height())).y();
  const int bottom = page->viewport()->height();
  const int middle = hint->mapTo(page->viewport(), hint->rect().center()).y();
  // Its icon above it puts the hint a little below the middle of the room.
  EXPECT_GT(middle, (top + bottom) / 2);
  EXPECT_LT(middle, (top + bottom) / 2 + 80);
  grabBoth("empty");
}

// An album with no tracks on this device plays from the catalogue: its tracks by its id, else
// a lookup by its name; when the catalogue has nothing or fails, the album's page opens and
// no error text reaches the user.
TEST_P(LibraryScreensTest, AlbumWithoutLocalTracksQueuesTheCatalogueCopy) {
  if (lang() != "en") GTEST_SKIP();
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  TestAccess<QuavenDb>::resetState();
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  onDb(*db, [](sqlite3* c) {
    localdb::exec(c, "DELETE FROM library_items");
    for (const char* name : {"Chip Voyage", "Harbour Nights", "Nowhere Tapes"}) {
      localdb::AddToLibrary a;
      a.type = "album";
      a.refId = a.name = QString::fromUtf8(name);
      if (a.name == "Chip Voyage")
        a.albumId = "chip-voyage";
      else
        a.collectionSlug = "vgmrips";  // from the catalogue, known by name only
      localdb::addToLibrary(c, a);
    }
  });
  FakePlayIntents play;
  ctx.play = &play;
  const auto titles = [](const QList<SearchResult>& rows) {
    QStringList out;
    for (const SearchResult& r : rows) out << r.title.value_or(QString());
    return out.join('|');
  };
  // What reached the router and the queue: "open: name", "now: titles", "next: …", "end: …".
  const auto seen = [&] {
    QStringList out;
    for (const QStringList& album : router.of(Route::Album)) out << "open: " + album.value(0);
    for (const FakePlayIntents::Call& call : play.calls) {
      if (call.what == "playRows") {
        EXPECT_FALSE(call.start);
        out << "now: " + titles(call.rows);
      } else if (call.what == "enqueueRows") {
        out << (call.placement == PlayIntents::Placement::End ? "end: " : "next: ") +
                   titles(call.rows);
      } else {
        out << call.what;
      }
    }
    return out;
  };
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->partial(); }, 5000));
  spin(100);

  struct Case {
    const char* name;
    const char* album;
    int choice;  // the sheet's row; -1: the player is idle and it plays at once
    bool fails;  // the catalogue answers with a server error
    QString rpc, param;  // the procedure asked and the album it was asked for
    QString expected;
  };
  const QList<Case> cases = {
      {"by id, next", "Chip Voyage", int(PlayChoice::Next), false, "get_album_tracks",
       "chip-voyage", "next: Night Ferry|Harbour Lights|Low Tide"},
      {"by id, end", "Chip Voyage", int(PlayChoice::End), false, "get_album_tracks",
       "chip-voyage", "end: Night Ferry|Harbour Lights|Low Tide"},
      {"by name, now", "Harbour Nights", -1, false, "browse_music", "Harbour Nights",
       "now: Lighthouse|Night Market"},
      {"nothing found", "Nowhere Tapes", -1, false, "browse_music", "Nowhere Tapes",
       "open: Nowhere Tapes"},
      {"server error", "Chip Voyage", -1, true, "get_album_tracks", "chip-voyage",
       "open: Chip Voyage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router.calls.clear();
    play.calls.clear();
    server.clearLog();
    AppSnack::dismiss();
    play.isBusy = c.choice >= 0;
    if (c.fails)
      server.setRpc("get_album_tracks", [](const ServerRequest&) {
        return ServerResponse::error(500, "XX000", "relation \"songs\" does not exist");
      });
    // The last case's sheet is gone, so its rows are not taken for the next one's.
    const auto choiceRow = [&]() -> ListRow* {
      if (c.choice < 0) return nullptr;
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("play-choice-%1").arg(c.choice) && w->isVisible())
          return qobject_cast<ListRow*>(w);
      return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return !choiceRow(); }, 3000));
    QListView* view = screen->recentView();
    QModelIndex card;
    for (int i = 0; i < view->model()->rowCount(); ++i)
      if (view->model()->index(i, 0).data().toString() == c.album)
        card = view->model()->index(i, 0);
    ASSERT_TRUE(card.isValid());
    view->scrollTo(card);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(card).center());
    if (c.choice >= 0) {
      ListRow* row = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (row = choiceRow()) != nullptr; }, 3000));
      QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    ASSERT_TRUE(waitUntil([&] { return !seen().isEmpty(); }, 5000));
    spin(50);
    EXPECT_EQ(seen(), QStringList{c.expected});
    const QList<ServerRequest> asked = server.requestsTo("/rpc/" + c.rpc);
    ASSERT_EQ(asked.size(), 1);
    const QJsonObject body = asked.first().json();
    if (c.rpc == "browse_music") {
      EXPECT_EQ(body.value("album_name").toString(), c.param);
      EXPECT_EQ(body.value("lim").toInt(), 500);
    } else {
      EXPECT_EQ(body.value("p_album_id").toString(), c.param);
    }
    EXPECT_TRUE(snackText().isEmpty()) << snackText().toStdString();
  }
  ctx.play = nullptr;
}

// A large library: the root shows its counts and newest cards from a first page, before the
// whole library is read and checked, then every card.
TEST_P(LibraryScreensTest, RootShowsCountsAndNewestCardsBeforeTheWholeLibrary) {
  if (lang() != "en") GTEST_SKIP();
  constexpr int kMany = 6000;
  onDb(*db, [](sqlite3* c) {
    localdb::transaction(c, [&] {
      for (int i = 0; i < kMany; ++i) {
        localdb::AddToLibrary a;
        a.type = "track";
        a.refId = QString("0b1c2d3e-0000-4000-9000-%1?subsong=0").arg(i, 12, 10, QChar('0'));
        a.name = QString("Many %1").arg(i);
        localdb::addToLibrary(c, a);
      }
    });
  });
  auto* screen = new LibraryScreen(ctx);
  nav->setRoot(screen);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 10000));
  // What shows first: the first page, with the whole library's counts.
  EXPECT_TRUE(screen->partial());
  EXPECT_EQ(screen->counts().tracks, kMany + 15);
  EXPECT_LT(screen->recentModel()->rowCount(), kMany);
  EXPECT_GT(screen->recentModel()->rowCount(), 30);
  EXPECT_TRUE(screen->recentView()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !screen->partial(); }, 20000));
  EXPECT_EQ(screen->recentModel()->rowCount(), kMany + 19);
  EXPECT_EQ(screen->counts().tracks, kMany + 15);
}

TEST_P(LibraryScreensTest, DeleteKeyAsksAndCancelKeepsTheItem) {
  if (lang() != "en") GTEST_SKIP();
  auto* albums = new LibraryAlbumsScreen(ctx);
  nav->setRoot(albums);
  ASSERT_TRUE(waitUntil([&] { return albums->model()->rowCount() == 2; }, 5000));
  grabBoth("albums");
  albums->setSort(LibrarySort::name, true);
  ASSERT_TRUE(waitUntil([&] { return albums->model()->at(0).name == "Ærø Sessions"; }, 3000));
  albums->view()->setFocus();
  albums->view()->setCurrentIndex(albums->model()->index(0));
  QTest::keyClick(albums->view(), Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().playerCancel()));
  spin(300);
  EXPECT_EQ(albums->model()->rowCount(), 2);

  QTest::keyClick(albums->view(), Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().commonDelete()));
  ASSERT_TRUE(waitUntil([&] { return albums->model()->rowCount() == 1; }, 3000));
  EXPECT_EQ(albums->model()->at(0).name, "Deluxe Paint Suite");
}

// Removing the row the keys are on leaves them on the row that took its place, not on the
// first row of a long list.
TEST_P(LibraryScreensTest, RemovingARowLeavesTheKeysOnTheRowThatTookItsPlace) {
  if (lang() != "en") GTEST_SKIP();
  keyboardaccess::install();
  auto* tracks = new LibraryTracksScreen(ctx);
  nav->setRoot(tracks);
  tracks->setSort(LibrarySort::name, true);
  ASSERT_TRUE(waitUntil([&] { return tracks->model()->rowCount() == 15; }, 5000));
  const QString removed = tracks->model()->at(5).name;
  const QString next = tracks->model()->at(6).name;
  pressOnRow(tracks->view(), 5, Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().commonDelete()));
  ASSERT_TRUE(waitUntil([&] { return tracks->model()->rowCount() == 14; }, 3000));
  spin(100);
  ASSERT_TRUE(tracks->view()->currentIndex().isValid());
  EXPECT_EQ(tracks->model()->at(tracks->view()->currentIndex().row()).name, next)
      << "removed " << removed.toStdString();
}

// The lists' rows go through the context: an album or an artist page through the router, with
// what the library kept of it (an artist kept from a collection opens within it), and a
// catalogue track this device has no file of is fetched by the queue. A route the router
// refuses opens nothing.
TEST_P(LibraryScreensTest, ListRowsOpenPagesAndFetchTracksThroughTheContext) {
  if (lang() != "en") GTEST_SKIP();
  onDb(*db, [](sqlite3* c) {
    localdb::AddToLibrary a;
    a.type = "artist";
    a.refId = "art-7";
    a.name = "Tim Follin";
    a.collectionSlug = "vgmrips";
    localdb::addToLibrary(c, a);
  });
  FakePlayIntents play;
  ctx.play = &play;
  struct Case {
    const LibraryListKind& (*list)();
    QString row;
    Route route;  // the route asked for; TrackOptions: the queue's download instead
    QStringList args;
  };
  const auto albums = &LibraryListKind::albums;
  const auto artists = &LibraryListKind::artists;
  const auto tracks = &LibraryListKind::tracks;
  const QList<Case> cases = {
      {albums, "Deluxe Paint Suite", Route::Album,
       {"Deluxe Paint Suite", "alb-Deluxe Paint Suite", "", "", ""}},
      {artists, "Tim Follin", Route::Artist, {"Tim Follin", "art-7", "vgmrips"}},
      {artists, "Jochen Hippel", Route::Artist, {"Jochen Hippel", "", ""}},
      {tracks, "Catalogue Song 0", Route::TrackOptions,
       {"0b1c2d3e-0000-4000-8000-000000000000?subsong=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.toStdString());
    auto* screen = new LibraryListScreen(c.list(), ctx);
    nav->setRoot(screen);
    const auto row = [&] {
      for (int r = 0; r < screen->model()->rowCount(); ++r)
        if (screen->model()->at(r).name == c.row) return r;
      return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && row() >= 0; }, 5000));
    for (const bool refused : {false, true}) {
      router.calls.clear();
      play.calls.clear();
      router.refused.clear();
      if (refused) router.refused = {Route::Album, Route::Artist};
      screen->activate(row());
      if (c.route == Route::TrackOptions) {
        ASSERT_TRUE(waitUntil([&] { return !play.calls.isEmpty(); }, 5000));
        ASSERT_EQ(play.calls.size(), 1);
        EXPECT_EQ(play.calls[0].what, "downloadLibraryTrack");
        ASSERT_EQ(play.calls[0].items.size(), 1);
        EXPECT_EQ(play.calls[0].items[0].refId, c.args.value(0));
      } else {
        EXPECT_EQ(router.of(c.route),
                  refused ? QList<QStringList>{} : QList<QStringList>{c.args});
      }
    }
  }
  nav->setRoot(new QWidget);
  router.refused.clear();
  ctx.play = nullptr;
}

// Each list of the library answers the keys as it answers the pointer: Return or Space on the
// current row opens it, the menu key opens what a right click opens.
TEST_P(LibraryScreensTest, EveryListOpensItsRowsFromTheKeyboard) {
  if (lang() != "en") GTEST_SKIP();
  keyboardaccess::install();
  // The names of the album and artist pages asked of the router, in order.
  const auto opened = [&] {
    QStringList out;
    for (const FakeRouter::Call& call : router.calls)
      if (call.route == Route::Album || call.route == Route::Artist) out << call.args.value(0);
    return out;
  };
  const auto openedBy = [&](QAbstractItemView* view, int row, Qt::Key key) {
    router.calls.clear();
    pressOnRow(view, row, key);
    return opened().value(0);
  };
  auto* root = new LibraryScreen(ctx);
  nav->setRoot(root);
  ASSERT_TRUE(waitUntil([&] { return !root->loading() && root->recentModel()->rowCount() > 0; }, 5000));
  int artistCard = -1;
  for (int r = 0; r < root->recentModel()->rowCount(); ++r)
    if (root->recentModel()->at(r).name == "Chris Hülsbeck") artistCard = r;
  ASSERT_GE(artistCard, 0);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
    EXPECT_EQ(openedBy(root->recentView(), artistCard, key), "Chris Hülsbeck")
        << "the newest cards: " << QTest::toString(key);

  struct Case {
    const char* name;
    LibraryListScreen* screen;
    QString row;
  };
  const Case lists[] = {
      {"albums", new LibraryAlbumsScreen(ctx), "Ærø Sessions"},
      {"artists", new LibraryArtistsScreen(ctx), "Jochen Hippel"},
  };
  for (const Case& c : lists) {
    SCOPED_TRACE(c.name);
    nav->setRoot(c.screen);
    ASSERT_TRUE(waitUntil([&] { return c.screen->model()->rowCount() == 2; }, 5000));
    // Rows added in the same second may swap places when the list reloads: found each time.
    const auto row = [&] {
      for (int r = 0; r < c.screen->model()->rowCount(); ++r)
        if (c.screen->model()->at(r).name == c.row) return r;
      return -1;
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
      EXPECT_EQ(openedBy(c.screen->view(), row(), key), c.row) << QTest::toString(key);
    router.calls.clear();
    // The menu key opens the row's options, as a right click does.
    for (const auto& [k, mods] : {std::pair{Qt::Key_Menu, Qt::NoModifier},
                                  std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
      QTest::keyClick(c.screen->view(), k, mods);
      const auto openSheets = [&] {
        QList<ModalSheet*> out;
        for (ModalSheet* m : window->findChildren<ModalSheet*>())
          if (m->isVisible() && !m->result().isFinished()) out << m;
        return out;
      };
      ASSERT_TRUE(waitUntil([&] { return !openSheets().isEmpty(); }, 3000))
          << "no options after " << QTest::toString(k);
      spin(100);
      ASSERT_EQ(openSheets().size(), 1) << "one key, one sheet of options";
      ModalSheet* sheet = openSheets().first();
      QPointer<ModalSheet> gone(sheet);
      sheet->finish();
      // Gone once deleted: a sheet still sliding away is the window's top layer.
      waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !gone;
      }, 3000);
    }
    EXPECT_TRUE(opened().isEmpty());
  }

  // The local browser: a folder opens; the menu key selects a row, as a right click does.
  nav->setRoot(new QWidget);
  auto* local = new LocalLibraryScreen({}, ctx);
  nav->push(local);
  ASSERT_TRUE(waitUntil([&] { return !local->loading(); }, 5000));
  QListView* rows = local->listView();
  ASSERT_GT(rows->model()->rowCount(), 1);
  const QModelIndex folder = rows->model()->index(0, 0);
  const QModelIndex track = rows->model()->index(rows->model()->rowCount() - 1, 0);
  pressOnRow(rows, track.row(), Qt::Key_Menu);
  EXPECT_TRUE(local->selectionMode()) << "the menu key selected nothing";
  EXPECT_EQ(local->selection().size(), 1);
  QTest::keyClick(rows, Qt::Key_Escape);
  EXPECT_FALSE(local->selectionMode());
  pressOnRow(rows, folder.row(), Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return nav->topPage() != local; }, 2000))
      << "Space on a folder opened nothing";
  EXPECT_FALSE(local->selectionMode()) << "Space selected the folder instead of opening it";
}

// The list, reached by the keys, is named in the user's language. Playing a row records the
// play, and the list refreshes under the keys: they stay on the row played (by what it is,
// not where it was) and Down goes on to the row after it.
TEST_P(LibraryScreensTest, TheLocalListIsNamedAndKeepsItsRowAcrossARefresh) {
  const QString root = importsRoot;
  const auto addTrack = [&](const QString& rel) {
    QFile f(root + "/" + rel);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QString id;
    onDb(*db, [&](sqlite3* c) {
      localdb::UpsertTrack t;
      t.filePath = root + "/" + rel;
      t.localRelPath = rel;
      t.title = QFileInfo(rel).completeBaseName();
      t.formatExt = QFileInfo(rel).suffix();
      id = localdb::upsertTrack(c, t);
    });
    return id;
  };
  const QString fourId = addTrack("four.mod");
  addTrack("five.mod");
  auto* browser = new LocalLibraryScreen({}, ctx);
  nav->setRoot(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  QListView* list = browser->listView();
  const auto* rows = static_cast<const LocalRowsModel*>(list->model());
  const auto current = [&] {
    const QModelIndex i = list->currentIndex();
    return i.isValid() ? rows->rows.at(i.row()).path : QString();
  };
  const QString four = root + "/four.mod", three = root + "/three.it";

  struct Case {
    const char* name;
    std::function<void(sqlite3*)> change;
  };
  const Case cases[] = {
      {"the play counted",
       [&](sqlite3* c) { localdb::setTrackPlayStats(c, 1'700'000'000'000, 1, fourId); }},
      {"a file imported above it",
       [&](sqlite3* c) {
         localdb::UpsertTrack t;
         t.filePath = root + "/eight.mod";
         t.localRelPath = "eight.mod";
         localdb::upsertTrack(c, t);
       }},
      {"a file above it gone",
       [&](sqlite3* c) {
         localdb::exec(c, "DELETE FROM tracks WHERE local_rel_path = ?", {QStringLiteral("five.mod")});
       }},
  };
  list->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name),
            l10n().storageLocalImports());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rowOf = [&](const QString& path) {
      for (int r = 0; r < rows->rows.size(); ++r)
        if (rows->rows.at(r).path == path) return r;
      return -1;
    };
    for (int i = 0; i < 10 && current() != four; ++i)
      QTest::keyClick(list, list->currentIndex().row() > rowOf(four) ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_EQ(current(), four);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(played(), QStringList{four});
    QSignalSpy refreshed(browser, &LocalLibraryScreen::loaded);
    onDb(*db, c.change);
    db->notifyListenersNow();
    // The reload goes through the database's thread and a folder listing on the pool: a
    // machine busy with other tests may hold both for seconds.
    ASSERT_TRUE(refreshed.count() > 0 || refreshed.wait(15000)) << "the list never refreshed";
    EXPECT_EQ(current(), four) << "the current row was lost";
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex())) << "its selection was lost";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(current(), three) << "Down did not go on from the row played";
  }
}

TEST_P(LibraryScreensTest, LocalBrowserFiltersAndNeverDeletesOutsideItsRoot) {
  QTemporaryDir outside;
  const QString victim = outside.filePath("keep.mod");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A row whose path says imports but whose file lies elsewhere (a damaged or forged row).
  onDb(*db, [victim](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = victim;
    t.localRelPath = QStringLiteral("Amiga/keep.mod");
    localdb::upsertTrack(c, t);
  });
  LocalLibraryScreen::Options o;
  o.title = l10n().storageLocalImports();
  auto* browser = new LocalLibraryScreen(o, ctx);
  nav->setRoot(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  EXPECT_EQ(browser->view().folders.size(), 1);  // Amiga
  EXPECT_EQ(browser->view().tracksInView.size(), 4);
  grabBoth("local_root");

  // Radio and Surprise: the shared round buttons, 8 px after Play all, over the tracks in view.
  auto* buttons = browser->findChild<RadioSurpriseButtons*>();
  ASSERT_TRUE(buttons);
  QToolButton* radio = buttons->radioButton();
  QToolButton* surprise = buttons->surpriseButton();
  EXPECT_FALSE(buttons->playAllButton()->isVisible());
  EXPECT_EQ(radio->size(), QSize(40, 40));
  EXPECT_EQ(radio->toolTip(), l10n().searchRadio() + " — " + l10n().searchRadioTooltip());
  EXPECT_EQ(surprise->toolTip(), l10n().searchSurprise() + " — " + l10n().searchSurpriseTooltip());
  EXPECT_EQ(surprise->mapTo(browser, QPoint()).x() - radio->mapTo(browser, QPoint()).x(), 40 + 18);
  QToolButton* playAll = nullptr;
  for (QToolButton* b : browser->findChildren<QToolButton*>())
    if (b->isVisible() && b->toolTip() == l10n().commonPlayAll()) playAll = b;
  ASSERT_TRUE(playAll);
  EXPECT_EQ(radio->mapTo(browser, QPoint()).x() - playAll->mapTo(browser, QPoint(playAll->width(), 0)).x(),
            8);
  radio->click();
  QStringList all;
  for (const auto& e : browser->view().tracksInView) all << e.second.filePath;
  QStringList sorted = played();
  sorted.sort();
  all.sort();
  EXPECT_EQ(sorted, all);
  surprise->click();
  ASSERT_EQ(played().size(), 1);
  EXPECT_TRUE(all.contains(played().first()));

  browser->setFilter("chip");
  EXPECT_EQ(browser->view().shownTracks.size(), 1);
  browser->setFilter("zzz");
  EXPECT_FALSE(radio->isEnabled());
  EXPECT_FALSE(surprise->isEnabled());
  browser->setFilter("");
  EXPECT_TRUE(radio->isEnabled());

  // Selecting the folder and a track inside it: the folder is played once, the track not twice.
  browser->toggle(localDirKey("Amiga/"));
  browser->toggle(localTrackKey(importsRoot + "/Amiga/two.xm"));
  EXPECT_TRUE(browser->selectionMode());
  grabBoth("local_selection");
  browser->exitSelection();

  browser->toggle(localTrackKey(victim));
  browser->listView()->setFocus();
  QTest::keyClick(browser->listView(), Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().commonDelete()));
  spin(500);
  EXPECT_TRUE(QFile::exists(victim));
}

// A folder shows the picture found in it; the back action ends a selection before it leaves
// the folder.
TEST_P(LibraryScreensTest, LocalFoldersShowTheirPictureAndBackEndsTheSelectionFirst) {
  // A folder no earlier test looked into (its listing is reused for a while).
  QDir().mkpath(importsRoot + "/Demo");
  QFile(importsRoot + "/Demo/four.mod").open(QIODevice::WriteOnly);
  const QString root = importsRoot;
  onDb(*db, [root](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = root + "/Demo/four.mod";
    t.localRelPath = QStringLiteral("Demo/four.mod");
    localdb::upsertTrack(c, t);
  });
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const QString art = importsRoot + "/Demo/Demo.png";  // named after its folder
  ASSERT_TRUE(picture.save(art));
  nav->setRoot(new QWidget);
  LocalLibraryScreen::Options o;
  auto* browser = new LocalLibraryScreen(o, ctx);
  nav->push(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  ASSERT_TRUE(waitUntil([&] { return browser->folderArt().value("Demo") == art; }, 5000));
  spin(200);
  grabBoth("local_folder_art");

  QToolButton* back = browser->findChild<PageBar*>()->findChild<QToolButton*>();
  ASSERT_TRUE(back);
  browser->toggle(localTrackKey(importsRoot + "/three.it"));
  ASSERT_TRUE(browser->selectionMode());
  back->click();
  EXPECT_EQ(nav->topPage(), browser) << "the first back ends the selection";
  EXPECT_FALSE(browser->selectionMode());
  EXPECT_TRUE(browser->selection().isEmpty());
  back->click();
  EXPECT_NE(nav->topPage(), browser);
}

TEST_P(LibraryScreensTest, DownloadQueueReordersByDragAndBannerShowsProgressAndFailure) {
  DownloadManager manager;
  manager.pause();  // nothing starts: the jobs stay queued
  const auto never = []() -> QCoro::Task<void> { co_return; };
  for (const char* t : {"First Album", "Second Album", "Third Album"})
    manager.enqueue(QString::fromUtf8(t), never, QString::fromUtf8(t));
  DownloadStatus status;
  auto* screen = new DownloadQueueScreen(&status, &manager);
  nav->setRoot(screen);
  spin(100);
  EXPECT_TRUE(screen->pausedStripShown());
  EXPECT_FALSE(screen->pauseButton()->isHidden());
  grabBoth("download_queue");

  // Drag the second row by its handle below the third.
  QListView* view = screen->queueView();
  const QRect second = view->visualRect(screen->queueModel()->index(1));
  const QRect third = view->visualRect(screen->queueModel()->index(2));
  const QPoint handle(second.right() - 26, second.center().y());
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, handle);
  QMouseEvent move(QEvent::MouseMove, QPointF(third.right() - 26, third.bottom() - 2),
                   view->viewport()->mapToGlobal(QPointF(third.right() - 26, third.bottom() - 2)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                      QPoint(third.right() - 26, third.bottom() - 2));
  ASSERT_EQ(manager.pending().size(), 3);
  EXPECT_EQ(manager.pending().at(2).title, "Second Album");

  view->setFocus();
  view->setCurrentIndex(screen->queueModel()->index(0));
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(manager.pending().size(), 2);

  DownloadBanner banner(&status, &manager);
  banner.resize(420, 40);
  status.set(DownloadInfo{"Turrican.mod", std::nullopt, std::nullopt});
  EXPECT_EQ(banner.text(), l10n().downloadInProgress("Turrican.mod"));
  EXPECT_FALSE(banner.barShown());
  status.set(DownloadInfo{"Turrican.mod", 0.426, std::nullopt});
  EXPECT_EQ(banner.text(), l10n().downloadInProgressPct("Turrican.mod", 43));
  EXPECT_TRUE(banner.barShown());
  banner.show();
  spin(50);
  saveGrab(&banner, QStringLiteral("library_download_banner_%1.png").arg(lang()));
  status.set(DownloadInfo{"Turrican.mod", std::nullopt, QString("timeout")});
  EXPECT_TRUE(banner.failureShown());
  QTest::mouseClick(&banner, Qt::LeftButton);
  EXPECT_FALSE(status.value().has_value());
  EXPECT_TRUE(banner.isHidden());
}

// The queue answers the keys as it answers the mouse: Alt+Up and Alt+Down move the current
// job one place and the keys stay on it, so a second press moves it again; Delete removes
// the current job and the keys go on to the job that took its place.
TEST_P(LibraryScreensTest, DownloadQueueKeysStayOnTheJobTheyMove) {
  if (lang() != "en") GTEST_SKIP();
  keyboardaccess::install();
  DownloadManager manager;
  manager.pause();
  const auto never = []() -> QCoro::Task<void> { co_return; };
  for (const char* t : {"A", "B", "C", "D"})
    manager.enqueue(QString::fromUtf8(t), never, QString::fromUtf8(t));
  DownloadStatus status;
  auto* screen = new DownloadQueueScreen(&status, &manager);
  nav->setRoot(screen);
  spin(100);
  const auto titles = [&] {
    QString out;
    for (const DownloadJob& j : manager.pending()) out += j.title;
    return out;
  };
  QListView* view = screen->queueView();
  pressOnRow(view, 0, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(titles().toStdString(), "BACD");
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* after;
    int current;
  };
  for (const Step& s : {Step{Qt::Key_Down, Qt::AltModifier, "BCAD", 2},
                        Step{Qt::Key_Down, Qt::AltModifier, "BCDA", 3},
                        Step{Qt::Key_Down, Qt::AltModifier, "BCDA", 3},
                        Step{Qt::Key_Up, Qt::AltModifier, "BCAD", 2},
                        Step{Qt::Key_Delete, Qt::NoModifier, "BCD", 2},
                        Step{Qt::Key_Delete, Qt::NoModifier, "BC", 1}}) {
    SCOPED_TRACE(std::string(QTest::toString(s.key)) + " to " + s.after);
    QTest::keyClick(view, s.key, s.mods);
    spin(50);
    EXPECT_EQ(titles().toStdString(), s.after);
    EXPECT_EQ(view->currentIndex().row(), s.current) << "the keys left the job";
  }
}

// The Local tab's rules, as the user meets them: a rename or a new folder that breaks one
// says which; a file whose name holds "?" takes its library entry along when renamed; a
// folder an import left unregistered counts, and asks about, what it holds on disk; a
// container of an Amiga format is named after its title, not its prefix.
TEST_P(LibraryScreensTest, LocalRulesSayWhatWentWrongAndRenamesKeepTheLibrary) {
  const QString odd = importsRoot + "/what?.mod";
  {
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  for (const char* rel : {"Half/a.mod", "Half/b.mod", "Half/deep/c.xm"}) {
    QDir().mkpath(QFileInfo(importsRoot + "/" + rel).absolutePath());
    QFile f(importsRoot + "/" + rel);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  onDb(*db, [&](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = odd;
    t.localRelPath = QStringLiteral("what?.mod");
    t.title = QStringLiteral("What");
    localdb::upsertTrack(c, t);
    localdb::AddToLibrary a;
    a.type = "track";
    a.refId = odd + "?subsong=0";
    a.name = "What";
    localdb::addToLibrary(c, a);
    localdb::UpsertTrack harbour;
    harbour.filePath = importsRoot + "/mod.harbour";
    harbour.localRelPath = QStringLiteral("mod.harbour");
    harbour.title = QStringLiteral("Harbour (1)");
    harbour.subsongCount = 3;
    localdb::upsertTrack(c, harbour);
  });
  LocalLibraryScreen::Options o;
  auto* browser = new LocalLibraryScreen(o, ctx);
  nav->setRoot(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  const AppLocalizations& t = l10n();
  QListView* list = browser->listView();
  const auto rowOf = [&](const QString& label) {
    for (int i = 0; i < list->model()->rowCount(); ++i)
      if (list->model()->index(i, 0).data().toString() == label) return i;
    return -1;
  };
  EXPECT_GE(rowOf("harbour"), 0) << "the container's name, not its format prefix";

  // The half-imported folder counts its files, and its delete question says so.
  const LocalFolderEntry half = [&] {
    for (const LocalFolderEntry& f : browser->view().folders)
      if (f.name == "Half") return f;
    return LocalFolderEntry{};
  }();
  EXPECT_EQ(half.count, 3);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(rowOf("Half"), 0));
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return !dialogText().isEmpty(); }, 2000));
  EXPECT_TRUE(dialogText().contains(t.localDeleteFolderConfirm("Half", 3)))
      << dialogText().toStdString();
  ASSERT_TRUE(clickDialogButton(t.playerCancel()));

  // Rules broken in the name dialogs: each says which.
  struct Case {
    QString row;   // selected and renamed; empty: a new folder
    QString name;  // typed
    QString said;
  };
  const QList<Case> cases = {
      {{}, "a:b", t.localNameInvalid()},
      {{}, "Amiga", t.localNameTaken()},
      {"three", "three.it", t.localMoveIntoItself()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    AppSnack::dismiss();
    if (c.row.isEmpty()) {
      ASSERT_TRUE(clickBarButton(browser, t.playlistNewFolder()));
    } else {
      const QRect r = list->visualRect(list->model()->index(rowOf(c.row), 0));
      QTest::mouseClick(list->viewport(), Qt::RightButton, {}, r.center());
      ASSERT_TRUE(clickBarButton(browser, t.localRename()));
    }
    ASSERT_TRUE(answerName(c.name));
    ASSERT_TRUE(waitUntil([&] { return snackText() == c.said; }, 3000)) << snackText().toStdString();
  }

  // Renaming the file whose name holds "?": its library entry follows it.
  ASSERT_TRUE(waitUntil([&] { return rowOf("What") >= 0; }, 3000));
  const QRect r = list->visualRect(list->model()->index(rowOf("What"), 0));
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, r.center());
  ASSERT_TRUE(clickBarButton(browser, t.localRename()));
  ASSERT_TRUE(answerName("what.mod"));
  const QString moved = importsRoot + "/what.mod";
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(moved); }, 3000));
  const auto refs = [&] {
    return onDb(*db, [](sqlite3* c) {
      QStringList out;
      for (const auto& row :
           localdb::query(c, "SELECT ref_id FROM library_items WHERE name = 'What'"))
        out << row.value("ref_id").toString();
      return out;
    });
  };
  ASSERT_TRUE(waitUntil([&] { return refs() == QStringList{moved + "?subsong=0"}; }, 3000))
      << refs().join(", ").toStdString();
}

// The name dialog by the keys alone: closed, it gives the keys back to the button that opened
// it, its window active again with no window manager to hand it back.
TEST_P(LibraryScreensTest, TheNameDialogGivesTheKeysBack) {
  if (lang() != "en") GTEST_SKIP();
  LocalLibraryScreen::Options o;
  auto* browser = new LocalLibraryScreen(o, ctx);
  nav->setRoot(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  QApplication::setActiveWindow(window.get());
  QToolButton* create = nullptr;
  for (QToolButton* b : browser->findChildren<QToolButton*>())
    if (b->isVisible() && b->toolTip() == l10n().playlistNewFolder()) create = b;
  ASSERT_TRUE(create);
  create->setFocus(Qt::TabFocusReason);
  QTest::keyClick(create, Qt::Key_Space);
  QPointer<QDialog> dialog;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
      },
      2000));
  // The window system gives the dialog the keys, as it does to a new window.
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }, 2000));
  spin(100);
  EXPECT_EQ(QApplication::activeWindow(), window.get()) << "no window has the keys";
  EXPECT_EQ(QApplication::focusWidget(), create);
}

// The downloads tree's root lists the albums, not the archive cache beside them, and counts
// their tracks.
TEST_P(LibraryScreensTest, DownloadsLeaveTheArchiveCacheOut) {
  QTemporaryDir online;
  for (const QString& rel :
       QStringList{QuavenDb::kArchiveCacheFolder + "/1f2e.zip", QStringLiteral("modland/a/x.mod")}) {
    QDir().mkpath(QFileInfo(online.filePath(rel)).absolutePath());
    QFile f(online.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  LocalLibraryScreen::Options o;
  o.source = LocalBrowseSource::downloads;
  o.root = online.path();
  auto* browser = new LocalLibraryScreen(o, ctx);
  nav->setRoot(browser);
  ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }, 5000));
  QStringList folders;
  for (const LocalFolderEntry& f : browser->view().folders) folders << f.name;
  EXPECT_EQ(folders, QStringList{"modland"});
  // An album's members lie unpacked there before they are played: they are no track yet.
  EXPECT_EQ(browser->view().folders.value(0).count, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, LibraryScreensTest, ::testing::Values("en", "de"));

// A file played from a temporary place, added with the player's library button and imported
// first as the dialog offers: one library entry for the one file, and one item for the
// account.
TEST(PlayerLibraryButton, ImportingFirstMakesOneEntryAndOneAccountItem) {
  LocalDb* db = LocalDb::instance();
  ASSERT_TRUE(db->isOpen() || QCoro::waitFor(db->initialize()));
  onDb(*db, [](sqlite3* c) {
    for (const char* table : {"library_items", "tracks", "sync_outbox"})
      localdb::exec(c, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
  });
  QDir(localImportsDir()).removeRecursively();
  initLibraryRoots(QuavenDb::baseDir());
  QCoro::waitFor(UserSettings::instance()->setAuthToken(QStringLiteral("t0k")));
  struct SignOut {
    ~SignOut() { QCoro::waitFor(UserSettings::instance()->clearAuthToken()); }
  } signOut;

  QTemporaryDir opened;  // a file opened from outside: it lives in a temporary place
  const QString file = opened.filePath(QStringLiteral("opened_tune.mod"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'M'));
  }
  FakePlayerEngine engine;
  ScriptedServices svc;
  LocalDbLibraryStore store(db);
  PlayerController player(&engine, svc.services(&store));
  QueueController queue(&player, &engine, nullptr);
  queue.startLocalTrackQueue({localRecord(file, {}, QStringLiteral("Opened Tune"))}, 0);
  ASSERT_TRUE(waitUntil([&] { return player.hasFile() && player.trackId().has_value(); }, 5000));

  FakeScreenServices services;
  LibraryToggleButton* button = nullptr;
  services.libraryToggle = [&](QWidget* parent) {
    button = new LibraryToggleButton(
        &player,
        [](QWidget* context, QString refId) {
          return ensureLibraryRefForAdd(QPointer<QWidget>(context), std::move(refId));
        },
        parent);
    return button;
  };
  AppContext context;
  context.player = &player;
  context.queue = &queue;
  QWidget window;
  window.resize(420, 800);
  PlayerScreen screen(context, &services, PlayerScreen::Overlay{}, &window);
  screen.resize(window.size());
  window.show();
  ASSERT_TRUE(
      waitUntil([&] { return button && button->isVisible() && button->isEnabled(); }, 3000));
  EXPECT_FALSE(button->inLibrary());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(clickDialogButton(l10n().commonImport())) << "no question whether to import first";
  ASSERT_TRUE(waitUntil([&] { return button->inLibrary(); }, 10000));
  const QString imported = localImportsDir() + QStringLiteral("/opened_tune.mod");
  const auto entries = [&] {
    return onDb(*db, [](sqlite3* c) {
      QStringList refs;
      for (const localdb::Row& r :
           localdb::query(c, "SELECT ref_id FROM library_items WHERE type = 'track'"))
        refs << localdb::text(r.value("ref_id"));
      return refs;
    });
  };
  EXPECT_EQ(entries(), QStringList{imported});
  const auto accountItems = onDb(*db, [](sqlite3* c) {
    return localdb::integer(
        localdb::queryValue(c, "SELECT COUNT(*) FROM sync_outbox WHERE kind = 'library'"));
  });
  EXPECT_EQ(accountItems, 1);
  window.hide();
}

}  // namespace
