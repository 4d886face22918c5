/*
 * Turns one JSON data set into the rows and files that a loopback catalogue hands out. Keys that
 * begin with an underscore are instructions for this code: they say how to make a file or which
 * records belong together, and the row methods strip them. The constructor loads the lists, works
 * out track lengths, builds the files and then indexes the artists, in that order. Lengths and
 * sizes in the rows come from the same recipes and bytes that file() serves, so the two agree.
 * Lookups return pointers into the lists, valid until that list changes.
 */
#include "support/catalogue_data.h"

#include "audio_fixtures.h"
#include "support/stored_zip.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

// The JSON text of the whole data set, read once by each CatalogueData constructor.
extern const char* const kCatalogueDataSet;

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
// Neither this file nor the preset folder below has to be installed: soundFontPath() then returns
// an empty string, and buildFiles() writes small presets of its own.
const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
const QString kShippedPresets = QStringLiteral("/usr/share/projectM/presets/presets_stock");

// An uncompressed true-colour TGA of side x side pixels in a pattern of its own.
QByteArray tgaImage(int side, int seed) {
  QByteArray b(18, '\0');
  b[2] = 2;  // uncompressed true colour
  b[12] = char(side & 0xFF);
  b[13] = char(side >> 8);
  b[14] = char(side & 0xFF);
  b[15] = char(side >> 8);
  b[16] = 24;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // With seed 3, pixel (1, 1) gives 3 + 8 + 1 = 12, stored as 12, 243 and 36.
      const int v = (x * seed + y * (seed + 5) + x * y) & 0xFF;
      b.append(char(v)).append(char(255 - v)).append(char((v * 3) & 0xFF));
    }
  return b;
}

// A missing key or a value that is no array gives an empty list, so a data set may leave out whole
// sections.
QList<QJsonObject> objects(const QJsonValue& list) {
  QList<QJsonObject> out;
  for (const QJsonValue& v : list.toArray()) out.append(v.toObject());
  return out;
}

// Works on its own copy, so the stored record keeps its internal keys for later lookups. Only the
// top level is filtered; nested objects pass through as they are.
QJsonObject withoutInternal(QJsonObject o) {
  for (auto it = o.begin(); it != o.end();)
    it = it.key().startsWith(QLatin1Char('_')) ? o.erase(it) : std::next(it);
  return o;
}

// Uses full 64-row patterns. modMs() has to keep the same row count, or the lengths in the rows no
// longer fit the modules.
QByteArray modBytes(const QString& title, int speed, bool two) {
  qa::fixtures::ModSpec spec;
  spec.title = title.left(20).toStdString();
  spec.rows = 64;
  spec.speed = speed;
  spec.twoSubsongs = two;
  const std::vector<uint8_t> b = qa::fixtures::mod(spec);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// At speed 4 this is 64 * 4 * 0.02 s, so 5120 ms.
qint64 modMs(int speed) {
  qa::fixtures::ModSpec spec;
  spec.rows = 64;
  spec.speed = speed;
  return qint64(qa::fixtures::modSeconds(spec) * 1000.0);
}

}  // namespace

QString sha256Hex(const QByteArray& b) {
  return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// Gives microseconds since 1970 in UTC. Text without a zone is refused, since its moment would be
// unclear, and so is a date that does not exist, such as 30 February. The separator may be a T or
// a space, and the zone may omit its colon.
std::optional<qint64> parseIsoUs(const QString& text) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$)"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  // Counted by hand from whole days, so the time zone of the machine plays no part.
  qint64 seconds = QDate(1970, 1, 1).daysTo(date) * 86400 + m.captured(4).toInt() * 3600 +
                   m.captured(5).toInt() * 60 + m.captured(6).toInt();
  if (const QString tz = m.captured(8); tz != QLatin1String("Z")) {
    const QString digits = QString(tz.mid(1)).remove(QLatin1Char(':'));
    const qint64 offset = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
    // A zone ahead of UTC shows a later clock, so its offset is taken off: 02:00 at +02:00 is
    // midnight UTC. For a minus sign the offset is added.
    seconds -= tz.startsWith(QLatin1Char('-')) ? -offset : offset;
  }
  // Cuts or fills the fraction to six digits: "5" becomes 500000, and "123456789" becomes 123456.
  // Without a fraction the result is 0.
  const qint64 us = m.captured(7).left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
  return seconds * kUsPerSecond + us;
}

// The counterpart of parseIsoUs(), which reads the result back to the same number. It expects 0 or
// more; 1500000 gives 1970-01-01T00:00:01.500000+00:00.
QString isoFromUs(qint64 us) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(us / kUsPerSecond, Qt::UTC);
  return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral(".%1+00:00").arg(us % kUsPerSecond, 6, 10, QLatin1Char('0'));
}

// An empty needle is found in any text, so an empty search keeps every row.
bool containsCi(const QString& hay, const QString& needle) {
  return hay.contains(needle, Qt::CaseInsensitive);
}

QJsonArray arrayOf(const QList<QJsonObject>& rows) {
  QJsonArray a;
  for (const QJsonObject& r : rows) a.append(r);
  return a;
}

// Each row carries the count from before paging: 25 rows with offset 20 and limit 10 give 5 rows
// that each say 25. A page past the end is empty and so carries no count.
QJsonArray pageOf(const QList<QJsonObject>& rows, const QJsonObject& params, const QString& limKey,
                  const QString& offsetKey) {
  // A negative offset starts at the first row, and a missing limit means all rows.
  const qsizetype offset = std::max<qsizetype>(0, params.value(offsetKey).toInteger(0));
  const qsizetype limit = params.value(limKey).toInteger(rows.size());
  QJsonArray out;
  for (qsizetype i = offset; i < rows.size() && i < offset + limit; ++i) {
    QJsonObject r = rows[i];
    r.insert(QStringLiteral("total_count"), rows.size());
    out.append(r);
  }
  return out;
}

// Shows one folder of a tree that exists only as path strings. Items in the folder itself become
// leaves, and deeper ones are counted under the next folder name. For folder "A", an item in
// "A/B/C" adds one to the entry "B" with path "A/B".
QList<QJsonObject> treeLevel(const QList<QPair<QString, QJsonObject>>& items, const QString& folder,
                             const QString& pathKey, const QString& countKey) {
  // The slash keeps a sibling such as "AB" out of folder "A". At the root the prefix is empty and
  // matches every path.
  const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
  QMap<QString, qint64> dirs;
  QList<QJsonObject> leaves;
  for (const auto& [itemFolder, row] : items) {
    if (itemFolder == folder)
      leaves.append(row);
    else if (itemFolder.startsWith(prefix))
      ++dirs[itemFolder.mid(prefix.size()).section(QLatin1Char('/'), 0, 0)];
  }
  QList<QJsonObject> rows;
  // Folders come first and in name order, which the map provides; leaves keep the order of the
  // input.
  for (auto it = dirs.begin(); it != dirs.end(); ++it)
    rows.append(QJsonObject{{QStringLiteral("entry_type"), QStringLiteral("dir")},
                            {QStringLiteral("name"), it.key()},
                            {pathKey, prefix + it.key()},
                            {countKey, it.value()}});
  return rows + leaves;
}

// Text that does not parse leaves every list empty rather than raising an error.
CatalogueData::CatalogueData() {
  const QJsonObject set = QJsonDocument::fromJson(kCatalogueDataSet).object();
  collections = objects(set.value(QStringLiteral("collections")));
  artists = objects(set.value(QStringLiteral("artists")));
  groups = objects(set.value(QStringLiteral("groups")));
  tags = objects(set.value(QStringLiteral("tags")));
  productions = objects(set.value(QStringLiteral("productions")));
  parties = objects(set.value(QStringLiteral("parties")));
  competitions = objects(set.value(QStringLiteral("competitions")));
  albums = objects(set.value(QStringLiteral("albums")));
  songs = objects(set.value(QStringLiteral("songs")));
  charts = objects(set.value(QStringLiteral("charts")));
  playlists = objects(set.value(QStringLiteral("playlists")));
  featured = objects(set.value(QStringLiteral("featured")));
  presetPacks = objects(set.value(QStringLiteral("preset_packs")));
  presets = objects(set.value(QStringLiteral("presets")));
  presetPlaylists = objects(set.value(QStringLiteral("preset_playlists")));

  // Server track lists and lengths follow from how each file is made.
  for (QJsonObject& s : songs) {
    QJsonArray tracks;
    qint64 total = 0;
    for (const QJsonValue& m : s.value(QStringLiteral("_members")).toArray()) {
      const QJsonObject member = m.toObject();
      // Reads the speed just as buildFiles() does for the same member, so length and module match.
      const qint64 ms = modMs(member.value(QStringLiteral("speed")).toInt());
      total += ms;
      QJsonObject t{{QStringLiteral("file"), member.value(QStringLiteral("file"))},
                    {QStringLiteral("subsong"), QJsonValue()},
                    {QStringLiteral("title"), member.value(QStringLiteral("title"))},
                    {QStringLiteral("length_ms"), ms},
                    {QStringLiteral("artist"), member.value(QStringLiteral("artist"))}};
      tracks.append(t);
    }
    const int speed =
        s.value(QStringLiteral("_mod")).toObject().value(QStringLiteral("speed")).toInt(4);
    // Subsongs live in one module and share its speed, so each has the same length: two at speed 4
    // add up to 10240 ms.
    for (const QJsonValue& sub : s.value(QStringLiteral("_subsongs")).toArray()) {
      QJsonObject t = sub.toObject();
      t.insert(QStringLiteral("length_ms"), modMs(speed));
      total += modMs(speed);
      tracks.append(t);
    }
    if (!tracks.isEmpty()) {
      s.insert(QStringLiteral("tracks"), tracks);
      s.insert(QStringLiteral("track_count"), tracks.size());
      s.insert(QStringLiteral("total_length_ms"), total);
    } else {
      s.insert(QStringLiteral("total_length_ms"), modMs(speed));
      s.insert(QStringLiteral("subsong_length_ms"), modMs(speed));
    }
  }
  // Files come before the index, because indexArtists() leaves out songs whose bytes are already
  // in files_.
  buildFiles();
  indexArtists();
}

// Has to run again after artists changes, since the index stores positions. It also notes recipes
// for modules that have no bytes yet. Right after buildFiles() there are none, but songs added to
// the list later get theirs when this is called again.
void CatalogueData::indexArtists() {
  artistIndex_.clear();
  for (qsizetype i = 0; i < artists.size(); ++i)
    artistIndex_.insert(artists.at(i).value(QStringLiteral("_key")).toString(), i);
  for (const QJsonObject& s : songs) {
    const QJsonObject mod = s.value(QStringLiteral("_mod")).toObject();
    const QString path =
        QStringLiteral("/files/songs/") + s.value(QStringLiteral("filename")).toString();
    if (!mod.isEmpty() && !files_.contains(path))
      lazyMods_.insert(path, {s.value(QStringLiteral("title")).toString(),
                              mod.value(QStringLiteral("speed")).toInt(4)});
  }
}

// Returns null for an unknown key. Callers skip such artists.
const QJsonObject* CatalogueData::artistByKey(const QJsonValue& key) const {
  const auto it = artistIndex_.constFind(key.toString());
  return it == artistIndex_.cend() ? nullptr : &artists.at(*it);
}

// Songs go first, because the album archives collect their bytes through file(). The preset loop
// likewise gathers the pack members before the pack archives are written.
void CatalogueData::buildFiles() {
  for (const QJsonObject& s : songs) {
    // A PlayStation rip as its archive holds it: the header and a tag block; no player here
    // plays it, the archive's road is what it is for.
    if (s.value(QStringLiteral("_psf")).toBool())
      files_.insert(QStringLiteral("/files/songs/") + s.value(QStringLiteral("filename")).toString(),
                    QByteArray("PSF\x01", 4) + QByteArray(12, '\0') + "[TAG]title=" +
                        s.value(QStringLiteral("title")).toString().toUtf8() + "\n");
    const QJsonObject mod = s.value(QStringLiteral("_mod")).toObject();
    if (mod.isEmpty()) continue;
    files_.insert(QStringLiteral("/files/songs/") + s.value(QStringLiteral("filename")).toString(),
                  modBytes(s.value(QStringLiteral("title")).toString(),
                           mod.value(QStringLiteral("speed")).toInt(4),
                           mod.value(QStringLiteral("two")).toBool()));
  }
  for (const QJsonObject& a : albums) {
    QList<QPair<QString, QByteArray>> members;
    for (const QJsonValue& id : a.value(QStringLiteral("_songs")).toArray()) {
      // The pointer is used without a test, so each id listed here, and in the archive's order
      // below, must name a song in the data set.
      const QJsonObject* s = song(id.toString());
      const QString name = s->value(QStringLiteral("filename")).toString();
      // A song without a file of its own, such as one that is described only by its members, adds
      // just those members.
      if (const QByteArray b = file(QStringLiteral("/files/songs/") + name); !b.isEmpty())
        members.append({name, b});
      for (const QJsonValue& m : s->value(QStringLiteral("_members")).toArray())
        members.append({m.toObject().value(QStringLiteral("file")).toString(),
                        modBytes(m.toObject().value(QStringLiteral("title")).toString(),
                                 m.toObject().value(QStringLiteral("speed")).toInt(), false)});
    }
    // An album archive as rippers pack them: one top folder, the album's playlist (in an
    // order of its own), a cover and a note beside the tracks.
    const QJsonObject zip = a.value(QStringLiteral("_zip")).toObject();
    if (!zip.isEmpty()) {
      QByteArray m3u = "#EXTM3U\n";
      for (const QJsonValue& id : zip.value(QStringLiteral("order")).toArray())
        m3u += song(id.toString())->value(QStringLiteral("filename")).toString().toUtf8() + "\n";
      members.append({zip.value(QStringLiteral("playlist")).toString(), m3u});
      // Just the eight-byte PNG signature: enough to be recognised as a PNG, with no picture to
      // decode.
      members.append(
          {zip.value(QStringLiteral("cover")).toString(), QByteArray("\x89PNG\r\n\x1a\n", 8)});
      members.append(
          {QStringLiteral("readme.txt"), QByteArray("Ripped for the loopback catalogue.\n")});
      const QString root = zip.value(QStringLiteral("root")).toString();
      // Runs after all members are in the list, so the playlist, cover and note land in the top
      // folder as well.
      for (auto& m : members) m.first = root + QLatin1Char('/') + m.first;
    }
    // Written for every album, even one marked _no_zip; that mark only keeps the address out of
    // the album's rows.
    files_.insert(
        QStringLiteral("/files/albums/%1.zip").arg(a.value(QStringLiteral("album_id")).toString()),
        storedZip(members));
  }
  // The presets are real ones from the system's projectM data where it is installed, so
  // that the visualizer has something to show; else a few lines that still parse.
  QStringList shipped;
  for (QDirIterator it(kShippedPresets, {QStringLiteral("*.milk")}, QDir::Files); it.hasNext();)
    shipped << it.next();
  // A directory is read in no fixed order. Sorting gives each preset the same source file in every
  // run on one machine.
  shipped.sort();
  QMap<QString, QList<QPair<QString, QByteArray>>> packMembers;
  for (qsizetype i = 0; i < presets.size(); ++i) {
    const QJsonObject& p = presets[i];
    const QString path = p.value(QStringLiteral("path")).toString();
    QByteArray milk;
    if (!shipped.isEmpty()) {
      // Steps through the folder by sevens and wraps at its end: with 100 files, presets 0, 1 and
      // 15 take files 0, 7 and 5.
      QFile f(shipped[(i * 7) % shipped.size()]);
      if (f.open(QIODevice::ReadOnly)) milk = f.readAll();
    }
    // Also covers a shipped file that cannot be read or is empty.
    if (milk.isEmpty())
      milk = "[preset00]\nfRating=3.0\nzoom=1.01\nrot=0.02\n";
    // Two presets can draw on the same shipped file; the id in this closing line gives them
    // different bytes and so different hashes.
    milk += "// " + p.value(QStringLiteral("preset_id")).toString().toUtf8() + "\n";
    files_.insert(QStringLiteral("/files/presets/") + path, milk);
    packMembers[p.value(QStringLiteral("pack")).toString()].append({path, milk});
  }
  for (const QJsonObject& pack : presetPacks) {
    const QString slug = pack.value(QStringLiteral("slug")).toString();
    // A granular pack gets no archive, and its presets can be had only one by one.
    if (!pack.value(QStringLiteral("_granular")).toBool())
      files_.insert(QStringLiteral("/files/presets/%1.zip").arg(slug), storedZip(packMembers[slug]));
    const QString textures = pack.value(QStringLiteral("_textures")).toString();
    // Several packs may name the same texture set, which is then built just once.
    if (!textures.isEmpty() && !files_.contains(QStringLiteral("/files/presets/%1.zip").arg(textures)))
      files_.insert(QStringLiteral("/files/presets/%1.zip").arg(textures),
                    storedZip({{QStringLiteral("loopback_noise.tga"), tgaImage(16, 3)},
                               {QStringLiteral("loopback_clouds.tga"), tgaImage(32, 11)}}));
  }
  const std::vector<uint8_t> sine = qa::fixtures::soundFont();
  files_.insert(QStringLiteral("/files/soundfonts/loopback-sine.sf2"),
                QByteArray(reinterpret_cast<const char*>(sine.data()), qsizetype(sine.size())));
}

// Looks among the prepared files first, then among modules built earlier, and last among the
// recipes. An unknown path gives empty bytes. Though const, it can add to lazyFiles_, so two
// threads must not call it at once.
QByteArray CatalogueData::file(const QString& path) const {
  if (path == QLatin1String("/files/soundfonts/TimGM6mb.sf2")) {
    // Read from the disk on each request and not kept. Where the font is not installed the path is
    // empty, the open fails and the result is empty.
    QFile f(soundFontPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  if (const auto it = files_.constFind(path); it != files_.cend()) return *it;
  if (const auto it = lazyFiles_.constFind(path); it != lazyFiles_.cend()) return *it;
  const auto mod = lazyMods_.constFind(path);
  if (mod == lazyMods_.cend()) return {};
  // Kept once built, so a size asked for by songRow() and a later download use the same bytes.
  // Such a module has one subsong.
  return lazyFiles_.insert(path, modBytes(mod->first, mod->second, false)).value();
}

QString CatalogueData::soundFontPath() const {
  return QFile::exists(kSoundFont) ? kSoundFont : QString();
}

// A linear search that returns the first match, or null. JSON values compare by type as well, so
// the string "5" does not match the number 5.
const QJsonObject* CatalogueData::find(const QList<QJsonObject>& list, const QString& key,
                                       const QJsonValue& value) const {
  for (const QJsonObject& o : list)
    if (o.value(key) == value) return &o;
  return nullptr;
}

const QJsonObject* CatalogueData::song(const QString& id) const {
  // Indexed: a benchmark's data set holds tens of thousands of songs.
  if (songIndex_.size() != songs.size()) {
    songIndex_.clear();
    for (qsizetype i = 0; i < songs.size(); ++i)
      songIndex_.insert(songs[i].value(QStringLiteral("song_id")).toString(), i);
  }
  const qsizetype i = songIndex_.value(id, -1);
  // Guards against a change that left the count the same, such as a replaced or moved song: the
  // entry found must still carry the id. Otherwise the list is searched in full, which also
  // settles that an unknown id gives null.
  if (i < 0 || i >= songs.size() || songs[i].value(QStringLiteral("song_id")).toString() != id)
    return find(songs, QStringLiteral("song_id"), id);
  return &songs[i];
}

// Ignores case. Accounts without an address are passed over, so an empty argument finds nobody
// instead of the first of them.
QString CatalogueData::userOfEmail(const QString& email) const {
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    if (!it->email.isEmpty() && it->email.compare(email, Qt::CaseInsensitive) == 0)
      return it.key();
  return QString();
}

// Keeps the order in which the record credits its artists and drops unknown keys.
QStringList CatalogueData::artistNames(const QJsonObject& row) const {
  QStringList out;
  for (const QJsonValue& key : row.value(QStringLiteral("_artists")).toArray())
    if (const QJsonObject* a = artistByKey(key))
      out.append(a->value(QStringLiteral("name")).toString());
  return out;
}

QList<QJsonObject> CatalogueData::songsWhere(
    const std::function<bool(const QJsonObject&)>& keep) const {
  QList<QJsonObject> out;
  for (const QJsonObject& s : songs)
    if (keep(s)) out.append(s);
  return out;
}

// The base is joined directly to a path that begins with a slash, so it must not end in one.
// Internal keys are read from the song itself, as r no longer has them.
QJsonObject CatalogueData::songRow(const QJsonObject& song, const QString& base) const {
  QJsonObject r = withoutInternal(song);
  QJsonArray ids;
  for (const QJsonValue& key : song.value(QStringLiteral("_artists")).toArray())
    if (const QJsonObject* a = artistByKey(key)) ids.append(a->value(QStringLiteral("id")));
  r.insert(QStringLiteral("artist_names"), QJsonArray::fromStringList(artistNames(song)));
  r.insert(QStringLiteral("artist_ids"), ids);
  const QString albumId = song.value(QStringLiteral("album_id")).toString();
  // Such a song points at the archive of its album, and its file_size is then that of the whole
  // archive.
  const bool archived = song.value(QStringLiteral("item_type")) == QLatin1String("album") ||
                        song.value(QStringLiteral("_archive")).toBool();
  const QString path =
      archived
          ? QStringLiteral("/files/albums/%1.zip").arg(albumId)
          : QStringLiteral("/files/songs/") + song.value(QStringLiteral("filename")).toString();
  // A song served only inside its album's archive has no address of its own.
  if (!song.value(QStringLiteral("_album_only")).toBool()) {
    r.insert(QStringLiteral("download_url"), base + path);
    r.insert(QStringLiteral("file_size"), file(path).size());
  }
  if (const QJsonObject* a = find(albums, QStringLiteral("album_id"), albumId))
    if (a->contains(QStringLiteral("artwork_url")))
      r.insert(QStringLiteral("artwork_url"), a->value(QStringLiteral("artwork_url")));
  bool video = false;
  for (const QJsonValue& p : song.value(QStringLiteral("_productions")).toArray()) {
    // Only productions marked "own" count, so a video of a production linked in some other way
    // does not set has_video.
    if (p.toObject().value(QStringLiteral("kind")) != QLatin1String("own")) continue;
    if (const QJsonObject* prod =
            find(productions, QStringLiteral("id"), p.toObject().value(QStringLiteral("id"))))
      video = video || !prod->value(QStringLiteral("videos")).toArray().isEmpty();
  }
  r.insert(QStringLiteral("has_video"), video);
  return r;
}

QJsonObject CatalogueData::albumRow(const QJsonObject& album, const QString& base) const {
  const QString id = album.value(QStringLiteral("album_id")).toString();
  qint64 songCount = 0;
  for (const QJsonValue& s : album.value(QStringLiteral("_songs")).toArray()) {
    const QJsonObject* row = song(s.toString());
    // A song with a track list counts as that many songs: one with 3 tracks and one without give
    // 4. An id that names no song still counts as 1.
    songCount += row && row->contains(QStringLiteral("tracks"))
                     ? row->value(QStringLiteral("tracks")).toArray().size()
                     : 1;
  }
  QJsonObject r{
      {QStringLiteral("album"), album.value(QStringLiteral("album"))},
      {QStringLiteral("collection"), album.value(QStringLiteral("collection"))},
      {QStringLiteral("platform"), album.value(QStringLiteral("platform"))},
      {QStringLiteral("song_count"), songCount},
      {QStringLiteral("aliases"), album.value(QStringLiteral("aliases"))},
      {QStringLiteral("album_id"), id},
      {QStringLiteral("artist_names"), QJsonArray::fromStringList(artistNames(album))},
      {QStringLiteral("format_ext"), QStringLiteral("zip")},
      {QStringLiteral("file_size"), file(QStringLiteral("/files/albums/%1.zip").arg(id)).size()},
      {QStringLiteral("rating"), album.value(QStringLiteral("rating"))}};
  if (!album.value(QStringLiteral("_no_zip")).toBool())
    r.insert(QStringLiteral("zip_url"), base + QStringLiteral("/files/albums/%1.zip").arg(id));
  if (album.contains(QStringLiteral("artwork_url")))
    r.insert(QStringLiteral("artwork_url"), album.value(QStringLiteral("artwork_url")));
  return r;
}

QJsonObject CatalogueData::albumDetails(const QJsonObject& album, const QString& base) const {
  QJsonObject r = withoutInternal(album);
  // The detailed form calls the title "name" where the list form says "album", so the key is
  // moved.
  r.insert(QStringLiteral("name"), album.value(QStringLiteral("album")));
  r.remove(QStringLiteral("album"));
  // An album whose tracks are separate files, or whose songs name the archive themselves,
  // has no album archive of its own.
  if (!album.value(QStringLiteral("_no_zip")).toBool())
    r.insert(QStringLiteral("zip_url"),
             base + QStringLiteral("/files/albums/%1.zip")
                        .arg(album.value(QStringLiteral("album_id")).toString()));
  // A null value, so the key is present in the reply but has no address.
  r.insert(QStringLiteral("mirror_zip_url"), QJsonValue());
  r.insert(QStringLiteral("developer_names"), QJsonArray());
  r.insert(QStringLiteral("publisher_names"), QJsonArray());
  QJsonArray prods;
  // An id that names no production is left out, so the list may be shorter than the record's own.
  for (const QJsonValue& id : album.value(QStringLiteral("_productions")).toArray())
    if (const QJsonObject* p = find(productions, QStringLiteral("id"), id)) {
      QJsonObject row = productionRow(*p);
      row.insert(QStringLiteral("kind"), QStringLiteral("own"));
      prods.append(row);
    }
  r.insert(QStringLiteral("productions"), prods);
  return r;
}

QJsonObject CatalogueData::productionRow(const QJsonObject& production) const {
  return withoutInternal(production);
}

QJsonObject CatalogueData::chartRow(const QJsonObject& chart) const {
  QJsonObject r = withoutInternal(chart);
  // Counted on the original record, since the copy in r has lost its underscore keys.
  const QJsonArray items = chart.value(QStringLiteral("_songs")).toArray();
  r.insert(QStringLiteral("track_count"), items.size());
  r.insert(QStringLiteral("album_count"), chart.value(QStringLiteral("_albums")).toArray().size());
  return r;
}

QJsonObject CatalogueData::playlistRow(const QJsonObject& p, const QString& viewer) const {
  QJsonObject r = withoutInternal(p);
  r.insert(QStringLiteral("track_count"), p.value(QStringLiteral("_entries")).toArray().size());
  // Without the first test, an empty viewer would seem to own every playlist that has no owner, as
  // both strings would be empty.
  r.insert(QStringLiteral("is_owned"),
           !viewer.isEmpty() && p.value(QStringLiteral("_owner")).toString() == viewer);
  if (p.contains(QStringLiteral("_updated_us")))
    r.insert(QStringLiteral("updated_at"),
             isoFromUs(p.value(QStringLiteral("_updated_us")).toInteger()));
  // A playlist that states no review status counts as private.
  if (!r.contains(QStringLiteral("review_status")))
    r.insert(QStringLiteral("review_status"), QStringLiteral("private"));
  return r;
}

// Gives strictly rising times, even for calls within one millisecond or after the clock is set
// back. If the clock stays at 5 ms, the results are 5001, then 5002.
qint64 CatalogueData::nowUs() {
  qint64 us = QDateTime::currentMSecsSinceEpoch() * 1000 + 1;
  us = std::max(us, lastUs_ + 1);
  // The last three digits are never all zero: after 5999 comes 6001, not 6000. A time cut to
  // milliseconds therefore always differs from the full one.
  if (us % 1000 == 0) ++us;
  lastUs_ = us;
  return us;
}
