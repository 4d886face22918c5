// The fold, filter and sort of library lists.
#include "library/core/library_sort.h"

#include <gtest/gtest.h>

namespace {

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

QStringList names(const QList<LibraryItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.name;
  return out;
}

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

TEST(LibraryFilter, EmptyQueryGivesTheVeryListBack) {
  const QList<LibraryItem> items = {item("b"), item("a")};
  const QList<LibraryItem> out = filterLibraryItems(items, "");
  EXPECT_EQ(names(out), (QStringList{"b", "a"}));
  EXPECT_TRUE(out.isSharedWith(items));
}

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

TEST(LibrarySortTest, PreferenceNamesRoundTripAndUnknownFallsBack) {
  for (LibrarySort s :
       {LibrarySort::name, LibrarySort::artist, LibrarySort::album, LibrarySort::added})
    EXPECT_EQ(LibrarySortLabel::fromPref(LibrarySortLabel::prefName(s), LibrarySort::name), s);
  EXPECT_EQ(LibrarySortLabel::fromPref(QString("rating"), LibrarySort::added), LibrarySort::added);
  EXPECT_EQ(LibrarySortLabel::fromPref(std::nullopt, LibrarySort::artist), LibrarySort::artist);
  EXPECT_EQ(LibrarySortLabel::fromPref(QString("Name"), LibrarySort::added), LibrarySort::added);
}

}  // namespace
