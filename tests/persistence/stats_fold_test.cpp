// The statistics fold plays per key before joining and count periods per hour; these
// tests hold every query to the plain definition: the same aggregate over the event list
// of one row per play (statsEventsCte), on a history full of awkward rows.
#include "db_fixture.h"
#include "persistence/listening_stats.h"
#include "persistence/local_files.h"
#include "persistence/play_history.h"
#include "persistence/play_totals.h"
#include "persistence/stats_tracks.h"

#include <QRandomGenerator>
#include <QSet>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

using namespace localdb;

namespace {

// Reference queries over the per-play event list.
Rows reference(sqlite3* db, bool merged, const QString& tail, const Params& p) {
  // The tail is joined straight onto the event list's WITH clause, so it may begin with a plain
  // SELECT over ev or with a comma and a further table expression, as the top tracks query does
  // with agg.
  return query(db, statsEventsCte(merged) + tail, p);
}

// Appends the window's parameters to p and returns the condition that uses them. Placeholders are
// matched by position, so a caller adds its own parameters after this call and puts their
// placeholders after the condition. Calling it inside the argument list of reference() works
// because p is passed by reference there and is read only once the arguments have been evaluated.
QString window(const StatsWindow& w, Params& p) {
  const auto [cond, wp] = statsWindow(w);
  p += wp;
  return cond;
}

// Sets TZ for SQLite's localtime and ours; restores the old zone on destruction.
class ZoneGuard {
public:
  // The old value is saved in the initialisers, before the body overwrites TZ. tzset() makes the C
  // library take up the new zone; changing the variable alone need not affect conversions that
  // follow.
  explicit ZoneGuard(const char* zone)
      : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  // A variable that was not set is removed again instead of being set to an empty string, since an
  // empty TZ has a meaning of its own to the C library. tzset() comes last so that it reads the
  // restored state.
  ~ZoneGuard() {
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

private:
  // Tells an unset TZ from an empty one, as qgetenv returns an empty array for both.
  bool had_;
  QByteArray old_;
};

}  // namespace

// Builds one awkward history per test and holds the helpers that count it by the plain definition.
// The tests change that history, the zone or the connection, then ask the statistics and the
// reference queries the same question and compare. The helpers read the database at the moment
// they are called, so they follow whatever a test has written before.
class StatsFoldTest : public TempDb {
protected:
  static constexpr qint64 T0 = 1680000000;  // 2023-03-28
  void SetUp() override {
    TempDb::SetUp();
    // The fixed seed gives the same plays on each run, so a mismatch can be reproduced.
    QRandomGenerator rng(1234);
    // Tracks covering every branch of the track key, album key, format and collection.
    struct T {
      // A null pointer is stored as SQL NULL and "" as an empty string, and the rows rely on the
      // difference: c3 has no online id, ext key or album, while c4 has empty ones.
      const char *id, *path, *online, *ext, *artist, *album, *albumId, *format;
      QVariant duration;
      int sub;
    };
    // The rows differ in what could split or join groups. a1 and a3 share song-1 under different
    // files, a1 and a2 spell the format as MOD and mod, b1 and b2 give the album Beta two
    // catalogue ids, and c1 lies directly under online with no collection folder. The track called
    // gone has a row like the others; the plays without a track are those of nowhere, below.
    const T tracks[] = {
        {"a1", "/d/online/colA/x/a1.mod", "song-1", nullptr, "Ann", "Alpha", "alb-a", "MOD", 120.0,
         0},
        {"a2", "/d/online/colA/x/a2.mod", "song-2", nullptr, "Ann", "Alpha", nullptr, "mod", 95.5,
         0},
        {"a3", "/d/archives/a3.zip", "song-1", nullptr, "Ann", "Alpha", "alb-a", "mod", 120.0,
         0},  // same song
        {"b1", "/d/online/colB/b1.xm", "song-3#2", nullptr, "Bob", "Beta", "alb-b1", "xm",
         QVariant(), 2},
        {"b2", "/d/online/colB/b2.xm", "song-4", nullptr, "Bob", "Beta", "alb-b2", "xm", 60.0,
         1},  // Beta ambiguous
        {"c1", "/d/online/nofolder.sid", "song-5", nullptr, "", "Gamma", nullptr, "", 30.0, 0},
        {"c2", "/d/local/c2.sid", nullptr, "ext-c2", nullptr, "Gamma", nullptr, nullptr, 200.0, 0},
        {"c3", "/d/local/c3.ay", nullptr, nullptr, "Cat", nullptr, nullptr, "AY", 10.0, 3},
        {"c4", "/d/local/c4.ay", "", "", "Cat", "", nullptr, "ay", 42.0, 0},
        {"gone", "/d/local/gone.mod", nullptr, nullptr, "Dee", "Delta", nullptr, "mod", 50.0, 0},
    };
    for (const T& t : tracks)
      exec(
          db,
          "INSERT INTO tracks (id, file_path, subsong_idx, online_id, ext_key, artist, meta_album, "
          "album_id, "
          "format_ext, duration_s, title, artwork_url) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {t.id, t.path, t.sub, t.online ? QVariant(t.online) : QVariant(),
           t.ext ? QVariant(t.ext) : QVariant(), t.artist ? QVariant(t.artist) : QVariant(),
           t.album ? QVariant(t.album) : QVariant(), t.albumId ? QVariant(t.albumId) : QVariant(),
           t.format ? QVariant(t.format) : QVariant(), t.duration, QString("Title %1").arg(t.id),
           QString("art/%1").arg(t.id)});
    // song-1 also has local tracks, song-9 is known only here, and ext-c2 matches the ext key of
    // c2. The nulls and the empty collection make the merged figures choose between what the
    // account and the local row know.
    exec(db,
         "INSERT INTO account_track_meta (song_id, subsong_idx, ext_key, title, artist, album, "
         "album_id, "
         "artwork_url, collection, format_ext, duration_s) VALUES "
         "('song-1', 0, '', NULL, 'Ann', 'Alpha', 'alb-a', NULL, 'colA', 'mod', 120), "
         "('song-9', 0, '', 'Nine', 'Zed', 'Zeta', NULL, 'art/9', '', 'vgm', NULL), "
         "('', 0, 'ext-c2', 'Ext', 'Eve', 'Gamma', 'alb-g', NULL, 'local', NULL, 200)");

    // Unique instants, so that "most recent first" never ties.
    QSet<qint64> used;
    // Draws from the half-open range of span seconds after from until it meets an instant not used
    // yet. The set is shared by the local and the account plays, so the two cannot tie with each
    // other either. The span has to fit in 32 bits; two years are 63072000 seconds.
    const auto instant = [&](qint64 from, qint64 span) {
      qint64 t;
      do t = from + qint64(rng.bounded(quint32(span)));
      while (used.contains(t));
      used << t;
      return t;
    };
    const QStringList ids{"a1", "a2", "a3", "b1", "b2", "c1", "c2", "c3", "c4", "gone"};
    // 9999 and 10000 stand on either side of the ten-second limit below which a play does not
    // count, and 5000 is well under it. A null length is unknown, not short, and such a play does
    // count.
    const QVariantList lengths{QVariant(), 9999, 10000, 250000, 5000, 180000};
    const QVariantList backends{"openmpt", "gme", QVariant(), "", "sidplay"};
    Statement play(
        db,
        "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < 400; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      play.reset();
      // The elements of a braced list are evaluated from left to right, so the random draws for
      // track, instant, length and backend come in a fixed order. Moving them into ordinary
      // function arguments would leave that order open and could change the history the seed
      // gives.
      play.bind({ids[rng.bounded(ids.size())], instant(T0, 2 * 365 * 86400),
                 lengths[rng.bounded(lengths.size())], backends[rng.bounded(backends.size())]});
      play.step();
    }
    // Instants the hour buckets must not swallow: odd types, before 1971, negative.
    for (const QVariant& at :
         {QVariant(T0 + 0.5), QVariant(qint64(86400 * 30)), QVariant(qint64(-5000))}) {
      play.reset();
      // The half second cannot be turned into an integer without loss, so it stays a real in the
      // column; 30 days is an instant in January 1970. All three plays last 20 seconds and so
      // belong in the counts.
      play.bind({"a1", at, 20000, "openmpt"});
      play.step();
    }
    // A play whose track row is gone (written while foreign keys were off) never counts.
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db,
         "INSERT INTO play_events (track_id, played_at, played_ms) VALUES ('nowhere', ?, 20000)",
         {T0 + 77});
    // Enforcement can be switched only outside a transaction. Turning it on again does not check
    // the rows already stored, so the play of nowhere stays.
    exec(db, "PRAGMA foreign_keys = ON");

    Statement acc(db,
                  "INSERT INTO account_play_events (kind, song_id, subsong_idx, ext_key, "
                  "played_at, played_ms, "
                  "backend) VALUES (?, ?, ?, ?, ?, ?, ?)");
    // Each key is kind, song id, subsong and ext key, with the subsong turned into a number when
    // it is bound. song-3 with subsong 2 corresponds to the online id song-3#2 of b1, while song-7
    // has neither a track nor account metadata, so its plays must be listed from the key alone.
    const QList<QStringList> keys{{"song", "song-1", "0", ""},
                                  {"song", "song-9", "0", ""},
                                  {"ext", "", "0", "ext-c2"},
                                  {"song", "song-3", "2", ""},
                                  {"song", "song-7", "1", ""}};
    for (int i = 0; i < 150; ++i) {
      const QStringList& k = keys[rng.bounded(keys.size())];
      acc.reset();
      // Account plays fall in the second of the two years, so the first year of the history is
      // local only and a window can cover the change from one to the other.
      acc.bind({k[0], k[1], k[2].toInt(), k[3], instant(T0 + 365 * 86400, 365 * 86400),
                lengths[rng.bounded(lengths.size())], backends[rng.bounded(backends.size())]});
      acc.step();
    }
    // Read back from the table because the instants are random; windows() places one of its ends
    // just after it.
    cutoff = integer(queryValue(db, "SELECT MIN(played_at) FROM account_play_events"));
  }

  // The windows are made from the plays stored now, so a call after an edit may give other ones.
  // The history needs at least 18 local plays for edge and one play of a2 of ten seconds or more
  // for lone.
  QList<StatsWindow> windows() const {
    const auto at = [](qint64 s) { return QDateTime::fromSecsSinceEpoch(s); };
    const qint64 edge =
        integer(queryValue(db, "SELECT played_at FROM play_events ORDER BY id LIMIT 1 OFFSET 17"));
    // A lone play of a track whose album takes its catalogue id from tracks not played.
    const qint64 lone = integer(queryValue(
        db,
        "SELECT played_at FROM play_events WHERE track_id = 'a2' AND played_ms >= 10000 "
        "ORDER BY played_at LIMIT 1"));
    // The first window is open at both ends. cutoff is at least 365 days after T0, so the window
    // starting at day 100 has a long local part and 30 seconds of account plays. The generated
    // plays end before day 730, which leaves nothing for the one from day 900.
    return {{},
            {at(lone), at(lone + 1)},
            {at(edge), std::nullopt},
            {std::nullopt, at(edge)},
            {at(T0 + 100 * 86400), at(cutoff + 30)},  // straddles the account's first play
            {at(edge), at(edge + 1)},                 // exactly one instant
            {at(T0 + 900 * 86400), std::nullopt}};    // nothing
  }
  // Every figure and list of window w against the per-play definition.
  void expectFiguresOfTheDefinition(const StatsWindow& w, bool merged) {
    // p is used again for the track lists below and has to be cleared before each of them, or the
    // old parameters would shift the new ones.
    Params p;
    const Row o =
        reference(db, merged,
                  "SELECT COUNT(*) AS plays, COUNT(DISTINCT e.k) AS tracks, COUNT(DISTINCT "
                  "NULLIF(e.artist, '')) AS artists, COUNT(DISTINCT e.album_key) AS albums, "
                  "SUM(e.ms) AS "
                  "ms FROM ev e WHERE " +
                      window(w, p),
                  p)
            .first();
    EXPECT_EQ(statsOverview(db, w, merged),
              (StatsOverview{integer(o.value("plays")), integer(o.value("tracks")),
                             integer(o.value("artists")), integer(o.value("albums")),
                             qint64(o.value("ms").toDouble())}));

    for (const std::optional<QString>& artist :
         {std::optional<QString>(), std::optional<QString>("Ann")}) {
      // The parameters go in as the placeholders come: the window's, then the artist, then the
      // limit. The limit of 100 is far above the number of tracks, so the lists are compared
      // whole.
      p.clear();
      QString cond = window(w, p);
      // The comma joins both actions into one statement, so the condition and its parameter are
      // added together or not at all.
      if (artist) cond += " AND e.artist = ?", p << *artist;
      p << 100;
      QStringList expected;
      // MAX picks one value per column for a key whose plays come from several tracks, and the
      // greatest track id decides which row of tracks is joined: of a1 and a3 under one key, that
      // of a3. A key without a local track finds no row, so it gets the id account: plus its key,
      // an empty path and the grouped values.
      for (const Row& r : reference(db, merged,
                                    ", agg AS (SELECT e.k AS k, COUNT(*) AS plays, "
                                    "MAX(e.played_at) AS last_at, MAX(e.track_id) AS "
                                    "track_id, MAX(e.title) AS title, MAX(e.artist) AS artist, "
                                    "MAX(e.album_name) AS album_name, "
                                    "MAX(e.artwork) AS artwork, MAX(e.format_ext) AS format_ext, "
                                    "MAX(e.song_id) AS song_id, "
                                    "MAX(e.subsong_idx) AS subsong_idx FROM ev e WHERE " +
                                        cond +
                                        " GROUP BY e.k) SELECT COALESCE(t.id, 'account:' || g.k) "
                                        "AS id, COALESCE(t.file_path, '') AS "
                                        "file_path, COALESCE(t.subsong_idx, g.subsong_idx, 0) AS "
                                        "subsong_idx, COALESCE(t.title, "
                                        "g.title) AS title, COALESCE(t.artist, g.artist) AS "
                                        "artist, COALESCE(t.meta_album, g.album_name) "
                                        "AS meta_album, COALESCE(t.format_ext, "
                                        "NULLIF(g.format_ext, '?')) AS format_ext, "
                                        "COALESCE(t.online_id, NULLIF(g.song_id, '')) AS "
                                        "online_id, COALESCE(t.artwork_url, g.artwork) "
                                        "AS artwork_url, g.plays AS stat_plays FROM agg g LEFT "
                                        "JOIN tracks t ON t.id = g.track_id ORDER "
                                        "BY g.plays DESC, g.last_at DESC LIMIT ?",
                                    p))
        expected << QStringList{text(r.value("id")),         text(r.value("stat_plays")),
                                text(r.value("file_path")),  text(r.value("subsong_idx")),
                                text(r.value("title")),      text(r.value("artist")),
                                text(r.value("meta_album")), text(r.value("format_ext")),
                                text(r.value("online_id")),  text(r.value("artwork_url"))}
                        .join('|');
      QStringList got;
      // The fields must be listed in the same order as in the expected lines above. Both lists
      // keep their ranking, so a wrong order fails as well as a wrong figure; the last play breaks
      // ties in the number of plays.
      for (const TrackStat& s : statsTopTracks(db, w, 100, artist, merged))
        got << QStringList{s.track.id,
                           QString::number(s.plays),
                           s.track.filePath,
                           QString::number(s.track.subsongIdx),
                           s.track.title.value_or(""),
                           s.track.artist.value_or(""),
                           s.track.metaAlbum.value_or(""),
                           s.track.formatExt.value_or(""),
                           s.track.onlineId.value_or(""),
                           s.track.artworkUrl.value_or("")}
                   .join('|');
      EXPECT_EQ(got, expected);
    }

    // Writes a group as one line, with - for a missing subtitle or artwork, so that a missing
    // value stays apart from an empty one.
    const auto groupsOf = [](const QList<GroupStat>& list) {
      QStringList out;
      for (const GroupStat& g : list)
        out << QString("%1|%2|%3|%4|%5|%6")
                   .arg(g.key, g.label, g.subtitle.value_or("-"), g.artworkUrl.value_or("-"))
                   .arg(g.plays)
                   .arg(g.tracks);
      return out;
    };
    // Runs the reference for one kind of group and returns its lines in the form groupsOf gives;
    // the comparison is left to the caller. sub says whether the select has a subtitle column:
    // artists have none, and both sides then show a dash.
    const auto expectGroups = [&](const QString& select, const QString& filter,
                                  const QString& group, bool sub) {
      Params gp;
      const Rows rows =
          reference(db, merged,
                    select + " FROM ev e WHERE " + window(w, gp) + filter + " GROUP BY " + group +
                        " ORDER BY plays DESC, MAX(e.played_at) DESC",
                    gp);
      QStringList out;
      for (const Row& r : rows)
        out << QString("%1|%2|%3|%4|%5|%6")
                   .arg(text(r.value("k")), optText(r.value("label")).value_or("?"),
                        sub ? optText(r.value("subtitle")).value_or("-") : "-",
                        optText(r.value("artwork")).value_or("-"))
                   .arg(integer(r.value("plays")))
                   .arg(integer(r.value("tracks")));
      return out;
    };
    EXPECT_EQ(groupsOf(statsTopAlbums(db, w, 100, merged)),
              expectGroups(
                  "SELECT e.album_key AS k, MAX(e.album_name) AS label, MAX(e.artist) AS subtitle, "
                  "MAX(e.artwork) AS artwork, COUNT(*) AS plays, COUNT(DISTINCT e.k) AS tracks",
                  " AND e.album_name IS NOT NULL AND e.album_name != ''", "e.album_key", true));
    EXPECT_EQ(groupsOf(statsTopArtists(db, w, 100, merged)),
              expectGroups("SELECT e.artist AS k, e.artist AS label, MAX(e.artwork) AS artwork, "
                           "COUNT(*) AS plays, "
                           "COUNT(DISTINCT e.k) AS tracks",
                           " AND e.artist IS NOT NULL AND e.artist != ''", "e.artist", false));

    // At most five engines, formats and collections exist here, so the lists are whole.
    const auto keyMap = [](const QList<KeyStat>& list) {
      // Keyed by name, so the order of these lists is not compared, only the plays and
      // milliseconds of each key.
      QMap<QString, QPair<qint64, qint64>> out;
      for (const KeyStat& k : list) out[k.key] = {k.plays, k.ms};
      return out;
    };
    // GROUP BY 1 groups by the key expression itself, however long it is. A null key is filed
    // under ?, the name the statistics are expected to give it.
    const auto expectKeys = [&](const QString& key, const QString& filter) {
      Params kp;
      QMap<QString, QPair<qint64, qint64>> out;
      for (const Row& r : reference(
               db, merged,
               "SELECT " + key + " AS k, COUNT(*) AS plays, SUM(e.ms) AS ms FROM ev e WHERE " +
                   window(w, kp) + filter + " GROUP BY 1",
               kp))
        out[optText(r.value("k")).value_or("?")] = {integer(r.value("plays")),
                                                    qint64(r.value("ms").toDouble())};
      return out;
    };
    EXPECT_EQ(keyMap(statsTopEngines(db, w, merged)),
              expectKeys("e.backend", " AND e.backend IS NOT NULL AND e.backend != ''"));
    EXPECT_EQ(keyMap(statsTopFormats(db, w, merged)), expectKeys("e.format_ext", ""));
    // A stored collection wins; otherwise the first folder of online_rest is taken. For
    // colB/b1.xm, instr gives 5 and substr keeps the first 4 characters, colB. For nofolder.sid
    // there is no slash, so the play counts as local.
    EXPECT_EQ(
        keyMap(statsTopCollections(db, w, merged)),
        expectKeys(
            "CASE WHEN e.collection IS NOT NULL AND e.collection != '' THEN e.collection WHEN "
            "e.online_rest = '' OR instr(e.online_rest, '/') = 0 THEN 'local' ELSE "
            "substr(e.online_rest, 1, instr(e.online_rest, '/') - 1) END",
            ""));
  }

  // The timeline as the per-play definition counts it, by month or by day.
  QList<StatsPoint> timelineOfTheDefinition(const StatsWindow& w, bool merged, bool byMonth) {
    // The localtime modifier follows TZ at the time of the call, so this must run under the same
    // ZoneGuard as the timeline it is compared with. An instant that strftime cannot turn into a
    // date gives a null key and is left out. The keys are year first with padded numbers, so
    // sorting them as text puts them in order of time.
    Params p;
    QList<StatsPoint> out;
    for (const Row& r :
         reference(db, merged,
                   QString("SELECT strftime('%1', e.played_at, 'unixepoch', 'localtime') AS k, "
                           "COUNT(*) AS n FROM ev e WHERE ")
                           .arg(byMonth ? "%Y-%m" : "%Y-%m-%d") +
                       window(w, p) + " GROUP BY 1 ORDER BY 1",
                   p))
      if (!r.value("k").isNull()) out << StatsPoint{text(r.value("k")), integer(r.value("n"))};
    return out;
  }

  // The months that have plays, latest first, as the per-play definition gives them.
  QStringList monthsOfTheDefinition(bool merged) {
    QStringList months;
    for (const Row& r : reference(
             db, merged,
             "SELECT DISTINCT strftime('%Y-%m', e.played_at, 'unixepoch', 'localtime') AS m "
             "FROM ev e ORDER BY m DESC",
             {}))
      if (!r.value("m").isNull()) months << text(r.value("m"));
    return months;
  }

  // Opens the library again as a new start of the program would, and returns what openDatabase
  // reports, such as an upgrade. The old connection is closed first, so statements made on it must
  // be finished by then.
  OpenOutcome reopen() {
    conn.reset();
    OpenOutcome outcome{};
    conn = openDatabase(path, env, &outcome);
    // The raw pointer belonged to the closed connection, and the helpers read it on each call, so
    // it has to be replaced together with conn.
    db = conn.get();
    return outcome;
  }

  // The instant of the earliest account play, set at the end of SetUp.
  qint64 cutoff = 0;
};

TEST_F(StatsFoldTest, FiguresAndTopListsMatchThePerPlayDefinition) {
  for (bool merged : {false, true}) {
    for (const StatsWindow& w : windows()) {
      SCOPED_TRACE(QString("merged=%1 from=%2 to=%3")
                       .arg(merged)
                       .arg(w.from ? w.from->toSecsSinceEpoch() : -1)
                       .arg(w.to ? w.to->toSecsSinceEpoch() : -1)
                       .toStdString());
      expectFiguresOfTheDefinition(w, merged);
    }
  }
}

TEST_F(StatsFoldTest, PeriodsMatchPerPlayLocalTimeInOddZones) {
  // Half- and quarter-hour offsets put local midnight inside UTC hours; the others change
  // their clocks (Lord Howe by half an hour).
  for (const char* zone :
       {"UTC", "Asia/Kolkata", "Asia/Kathmandu", "America/New_York", "Australia/Lord_Howe"}) {
    // The same connection is read under one zone after another, so a result kept from the zone
    // before would show up here as a mismatch.
    const ZoneGuard tz(zone);
    for (bool merged : {false, true}) {
      for (const StatsWindow& w : windows()) {
        SCOPED_TRACE(std::string(zone) + (merged ? " merged" : " local"));
        for (bool byMonth : {false, true})
          EXPECT_EQ(statsTimeline(db, byMonth, w, merged),
                    timelineOfTheDefinition(w, merged, byMonth));
      }
      EXPECT_EQ(statsMonths(db, merged), monthsOfTheDefinition(merged));
    }
  }
}

// Hours are counted in a flat array over the span of the local plays; the account's plays
// after the last local one fall outside it and must count all the same.
TEST_F(StatsFoldTest, AccountPlaysAfterTheLastLocalPlayKeepTheirHours) {
  const qint64 last = integer(queryValue(db, "SELECT MAX(played_at) FROM play_events"));
  // Two hours and ten days after the last local play: one close to the end of the local span and
  // one well beyond it. song-9 has no local track, so these plays come from the account alone.
  for (qint64 after : {qint64(7200), qint64(10 * 86400 + 5)})
    exec(db,
         "INSERT INTO account_play_events (kind, song_id, subsong_idx, ext_key, played_at, "
         "played_ms) VALUES ('song', 'song-9', 0, '', ?, 20000)",
         {last + after});
  const auto at = [](qint64 s) { return QDateTime::fromSecsSinceEpoch(s); };
  // Both added plays lie in both windows; the second also starts close to the end, so few local
  // plays remain beside them.
  for (const StatsWindow& w : {StatsWindow{}, StatsWindow{at(last - 3 * 86400), std::nullopt}}) {
    EXPECT_EQ(statsTimeline(db, false, w, true), timelineOfTheDefinition(w, true, false));
    expectFiguresOfTheDefinition(w, true);
  }
}

TEST_F(StatsFoldTest, PlaysAroundLocalMidnightLandInTheirLocalDay) {
  const ZoneGuard tz("Asia/Kolkata");  // UTC+5:30: local midnight is half past a UTC hour
  exec(db, "DELETE FROM play_events");
  const qint64 midnight = 1700245800;  // 2023-11-18 00:00 in Kolkata
  // In UTC these are 18:29:59, 18:30:00 and 18:59:59 of November 17, all within one UTC hour. A
  // count by whole hours would put the three in the same day, while the right answer is one play
  // on the 17th and two on the 18th. No length is given, so they count as of unknown length.
  for (qint64 at : {midnight - 1, midnight, midnight + 1799})
    exec(db, "INSERT INTO play_events (track_id, played_at) VALUES ('a1', ?)", {at});
  EXPECT_EQ(statsTimeline(db, false, {}, false),
            (QList<StatsPoint>{{"2023-11-17", 1}, {"2023-11-18", 2}}));
}

// Queries of one page share a summary of the plays: any change in between, from this
// connection or another, must show in the next query.
TEST_F(StatsFoldTest, SharedSummaryFollowsEveryChange) {
  const StatsWindow all;
  // Every figure of the page, which must agree: the overview's and the timeline's.
  const auto plays = [&] {
    const qint64 n = statsOverview(db, all, false).plays;
    qint64 inTimeline = 0;
    for (const StatsPoint& p : statsTimeline(db, true, all, false)) inTimeline += p.plays;
    EXPECT_EQ(inTimeline, n);
    return n;
  };
  const qint64 before = plays();
  // Asking again without a change in between must give the same figure, whether or not it is
  // worked out afresh.
  ASSERT_EQ(plays(), before);

  exec(db,
       "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES ('c3', ?, 20000, "
       "'gme')",
       {T0 + 5});
  EXPECT_EQ(plays(), before + 1);

  {
    // The block closes the second connection before the figures are read again. Its play has a
    // null length and so counts.
    localdb::Connection other = openDatabase(path, env);
    exec(other.get(),
         "INSERT INTO play_events (track_id, played_at, played_ms) VALUES ('c3', ?, NULL)",
         {T0 + 6});
  }
  EXPECT_EQ(plays(), before + 2);

  // A deleted track takes its plays along; another query of the page sees the same state.
  const qint64 c3 = count(
      "SELECT COUNT(*) FROM play_events WHERE track_id = 'c3' AND (played_ms IS NULL OR "
      "played_ms >= 10000)");
  exec(db, "DELETE FROM tracks WHERE id = 'c3'");
  // c3 was counted before the delete and includes the two plays just added, so before + 2 - c3 is
  // what the other tracks have left.
  EXPECT_EQ(plays(), before + 2 - c3);
  qint64 engines = 0;
  for (const KeyStat& k : statsTopEngines(db, all, false)) engines += k.plays;
  EXPECT_EQ(
      engines,
      count("SELECT COUNT(*) FROM play_events e JOIN tracks t ON t.id = e.track_id WHERE "
            "(played_ms IS NULL OR played_ms >= 10000) AND backend IS NOT NULL AND backend != ''"));
}

// Figures read inside a transaction see its uncommitted plays; once it is rolled back
// they must not be served again.
TEST_F(StatsFoldTest, FiguresReadInARolledBackTransactionAreNotKept) {
  const StatsWindow all;
  const StatsOverview before = statsOverview(db, all, false);
  const QList<StatsPoint> months = statsTimeline(db, true, all, false);
  exec(db, "BEGIN");
  exec(db, "INSERT INTO play_events (track_id, played_at, played_ms) VALUES ('c3', ?, 20000)",
       {T0 + 9});
  // The connection sees its own uncommitted play, so the figures must move here. Reading them
  // inside the transaction is the point of the test, as it gives a summary the chance to be kept
  // beyond the rollback.
  EXPECT_EQ(statsOverview(db, all, false).plays, before.plays + 1);
  EXPECT_NE(statsTimeline(db, true, all, false), months);
  exec(db, "ROLLBACK");
  EXPECT_EQ(statsOverview(db, all, false), before);
  EXPECT_EQ(statsTimeline(db, true, all, false), months);
}

namespace {

// The rows of the running totals, in key order.
QStringList totalsRows(sqlite3* db) {
  // The table's name in front keeps rows of different tables apart. Sorting by the first column is
  // needed because a fresh count may store its rows in another order than running updates do.
  QStringList out;
  for (const char* table : {"play_totals", "play_engine_totals", "play_hour_totals"})
    for (const Row& r : query(db, QString("SELECT * FROM %1 ORDER BY 1").arg(table))) {
      QStringList values;
      for (auto it = r.cbegin(); it != r.cend(); ++it) values << it.value().toString();
      out << QString(table) + ": " + values.join('|');
    }
  return out;
}

// The totals as a fresh count of the plays gives them; the database is left unchanged.
QStringList recountedTotals(sqlite3* db) {
  // The rows have to be read before the rollback, which takes the fresh count away again. ROLLBACK
  // TO undoes the work but leaves the savepoint open, so RELEASE is needed to end it; without
  // that, later writes would stay in an open transaction.
  exec(db, "SAVEPOINT recount");
  fillPlayTotals(db);
  const QStringList rows = totalsRows(db);
  exec(db, "ROLLBACK TO recount");
  exec(db, "RELEASE recount");
  return rows;
}

}  // namespace

// All time reads the running totals once every play is plain; each way plays are written
// must leave them equal to a fresh count, and the figures equal to the per-play definition
// (the track whose row went with foreign keys off included).
TEST_F(StatsFoldTest, RunningTotalsFollowEveryWriteOfThePlays) {
  // Removes the three odd plays SetUp adds; 86400 * 365 is the start of 1971. While one of them
  // remains, all time is counted from the plays and the totals would go untested, which is why the
  // next line asserts that they cover everything.
  exec(db,
       "DELETE FROM play_events WHERE typeof(played_at) != 'integer' OR played_at < 86400 * 365");
  ASSERT_TRUE(playTotalsCoverAll(db));
  const auto latestOf = [&](const char* track) {
    return integer(queryValue(
        db, "SELECT id FROM play_events WHERE track_id = ? ORDER BY played_at DESC LIMIT 1",
        {track}));
  };
  // The id of the play made by the first case, which the next two cases change. The cases share
  // one database and build on each other, so their order matters.
  qint64 recorded = 0;
  struct Case {
    const char* name;
    std::function<void()> write;
    // Set for one case. The clearing is not undone, so the account's history is empty for the
    // cases after it as well.
    bool thenMerged = false;  // and merged, the account's history cleared first
  };
  const Case cases[] = {
      {"a play recorded, length unknown",
       [&] { recorded = recordPlay(db, "a1", "openmpt", T0 + 3 * 365 * 86400); }},
      {"its length known", [&] { setPlayEventDuration(db, recorded, 65000); }},
      {"a length under ten seconds", [&] { setPlayEventDuration(db, recorded, 4000); }},
      {"a play moved to another track and instant",
       [&] {
         // The play leaves c1 and becomes the earliest plain play there is, 50 seconds before T0,
         // so one update has to correct the totals of two tracks and of two hours.
         exec(db, "UPDATE play_events SET track_id = 'b2', played_at = ? WHERE id = ?",
              {T0 - 50, latestOf("c1")});
       }},
      {"the latest play of a track removed",
       [&] { exec(db, "DELETE FROM play_events WHERE id = ?", {latestOf("a2")}); }},
      {"plays imported with their lengths",
       [&] {
         // The lengths are 0, 9000, unknown, 27000 and 36000 ms. The first two are under ten
         // seconds, so three of the five plays count.
         for (qint64 i = 0; i < 5; ++i)
           insertPlayEventRaw(db, T0 + 7 * 3600 + i,
                              i == 2 ? std::nullopt : std::optional<qint64>(i * 9000), "c4");
       },
       true},
      {"a track deleted with its plays", [&] { exec(db, "DELETE FROM tracks WHERE id = 'c3'"); }},
      {"a folder purged", [&] { deleteEntriesUnderPath(db, "/d/online/colB"); }},
      {"a track row gone with foreign keys off",
       [&] {
         exec(db, "PRAGMA foreign_keys = OFF");
         exec(db, "DELETE FROM tracks WHERE id = 'a3'");
         exec(db, "PRAGMA foreign_keys = ON");
       }},
      {"a track's length changed",
       [&] { exec(db, "UPDATE tracks SET duration_s = 33 WHERE id = 'a1'"); }},
      {"the history cleared", [&] { clearHistory(db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    // Compares the stored rows themselves, so a total that is wrong but does not show in a figure
    // is found too.
    EXPECT_EQ(totalsRows(db), recountedTotals(db));
    expectFiguresOfTheDefinition({}, false);
    for (bool byMonth : {false, true}) {
      Params p;
      QList<StatsPoint> expected;
      for (const Row& r : reference(db, false,
                                    QString("SELECT strftime('%1', e.played_at, 'unixepoch', "
                                            "'localtime') AS k, COUNT(*) AS n FROM ev e GROUP BY 1 "
                                            "ORDER BY 1")
                                        .arg(byMonth ? "%Y-%m" : "%Y-%m-%d"),
                                    p))
        expected << StatsPoint{text(r.value("k")), integer(r.value("n"))};
      EXPECT_EQ(statsTimeline(db, byMonth, {}, false), expected);
    }
    if (c.thenMerged) {
      clearAccountPlayHistory(db);
      expectFiguresOfTheDefinition({}, true);
    }
  }
  // With no plays left, the totals must have lost their rows, not just dropped to zero.
  EXPECT_TRUE(totalsRows(db).isEmpty());
}

// The figures of all time come from the totals themselves, not from the plays.
TEST_F(StatsFoldTest, AllTimeIsReadFromTheTotalsUnlessAPlayIsOdd) {
  const qint64 withOdd = statsOverview(db, {}, false).plays;
  // A false total marks the source: a figure that is 1000 too high was read from the totals, one
  // that is not was counted from the plays.
  exec(db, "UPDATE play_totals SET plays = plays + 1000 WHERE track_id = 'a1'");
  EXPECT_EQ(statsOverview(db, {}, false).plays, withOdd);  // an odd play: the plays are read
  exec(db,
       "DELETE FROM play_events WHERE typeof(played_at) != 'integer' OR played_at < 86400 * 365");
  const qint64 plain = count(
      "SELECT COUNT(*) FROM play_events e JOIN tracks t ON t.id = e.track_id WHERE "
      "e.played_ms IS NULL OR e.played_ms >= 10000");
  EXPECT_EQ(statsOverview(db, {}, false).plays, plain + 1000);
}

// A library of the version before the totals gets them counted from its plays.
TEST_F(StatsFoldTest, AnOlderLibraryGetsItsTotalsCountedFromItsPlays) {
  exec(db,
       "DELETE FROM play_events WHERE typeof(played_at) != 'integer' OR played_at < 86400 * 365");
  // Taken while the triggers still keep the totals, so the upgrade's count is held to what they
  // had arrived at.
  const QStringList expected = totalsRows(db);
  ASSERT_FALSE(expected.isEmpty());
  // Takes the schema back to the earlier state. The triggers go before the tables they write to,
  // and user_version comes last, as it is what makes the next opening upgrade the file.
  for (const char* sql :
       {"DROP TRIGGER trg_play_totals_insert", "DROP TRIGGER trg_play_totals_delete",
        "DROP TRIGGER trg_play_totals_update_old", "DROP TRIGGER trg_play_totals_update_new",
        "DROP INDEX idx_play_events_unknown_ms", "DROP INDEX idx_play_events_odd",
        "DROP TABLE play_totals", "DROP TABLE play_engine_totals", "DROP TABLE play_hour_totals",
        "PRAGMA user_version = 78"})
    exec(db, sql);
  EXPECT_EQ(reopen(), OpenOutcome::Upgraded);
  EXPECT_EQ(totalsRows(db), expected);
  expectFiguresOfTheDefinition({}, false);
}

// A library of the version before plays referred to their tracks by integer gets the refs
// from its plays: every period's figures stay those of the per-play definition.
TEST_F(StatsFoldTest, AnOlderLibraryGetsItsPlaysReferredToTheirTracks) {
  // The order matters: SQLite refuses to drop a column that an index or a trigger still uses, so
  // those go before track_ref. The earlier index on the plays' time is put back so that the
  // upgrade has it to remove, which is checked below.
  for (const char* sql :
       {"DROP TRIGGER trg_track_refs_insert", "DROP TRIGGER trg_track_refs_delete",
        "DROP TRIGGER trg_track_refs_rename", "DROP TRIGGER trg_play_refs_insert",
        "DROP TRIGGER trg_play_refs_update", "DROP INDEX idx_play_events_time_refs",
        "DROP TABLE track_refs", "ALTER TABLE play_events DROP COLUMN track_ref",
        "CREATE INDEX idx_play_events_time_stats ON play_events(played_at, track_id, backend, "
        "played_ms)",
        "PRAGMA user_version = 79"})
    exec(db, sql);
  EXPECT_EQ(reopen(), OpenOutcome::Upgraded);
  EXPECT_FALSE(queryValue(db, "SELECT 1 FROM sqlite_master WHERE name = "
                              "'idx_play_events_time_stats'")
                   .isValid());
  for (bool merged : {false, true})
    for (const StatsWindow& w : windows()) {
      SCOPED_TRACE(QString("merged=%1 from=%2")
                       .arg(merged)
                       .arg(w.from ? w.from->toSecsSinceEpoch() : -1)
                       .toStdString());
      expectFiguresOfTheDefinition(w, merged);
      EXPECT_EQ(statsTimeline(db, false, w, merged), timelineOfTheDefinition(w, merged, false));
    }
}

namespace {

// The windows of the page's periods at now: the last 7 and 30 days and this year as its
// chips give them, all time, and a month and a year picked in its picker.
QList<QPair<QString, StatsWindow>> periodWindows(const QDateTime& now, const QDate& pickedMonth) {
  // Midnight in the zone in force at the time of the call, so the same date gives another instant
  // once TZ has changed.
  const auto midnight = [](const QDate& d) { return QDateTime(d, QTime(0, 0)); };
  const QDate thisYear(now.date().year(), 1, 1), lastYear = thisYear.addYears(-1);
  // The 7 and 30 days start at the present time of day, not at midnight, so they cut through a
  // day. The picked windows end at the midnight that begins the next month or year.
  return {{"7 days", {now.addDays(-7), std::nullopt}},
          {"30 days", {now.addDays(-30), std::nullopt}},
          {"this year", {midnight(thisYear), std::nullopt}},
          {"all time", {}},
          {"picked month", {midnight(pickedMonth), midnight(pickedMonth.addMonths(1))}},
          {"picked year", {midnight(lastYear), midnight(thisYear)}}};
}

}  // namespace

// Every period reads its tracks from one snapshot kept across reads: each edit between two
// reads shows in every period's figures and timeline as the per-play definition gives them.
TEST_F(StatsFoldTest, EveryPeriodFollowsEditsBetweenReads) {
  // Read once, so the plays and the windows stay in step however long the test runs.
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 t = now.toSecsSinceEpoch();
  const QDate pickedMonth(now.date().year() - 1, 6, 1);
  const qint64 inPickedMonth = QDateTime(pickedMonth.addDays(9), QTime(12, 0)).toSecsSinceEpoch();
  // Plays in each period: the last days, weeks, months and the picked month; some of unknown
  // length, which take their track's.
  struct Recent {
    const char* track;
    qint64 at;
    QVariant ms;
  };
  // The plays up to 5 days old fall in the last 7 days, those of 12, 20 and 25 days ago only in
  // the longer periods. The three in June of last year fall in both the picked month and the
  // picked year.
  for (const Recent& r :
       {Recent{"a1", t - 3600, 20000}, Recent{"a2", t - 2 * 86400, QVariant()},
        Recent{"c2", t - 3 * 86400, QVariant()}, Recent{"b1", t - 5 * 86400, 15000},
        Recent{"c2", t - 12 * 86400, 30000}, Recent{"b2", t - 20 * 86400, QVariant()},
        Recent{"c3", t - 25 * 86400, 12000}, Recent{"a3", t - 100 * 86400, 40000},
        Recent{"c1", t - 200 * 86400, QVariant()}, Recent{"a2", inPickedMonth, 50000},
        Recent{"c2", inPickedMonth + 60, QVariant()}, Recent{"b1", inPickedMonth + 120, 11000}})
    exec(db,
         "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES (?, ?, ?, "
         "'gme')",
         {r.track, r.at, r.ms});
  // Checks the six periods, locally and merged. The windows are built anew on each call, so after
  // the zone has changed their midnights are those of the new zone.
  const auto expectEveryPeriod = [&] {
    for (const auto& [name, w] : periodWindows(now, pickedMonth)) {
      for (bool merged : {false, true}) {
        SCOPED_TRACE((name + (merged ? " merged" : " local")).toStdString());
        expectFiguresOfTheDefinition(w, merged);
        for (bool byMonth : {false, true})
          EXPECT_EQ(statsTimeline(db, byMonth, w, merged),
                    timelineOfTheDefinition(w, merged, byMonth));
      }
    }
    // Read without a summary: the instants alone, with their tracks' refs.
    for (bool merged : {false, true})
      EXPECT_EQ(statsMonths(db, merged), monthsOfTheDefinition(merged));
  };
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  // Filled by one of the edits and kept from then on, so the edit after it also runs in that zone
  // and counts on it.
  std::optional<ZoneGuard> zone;  // restored when the test ends
  // The edits add up in one database, and several need what an earlier one left. The first changes
  // nothing, so that the first reads can leave behind whatever later reads might wrongly use
  // again.
  const Edit edits[] = {
      {"none", [] {}},
      {"a play recorded", [&] { recordPlay(db, "c4", "sidplay", t - 60); }},
      {"a track given another artist and album",
       [&] {
         exec(db,
              "UPDATE tracks SET artist = 'Zoe', meta_album = 'Omega', album_id = NULL WHERE id = "
              "'a2'");
       }},
      {"a track added and played",
       [&] {
         exec(db,
              "INSERT INTO tracks (id, file_path, artist, meta_album, format_ext, duration_s) "
              "VALUES ('new', '/d/online/colN/new.vgm', 'Nia', 'Nu', 'vgm', 77)");
         exec(db, "INSERT INTO play_events (track_id, played_at) VALUES ('new', ?)", {t - 7200});
       }},
      {"a run of plays, one with an odd instant, of tracks with long ids",
       [&] {
         // Lengths known and not, and plays on both sides of this month's first local second.
         const QStringList ids{"a1", QString(64, 'L'), QString(65, 'M'), "c2"};
         // Only the two long ids need new rows; a1 and c2 are there already.
         for (const QString& id : ids.mid(1, 2))
           exec(db,
                "INSERT INTO tracks (id, file_path, artist, meta_album, format_ext, duration_s) "
                "VALUES (?, ?, 'Lee', 'Long', 'mod', 33)",
                {id, "/d/local/" + id + ".mod"});
         const qint64 monthStart =
             QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0))
                 .toSecsSinceEpoch();
         QVariantList instants{monthStart, monthStart - 1, QVariant(double(t - 500) + 0.5)};
         // Goes back in steps of 7 hours to 630 hours, about 26 days, so the plays spread over
         // both the 7 and the 30 days. Inserting at the front or second place puts them out of
         // order in time, and leaves the month's first second at index 89 of 93, the second before
         // it at 91 and the odd instant last.
         for (int i = 0; i < 90; ++i) instants.insert(i % 3 == 0 ? 1 : 0, t - 7 * 3600 * (i + 1));
         // Track and length both go by i modulo 4, so the unknown lengths are exactly the plays of
         // the 64-character id. The month's first second, at index 89, is one of them; the second
         // before it goes to c2 with a length of 20091 ms.
         for (int i = 0; i < instants.size(); ++i)
           exec(db,
                "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES (?, ?, "
                "?, ?)",
                {ids[i % ids.size()], instants[i], i % 4 == 1 ? QVariant() : QVariant(20000 + i),
                 i % 5 == 0 ? "gme" : "openmpt"});
       }},
      {"a play deleted",
       [&] {
         // The greatest id is the play of this track that was inserted last, the one at the
         // month's first second, so the delete changes the edge of a month.
         exec(db, "DELETE FROM play_events WHERE id = (SELECT MAX(id) FROM play_events WHERE "
                  "track_id = ?)",
              {QString(64, 'L')});
       }},
      {"an account play synced",
       [&] {
         exec(db,
              "INSERT INTO account_play_events (kind, song_id, subsong_idx, ext_key, played_at, "
              "played_ms, backend) VALUES ('song', 'song-9', 0, '', ?, 40000, 'gme')",
              {t - 4000});
       }},
      {"a track deleted with its plays", [&] { exec(db, "DELETE FROM tracks WHERE id = 'c3'"); }},
      {"a track row gone with foreign keys off, alone in a month of its plays",
       [&] {
         // 400 days before T0 is February 2022, where no other play lies. Once b1 is gone that
         // month must drop out of the months list, although its play is still stored.
         recordPlay(db, "b1", "gme", T0 - 400 * 86400);
         exec(db, "PRAGMA foreign_keys = OFF");
         exec(db, "DELETE FROM tracks WHERE id = 'b1'");
         exec(db, "PRAGMA foreign_keys = ON");
       }},
      // Plays refer to their track by an integer kept by every writer of plays and tracks.
      {"the gone track added again, its plays with it",
       [&] {
         // Another file but the same id, so the plays left behind by the delete count again, now
         // with this row's length where their own is unknown.
         exec(db,
              "INSERT INTO tracks (id, file_path, artist, meta_album, format_ext, duration_s) "
              "VALUES ('b1', '/d/online/colB/b1-again.xm', 'Bob', 'Beta', 'xm', 61)");
       }},
      {"a play moved to another track",
       [&] {
         exec(db, "UPDATE play_events SET track_id = 'c4' WHERE track_id = 'a2' AND played_at = ?",
              {inPickedMonth});
       }},
      {"a track renamed with foreign keys off, to the id of plays without a track",
       [&] {
         exec(db, "PRAGMA foreign_keys = OFF");
         // The plays of a3 are left without a track, while the play at T0 + 77, which has not
         // counted so far, gains one. A single update thus moves plays both out of the figures and
         // into them.
         exec(db, "UPDATE tracks SET id = 'nowhere' WHERE id = 'a3'");
         exec(db, "PRAGMA foreign_keys = ON");
       }},
      {"plays synced into the history",
       [&] {
         insertPlayEventRaw(db, t - 9000, 25000, "c4");
         insertPlayEventRaw(db, inPickedMonth + 300, std::nullopt, "b2");
       }},
      {"plays recorded by another connection",
       [&] {
         Connection other = openDatabase(path, env);
         recordPlay(other.get(), "b1", "gme", t - 50);
         // Moves all the plays of c1 at once, from a connection whose changes the reading one has
         // not made itself.
         exec(other.get(), "UPDATE play_events SET track_id = 'a1' WHERE track_id = 'c1'");
       }},
      {"a track's length changed by another connection",
       [&] {
         Connection other = openDatabase(path, env);
         // c2 has plays of unknown length, which take the track's, so the milliseconds change
         // although no play was written.
         exec(other.get(), "UPDATE tracks SET duration_s = 7 WHERE id = 'c2'");
       }},
      // Periods and their local months move by a zone's offset, half an hour included.
      {"the time zone changed", [&] { zone.emplace("Asia/Kolkata"); }},
      // The hours that hold a local midnight (half past in UTC) are counted play by play.
      {"a track row replaced by another of its file, foreign keys off",
       [&] {
         // The division rounds down to the start of a UTC day three days back, and 18:20 UTC is
         // 23:50 in Kolkata, the zone set by the edit before. The second play, 20 minutes later,
         // is at 00:10 the next day there. Both lie in one UTC hour but belong to two local days.
         const qint64 beforeMidnight = (t - 3 * 86400) / 86400 * 86400 + 18 * 3600 + 20 * 60;
         recordPlay(db, "a1", "gme", beforeMidnight);
         recordPlay(db, "c4", "gme", beforeMidnight + 20 * 60);
         exec(db, "PRAGMA foreign_keys = OFF");
         // The new row takes the file of c4, so SQLite removes the old row to make room. It runs
         // delete triggers for such a removal only when recursive triggers are on, so this is a
         // different route from a plain DELETE. With foreign keys off, the plays of c4 stay
         // without a track.
         exec(db,
              "INSERT OR REPLACE INTO tracks (id, file_path, artist, meta_album, format_ext, "
              "duration_s) VALUES ('c4-new', '/d/local/c4.ay', 'Cat', 'Cee', 'ay', 40)");
         exec(db, "PRAGMA foreign_keys = ON");
       }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    e.apply();
    expectEveryPeriod();
  }
}

// The tracks' snapshot lives while what it describes is unchanged: plays and a track's
// other columns keep it; a described column written, a track added or deleted, a change by
// another connection or another connection to the file get a fresh one.
TEST_F(StatsFoldTest, TracksSnapshotLivesWhileTheDescribedTracksAreUnchanged) {
  // Reads db on each call, so it also works after the last case has put another connection in its
  // place.
  const auto read = [&] { return stats::statsTracks(db, true); };
  auto kept = read();
  EXPECT_EQ(read(), kept);
  struct Case {
    const char* name;
    std::function<void()> write;
    bool replaces;
  };
  // The cases run in order on one database: t9 is added, renamed to t10 and deleted by three of
  // them in turn.
  const Case cases[] = {
      {"a play recorded, with the track's play count", [&] { recordPlay(db, "a1", "gme", T0); },
       false},
      {"a favourite set", [&] { exec(db, "UPDATE tracks SET is_favorite = 1 WHERE id = 'a1'"); },
       false},
      {"a track written again as it is",
       [&] {
         exec(db,
              "UPDATE tracks SET artist = artist, meta_album = meta_album, duration_s = "
              "duration_s, format_ext = format_ext WHERE id = 'a1'");
       },
       false},
      {"an artwork set", [&] { exec(db, "UPDATE tracks SET artwork_url = 'x' WHERE id = 'a1'"); },
       true},
      {"a length changed", [&] { exec(db, "UPDATE tracks SET duration_s = 1 WHERE id = 'a2'"); },
       true},
      {"a track added", [&] { addTrack(db, "t9", "/d/local/t9.mod"); }, true},
      {"a track renamed", [&] { exec(db, "UPDATE tracks SET id = 't10' WHERE id = 't9'"); },
       true},
      {"a track deleted", [&] { exec(db, "DELETE FROM tracks WHERE id = 't10'"); }, true},
      {"a track changed by another connection",
       [&] {
         Connection other = openDatabase(path, env);
         exec(other.get(), "UPDATE tracks SET artist = 'Other' WHERE id = 'c4'");
       },
       true},
      {"the file opened again",
       [&] {
         conn.reset();
         conn = openDatabase(path, env);
         // The connection before is closed, so the pointer must follow before the next read.
         db = conn.get();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    const auto now = read();
    // Each case is held against the read just before it, so one that replaces the snapshot does
    // not affect the verdict on the next.
    EXPECT_EQ(now == kept, !c.replaces);
    kept = now;
  }
}

// Tracks changed inside a transaction are read as changed there; once it is rolled back,
// the figures are of the tracks as they were.
TEST_F(StatsFoldTest, TrackEditsReadInARolledBackTransactionAreNotKept) {
  // Sorted, so that the test depends on which artists there are and not on their ranking.
  const auto artists = [&] {
    QStringList names;
    for (const GroupStat& g : statsTopArtists(db, {}, 100, false)) names << g.key;
    names.sort();
    return names;
  };
  const QStringList before = artists();
  // Makes sure that Ann has plays that count; otherwise her absence after the update would prove
  // nothing.
  ASSERT_TRUE(before.contains("Ann"));
  exec(db, "BEGIN");
  exec(db, "UPDATE tracks SET artist = 'Zed' WHERE artist = 'Ann'");
  EXPECT_FALSE(artists().contains("Ann"));
  exec(db, "ROLLBACK");
  EXPECT_EQ(artists(), before);
  expectFiguresOfTheDefinition({}, false);
}

// A fold runs while another statement of the connection is part way through its rows, within
// another fold and again after both; what its callback throws comes out of it.
TEST_F(StatsFoldTest, FoldsRunBesideOtherStatementsAndWithinEachOther) {
  const QString ids = sqlvalue::foldSelect("id") + " FROM tracks WHERE id >= ? ORDER BY id";
  const auto expected = [&](const char* from) {
    QStringList out;
    for (const Row& r : query(db, "SELECT id FROM tracks WHERE id >= ? ORDER BY id", {from}))
      out << text(r.value("id"));
    return out;
  };
  // The value belongs to SQLite and lasts no longer than the callback, so its bytes are copied
  // into a string that can be kept.
  const auto idOf = [](sqlite3_value* v) {
    return QString::fromUtf8(sqlvalue::valueBytes(v).toByteArray());
  };
  // Stays on its first row while the folds below run. The last line steps it once more, which
  // shows that neither they nor the exception ended it.
  Statement partWay(db, "SELECT id FROM tracks");
  ASSERT_TRUE(partWay.step());
  // The second round runs the same query text again after a nested use, so whatever the first
  // leaves behind must be fit to use again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QStringList outer, inner;
    sqlvalue::foldRows(db, ids, {"b"}, [&](sqlite3_value** row) {
      // True only on the outer fold's first row, so the inner fold runs once per round, with the
      // same SQL but another parameter. From b there are seven ids, b1 to gone, and from c five; a
      // mix-up of the two runs would change one of the lists.
      if (outer.isEmpty())
        sqlvalue::foldRows(db, ids, {"c"}, [&](sqlite3_value** r) { inner << idOf(r[0]); });
      outer << idOf(row[0]);
    });
    EXPECT_EQ(outer, expected("b"));
    EXPECT_EQ(inner, expected("c"));
  }
  EXPECT_THROW(sqlvalue::foldRows(db, ids, {"a"},
                                  [](sqlite3_value**) { throw std::runtime_error("a fault"); }),
               std::runtime_error);
  ASSERT_TRUE(partWay.step());
}
