// The fold, filter and sort of library lists, their first page and their model.
#include "blocks/library_lists.h"
#include "blocks/library_sort.h"
#include "persistence/library_identity.h"
#include "persistence/local_db_schema.h"
#include "support/persistence_access.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The name doubles as the ref id and the type is always "track", so tests can tell rows apart by
// name alone. The id is left unset; a test that needs one fills it in itself.
LibraryItem item(const QString& name, const std::optional<QString>& artist = std::nullopt,
                 const std::optional<QString>& album = std::nullopt, qint64 addedSecs = 0,
                 const std::optional<QString>& title = std::nullopt) {
  LibraryItem i;
  i.type = "track";
  i.refId = name;
  i.name = name;
  i.artist = artist;
  i.album = album;
  i.trackTitle = title;
  i.addedAt = QDateTime::fromSecsSinceEpoch(addedSecs, Qt::UTC);
  return i;
}

// Keeps list order and duplicates, so comparing the result checks the order of the rows as well as
// which ones are there.
QStringList names(const QList<LibraryItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.name;
  return out;
}

// Folding lowers case and swaps each accented letter for one plain letter, so æ gives "a" and œ
// gives "o", never two letters. Characters outside the table, such as ß, pass through, and the
// note sign, a surrogate pair in UTF-16, must come out whole.
TEST(LibraryFold, FoldsTheTableAndNothingElse) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"Émile", "emile"},
      {"emile", "emile"},
      {"Ærø", "arø"},  // ø is not in the table
      {"Straße", "straße"},
      {"ŒUVRE", "ouvre"},
      {"àáâãäåçèéêëìíîïñòóôõöùúûüýÿœæ", "aaaaaaceeeeiiiinooooouuuuyyoa"},
      {QString::fromUtf8("Ñ \xF0\x9F\x8E\xB5 Ü"), QString::fromUtf8("n \xF0\x9F\x8E\xB5 u")},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(foldForFilter(c.in), c.out) << c.in.toStdString();
}

// A row stays if the folded query occurs in any one of its four texts, and the rows that stay keep
// their input order. "EMILE" finds x.mod through its title alone, and "aon" finds Plain because
// its album folds to "best of aon".
TEST(LibraryFilter, MatchesNameTitleArtistOrAlbumInOrder) {
  const QList<LibraryItem> items = {
      item("Café del Mar", "Zed"),
      item("x.mod", "Abba", std::nullopt, 0, QString("Émile's Theme")),
      item("Plain", std::nullopt, QString("Best Of Æon")),
      item("Two  Spaces"),
      item("Other", "Nobody"),
  };
  struct Case {
    QString query;
    QStringList expected;
  } cases[] = {
      {"cafe", {"Café del Mar"}},
      {"EMILE", {"x.mod"}},
      {"aeon", {}},  // æ folds to one letter
      {"aon", {"Plain"}},
      {"abba", {"x.mod"}},
      {"  ", {"Two  Spaces"}},  // not trimmed
      {" ", {"Café del Mar", "x.mod", "Plain", "Two  Spaces"}},
      {"zzz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(filterLibraryItems(items, c.query)), c.expected) << c.query.toStdString();
}

// Checking names alone would also pass for a rebuilt list. isSharedWith proves that the result
// still uses the same implicitly shared data, so an empty query copies no rows.
TEST(LibraryFilter, EmptyQueryGivesTheVeryListBack) {
  const QList<LibraryItem> items = {item("b"), item("a")};
  const QList<LibraryItem> out = filterLibraryItems(items, "");
  EXPECT_EQ(names(out), (QStringList{"b", "a"}));
  EXPECT_TRUE(out.isSharedWith(items));
}

// An empty query matches even when there are no fields, while a non-empty one needs a field that
// contains it. Absent and empty fields never match "x", nor do they stop a later field from
// matching: "ÉT" skips the nullopt and is found in "Été".
TEST(LibraryFilter, AnyFieldMatch) {
  struct Case {
    QString query;
    QList<std::optional<QString>> fields;
    bool expected;
  } cases[] = {
      {"", {}, true},
      {"x", {}, false},
      {"x", {std::nullopt, QString(""), QString("ab")}, false},
      {"ÉT", {std::nullopt, QString("Été")}, true},
      {"b", {QString("abc"), std::nullopt}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesFilterQuery(c.query, c.fields), c.expected) << c.query.toStdString();
}

// Abba and abba count as the same artist, so a, b and c tie on that key and the name decides.
// Descending negates the whole comparison, tie-break included, which is why the tied rows come out
// as c, b, a and not a, b, c.
TEST(LibrarySortTest, OrdersByKeyThenNameAndNegatesWhenDescending) {
  const QList<LibraryItem> items = {
      item("b", "Abba", QString("Zeta"), 300),
      item("Ø", "Zed", std::nullopt, 100),
      item("c", "abba", QString("alpha"), 200),
      item("a", "Abba", QString("Beta"), 400),
  };
  struct Case {
    LibrarySort sort;
    bool ascending;
    QStringList expected;
  } cases[] = {
      {LibrarySort::name, true, {"a", "b", "c", "Ø"}},  // ø is not folded: after the ASCII letters
      {LibrarySort::name, false, {"Ø", "c", "b", "a"}},
      {LibrarySort::artist, true, {"a", "b", "c", "Ø"}},
      {LibrarySort::artist, false, {"Ø", "c", "b", "a"}},  // Zed first, then names Z to A
      {LibrarySort::album, true, {"Ø", "c", "a", "b"}},    // no album sorts as empty
      {LibrarySort::added, true, {"Ø", "c", "b", "a"}},    // oldest first
      {LibrarySort::added, false, {"a", "b", "c", "Ø"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(sortLibraryItems(items, c.sort, c.ascending)), c.expected)
        << LibrarySortLabel::prefName(c.sort).toStdString() << " " << c.ascending;
  }
  EXPECT_EQ(names(items), (QStringList{"b", "Ø", "c", "a"}));  // the input is untouched
}

// Stored names are matched with case, so "Name" is as unknown as "rating". Both yield the fallback
// passed by the caller, as does a missing preference.
TEST(LibrarySortTest, PreferenceNamesRoundTripAndUnknownFallsBack) {
  for (LibrarySort s :
       {LibrarySort::name, LibrarySort::artist, LibrarySort::album, LibrarySort::added})
    EXPECT_EQ(LibrarySortLabel::fromPref(LibrarySortLabel::prefName(s), LibrarySort::name), s);
  EXPECT_EQ(LibrarySortLabel::fromPref(QString("rating"), LibrarySort::added), LibrarySort::added);
  EXPECT_EQ(LibrarySortLabel::fromPref(std::nullopt, LibrarySort::artist), LibrarySort::artist);
  EXPECT_EQ(LibrarySortLabel::fromPref(QString("Name"), LibrarySort::added), LibrarySort::added);
}

}  // namespace

// The first page a list shows while the whole list loads is the head of the sorted list, so
// the whole list only adds rows below it.
TEST(LibrarySortTest, FirstPageIsTheHeadOfTheSortedList) {
  // Declared before the connection, so it is destroyed after it and the directory outlives the
  // open database.
  QTemporaryDir dir;
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  env.log = [](const QString&) {};
  localdb::Connection conn = localdb::openDatabase(dir.path() + "/lib.db", env);
  sqlite3* c = conn.get();
  struct Row {
    const char* name;
    std::optional<QString> artist, album;
    qint64 added;
  } rows[] = {{"delta", "Abba", "Zeta", 300},
              {"Alpha", "zed", std::nullopt, 100},
              {"charlie", "abba", "alpha", 200},
              {"bravo", "Abba", "beta", 300},
              {"echo", std::nullopt, "Beta", 100}};
  for (const Row& r : rows) {
    localdb::AddToLibrary a;
    a.type = "track";
    a.refId = QString("/m/%1.mod?subsong=0").arg(r.name);
    a.name = r.name;
    a.artist = r.artist;
    a.album = r.album;
    localdb::addToLibrary(c, a);
    // Sets a known time over the one stored on insert, so that the ties at 100 and 300 really
    // exist.
    localdb::exec(c, "UPDATE library_items SET added_at = ? WHERE ref_id = ?", {r.added, a.refId});
  }
  // "Aaa album" would come first by name if the page query did not keep to the requested type.
  localdb::AddToLibrary album;
  album.type = "album";
  album.refId = "album-1";
  album.name = "Aaa album";
  localdb::addToLibrary(c, album);
  const QList<LibraryItem> all = localdb::getLibraryItems(c, QString("track"));
  ASSERT_EQ(all.size(), 5);
  // The page takes 3 of the 5 rows, so its query must sort before it cuts. By added, descending,
  // that gives delta, bravo, charlie: the two rows at 300 in reversed name order, then the one at
  // 200.
  for (LibrarySort sort :
       {LibrarySort::name, LibrarySort::artist, LibrarySort::album, LibrarySort::added})
    for (bool ascending : {true, false})
      EXPECT_EQ(names(localdb::getLibraryItemsPage(c, "track", sort, ascending, 3)),
                names(sortLibraryItems(all, sort, ascending).mid(0, 3)))
          << LibrarySortLabel::prefName(sort).toStdString() << " " << ascending;
}

// A list that only grows at its end keeps the rows a view shows: they are appended.
TEST(LibraryItemsModelTest, RowsGrowingAtTheEndAreAppendedElseReset) {
  LibraryItemsModel model;
  int resets = 0, inserted = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Both ends of the range are inclusive, hence the + 1: rows 2 to 3 count as two.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
  model.setRows({item("a"), item("b")});
  model.setRows({item("a"), item("b"), item("c"), item("d")});
  // The one reset comes from the first call, which fills an empty model; the second call only
  // appends c and d.
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(inserted, 2);
  model.setRows({item("b"), item("a"), item("c"), item("d"), item("e")});  // not a prefix
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(names(model.rows()), (QStringList{"b", "a", "c", "d", "e"}));
}

// Whichever way a list's local items are picked out (at once for a page, on a pool thread
// for a whole library), the marked ones are those whose file is gone, by their ref ids.
TEST(LibraryListsTest, MissingLocalItemsOfAPageAndOfAWholeLibrary) {
  // This object is shared by the whole process, so the test invalidates it before and after use to
  // keep its answers apart from those of other tests.
  LibraryPresence& presence = LibraryPresence::shared();
  presence.invalidate();
  // Stands in for the disk check: it returns the paths that are gone, here those containing
  // "gone". It captures nothing, so it can run on another thread without sharing state with the
  // test.
  TestAccess<LibraryPresence>::setChecker(presence, [](QStringList paths) {
    QSet<QString> gone;
    for (const QString& p : paths)
      if (p.contains("gone")) gone.insert(p);
    return gone;
  });
  // The two sizes stand for the page and the whole library; the expected set is the same for both.
  for (int online : {2, 3000}) {
    SCOPED_TRACE(online);
    QList<LibraryItem> items;
    for (int i = 0; i < online; ++i) items << item(QString("song-%1?subsong=0").arg(i));
    // Two subsongs of one missing file must both be reported, under their full ref ids and not the
    // bare path.
    items << item("/m/here.mod?subsong=0") << item("/m/gone.mod?subsong=1")
          << item("/m/gone.mod?subsong=2");
    for (int i = 0; i < items.size(); ++i) items[i].id = QString::number(i);
    // Blocks until the coroutine has finished, so the set is complete when it is compared.
    const QSet<QString> missing = QCoro::waitFor(missingLocalLibraryRefs(nullptr, items));
    EXPECT_EQ(missing, (QSet<QString>{"/m/gone.mod?subsong=1", "/m/gone.mod?subsong=2"}));
  }
  // The stub is taken out before the final invalidate, so nothing it answered is left for later
  // tests.
  TestAccess<LibraryPresence>::setChecker(presence, {});
  presence.invalidate();
}
