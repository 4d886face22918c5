// Recent-search entries as the settings keep them, and collection families as the picker
// and the requests see them.
#include <gtest/gtest.h>

#include "blocks/collection_families.h"
#include "browse/recent_searches.h"

// The stored text is compared character for character, so the order of the keys is fixed as well:
// q, tags, tcat, ymin, ymax, rmin, pod, col. The entry is then decoded again; the label is not
// stored but built from the decoded fields.
TEST(RecentSearches, EntriesKeepTheirKeysInOrderAndOnlyWhenSet) {
  struct Case {
    const char* name;
    RecentQuery query;
    QString entry;
    QString label;
  };
  RecentQuery metal;
  metal.q = QStringLiteral("metal");
  metal.tags = {QStringLiteral("Demo")};
  metal.categories = {QStringLiteral("party")};
  // Without a lower year the label leaves the start open, as in …–1995, and no ymin key is
  // written.
  metal.yearMax = 1995;
  RecentQuery rating;
  rating.ratingMin = 3.5;
  RecentQuery plain;
  // A query with nothing beside it is stored as its bare text, not as an object.
  plain.q = QStringLiteral("lotus");
  RecentQuery everything;
  everything.q = QStringLiteral("a\"b");
  everything.tags = {QStringLiteral("x"), QStringLiteral("y")};
  // The two lists run side by side: x has no category, so an empty string holds its place and chip
  // stays with y.
  everything.categories = {QString(), QStringLiteral("chip")};
  everything.yearMin = 1990;
  everything.yearMax = 1999;
  everything.ratingMin = 4;
  // Zero is a value, not an unset filter: it is written as "pod":0, though the label does not
  // mention it.
  everything.podium = 0;
  everything.collection = QStringLiteral("family:vexor");
  RecentQuery collectionOnly;
  collectionOnly.q = QStringLiteral("tune");
  collectionOnly.collection = QStringLiteral("modland");
  const Case cases[] = {
      {"query, tag with category, upper year", metal,
       R"({"q":"metal","tags":["Demo"],"tcat":["party"],"ymax":1995})",
       QStringLiteral("metal · Demo · …–1995")},
      {"rating alone", rating, R"({"rmin":3.5})", QStringLiteral("★≥3.5")},
      {"plain query", plain, QStringLiteral("lotus"), QStringLiteral("lotus")},
      {"every key", everything,
       R"({"q":"a\"b","tags":["x","y"],"tcat":["","chip"],"ymin":1990,"ymax":1999,"rmin":4,"pod":0,"col":"family:vexor"})",
       QStringLiteral("a\"b · x · y · 1990–1999 · ★≥4.0 · family:vexor")},
      {"collection without facets", collectionOnly, R"({"q":"tune","col":"modland"})",
       QStringLiteral("tune · modland")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString entry = encodeRecentQuery(c.query);
    EXPECT_EQ(entry, c.entry);
    const RecentSearchEntry decoded = decodeRecentQuery(entry);
    EXPECT_EQ(decoded.label, c.label);
    EXPECT_EQ(decoded.query.q, c.query.q);
    EXPECT_EQ(decoded.query.tags, c.query.tags);
    EXPECT_EQ(decoded.query.yearMin, c.query.yearMin);
    EXPECT_EQ(decoded.query.yearMax, c.query.yearMax);
    EXPECT_EQ(decoded.query.ratingMin, c.query.ratingMin);
    EXPECT_EQ(decoded.query.podium, c.query.podium);
    EXPECT_EQ(decoded.query.collection, c.query.collection);
  }
}

// Decoding does not fail on text it cannot use: it falls back to a plain query or leaves out the
// value in question.
TEST(RecentSearches, OddEntriesDecodeTolerantly) {
  // Not an object although it starts with "{": a plain query.
  const RecentSearchEntry broken = decodeRecentQuery(QStringLiteral("{oops"));
  EXPECT_FALSE(broken.structured);
  EXPECT_EQ(broken.query.q, QStringLiteral("{oops"));
  // true under "pod" is any podium place; wrong types are skipped; unknown keys ignored.
  const RecentSearchEntry odd = decodeRecentQuery(
      QStringLiteral(R"({"pod":true,"tags":["a",3,"b"],"ymin":"1990","ymax":1994.7,"zz":1})"));
  EXPECT_TRUE(odd.structured);
  EXPECT_EQ(odd.query.podium, std::optional<int>(0));
  EXPECT_EQ(odd.query.tags, (QStringList{"a", "b"}));
  // The text "1990" is not converted to a number, while the fraction in 1994.7 is cut off to give
  // 1994.
  EXPECT_FALSE(odd.query.yearMin.has_value());
  EXPECT_EQ(odd.query.yearMax, std::optional<qint64>(1994));
  // An object with nothing to show is labelled by its text.
  EXPECT_EQ(decodeRecentQuery(QStringLiteral("{}")).label, QStringLiteral("{}"));
}

TEST(CollectionFamilies, AFamilyStandsWhereItsFirstMemberStoodWhenTwoOrMoreAreListed) {
  const Collection a{QStringLiteral("vx_a"), QStringLiteral("Vexor A"), 2};
  const Collection plain{QStringLiteral("modland"), QStringLiteral("Modland"), 5};
  const Collection b{QStringLiteral("vx_b"), QStringLiteral("Vexor B"), 0};
  const auto entries = groupCollections({a, plain, b});
  // Vexor A, Modland, Vexor B become two entries: the family at 0, in the place of Vexor A, and
  // Modland at 1. ASSERT stops here on a wrong size because the lines below index into the list.
  ASSERT_EQ(entries.size(), 2);
  const auto* family = std::get_if<CollectionFamilyEntry>(&entries[0]);
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->key, QStringLiteral("vexor"));
  ASSERT_EQ(family->members.size(), 2);
  EXPECT_EQ(family->members[1].slug, QStringLiteral("vx_b"));
  EXPECT_EQ(family->filesCount(), 2);
  EXPECT_TRUE(family->contains(QStringLiteral("vx_b")));
  EXPECT_FALSE(family->contains(std::nullopt));
  EXPECT_EQ(std::get<SingleCollectionEntry>(entries[1]).collection.slug, QStringLiteral("modland"));

  // One member alone is an ordinary collection.
  const auto lone = groupCollections({plain, a});
  ASSERT_EQ(lone.size(), 2);
  EXPECT_TRUE(std::holds_alternative<SingleCollectionEntry>(lone[1]));
  EXPECT_TRUE(groupCollections({}).isEmpty());
}

// The word goes whatever its case, and the space after it too: "VEXOR Tracks" gives "Tracks".
// Where nothing would be left, as with "vexor ", the whole name stays; without a name the slug is
// cut the same way.
TEST(CollectionFamilies, MemberLabelsDropTheFamilyWord) {
  const struct {
    Collection c;
    QString label;
  } cases[] = {
      {{QStringLiteral("vx_x"), QStringLiteral("VEXOR Tracks"), 1}, QStringLiteral("Tracks")},
      {{QStringLiteral("vx_y"), QStringLiteral("vexor "), 1}, QStringLiteral("vexor ")},
      {{QStringLiteral("vexor rare"), QString(), 1}, QStringLiteral("rare")},
      {{QStringLiteral("other"), QStringLiteral("Other"), 1}, QStringLiteral("Other")},
  };
  for (const auto& c : cases) EXPECT_EQ(collectionMemberLabel(c.c), c.label);
}

TEST(CollectionFamilies, FilterParameters) {
  // The names are empty, so the members are found by their slugs alone.
  const QList<Collection> loaded{{QStringLiteral("vx_a"), {}, 1},
                                 {QStringLiteral("hvsc"), {}, 1},
                                 {QStringLiteral("vx_b"), {}, 1}};
  EXPECT_FALSE(collectionParams(std::nullopt, loaded).collection.has_value());
  const CollectionParams one = collectionParams(QStringLiteral("hvsc"), loaded);
  EXPECT_EQ(one.collection, std::optional<QString>(QStringLiteral("hvsc")));
  EXPECT_TRUE(one.collections.isEmpty());
  // A family is sent as the slugs of its loaded members, in loaded order: hvsc between them is
  // passed over and the single collection stays unset. The result thus depends on the list being
  // loaded first.
  const CollectionParams family = collectionParams(QStringLiteral("family:vexor"), loaded);
  EXPECT_TRUE(family.family);
  EXPECT_FALSE(family.collection.has_value());
  EXPECT_EQ(family.collections, (QStringList{"vx_a", "vx_b"}));
}
