/*
 * Reads song and album rows from JSON, writes them back for saving, and derives changed copies,
 * song ids and display names from them. One template reads both a parsed object and the fast byte
 * reader's row, so the two follow the same rules. Catalogue rows refuse ids that look like local
 * paths, while saved rows accept them and also carry a local path. References to outside files
 * have their own reader and a writer that shortens text to stay within a byte limit. The free
 * functions at the end pick ids, subsong numbers and names out of plain strings.
 */
#include "catalogue/utf8_literal.h"
#include "catalogue/search_result.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/json_fast.h"
#include "catalogue/json_read.h"
#include "persistence/library_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;

namespace {

using catalogue::L;

// Gives the lower-case text after the last dot: "Tune.SID" gives "sid", while a name without a
// dot, or with nothing after it, gives an empty string.
QString extensionOf(const QString& filename) {
  const int dot = filename.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : filename.mid(dot + 1).toLower();
}

// Accepts only a JSON string, and an empty one passes. Anything else throws, with the key, what
// was found there and a hint at the row: the first of filename, song_id and title that is present,
// or "?" if none is.
template <typename Row>
QString requiredText(const Row& row, QLatin1StringView key) {
  const auto v = row.value(key);
  if (v.isString()) return v.toString();
  const QString was = (v.isNull() || v.isUndefined())
                          ? "null"_L1
                          : QStringLiteral("%1 (%2)").arg(kindName(v), valueText(v));
  QString ref = L("?");
  for (const char* k : {"filename", "song_id", "title"}) {
    const auto r = row.value(QLatin1StringView(k));
    if (!r.isNull() && !r.isUndefined()) {
      ref = r.isString() ? r.toString() : valueText(r);
      break;
    }
  }
  throw FormatException(QStringLiteral("search result: required field \"%1\" was %2 \u2014 row: %3")
                            .arg(QString(key), was, ref));
}

// Takes two element shapes: a bare string becomes a file with that name, no links and size 0, and
// an object must have a non-empty "filename". Other elements are skipped, and a value that isn't
// an array gives an empty list.
template <typename V>
QList<AuxFile> readAuxFiles(const V& v) {
  QList<AuxFile> out;
  if (!v.isArray()) return out;
  for (const V e : v.toArray()) {
    if (e.isString() && !e.toString().isEmpty()) {
      out.append(AuxFile{e.toString(), std::nullopt, std::nullopt, 0});
    } else if (e.isObject()) {
      const auto o = e.toObject();
      const V name = o.value("filename"_L1);
      if (!name.isString() || name.toString().isEmpty()) continue;
      out.append(AuxFile{name.toString(), optText(V(o.value("download_url"_L1)), "download_url"_L1),
                         optText(V(o.value("mirror_url"_L1)), "mirror_url"_L1),
                         optInt(V(o.value("file_size"_L1)), "file_size"_L1).value_or(0)});
    }
  }
  return out;
}

// Leaves the key out when there is no value, rather than writing null.
template <typename T>
void putIfSet(QJsonObject& o, const char* key, const std::optional<T>& v) {
  if (v) o.insert(QLatin1String(key), *v);
}

// First max code points of s; none for none or empty.
std::optional<QString> clip(const std::optional<QString>& s, qsizetype max) {
  if (!s || s->isEmpty()) return std::nullopt;
  // Counted in UCS-4 so that a cut can't split a surrogate pair: an emoji is two QChars but one
  // code point. With max 0, non-empty text becomes an empty string, not none.
  const QList<uint> cps = s->toUcs4();
  if (cps.size() <= max) return *s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), max);
}

qsizetype codePoints(const QString& s) { return s.toUcs4().size(); }

// The size in UTF-8 bytes with escapes included, which can be well above the number of characters.
qsizetype jsonBytes(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).size();
}

// Compiled on the first call and reused after that.
const QRegularExpression& uuidRe() {
  static const QRegularExpression re(QStringLiteral(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return re;
}

// The whole text must be a number that fits 64 bits: "12" gives 12, while "12a" and an empty
// string give none.
std::optional<qint64> parseInt(const QString& s) {
  bool ok = false;
  const qint64 n = s.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// Sizes go out as JSON numbers through double, which is exact up to 2^53.
QJsonObject AuxFile::toJson() const {
  QJsonObject o{{"filename"_L1, filename}, {"file_size"_L1, double(fileSize)}};
  putIfSet(o, "download_url", downloadUrl);
  putIfSet(o, "mirror_url", mirrorUrl);
  return o;
}

namespace {

// Text and integer fields that yield nothing fall back to empty, 0 or unset, so the reference is
// still built. The template body serves both public overloads below.
template <typename Object>
PlaylistExtRef extRefFrom(const Object& o) {
  PlaylistExtRef r;
  r.fileName = tolerant::text(o.value("file_name"_L1)).value_or(QString());
  r.relPath = tolerant::text(o.value("rel_path"_L1));
  r.entryPath = tolerant::text(o.value("entry_path"_L1)).value_or(QString());
  r.subsongIdx = tolerant::integer(o.value("subsong_idx"_L1)).value_or(0);
  r.whole = o.value("whole"_L1).toBool();  // only JSON true counts
  r.title = tolerant::text(o.value("title"_L1));
  r.artist = tolerant::text(o.value("artist"_L1));
  r.album = tolerant::text(o.value("album"_L1));
  r.albumId = tolerant::text(o.value("album_id"_L1));
  r.formatExt = tolerant::text(o.value("format_ext"_L1));
  // Only a JSON number sets the duration; text such as "12.5" leaves it unset.
  if (const auto d = o.value("duration_s"_L1); d.isDouble()) r.durationS = d.toDouble();
  return r;
}

}  // namespace

PlaylistExtRef PlaylistExtRef::fromJson(const QJsonObject& o) { return extRefFrom(o); }
PlaylistExtRef PlaylistExtRef::fromJson(const json_fast::Object& o) { return extRefFrom(o); }

// Shortens in two stages to meet kMaxJsonBytes. Title, artist and album give way first, as they
// are only descriptive; the paths and ids that locate the file are cut further only when that
// isn't enough.
QJsonObject PlaylistExtRef::toJson() const {
  // Limits of the long fields; only the final fallback lowers them below these.
  qsizetype fileMax = 255, relMax = 512, entryMax = 512, formatMax = 16;
  // Starts at the id's own length, so the first stage leaves it whole.
  qsizetype albumIdMax = albumId ? codePoints(*albumId) : 0;
  // Captures the limits by reference, so each halving in the loop below takes effect on the next
  // call. The argument m limits only title, artist and album.
  auto build = [&](qsizetype m) {
    QJsonObject o;
    o.insert("file_name"_L1, clip(fileName, fileMax).value_or(QString()));
    if (relPath && !relPath->isEmpty())
      o.insert("rel_path"_L1, clip(relPath, relMax).value_or(QString()));
    if (!entryPath.isEmpty())
      o.insert("entry_path"_L1, clip(entryPath, entryMax).value_or(QString()));
    o.insert("subsong_idx"_L1, double(subsongIdx));
    if (whole) o.insert("whole"_L1, true);
    if (albumId && !albumId->isEmpty())
      o.insert("album_id"_L1, clip(albumId, albumIdMax).value_or(QString()));
    // Three outcomes for each of these: unset writes no key, set but empty writes null, and
    // non-empty text cut to 0 writes an empty string.
    for (auto [key, value] :
         {std::pair{"title", &title}, std::pair{"artist", &artist}, std::pair{"album", &album}}) {
      if (!*value) continue;
      const auto c = clip(*value, m);
      o.insert(QLatin1String(key), c ? QJsonValue(*c) : QJsonValue());
    }
    if (formatExt) {
      const auto f = clip(formatExt, formatMax);
      o.insert("format_ext"_L1, f ? QJsonValue(*f) : QJsonValue());
    }
    if (durationS) o.insert("duration_s"_L1, *durationS);
    return o;
  };
  QJsonObject o;
  // Each round rebuilds from the full fields, and the first that fits is returned. A 200-character
  // title is whole at 300, cut to 120 in the second round, then to 40, then emptied.
  for (qsizetype m : {300, 120, 40, 0}) {
    o = build(m);
    if (jsonBytes(o) <= kMaxJsonBytes) return o;
  }
  // Even with empty titles the paths or album id can exceed the limit (multi-byte or
  // escaped characters): halve the longest of them until the text fits.
  while (jsonBytes(o) > kMaxJsonBytes) {
    struct Field {
      qsizetype* max;
      qsizetype bytes;
    };
    // A weight for ranking the fields, not an exact size: UTF-8 bytes plus 6 for each double
    // quote, so five letters and two quotes weigh 7 + 12 = 19. Whether the text fits is decided by
    // jsonBytes alone.
    const auto bytesOf = [](const std::optional<QString>& s, qsizetype max) {
      const auto c = clip(s, max);
      return c ? qsizetype(c->toUtf8().size() + 6 * c->count(QLatin1Char('"'))) : qsizetype(0);
    };
    Field fields[] = {{&fileMax, bytesOf(fileName, fileMax)},
                      {&relMax, bytesOf(relPath, relMax)},
                      {&entryMax, bytesOf(entryPath, entryMax)},
                      {&albumIdMax, bytesOf(albumId, albumIdMax)},
                      {&formatMax, bytesOf(formatExt, formatMax)}};
    // On a tie the earlier field in the list is cut, because the comparison is strict.
    Field* longest = &fields[0];
    for (Field& f : fields)
      if (f.bytes > longest->bytes) longest = &f;
    // Integer halving brings a limit down to 0 in the end. Once the heaviest field is there, no
    // text is left to cut, so the loop must stop and the last build is returned as it is.
    if (*longest->max == 0) break;
    *longest->max /= 2;
    o = build(0);
  }
  return o;
}

namespace {

// The keys fromJson reads; a page of rows is read in one pass over each row (KeyedValues).
enum Key {
  kArtistNames,
  kFilename,
  kFormatExt,
  kTrackPosition,
  kExtRef,
  kSubsongIndex,
  kTopSubsongIndex,
  kSongId,
  kCollection,
  kTitle,
  kAlbum,
  kAlbumId,
  kDownloadUrl,
  kMirrorUrl,
  kFileSize,
  kYear,
  kArtistIds,
  kTotalCount,
  kPlatform,
  kRating,
  kPopularity,
  kArtworkUrl,
  kTrackCount,
  kSubsongCount,
  kTopSongId,
  kListenerDays,
  kTotalLengthMs,
  kSubsongLengthMs,
  kAuxFiles,
  kMeta,
  kTracks,
  kMatchTrackTitle,
  kMatchTrackIndex,
  kMatchTrackLengthMs,
  kItemType,
  kPath,
  kVideos,
  kHasVideo,
  kCompoPodium
};

// The names must stand in the same order as enum Key, since a Key is used as the index both for
// the value and for its name in errors. Add a new key at the same place in both lists.
const KeyTable& rowKeys() {
  static const KeyTable table{"artist_names",
                              "filename",
                              "format_ext",
                              "track_position",
                              "ext_ref",
                              "subsong_index",
                              "top_subsong_index",
                              "song_id",
                              "collection",
                              "title",
                              "album",
                              "album_id",
                              "download_url",
                              "mirror_url",
                              "file_size",
                              "year",
                              "artist_ids",
                              "total_count",
                              "platform",
                              "rating",
                              "popularity",
                              "artwork_url",
                              "track_count",
                              "subsong_count",
                              "top_song_id",
                              "listener_days",
                              "total_length_ms",
                              "subsong_length_ms",
                              "aux_files",
                              "meta",
                              "tracks",
                              "match_track_title",
                              "match_track_index",
                              "match_track_length_ms",
                              "item_type",
                              "path",
                              "videos",
                              "has_video",
                              "compo_podium"};
  return table;
}

// One reader for a QJsonObject and for a row read from its bytes (json_fast::Object).
// A song id shaped like a path means a file of this library in the application (its
// folder check skipped); from the network it is malformed.
template <typename Row>
void refuseLibraryReference(const Row& row, const QString& songId) {
  // Ordinary ids return here. The error below quotes at most 200 characters of the id, to keep the
  // message short.
  if (!libraryRefIsPath(songId)) return;
  const auto file = row.value("filename"_L1);
  throw FormatException(
      QStringLiteral("search result: \"song_id\" names a local file (%1) \u2014 row: %2")
          .arg(songId.left(200), file.isString() ? file.toString() : L("?")));
}

// Value is the JSON value type that belongs to Row. The saved flag changes one thing: it skips the
// refusal of path-like song ids.
template <typename Value, typename Row>
SearchResult rowOf(const Row& row, bool saved = false) {
  const KeyTable& keys = rowKeys();
  const KeyedValues<Value> f(row, keys);
  const auto text = [&](Key k) { return optText(f[k], keys.name(k)); };
  const auto integer = [&](Key k) { return optInt(f[k], keys.name(k)); };
  // The usual string comes straight from the keyed values. Only a missing or mistyped one goes to
  // requiredText, which looks the key up again in the row to build its error.
  const auto required = [&](Key k) {
    return f[k].isString() ? f[k].toString() : requiredText(row, keys.name(k));
  };
  SearchResult r;
  // Keys are read in a fixed order so that the first bad key decides the error.
  r.artistNames = textList(f[kArtistNames]);
  r.filename = required(kFilename);
  const auto fmt = text(kFormatExt);
  // Records that the extension came from the file name. A row with "Tune.SID" and no "format_ext"
  // gets "sid" and true here.
  r.formatExtInferred = !fmt.has_value();
  r.formatExt = fmt ? *fmt : extensionOf(r.filename);
  r.trackPosition = integer(kTrackPosition);
  const Value& ext = f[kExtRef];
  const auto subsongIndex = integer(kSubsongIndex);
  // True only when the row itself gives "subsong_index"; a subsong found by the other routes below
  // doesn't count as resolved.
  r.resolvedSubsong = subsongIndex.has_value();
  r.topSubsongIndex = integer(kTopSubsongIndex);
  // The subsong is taken from the first source that has one: the external reference,
  // "subsong_index", "top_subsong_index", then the track position. The last is used only for these
  // formats and counts from 1, so position 3 gives subsong 2. If none applies, the field keeps its
  // default.
  static const QStringList sidLike{"sid"_L1, "psid"_L1, "rsid"_L1, "mus"_L1};
  if (ext.isObject() && ext.toObject().value("subsong_idx"_L1).isDouble())
    r.subsongIdx = integerPart(ext.toObject().value("subsong_idx"_L1).toDouble());
  else if (subsongIndex)
    r.subsongIdx = *subsongIndex;
  else if (r.topSubsongIndex)
    r.subsongIdx = *r.topSubsongIndex;
  else if (r.trackPosition.value_or(0) > 0 && sidLike.contains(r.formatExt, Qt::CaseInsensitive))
    r.subsongIdx = *r.trackPosition - 1;
  r.songId = required(kSongId);
  // Runs once the id is known and before the later fields are read, so a refused row fails with
  // this error rather than with one from a later key.
  if (!saved) refuseLibraryReference(row, r.songId);
  r.collection = required(kCollection);
  r.title = text(kTitle);
  r.album = text(kAlbum);
  r.albumId = text(kAlbumId);
  r.downloadUrl = text(kDownloadUrl);
  r.mirrorUrl = text(kMirrorUrl);
  r.fileSize = integer(kFileSize).value_or(0);
  r.year = integer(kYear);
  // An id that isn't a string is kept as its text. Null and empty entries are dropped, so this
  // reader adds no blank ids.
  if (const Value& ids = f[kArtistIds]; ids.isArray()) {
    for (const Value e : ids.toArray()) {
      if (e.isNull() || e.isUndefined()) continue;
      const QString t = e.isString() ? e.toString() : valueText(e);
      if (!t.isEmpty()) r.artistIds.append(t);
    }
  }
  r.totalCount = integer(kTotalCount).value_or(0);
  r.platform = text(kPlatform);
  r.rating = optDouble(f[kRating], keys.name(kRating));
  r.popularity = integer(kPopularity);
  r.artworkUrl = text(kArtworkUrl);
  r.subsongCount = integer(kTrackCount);
  // "track_count" wins when both are given, even if it is 0; "subsong_count" is read only in its
  // absence. toJson writes the result back as "track_count".
  if (!r.subsongCount) r.subsongCount = integer(kSubsongCount);
  r.topSongId = text(kTopSongId);
  r.listenerDays = integer(kListenerDays);
  r.totalLengthMs = integer(kTotalLengthMs);
  r.durationMs = integer(kSubsongLengthMs);
  r.auxFiles = readAuxFiles(f[kAuxFiles]);
  r.meta = PlaylistTrackMeta::fromJson(f[kMeta]);
  if (const Value& tracks = f[kTracks]; tracks.isArray())
    for (const Value e : tracks.toArray())
      if (e.isObject()) r.subsongs.append(AlbumSubsong::fromJson(e));
  r.matchTrackTitle = text(kMatchTrackTitle);
  r.matchTrackIndex = integer(kMatchTrackIndex);
  r.matchTrackLengthMs = integer(kMatchTrackLengthMs);
  // Any other item type, or none, leaves the row a song.
  r.isAlbum = f[kItemType].isString() && f[kItemType].toString() == "album"_L1;
  r.path = text(kPath);
  const Value& videos = f[kVideos];
  // A non-empty list of videos is enough by itself; otherwise the flag must be JSON true, so 1 or
  // "true" doesn't count.
  r.hasVideo = (videos.isArray() && !videos.toArray().isEmpty()) ||
               (f[kHasVideo].isBool() && f[kHasVideo].toBool());
  r.compoPodium = CompoPodium::fromJson(f[kCompoPodium]);
  if (ext.isObject()) r.extRef = PlaylistExtRef::fromJson(ext.toObject());
  return r;
}

}  // namespace

SearchResult SearchResult::fromJson(const QJsonObject& row) { return rowOf<QJsonValue>(row); }
SearchResult SearchResult::fromJson(const json_fast::Object& row) {
  return rowOf<json_fast::Value>(row);
}

// For rows stored by this application, whose song id may name a library file. "_local_path" is
// read only here, so a network row can't set it through fromJson.
SearchResult SearchResult::fromSaved(const QJsonObject& row) {
  SearchResult r = rowOf<QJsonValue>(row, true);
  r.localPath = optText(row, "_local_path"_L1);
  return r;
}

// Writes a subset of the fields: popularity, meta, the subsong list, match details, album and
// video flags, podium and external reference are left out and don't survive a save. "format_ext"
// and "subsong_index" are always written, so a row read back has its extension as given and its
// subsong as resolved.
QJsonObject SearchResult::toJson() const {
  QJsonObject o;
  o.insert("song_id"_L1, songId);
  o.insert("collection"_L1, collection);
  putIfSet(o, "title", title);
  o.insert("filename"_L1, filename);
  putIfSet(o, "album", album);
  putIfSet(o, "album_id", albumId);
  putIfSet(o, "top_song_id", topSongId);
  if (topSubsongIndex) o.insert("top_subsong_index"_L1, double(*topSubsongIndex));
  if (listenerDays) o.insert("listener_days"_L1, double(*listenerDays));
  if (totalLengthMs) o.insert("total_length_ms"_L1, double(*totalLengthMs));
  o.insert("format_ext"_L1, formatExt);
  putIfSet(o, "download_url", downloadUrl);
  putIfSet(o, "mirror_url", mirrorUrl);
  o.insert("file_size"_L1, double(fileSize));
  if (year) o.insert("year"_L1, double(*year));
  o.insert("artist_names"_L1, QJsonArray::fromStringList(artistNames));
  if (!artistIds.isEmpty()) o.insert("artist_ids"_L1, QJsonArray::fromStringList(artistIds));
  o.insert("total_count"_L1, double(totalCount));
  putIfSet(o, "platform", platform);
  putIfSet(o, "rating", rating);
  putIfSet(o, "artwork_url", artworkUrl);
  if (trackPosition) o.insert("track_position"_L1, double(*trackPosition));
  o.insert("subsong_index"_L1, double(subsongIdx));
  if (subsongCount) o.insert("track_count"_L1, double(*subsongCount));
  if (durationMs) o.insert("subsong_length_ms"_L1, double(*durationMs));
  if (!auxFiles.isEmpty()) {
    QJsonArray a;
    for (const AuxFile& f : auxFiles) a.append(f.toJson());
    o.insert("aux_files"_L1, a);
  }
  putIfSet(o, "_local_path", localPath);
  putIfSet(o, "path", path);
  return o;
}

// A change that isn't set keeps the present value, so an optional field can't be cleared by
// passing none. The duration is the exception and has its own drop flag.
SearchResult SearchResult::copyWith(const Changes& c) const {
  SearchResult r = *this;
  if (c.artistNames) r.artistNames = *c.artistNames;
  if (c.downloadUrl) r.downloadUrl = c.downloadUrl;
  // The drop flag wins even over a new duration; without it, a new duration replaces the old one
  // and none keeps it.
  r.durationMs = c.dropDurationMs ? std::nullopt : (c.durationMs ? c.durationMs : durationMs);
  if (c.filename) r.filename = *c.filename;
  if (c.mirrorUrl) r.mirrorUrl = c.mirrorUrl;
  if (c.resolvedSubsong) r.resolvedSubsong = *c.resolvedSubsong;
  if (c.songId) r.songId = *c.songId;
  if (c.subsongCount) r.subsongCount = c.subsongCount;
  if (c.subsongIdx) r.subsongIdx = *c.subsongIdx;
  if (c.subsongs) r.subsongs = *c.subsongs;
  if (c.title) r.title = c.title;
  if (c.topSongId) r.topSongId = c.topSongId;
  if (c.topSubsongIndex) r.topSubsongIndex = c.topSubsongIndex;
  return r;
}

SearchResult SearchResult::withSubsong(qint64 index, std::optional<qint64> duration,
                                       std::optional<QString> newTitle) const {
  Changes c;
  c.subsongIdx = index;
  c.title = newTitle;
  c.durationMs = duration;
  // A known length belongs to one subsong. Going from subsong 2 to 3 without a duration drops the
  // old length, while asking for 2 again keeps it.
  c.dropDurationMs = !duration && index != subsongIdx;
  return copyWith(c);
}

// The copying form of makeSubsongEntry; this row stays unchanged.
SearchResult SearchResult::withSubsongEntry(qint64 index) const {
  SearchResult r = *this;
  r.makeSubsongEntry(index);
  return r;
}

// Makes the id itself name the subsong. Any earlier suffix is replaced, not added to: "abc#1" with
// index 4 becomes "abc#4".
void SearchResult::makeSubsongEntry(qint64 index) {
  songId = songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('#') + QString::number(index);
  // Must come before the next line, as it compares with the old index to decide whether the known
  // length still applies.
  if (index != subsongIdx) durationMs.reset();
  subsongIdx = index;
  resolvedSubsong = true;
}

// Turns an album row into a row for one of its entries. An empty title or artist in the entry
// doesn't hide the album's own, and the subsong list shrinks to that single entry.
SearchResult SearchResult::narrowedToFile(const AlbumSubsong& e) const {
  Changes c;
  if (e.title && !e.title->isEmpty()) c.title = e.title;
  if (e.artist && !e.artist->isEmpty()) c.artistNames = QStringList{*e.artist};
  c.subsongIdx = e.subsong.value_or(0);
  // Without a length of its own the entry gets none, so the album row's duration isn't shown for
  // it.
  c.dropDurationMs = !e.lengthMs;
  // An entry with its own file is counted as one subsong; otherwise the present count stays, since
  // the entry is a part of the shared file.
  if (e.file && !e.file->isEmpty()) c.subsongCount = 1;
  c.resolvedSubsong = true;
  c.durationMs = e.lengthMs;
  c.subsongs = QList<AlbumSubsong>{e};
  return copyWith(c);
}

// Builds a row from the reference alone, without a catalogue lookup. Song id and collection aren't
// set here, and the whole reference is kept in extRef.
SearchResult SearchResult::fromExtRef(const PlaylistExtRef& r, std::optional<qint64> position) {
  SearchResult s;
  s.title = r.title;
  s.filename = r.fileName;
  s.album = r.album;
  s.formatExt = r.formatExt ? *r.formatExt : extensionOf(r.fileName);
  if (r.artist && !r.artist->isEmpty()) s.artistNames = QStringList{*r.artist};
  s.totalCount = -1;  // marks a file outside the catalogue
  s.trackPosition = position;
  s.subsongIdx = r.subsongIdx;
  // Seconds to milliseconds, rounded to the nearest so that a floating-point error just below a
  // whole number doesn't lose one: 2.5 becomes 2500.
  if (r.durationS) s.durationMs = qint64(std::llround(*r.durationS * 1000.0));
  s.extRef = r;
  return s;
}

// Fills gaps only: an album or album id that is set, even to an empty string, stays, and the
// collection is replaced only when empty. The fields below are then reset, so the copy carries no
// search match, popularity, podium, video flag or external reference.
SearchResult SearchResult::copyWithIdentity(const std::optional<QString>& newAlbum,
                                            const std::optional<QString>& newAlbumId,
                                            const QString& newCollection) const {
  SearchResult r = *this;
  if (!r.album) r.album = newAlbum;
  if (!r.albumId) r.albumId = newAlbumId;
  if (r.collection.isEmpty()) r.collection = newCollection;
  r.resolvedSubsong = false;
  r.isAlbum = false;
  r.hasVideo = false;
  r.popularity.reset();
  r.matchTrackTitle.reset();
  r.matchTrackIndex.reset();
  r.matchTrackLengthMs.reset();
  r.compoPodium.reset();
  r.extRef.reset();
  return r;
}

// An empty title counts as missing, so the file name is shown instead.
QString SearchResult::displayTitle() const {
  return title && !title->isEmpty() ? *title : filename;
}

QString SearchResult::artistLabel() const { return artistNames.join(L(" & ")); }

QString containerNameOf(const QString& filename, const QString& displayTitle) {
  if (filename.isEmpty()) return displayTitle;
  const int d = filename.lastIndexOf(QLatin1Char('.'));
  // A leading dot isn't taken as the start of an extension, so ".sid" stays whole.
  if (d <= 0) return filename;
  const QString after = filename.mid(d + 1);
  // Only a short ending without spaces is cut: "Game.sid" gives "Game", but "Vol. 2 mix" and
  // "tune.backup" are kept, the first for its space and the second for its six letters.
  if (!after.isEmpty() && after.size() <= 5 && !after.contains(QLatin1Char(' ')))
    return filename.left(d);
  return filename;
}

// Removes number suffixes that were added to the container's name, however many there are. With
// container "Game", the title "Game (3) (2)" becomes "Game (3)" and then "Game".
QString subsongTitleBaseOf(const QString& displayTitle, const QString& containerName) {
  static const QRegularExpression numbered(QStringLiteral("^(.*) \\(\\d+\\)$"));
  QString t = displayTitle;
  for (;;) {
    // Protects a number that is part of the name: with container "Game (2)", the title "Game (2)
    // (5)" loses only "(5)". Each further pass shortens the text, so the loop ends.
    if (t.size() <= containerName.size()) return t;
    const auto m = numbered.match(t);
    if (!m.hasMatch() || !m.captured(1).startsWith(containerName)) return t;
    t = m.captured(1);
  }
}

QString SearchResult::containerName() const { return containerNameOf(filename, displayTitle()); }

QString SearchResult::subsongTitleBase() const {
  return subsongTitleBaseOf(displayTitle(), containerName());
}

// The main file plus its extra files; one whose size wasn't given adds 0.
qint64 SearchResult::totalFileSize() const {
  qint64 n = fileSize;
  for (const AuxFile& f : auxFiles) n += f.fileSize;
  return n;
}

QString SearchResult::fileSizeLabel() const { return byteSizeLabel(totalFileSize()); }

// Gives the bare id when the text before any "#" or "?" is a UUID, and none for everything else,
// such as a path. The letter case is kept.
std::optional<QString> catalogueSongId(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  const QString s = id->section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0).trimmed();
  return uuidRe().match(s).hasMatch() ? std::optional<QString>(s) : std::nullopt;
}

// Splits an id into its UUID and subsong. For a valid UUID, "#7" gives 7, while no "#" or an
// unreadable number gives the fallback. An id that isn't a UUID gives none with the fallback.
std::pair<std::optional<QString>, qint64> catalogueSongRef(const std::optional<QString>& id,
                                                           qint64 fallback) {
  const auto u = catalogueSongId(id);
  if (!u) return {std::nullopt, fallback};
  // Cuts the query first, so "#7?x" still reads as 7 and a "#" after the "?" is ignored.
  const QString h = id->section(QLatin1Char('?'), 0, 0);
  const int hash = h.indexOf(QLatin1Char('#'));
  if (hash < 0) return {u, fallback};
  return {u, parseInt(h.mid(hash + 1)).value_or(fallback)};
}

// Brings both ways of naming a subsong to one form, so the same subsong gets the same key:
// "?subsong=3" becomes "#3" and "#07" becomes "#7". If the number can't be read, the bare UUID is
// returned.
std::optional<QString> playLogSongId(const QString& id) {
  const auto u = catalogueSongId(id);
  if (!u) return std::nullopt;
  // A "#" settles the matter: the "?subsong=" form below is tried only when the id has none.
  if (const int hash = id.indexOf(QLatin1Char('#')); hash >= 0) {
    const auto n = parseInt(id.mid(hash + 1).section(QLatin1Char('?'), 0, 0).trimmed());
    return n ? *u + QLatin1Char('#') + QString::number(*n) : *u;
  }
  const QString marker = L("?subsong=");
  if (const int q = id.indexOf(marker); q >= 0)
    if (const auto n = parseInt(id.mid(q + marker.size())))
      return *u + QLatin1Char('#') + QString::number(*n);
  return u;
}

// Splits on commas, semicolons and ampersands, and keeps the first of each repeated name in order:
// "A, B & A; null" gives A and B. Repeats are compared with case, the word "null" without.
QStringList splitArtistCredit(const QString& credit) {
  static const QRegularExpression separators(QStringLiteral("\\s*[,;]\\s*|\\s*&\\s*"));
  QStringList names;
  for (const QString& piece : credit.split(separators)) {
    const QString name = piece.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) continue;
    if (!names.contains(name)) names.append(name);
  }
  return names;
}

// A position outside the list, or one holding an empty id, gives none, so callers needn't check
// the range first.
std::optional<QString> artistIdAt(const QStringList& ids, int index) {
  if (index < 0 || index >= ids.size() || ids.at(index).isEmpty()) return std::nullopt;
  return ids.at(index);
}
