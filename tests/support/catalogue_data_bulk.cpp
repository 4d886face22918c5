// A larger catalogue laid over the small data set, so that every browser pages: hundreds of
// songs in the tracker collection's folder tree (one folder of more than 200 files), more
// than 100 artists, groups and party tags, more than 50 albums, several formats and
// countries, two collections of the "vx_" family, a collection with a chip axis, an
// album-grain collection, and parties with competitions in several years (one of 20 ranked
// entries). Everything follows from the song count, so runs are alike.
#include "support/catalogue_data.h"

#include <QJsonArray>

namespace {

// The lengths of these word tables are repeated as plain moduli where they are used: 26 first
// names, 20 last names, 13 countries, 31 adjectives, 29 nouns, 11 group words, 11 places, 8
// formats and 6 chips. Shortening a table without its modulus reads past the end; lengthening it
// leaves the new words unused.
const char* const kFirst[] = {"Aki",  "Bea", "Cor", "Dax",  "Eli", "Fen", "Gus", "Hal", "Ira",
                              "Jon",  "Kai", "Lio", "Mae",  "Nim", "Ola", "Pia", "Quin", "Rex",
                              "Sol",  "Tuva", "Uno", "Vik", "Wes", "Xan", "Yrsa", "Zed"};
const char* const kLast[] = {"Berg",  "Crane",  "Dahl",  "Ekholm", "Falk",  "Grau",  "Holm",
                             "Iver",  "Jansen", "Kurz",  "Lind",   "Moor",  "Nystad", "Ost",
                             "Palm",  "Quast",  "Rask",  "Strand", "Toivo", "Ulm"};
const char* const kCountries[] = {"FI", "SE", "DE", "NO", "DK", "NL", "PL",
                                  "HU", "FR", "GB", "US", "IT", "CZ"};
const char* const kAdjectives[] = {"Neon",   "Silent", "Rapid",  "Amber", "Frozen", "Hollow",
                                   "Velvet", "Broken", "Golden", "Lunar", "Rusty",  "Crystal",
                                   "Distant", "Electric", "Paper", "Secret", "Wild",  "Quiet",
                                   "Burning", "Sunken", "Static", "Cosmic", "Tiny",  "Endless",
                                   "Restless", "Pale",  "Iron",  "Hidden", "Liquid", "Last", "First"};
const char* const kNouns[] = {"Harbour", "Circuit", "Garden", "Voyage", "Signal", "Engine",
                              "Tide",    "Mirror",  "Forest", "Comet",  "Lantern", "River",
                              "Machine", "Dream",   "Station", "Canyon", "Ferry",  "Orbit",
                              "Castle",  "Meadow",  "Pulse",  "Drift",  "Horizon", "Beacon",
                              "Cascade", "Echo",    "Glacier", "Nebula", "Rhythm"};
const char* const kGroupWords[] = {"Crew",  "Fields", "Design", "Force", "Unit",  "Collective",
                                   "Brothers", "Labs", "Union", "Systems", "Society"};
const char* const kPlaces[] = {"Harbour", "Northern", "Lakeside", "Summit", "Riverside", "Coast",
                               "Forest",  "Island",   "Valley",   "Bridge", "Delta"};
// Format, the folder its files live under.
const QPair<const char*, const char*> kFormats[] = {
    {"mod", "Protracker"},    {"xm", "Fasttracker 2"}, {"s3m", "Screamtracker 3"},
    {"it", "Impulse Tracker"}, {"med", "OctaMED"},      {"ahx", "AHX"},
    {"669", "Composer 669"},  {"mtm", "MultiTracker"}};
const char* const kChips[] = {"Paula", "SID 6581", "YM2149", "OPL2", "SN76489", "POKEY"};

// Names stay distinct only within limits: artist names repeat after 260, the least common multiple
// of 26 and 20, so 150 is within bounds.
constexpr int kArtists = 150;
constexpr int kGroups = 130;
constexpr int kParties = 110;

// Artist 30 is "Eli Lind": 30 % 26 is 4, and 210 % 20 is 10. As 7 shares no factor with 20, the
// step still reaches every last name.
QString artistName(int i) {
  return QStringLiteral("%1 %2").arg(QLatin1String(kFirst[i % 26]),
                                     QLatin1String(kLast[(i * 7) % 20]));
}
// The internal key by which groups, songs and albums refer to an artist; the id that goes with it
// is made separately by uuidTail.
QString artistKey(int i) { return QStringLiteral("bulk-a%1").arg(i, 3, 10, QLatin1Char('0')); }
// Distinct for i below 110: the place and the year together give i back.
QString partyName(int i) {
  return QStringLiteral("%1 Party %2").arg(QLatin1String(kPlaces[i % 11])).arg(1990 + i / 11);
}
// The kind goes into the first block in hexadecimal, so ids of different kinds cannot collide even
// when their numbers are equal: 1 for artists, 2 for songs, 3 for competitions. The number fills
// the last block as decimal digits, so song 42 ends in 000000000042.
QString uuidTail(int kind, int n) {
  return QStringLiteral("%1-0000-4000-8000-%2")
      .arg(0xb0000000u + uint(kind), 8, 16, QLatin1Char('0'))
      .arg(n, 12, 10, QLatin1Char('0'));
}

}  // namespace

// Everything is appended and nothing is checked for presence, so a second call would add the same
// keys and ids again.
void CatalogueData::addBulk(int count) {
  // The first pair spells out its type because the bare braces after it give the range nothing to
  // deduce an element type from. The songs below also use "modland" and "vgmrips", which are not
  // added here.
  for (const auto& [slug, name] :
       {QPair<const char*, const char*>{"vx_amiga", "vexor Amiga"}, {"vx_atari", "vexor Atari"},
        {"midi", "MIDI and sequenced"}})
    collections.append(QJsonObject{{QStringLiteral("slug"), QLatin1String(slug)},
                                   {QStringLiteral("name"), QLatin1String(name)}});

  for (int i = 0; i < kArtists; ++i) {
    QJsonObject a{{QStringLiteral("_key"), artistKey(i)},
                  {QStringLiteral("id"), uuidTail(1, i)},
                  {QStringLiteral("name"), artistName(i)},
                  {QStringLiteral("country"), QLatin1String(kCountries[i % 13])}};
    if (i % 4 == 0)
      a.insert(QStringLiteral("real_name"),
               QStringLiteral("%1 %2son").arg(QLatin1String(kFirst[(i + 5) % 26]),
                                              QLatin1String(kFirst[(i + 9) % 26])));
    // This must follow the insertion above, because it replaces the value: artist 36 is divisible
    // by both 4 and 9 and ends with a real name equal to the artist name.
    if (i % 9 == 0) a.insert(QStringLiteral("real_name"), artistName(i));  // same as the name
    artists.append(a);
  }
  for (int i = 0; i < kGroups; ++i) {
    const QString name = QStringLiteral("%1 %2").arg(QLatin1String(kAdjectives[i % 31]),
                                                     QLatin1String(kGroupWords[i % 11]));
    // (i mod 31, i mod 11) repeats only after 341 groups: the names are distinct.
    const QString& unique = name;
    // Each group takes three neighbouring artists, so neighbouring groups share members. The last
    // group, 129, holds artists 129 to 131, which leaves 132 to 149 without a group from this
    // loop.
    groups.append(QJsonObject{
        {QStringLiteral("tag_id"), QStringLiteral("grp-bulk-%1").arg(i, 3, 10, QLatin1Char('0'))},
        {QStringLiteral("name"), unique},
        {QStringLiteral("_artists"),
         QJsonArray{artistKey(i % kArtists), artistKey((i + 1) % kArtists),
                    artistKey((i + 2) % kArtists)}}});
    tags.append(QJsonObject{{QStringLiteral("slug"), QStringLiteral("bulk-group-%1").arg(i)},
                            {QStringLiteral("name"), unique},
                            {QStringLiteral("category"), QStringLiteral("group")}});
  }
  // These twenty years are the ones that 1985 + n % 20 can give a song, so the two ranges have to
  // change together.
  for (int y = 1985; y <= 2004; ++y)
    tags.append(QJsonObject{{QStringLiteral("slug"), QString::number(y)},
                            {QStringLiteral("name"), QString::number(y)},
                            {QStringLiteral("category"), QStringLiteral("year")}});
  // Slug and name are the same text because songs carry that text itself in "_tags"; the synth and
  // party tags below follow the same rule.
  for (const char* chip : kChips)
    tags.append(QJsonObject{{QStringLiteral("slug"), QLatin1String(chip)},
                            {QStringLiteral("name"), QLatin1String(chip)},
                            {QStringLiteral("category"), QStringLiteral("chip")}});
  for (const char* axis : {"General MIDI", "MT-32"})
    tags.append(QJsonObject{{QStringLiteral("slug"), QLatin1String(axis)},
                            {QStringLiteral("name"), QLatin1String(axis)},
                            {QStringLiteral("category"), QStringLiteral("synth")}});
  // Kept in order of party number, so that the competitions can take their party by position.
  QStringList parties;
  for (int i = 0; i < kParties; ++i) {
    const QString name = partyName(i);
    parties << name;
    tags.append(QJsonObject{{QStringLiteral("slug"), name},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("category"), QStringLiteral("party")}});
  }

  // Builds one song from its running number n, which must be unique across all collections because
  // the id and the file name derive from it. The tag list is taken by value, so the common tags
  // are added to the call's own copy.
  const auto song = [&](int n, const QString& collection, const QString& title, int artist,
                        const QString& ext, const QString& path, QJsonArray tagList) {
    // Ratings run from 2.5 to 4.9 in steps of 0.1. Popularity runs from 0 to 100, and since 101 is
    // prime, any 101 consecutive songs have different values.
    QJsonObject s{{QStringLiteral("song_id"), uuidTail(2, n)},
                  {QStringLiteral("collection"), collection},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("filename"),
                   QStringLiteral("bulk_%1.%2").arg(n, 5, 10, QLatin1Char('0')).arg(ext)},
                  {QStringLiteral("format_ext"), ext},
                  {QStringLiteral("platform"), QStringLiteral("Amiga")},
                  {QStringLiteral("year"), 1985 + n % 20},
                  {QStringLiteral("rating"), 2.5 + (n % 25) / 10.0},
                  {QStringLiteral("popularity"), (n * 37) % 101},
                  {QStringLiteral("_artists"), QJsonArray{artistKey(artist)}},
                  {QStringLiteral("_bulk"), true},
                  {QStringLiteral("_mod"), QJsonObject{{QStringLiteral("speed"), 3 + n % 4}}}};
    tagList.append(QString::number(1985 + n % 20));
    // Chip, mood and year all follow n, so they are not independent: an even n gives "energetic",
    // an odd year and one of Paula, YM2149 or SN76489. A filter that joins "calm" with Paula finds
    // none of these songs.
    tagList.append(QLatin1String(kChips[n % 6]));
    tagList.append(n % 2 ? QStringLiteral("calm") : QStringLiteral("energetic"));
    // Every eleventh song gets a party, taken in turn: song 275 gets party 25, "Summit Party
    // 1992". The round starts again at song 1210.
    if (n % 11 == 0) tagList.append(partyName(n / 11 % kParties));
    s.insert(QStringLiteral("_tags"), tagList);
    // Without a path the key is left out altogether rather than stored empty.
    if (!path.isEmpty()) s.insert(QStringLiteral("_path"), path);
    return s;
  };

  // The tracker collection: every format under its folder, by artist; every fifth file in
  // one large folder; a few in a folder whose stored name carries a percent escape.
  int n = 0;
  // Here n equals i; the later loops carry n on, which keeps song ids unique.
  for (int i = 0; i < count; ++i, ++n) {
    const int artist = i % kArtists;
    const auto& [ext, dir] = kFormats[i % 8];
    QString path = QStringLiteral("%1/%2").arg(QLatin1String(dir), artistName(artist));
    // After the few files that the next line moves away, this folder passes 200 files once count
    // reaches 1011.
    if (i % 5 == 0) path = QStringLiteral("Compilations/Mixed bag");
    // Tested last, so it wins over the large folder: song 100 meets both conditions and lands
    // here. The escape is part of the stored text; calling arg() on it would take "%20" for a
    // place marker.
    if (i % 97 == 3) path = QStringLiteral("Compilations/Club%20Hits");
    // Adjective and noun pairs repeat after 31 * 29 = 899 songs, so later rounds get a number:
    // song 899 is "Neon Harbour 2".
    const QString title = QStringLiteral("%1 %2").arg(QLatin1String(kAdjectives[i % 31]),
                                                      QLatin1String(kNouns[(i * 3) % 29])) +
                          (i >= 899 ? QStringLiteral(" %1").arg(i / 899 + 1) : QString());
    QJsonObject s = song(n, QStringLiteral("modland"), title, artist, QLatin1String(ext), path,
                         {i % 2 ? QStringLiteral("chiptune") : QStringLiteral("ambient")});
    // Albums of ten tracks: the even files of each run of twenty.
    if (i % 2 == 0 && i / 20 < 120) {
      // Song 46 falls in "bulk-al002", named "Garden Sessions 3", as track 4: 46 / 20 is 2, and 6
      // / 2 + 1 is 4. The limit of 120 stops albums at song 2400, and a count that ends inside a
      // run of twenty leaves a shorter last album.
      const QString albumId = QStringLiteral("bulk-al%1").arg(i / 20, 3, 10, QLatin1Char('0'));
      s.insert(QStringLiteral("album"), QStringLiteral("%1 Sessions %2")
                                            .arg(QLatin1String(kNouns[(i / 20) % 29]))
                                            .arg(i / 20 + 1));
      s.insert(QStringLiteral("album_id"), albumId);
      s.insert(QStringLiteral("track_position"), (i % 20) / 2 + 1);
    }
    songs.append(s);
  }
  // Console rips, by album.
  for (int a = 0; a < 60; ++a)
    for (int t = 0; t < 8; ++t, ++n) {
      // All eight tracks of a rip share one artist and have no folder path, so the album is what
      // groups them. Track titles recur between rips, since the noun repeats after 29 albums.
      QJsonObject s = song(n, QStringLiteral("vgmrips"),
                           QStringLiteral("%1 Theme %2").arg(QLatin1String(kNouns[a % 29])).arg(t + 1),
                           (a * 3) % kArtists, QStringLiteral("mod"), QString(), {});
      s.insert(QStringLiteral("album"), QStringLiteral("%1 %2 Soundtrack")
                                            .arg(QLatin1String(kAdjectives[a % 31]),
                                                 QLatin1String(kNouns[(a * 5) % 29])));
      s.insert(QStringLiteral("album_id"), QStringLiteral("bulk-rip%1").arg(a, 2, 10, QLatin1Char('0')));
      s.insert(QStringLiteral("track_position"), t + 1);
      songs.append(s);
    }
  // The "vx_" family, by disk.
  for (const char* slug : {"vx_amiga", "vx_atari"})
    for (int i = 0; i < 40; ++i, ++n)
      songs.append(song(n, QLatin1String(slug),
                        QStringLiteral("%1 Disk Tune %2").arg(QLatin1String(kNouns[i % 29])).arg(i + 1),
                        i % kArtists, QStringLiteral("mod"),
                        QStringLiteral("Vexor%20Disk %1").arg(i / 10 + 1), {}));
  // A collection with a chip axis.
  for (int i = 0; i < 30; ++i, ++n)
    songs.append(song(n, QStringLiteral("midi"),
                      QStringLiteral("%1 Sequence %2").arg(QLatin1String(kAdjectives[i % 31])).arg(i + 1),
                      (i * 5) % kArtists, QStringLiteral("mod"), QString(),
                      {i % 2 ? QStringLiteral("MT-32") : QStringLiteral("General MIDI")}));

  // Albums of the songs above, as the album search answers them.
  QMap<QString, QJsonObject> albumRows;
  // The list also holds the songs that were there before, hence the test for "_bulk".
  for (const QJsonObject& s : songs) {
    if (!s.value(QStringLiteral("_bulk")).toBool() || !s.contains(QStringLiteral("album_id")))
      continue;
    const QString id = s.value(QStringLiteral("album_id")).toString();
    QJsonObject& a = albumRows[id];
    // An empty row means operator[] has just created it, so the first track met sets year, rating
    // and artists for the whole album. For tracker albums that track's number is a multiple of 20,
    // which makes their year 1985.
    if (a.isEmpty())
      a = QJsonObject{{QStringLiteral("album_id"), id},
                      {QStringLiteral("album"), s.value(QStringLiteral("album"))},
                      {QStringLiteral("collection"), s.value(QStringLiteral("collection"))},
                      {QStringLiteral("platform"), QStringLiteral("Amiga")},
                      {QStringLiteral("year"), s.value(QStringLiteral("year"))},
                      {QStringLiteral("rating"), s.value(QStringLiteral("rating"))},
                      {QStringLiteral("_artists"), s.value(QStringLiteral("_artists"))},
                      {QStringLiteral("_songs"), QJsonArray()}};
    // toArray() returns a copy, so the extended list has to be put back into the row. Songs were
    // appended in track order, and the ids keep that order.
    QJsonArray ids = a.value(QStringLiteral("_songs")).toArray();
    ids.append(s.value(QStringLiteral("song_id")));
    a.insert(QStringLiteral("_songs"), ids);
  }
  // The map yields rows by album id, and the zero-padded numbers make that numeric order within
  // each family.
  for (const QJsonObject& a : albumRows) albums.append(a);

  // Competitions of the first parties: three a party, one of them without a year; the first
  // has twenty ranked entries.
  QList<QJsonObject> modSongs;
  for (const QJsonObject& s : songs)
    if (s.value(QStringLiteral("_bulk")).toBool() && str(s, "collection") == QLatin1String("modland"))
      modSongs.append(s);
  // Runs on across parties, from 0 to 17, and gives each competition its id, slug, time and
  // starting song.
  int compo = 0;
  // With a count of zero there are no tracker songs, and the loop is skipped before the modulo
  // below could divide by zero.
  for (int p = 0; p < 6 && !modSongs.isEmpty(); ++p) {
    // For these six parties p / 11 is 0, so the year is 1990, as in the party's name. The second
    // competition of each party is tagged one year later, while its entries keep 1990.
    const QString year = QString::number(1990 + p / 11);
    const char* const kinds[] = {"Amiga music", "Tracked music", "Chip music"};
    for (int k = 0; k < 3; ++k, ++compo) {
      const int entries = compo == 0 ? 20 : 4 + k;
      QJsonArray list;
      for (int e = 0; e < entries; ++e) {
        // Entry 2 of competition 4 starts from 4 * 23 + 2 * 7 = 106. The last of twenty entries
        // lies 133 songs after the first, so from 134 tracker songs on no competition repeats a
        // song.
        const QJsonObject& s = modSongs.at((compo * 23 + e * 7) % modSongs.size());
        list.append(QJsonObject{
            {QStringLiteral("song_id"), s.value(QStringLiteral("song_id"))},
            {QStringLiteral("meta"),
             QJsonObject{{QStringLiteral("rank"), e + 1},
                         {QStringLiteral("party"), parties.at(p)},
                         {QStringLiteral("production"), s.value(QStringLiteral("title"))},
                         {QStringLiteral("year"), year.toInt()}}}});
      }
      QJsonArray tagRows{QJsonObject{{QStringLiteral("name"), parties.at(p)}},
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("compo")}}};
      // The third competition of the second party has no year.
      if (!(p == 1 && k == 2))
        tagRows.append(QJsonObject{{QStringLiteral("name"), k == 1 ? QString::number(year.toInt() + 1) : year}});
      // Times are computed from a fixed start instead of the clock, each one second and one
      // microsecond after the one before, so sorting by time gives the same order in every run.
      playlists.append(QJsonObject{
          {QStringLiteral("id"), uuidTail(3, compo)},
          {QStringLiteral("slug"), QStringLiteral("bulk-compo-%1").arg(compo)},
          {QStringLiteral("name"), QStringLiteral("%1 — %2").arg(parties.at(p), QLatin1String(kinds[k]))},
          {QStringLiteral("description"), QStringLiteral("The %1 competition, as ranked on the night.")
                                               .arg(QString::fromLatin1(kinds[k]).toLower())},
          {QStringLiteral("author_name"), QStringLiteral("Loopback")},
          {QStringLiteral("tags"), tagRows},
          {QStringLiteral("review_status"), QStringLiteral("approved")},
          {QStringLiteral("updated_at"), isoFromUs(1767225600000000LL + compo * 1000001LL)},
          {QStringLiteral("_entries"), list}});
    }
  }
  // The index holds positions in the artist list, so it has to take in the artists appended above
  // before they can be looked up by key. Nothing earlier in this method uses it.
  indexArtists();
}
