// The play queue model and the pure start rules: identities, grouping, shuffle, editing,
// the short-subsong filter, the cap window, header defaults and path context.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>
#include <set>

#include "persistence/track_queries.h"
#include "playback/queue_model.h"
#include "playback/subsong_rules.h"
#include "sync/local_open.h"

namespace {

// Exercises the play queue's ordering and editing, then the free functions that choose which
// subsongs are queued and where playback starts. Queue tests make items through makeLocal and
// makeOnline of the queue under test, hand them over with replace, and compare uids or item
// pointers, so that an item that moved can be told from another with the same content. The rule
// tests pass plain values, with lambdas supplying the file key, the duration and the engine probe.
// The tests share no state, and only the header test touches the disk.
TrackRecord track(const QString& path, const QString& album = {}, int subsong = 0,
                  const QString& id = {}) {
  TrackRecord r;
  r.id = id;
  r.filePath = path;
  r.metaAlbum = album;
  r.subsongIdx = subsong;
  r.title = QString();
  return r;
}

// The title repeats the file name, so rows built here do not reach the fallback for an empty
// title; the conversion test covers that with its own JSON row.
SearchResult row(const QString& songId, const QString& file, const QString& album = {}) {
  SearchResult r;
  r.songId = songId;
  r.filename = file;
  r.album = album;
  r.title = file;
  return r;
}

std::vector<quint64> uids(const PlayQueue& q) {
  std::vector<quint64> out;
  for (const auto& it : q.items()) out.push_back(it->uid);
  return out;
}

// Entry i gets the path /m/i.mod and the id i, without an album. The current position counts from
// zero: queueOf(5, 4) stands on the last of five.
PlayQueue queueOf(int n, int current) {
  PlayQueue q;
  std::vector<QueueItemPtr> items;
  for (int i = 0; i < n; ++i)
    items.push_back(q.makeLocal(track(QString("/m/%1.mod").arg(i), {}, 0, QString::number(i))));
  q.replace(std::move(items), current);
  return q;
}

TEST(QueueModel, RowsCarryIdentityAndGroupSubsongsOfOneFile) {
  PlayQueue q;
  std::vector<QueueItemPtr> items;
  for (int s = 0; s < 3; ++s) items.push_back(q.makeLocal(track("/m/x.sid", "SIDs", s)));
  items.push_back(q.makeOnline(row("a", "one.mod", "Album A")));
  items.push_back(q.makeOnline(row("b", "two.mod", "Album A")));
  items.push_back(q.makeLocal(track("/m/lonely.xm")));
  // The vector is copied, not moved, because the loop below still reads the uids from it.
  q.replace(items, 0);
  const auto rows = q.entries();
  ASSERT_EQ(rows.size(), 6);
  // These three records carry the album SIDs, yet the file name is the label: several subsongs of
  // one file are grouped under that file.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].groupLabel, "x.sid");
  EXPECT_EQ(rows[3].groupLabel, "Album A");
  EXPECT_EQ(rows[4].groupLabel, "Album A");
  EXPECT_EQ(rows[5].groupLabel, "lonely.xm") << "no album: the file name";
  EXPECT_EQ(rows[5].title, "lonely.xm");
  std::set<quint64> seen;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].seq, items[size_t(i)]->uid) << "the row shows the uid, not the order number";
    seen.insert(*rows[i].seq);
  }
  // Three entries share the path /m/x.sid, so six different values mean that entries of one file
  // still get separate uids.
  EXPECT_EQ(seen.size(), 6u);
}

TEST(QueueModel, LibraryArtworkReplacesCatalogueAddress) {
  PlayQueue q;
  auto r = row("a", "one.mod");
  r.artworkUrl = "http://example.invalid/a.jpg";
  auto item = q.makeOnline(r);
  q.replace({item}, 0);
  // The art is added after replace, so the row has to pick it up by uid when entries() is called.
  // It supplies both the picture and the library file path.
  q.art().insert(item->uid, {"/art/a.png", "/lib/one.mod"});
  EXPECT_EQ(q.entries()[0].artworkUrl, "/art/a.png");
  EXPECT_EQ(q.entries()[0].filePath, "/lib/one.mod");
}

TEST(QueueModel, ShuffleKeepsCurrentInPlaceAndUnshuffleRestoresOrder) {
  PlayQueue q = queueOf(10, 3);
  const auto before = uids(q);
  const auto current = q.current();
  q.shuffleKeepingCurrent();
  EXPECT_EQ(q.index(), 3);
  EXPECT_EQ(q.current(), current);
  auto after = uids(q);
  // Multisets ignore order but count repeats, so a lost or doubled item shows, while a shuffle
  // that happens to leave the order unchanged still passes.
  std::multiset<quint64> a(before.begin(), before.end()), b(after.begin(), after.end());
  EXPECT_EQ(a, b) << "a permutation of the same items";
  // Moving away from the shuffled position 3 makes unshuffle follow an item whose place in the old
  // order is not known beforehand; keeping the index alone would not be enough.
  q.setIndex(7);
  const auto now = q.current();
  q.unshuffle();
  EXPECT_EQ(uids(q), before);
  EXPECT_EQ(q.current(), now) << "the current item stays current at its new index";
}

TEST(QueueModel, NewPassNeverOpensWithTheTrackJustHeard) {
  std::vector<int> two{1, 2};
  // With 1 just heard, {2, 1} is the only permitted order of two entries, so the result is fixed
  // despite the randomness. An unrestricted shuffle would pass all twenty rounds only once in
  // about a million runs.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reshuffledForNewPass(two, 1), (std::vector<int>{2, 1}));
  PlayQueue q = queueOf(5, 4);
  q.setShuffle(true);
  for (int i = 0; i < 20; ++i) {
    // Read again in each round, because the reshuffle may have changed which item is current. An
    // unrestricted shuffle of five would open with it one time in five, and so get through twenty
    // rounds in only about 1% of runs.
    const auto last = q.current();
    q.reshuffleForNewPass();
    EXPECT_NE(q.items().front(), last);
  }
}

TEST(QueueModel, InsertNextLandsAfterCurrentWithoutMovingIt) {
  PlayQueue q = queueOf(5, 2);
  const auto current = q.current();
  std::vector<QueueItemPtr> added;
  for (int i = 0; i < 4; ++i) added.push_back(q.makeLocal(track(QString("/n/%1.mod").arg(i))));
  q.setShuffle(true);
  q.insert(added, false);
  EXPECT_EQ(q.index(), 2);
  EXPECT_EQ(q.current(), current);
  // With shuffle on, the four new items may come in any order among themselves, so they are
  // compared as a set. They must fill positions 3 to 6, directly behind the current index 2.
  std::set<QueueItemPtr> slot(q.items().begin() + 3, q.items().begin() + 7);
  EXPECT_EQ(slot, std::set<QueueItemPtr>(added.begin(), added.end()));
}

TEST(QueueModel, RemovingKeepsIdentitiesAndFindsTheFollowingEntry) {
  struct Case {
    int size, current;
    QSet<int> remove;
    bool currentRemoved;
    int newIndex;  // the entry to play next (or outside the queue)
    int indexAfter;
  };
  // In the first case 0, 2, 4 and 5 remain, so the follower of old 3 is old 4 at index 2. In the
  // second, five entries remain: newIndex 5 lies outside, while the queue's own index falls back
  // to 4. In the third, two entries before the current one go, so 4 becomes 2. The last case
  // empties the queue, which leaves index -1.
  const Case cases[] = {
      {6, 3, {1, 3}, true, 2, 2},   // old entry 4 now at 2 plays
      {6, 5, {5}, true, 5, 4},      // last entry removed: nothing follows it
      {6, 4, {0, 1}, false, 2, 2},  // the current entry moves up
      {3, 0, {0, 1, 2}, true, 0, -1},
  };
  for (const Case& c : cases) {
    PlayQueue q = queueOf(c.size, c.current);
    // Taken before the removal, since positions shift afterwards. It names the follower only if
    // the entry behind the current one stays; in the last case that one goes too, but the empty
    // queue skips the comparison below.
    const auto keepUid = q.at(c.current + 1) ? q.at(c.current + 1)->uid : 0;
    const auto r = q.remove(c.remove);
    EXPECT_EQ(r.currentRemoved, c.currentRemoved);
    EXPECT_EQ(r.newIndex, c.newIndex);
    EXPECT_EQ(q.index(), c.indexAfter);
    if (c.currentRemoved && q.contains(r.newIndex)) {
      EXPECT_EQ(q.at(r.newIndex)->uid, keepUid);
    }
  }
}

TEST(QueueModel, ReorderFollowsCurrentAndBecomesTheUnshuffledOrder) {
  PlayQueue q = queueOf(6, 2);
  const auto current = q.current();
  const auto moved = q.at(0);
  // The target counts positions after the move: 0 1 2 3 4 5 becomes 1 2 3 4 0 5. An entry from
  // before the current one went behind it, so the current index drops from 2 to 1.
  ASSERT_TRUE(q.reorder(0, 4));
  EXPECT_EQ(q.index(), 1);
  EXPECT_EQ(q.current(), current);
  EXPECT_EQ(q.at(4), moved);
  const auto order = uids(q);
  // Nothing was shuffled here, but unshuffle restores a remembered order. Unless reorder updates
  // that order too, this call would bring the moved entry back to the front.
  q.unshuffle();
  EXPECT_EQ(uids(q), order) << "switching shuffle off keeps the manual order";
  // A move onto the same place and a source outside the queue are both refused with false.
  EXPECT_FALSE(q.reorder(1, 1));
  EXPECT_FALSE(q.reorder(-1, 2));
}

TEST(QueueModel, NextWrapsOnlyWhenLoopingAQueueOfSeveral) {
  PlayQueue one = queueOf(1, 0);
  // A single entry has no next index even when the queue loops, so repeating it cannot come from
  // this wrap.
  EXPECT_FALSE(one.nextIndex(one.wrapsAtEnd(LoopMode::Queue)));
  PlayQueue two = queueOf(2, 1);
  EXPECT_EQ(two.nextIndex(two.wrapsAtEnd(LoopMode::Queue)), 0);
  EXPECT_FALSE(two.nextIndex(two.wrapsAtEnd(LoopMode::Off)));
}

// ---- start rules ----

using Sub = std::pair<int, std::optional<qint64>>;  // subsong, duration ms

// A catalogue row and a saved local record read as one track; the track goes to the library
// and back without losing what the library keeps.
TEST(TrackConversions, RowsAndRecordsReadAsOneTrackAndRoundTrip) {
  // The values meet the conversions: 90500 ms becomes 90.5 s, two artist names are joined with an
  // ampersand, and the year 1e12 does not fit a 32-bit int, so it must be limited before it is
  // narrowed.
  const QJsonObject row{{"song_id", "s1#2"},
                        {"title", ""},
                        {"collection", "c"},
                        {"filename", "tune.sid"},
                        {"artist_names", QJsonArray{"A", "B"}},
                        {"album", "Alb"},
                        {"format_ext", "sid"},
                        {"subsong_index", 2},
                        {"subsong_length_ms", 90500},
                        {"track_count", 4},
                        {"platform", "C64"},
                        {"year", 1e12},
                        {"_local_path", "/lib/online/tune.sid"}};
  const Track fromRow = queueTrackOf(SearchResult::fromSaved(row));
  EXPECT_EQ(fromRow.title, "tune.sid") << "no title: the file name";
  EXPECT_EQ(fromRow.artist, "A & B");
  EXPECT_EQ(fromRow.filePath, "/lib/online/tune.sid");
  EXPECT_EQ(fromRow.subsongIdx, 2);
  EXPECT_EQ(fromRow.durationS, 90.5);
  EXPECT_EQ(fromRow.subsongCount, 4);
  EXPECT_EQ(fromRow.year, 9999) << "a hostile year is clamped";
  EXPECT_EQ(fromRow.source, "online");

  // A negative duration and a count that is no number must come back as absent, not as zero. The
  // album id stands without an album name on purpose, for the toUpsert check below.
  const QVariantMap saved{{"file_path", "/m/a.mod"}, {"subsong_idx", 1e9},
                          {"duration_s", -4},        {"subsong_count", "x"},
                          {"album_id", "al"},        {"entry_path", "in/zip.mod"}};
  const Track local = queueTrackOf(TrackRecord::fromMap(saved));
  EXPECT_EQ(local.title, "a.mod");
  EXPECT_EQ(local.subsongIdx, 1 << 20) << "clamped";
  EXPECT_EQ(local.durationS, std::nullopt);
  EXPECT_EQ(local.subsongCount, std::nullopt);
  EXPECT_EQ(local.entryPath, "in/zip.mod");

  // The slug is set by hand so that the round trip through TrackRecord has to carry it as well;
  // the comparison that follows covers the whole Track, while the one through the persist map
  // looks at the title alone.
  Track stored = fromRow;
  stored.collectionSlug = "coll";
  EXPECT_EQ(TrackRecord::fromTrack(stored).track(), stored);
  EXPECT_EQ(TrackRecord::fromMap(TrackRecord::fromTrack(stored).toPersistMap()).track().title,
            stored.title);
  const localdb::UpsertTrack write = local.toUpsert();
  EXPECT_EQ(write.albumId, std::nullopt) << "an album id only with an album";
  EXPECT_EQ(write.title, "a.mod");
  EXPECT_EQ(write.artist, std::nullopt) << "empty texts are written as none";
}

TEST(SubsongRules, ShortSubsongsDroppedButNeverTheChosenOne) {
  // 0..9: 3 s, 2 min, 4 s, 7 x 1 min; the 4 s one is chosen.
  std::vector<Sub> subs{{0, 3000}, {1, 120000}, {2, 4000}};
  for (int i = 3; i < 10; ++i) subs.push_back({i, 60000});
  using Filtered = std::pair<std::vector<Sub>, std::optional<int>>;
  auto key = [](const Sub&) { return QString("x.sid"); };
  auto dur = [](const Sub& s) { return s.second; };
  // The limit is 5000 ms and subsong 2 is chosen. Subsong 0 with 3 s falls out; subsong 2 with 4 s
  // stays as the start. That leaves 1 to 9, and the returned start is 1: a position in the
  // filtered list, not a subsong number.
  Filtered res = filterQueueSubsongs<Sub, QString>(subs, 2, key, dur, 5000);
  const auto& out = res.first;
  const auto& start = res.second;
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out.front().first, 1);
  ASSERT_TRUE(start);
  EXPECT_EQ(out[size_t(*start)].first, 2);

  std::vector<Sub> allShort{{0, 1000}, {1, 2000}};
  // Dropping each short subsong would leave nothing to play here, so both stay.
  Filtered kept = filterQueueSubsongs<Sub, QString>(allShort, std::nullopt, key, dur, 5000);
  EXPECT_EQ(kept.first.size(), 2u);

  std::vector<Sub> twoFiles{{0, 1000}, {1, 60000}};
  int n = 0;
  // The counter yields a new key at each call, so the two entries count as different files and the
  // one-second entry stays.
  auto twoKeys = [&n](const Sub&) { return QString::number(n++); };
  Filtered mixed = filterQueueSubsongs<Sub, QString>(twoFiles, std::nullopt, twoKeys, dur, 5000);
  EXPECT_EQ(mixed.first.size(), 2u);

  // What a subsong list marks as skipped: the same rule, without a chosen start.
  EXPECT_EQ((skippedQueueSubsongs<Sub, QString>(subs, key, dur, 5000)),
            (std::vector<size_t>{0, 2}));
  // Where the filter keeps a list of nothing but short subsongs, none may be marked as skipped
  // either.
  EXPECT_TRUE((skippedQueueSubsongs<Sub, QString>(allShort, key, dur, 5000)).empty());
}

TEST(SubsongRules, CapWindowKeepsTheStartInside) {
  struct Case {
    int total;
    std::optional<int> start;
    int from;
    std::optional<int> startAfter;
  };
  // The numbers fit a cap of 2000. With start 2400 of 2500 the window cannot begin there and still
  // be full, so it begins at 500 and the start becomes 2400 - 500 = 1900. Start 10 leaves room, so
  // the window opens on it. A total below the cap is kept whole.
  for (const Case& c : {Case{2500, 2400, 500, 1900}, Case{2500, 10, 10, 0},
                        Case{2500, std::nullopt, 0, std::nullopt}, Case{1999, 5, 0, 5}}) {
    const CapWindow w = capWindow(c.total, c.start, kQueueCap);
    EXPECT_EQ(w.from, c.from) << c.total << "/" << c.start.value_or(-1);
    EXPECT_EQ(w.start, c.startAfter);
    EXPECT_EQ(w.count, std::min(c.total, kQueueCap));
  }
}

TEST(SubsongRules, GenericIndicesStartAtOneForSndhAndSc68) {
  EXPECT_EQ(genericSubsongIndices("nsf", 3), (std::vector<int>{0, 1, 2}));
  // The extension is in capitals, so the match must not depend on case.
  EXPECT_EQ(genericSubsongIndices("SNDH", 3), (std::vector<int>{1, 2, 3}));
}

// The engine's numbers when its probe finds exactly the count; otherwise, and when it fails,
// the generic numbers of the file's extension.
TEST(SubsongRules, SubsongIndicesForTakeTheProbeOnlyWhenItAgreesWithTheCount) {
  const auto probeOf = [](QList<int> subs) {
    return [subs](const QString& path) {
      QList<SubsongInfo> out;
      for (int s : subs) {
        SubsongInfo i;
        i.path = path;
        i.sub = s;
        out << i;
      }
      return out;
    };
  };
  // The return type has to be spelled out: a body that only throws is deduced as void, which the
  // probe's function type would not accept.
  const auto failing = [](const QString&) -> QList<SubsongInfo> {
    throw std::runtime_error("no engine");
  };
  struct Case {
    const char* path;
    std::function<QList<SubsongInfo>(const QString&)> probe;
    int count;
    QList<int> indices;
  };
  // Three probed numbers for a count of 3 are taken with their gaps; two for 3 are discarded in
  // favour of 0, 1, 2. An exception must not escape, and an empty function counts as no probe. A
  // count of 0 gives an empty list.
  for (const Case& c :
       {Case{"/m/tune.kss", probeOf({0, 4, 7}), 3, {0, 4, 7}},
        Case{"/m/tune.kss", probeOf({0, 4}), 3, {0, 1, 2}},
        Case{"/m/tune.sndh", probeOf({}), 2, {1, 2}}, Case{"/m/tune.sndh", failing, 2, {1, 2}},
        Case{"/m/tune", nullptr, 2, {0, 1}}, Case{"/m/tune.nsf", probeOf({}), 0, {}}})
    EXPECT_EQ(subsongIndicesFor(QString::fromUtf8(c.path), c.probe, c.count), c.indices)
        << c.path << " " << c.count;
}

TEST(SubsongRules, RotateToDefaultSubsongStartsAtTheIndexOrLeavesTheList) {
  const QList<QString> abcd{"a", "b", "c", "d"};
  EXPECT_EQ(rotateToDefaultSubsong(abcd, 2), (QList<QString>{"c", "d", "a", "b"}));
  // No index, 0, a negative one and one equal to the size all return the list as it was; 4 is the
  // first value past the end of four entries.
  for (const std::optional<int> index :
       {std::optional<int>(), std::optional<int>(0), std::optional<int>(-1), std::optional<int>(4)})
    EXPECT_EQ(rotateToDefaultSubsong(abcd, index), abcd);
}

TEST(SubsongRules, DefaultSubsongFromHeaders) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    // The file object closes when the lambda returns, which flushes the bytes before the header is
    // read back.
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
  };
  QByteArray psid("PSID", 4);
  // Four magic bytes and twelve zeros put the next two bytes at offset 16, where a PSID header
  // holds its start song, high byte first. That number counts from one, so 3 becomes index 2, and
  // 1, the first song, is reported as no value.
  psid.append(QByteArray(12, '\0'));
  // The length is passed explicitly because the literal begins with a zero byte, which would
  // otherwise end it at once.
  QByteArray start3 = psid + QByteArray("\x00\x03", 2);
  QByteArray start1 = psid + QByteArray("\x00\x01", 2);
  EXPECT_EQ(defaultSubsongFromHeader(write("a.sid", start3)), 2);
  EXPECT_EQ(defaultSubsongFromHeader(write("b.sid", start1)), std::nullopt);
  EXPECT_EQ(defaultSubsongFromHeader(write("c.sid", "PSID")), std::nullopt) << "short header";
  // DEFSONG already counts from zero, so 2 stays 2, unlike the start song of a PSID header. The
  // text lines end in CRLF here and binary bytes follow them.
  EXPECT_EQ(
      defaultSubsongFromHeader(write("d.sap", "SAP\r\nAUTHOR \"x\"\r\nDEFSONG 2\r\n\xff\xff")), 2);
  EXPECT_EQ(defaultSubsongFromHeader(write("e.sap", "SAP\nDEFSONG 0\n")), std::nullopt);
  EXPECT_EQ(defaultSubsongFromHeader(dir.filePath("missing.sid")), std::nullopt);
}

TEST(SubsongRules, AlbumContextFromOnlinePath) {
  auto grain = [](const QString& c) { return c == "albums"; };
  EXPECT_EQ(albumContextFromPath("/d/online/C/artist/NES/album/x.nsf", "nsf", grain),
            std::make_pair(QString("C"), QString("NES")));
  // The folder in the place of NES equals the extension, so it is not taken as the second value.
  EXPECT_EQ(albumContextFromPath("/d/online/C/artist/nsf/album/x.nsf", "nsf", grain),
            std::make_pair(QString("C"), QString()));
  EXPECT_EQ(albumContextFromPath("/d/online/Albums/artist/NES/x.nsf", "", grain),
            std::make_pair(QString("Albums"), QString()));
  // Without an online folder in the path, both values stay empty.
  EXPECT_EQ(albumContextFromPath("/d/local/x.nsf", "nsf", grain),
            std::make_pair(QString(), QString()));
  EXPECT_EQ(pathExt("/a.b/file"), "b/file");
  EXPECT_EQ(pathExt("/a/file"), "");
}

}  // namespace
