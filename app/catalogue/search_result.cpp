#include "catalogue/utf8_literal.h"
#include "catalogue/search_result.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

using namespace json_read;

namespace {

using catalogue::L;

QString extensionOf(const QString& filename) {
  const int dot = filename.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : filename.mid(dot + 1).toLower();
}

QString requiredText(const QJsonObject& row, const QString& key) {
  const QJsonValue v = row.value(key);
  if (v.isString()) return v.toString();
  const QString was = (v.isNull() || v.isUndefined())
                          ? L("null")
                          : QStringLiteral("%1 (%2)").arg(kindName(v), valueText(v));
  QString ref = L("?");
  for (const char* k : {"filename", "song_id", "title"}) {
    const QJsonValue r = row.value(QLatin1String(k));
    if (!r.isNull() && !r.isUndefined()) {
      ref = r.isString() ? r.toString() : valueText(r);
      break;
    }
  }
  throw FormatException(QStringLiteral("search result: required field \"%1\" was %2 \u2014 row: %3")
                            .arg(key, was, ref));
}

QList<AuxFile> readAuxFiles(const QJsonValue& v) {
  QList<AuxFile> out;
  if (!v.isArray()) return out;
  for (const QJsonValue& e : v.toArray()) {
    if (e.isString() && !e.toString().isEmpty()) {
      out.append(AuxFile{e.toString(), std::nullopt, std::nullopt, 0});
    } else if (e.isObject()) {
      const QJsonObject o = e.toObject();
      const QJsonValue name = o.value(L("filename"));
      if (!name.isString() || name.toString().isEmpty()) continue;
      out.append(AuxFile{name.toString(), optText(o, L("download_url")),
                         optText(o, L("mirror_url")), intOr(o, L("file_size"), 0)});
    }
  }
  return out;
}

template <typename T>
void putIf(QJsonObject& o, const char* key, const std::optional<T>& v) {
  if (v) o.insert(QLatin1String(key), *v);
}

// First max code points of s; none for none or empty.
std::optional<QString> clip(const std::optional<QString>& s, qsizetype max) {
  if (!s || s->isEmpty()) return std::nullopt;
  const QList<uint> cps = s->toUcs4();
  if (cps.size() <= max) return *s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), max);
}

qsizetype codePoints(const QString& s) { return s.toUcs4().size(); }

qsizetype jsonBytes(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).size();
}

const QRegularExpression& uuidRe() {
  static const QRegularExpression re(QStringLiteral(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return re;
}

std::optional<qint64> parseInt(const QString& s) {
  bool ok = false;
  const qint64 n = s.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

QJsonObject AuxFile::toJson() const {
  QJsonObject o{{L("filename"), filename}, {L("file_size"), double(fileSize)}};
  putIf(o, "download_url", downloadUrl);
  putIf(o, "mirror_url", mirrorUrl);
  return o;
}

PlaylistExtRef PlaylistExtRef::fromJson(const QJsonObject& o) {
  PlaylistExtRef r;
  r.fileName = tolerant::text(o.value(L("file_name"))).value_or(QString());
  r.relPath = tolerant::text(o.value(L("rel_path")));
  r.entryPath = tolerant::text(o.value(L("entry_path"))).value_or(QString());
  r.subsongIdx = tolerant::integer(o.value(L("subsong_idx"))).value_or(0);
  r.whole = isTrue(o, L("whole"));
  r.title = tolerant::text(o.value(L("title")));
  r.artist = tolerant::text(o.value(L("artist")));
  r.album = tolerant::text(o.value(L("album")));
  r.albumId = tolerant::text(o.value(L("album_id")));
  r.formatExt = tolerant::text(o.value(L("format_ext")));
  if (const QJsonValue d = o.value(L("duration_s")); d.isDouble()) r.durationS = d.toDouble();
  return r;
}

QJsonObject PlaylistExtRef::toJson() const {
  // Limits of the long fields; only the final fallback lowers them below these.
  qsizetype fileMax = 255, relMax = 512, entryMax = 512, formatMax = 16;
  qsizetype albumIdMax = albumId ? codePoints(*albumId) : 0;
  auto build = [&](qsizetype m) {
    QJsonObject o;
    o.insert(L("file_name"), clip(fileName, fileMax).value_or(QString()));
    if (relPath && !relPath->isEmpty())
      o.insert(L("rel_path"), clip(relPath, relMax).value_or(QString()));
    if (!entryPath.isEmpty())
      o.insert(L("entry_path"), clip(entryPath, entryMax).value_or(QString()));
    o.insert(L("subsong_idx"), double(subsongIdx));
    if (whole) o.insert(L("whole"), true);
    if (albumId && !albumId->isEmpty())
      o.insert(L("album_id"), clip(albumId, albumIdMax).value_or(QString()));
    for (auto [key, value] :
         {std::pair{"title", &title}, std::pair{"artist", &artist}, std::pair{"album", &album}}) {
      if (!*value) continue;
      const auto c = clip(*value, m);
      o.insert(QLatin1String(key), c ? QJsonValue(*c) : QJsonValue());
    }
    if (formatExt) {
      const auto f = clip(formatExt, formatMax);
      o.insert(L("format_ext"), f ? QJsonValue(*f) : QJsonValue());
    }
    if (durationS) o.insert(L("duration_s"), *durationS);
    return o;
  };
  QJsonObject o;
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
    const auto bytesOf = [](const std::optional<QString>& s, qsizetype max) {
      const auto c = clip(s, max);
      return c ? qsizetype(c->toUtf8().size() + 6 * c->count(QLatin1Char('"'))) : qsizetype(0);
    };
    Field fields[] = {{&fileMax, bytesOf(fileName, fileMax)},
                      {&relMax, bytesOf(relPath, relMax)},
                      {&entryMax, bytesOf(entryPath, entryMax)},
                      {&albumIdMax, bytesOf(albumId, albumIdMax)},
                      {&formatMax, bytesOf(formatExt, formatMax)}};
    Field* longest = &fields[0];
    for (Field& f : fields)
      if (f.bytes > longest->bytes) longest = &f;
    if (*longest->max == 0) break;
    *longest->max /= 2;
    o = build(0);
  }
  return o;
}

SearchResult SearchResult::fromJson(const QJsonObject& row) {
  SearchResult r;
  // Keys are read in a fixed order so that the first bad key decides the error.
  const QJsonValue names = row.value(L("artist_names"));
  if (names.isArray()) {
    for (const QJsonValue& e : names.toArray()) {
      if (e.isNull() || e.isUndefined()) continue;
      const QString t = e.isString() ? e.toString() : valueText(e);
      if (t.isEmpty() || t.compare(L("null"), Qt::CaseInsensitive) == 0) continue;
      r.artistNames.append(t);
    }
  }
  r.filename = requiredText(row, L("filename"));
  const auto fmt = optText(row, L("format_ext"));
  r.formatExtInferred = !fmt.has_value();
  r.formatExt = fmt ? *fmt : extensionOf(r.filename);
  r.trackPosition = optInt(row, L("track_position"));
  const QJsonValue ext = row.value(L("ext_ref"));
  const auto subsongIndex = optInt(row, L("subsong_index"));
  r.resolvedSubsong = subsongIndex.has_value();
  r.topSubsongIndex = optInt(row, L("top_subsong_index"));
  static const QStringList sidLike{L("sid"), L("psid"), L("rsid"), L("mus")};
  if (ext.isObject() && ext.toObject().value(L("subsong_idx")).isDouble())
    r.subsongIdx = integerPart(ext.toObject().value(L("subsong_idx")).toDouble());
  else if (subsongIndex)
    r.subsongIdx = *subsongIndex;
  else if (r.topSubsongIndex)
    r.subsongIdx = *r.topSubsongIndex;
  else if (sidLike.contains(r.formatExt.toLower()) && r.trackPosition.value_or(0) > 0)
    r.subsongIdx = *r.trackPosition - 1;
  r.songId = requiredText(row, L("song_id"));
  r.collection = requiredText(row, L("collection"));
  r.title = optText(row, L("title"));
  r.album = optText(row, L("album"));
  r.albumId = optText(row, L("album_id"));
  r.downloadUrl = optText(row, L("download_url"));
  r.mirrorUrl = optText(row, L("mirror_url"));
  r.fileSize = intOr(row, L("file_size"), 0);
  r.year = optInt(row, L("year"));
  if (const QJsonValue ids = row.value(L("artist_ids")); ids.isArray()) {
    for (const QJsonValue& e : ids.toArray()) {
      if (e.isNull() || e.isUndefined()) continue;
      const QString t = e.isString() ? e.toString() : valueText(e);
      if (!t.isEmpty()) r.artistIds.append(t);
    }
  }
  r.totalCount = intOr(row, L("total_count"), 0);
  r.platform = optText(row, L("platform"));
  r.rating = optDouble(row, L("rating"));
  r.popularity = optInt(row, L("popularity"));
  r.artworkUrl = optText(row, L("artwork_url"));
  r.subsongCount = optInt(row, L("track_count"));
  if (!r.subsongCount) r.subsongCount = optInt(row, L("subsong_count"));
  r.topSongId = optText(row, L("top_song_id"));
  r.listenerDays = optInt(row, L("listener_days"));
  r.totalLengthMs = optInt(row, L("total_length_ms"));
  r.durationMs = optInt(row, L("subsong_length_ms"));
  r.auxFiles = readAuxFiles(row.value(L("aux_files")));
  r.meta = PlaylistTrackMeta::fromJson(row.value(L("meta")));
  if (const QJsonValue tracks = row.value(L("tracks")); tracks.isArray())
    for (const QJsonValue& e : tracks.toArray())
      if (e.isObject()) r.subsongs.append(AlbumSubsong::fromJson(e));
  r.matchTrackTitle = optText(row, L("match_track_title"));
  r.matchTrackIndex = optInt(row, L("match_track_index"));
  r.matchTrackLengthMs = optInt(row, L("match_track_length_ms"));
  r.isAlbum = row.value(L("item_type")) == QJsonValue(L("album"));
  r.path = optText(row, L("path"));
  const QJsonValue videos = row.value(L("videos"));
  r.hasVideo = (videos.isArray() && !videos.toArray().isEmpty()) || isTrue(row, L("has_video"));
  r.localPath = optText(row, L("_local_path"));
  r.compoPodium = CompoPodium::fromJson(row.value(L("compo_podium")));
  if (ext.isObject()) r.extRef = PlaylistExtRef::fromJson(ext.toObject());
  return r;
}

QJsonObject SearchResult::toJson() const {
  QJsonObject o;
  o.insert(L("song_id"), songId);
  o.insert(L("collection"), collection);
  putIf(o, "title", title);
  o.insert(L("filename"), filename);
  putIf(o, "album", album);
  putIf(o, "album_id", albumId);
  putIf(o, "top_song_id", topSongId);
  if (topSubsongIndex) o.insert(L("top_subsong_index"), double(*topSubsongIndex));
  if (listenerDays) o.insert(L("listener_days"), double(*listenerDays));
  if (totalLengthMs) o.insert(L("total_length_ms"), double(*totalLengthMs));
  o.insert(L("format_ext"), formatExt);
  putIf(o, "download_url", downloadUrl);
  putIf(o, "mirror_url", mirrorUrl);
  o.insert(L("file_size"), double(fileSize));
  if (year) o.insert(L("year"), double(*year));
  o.insert(L("artist_names"), QJsonArray::fromStringList(artistNames));
  if (!artistIds.isEmpty()) o.insert(L("artist_ids"), QJsonArray::fromStringList(artistIds));
  o.insert(L("total_count"), double(totalCount));
  putIf(o, "platform", platform);
  putIf(o, "rating", rating);
  putIf(o, "artwork_url", artworkUrl);
  if (trackPosition) o.insert(L("track_position"), double(*trackPosition));
  o.insert(L("subsong_index"), double(subsongIdx));
  if (subsongCount) o.insert(L("track_count"), double(*subsongCount));
  if (durationMs) o.insert(L("subsong_length_ms"), double(*durationMs));
  if (!auxFiles.isEmpty()) {
    QJsonArray a;
    for (const AuxFile& f : auxFiles) a.append(f.toJson());
    o.insert(L("aux_files"), a);
  }
  putIf(o, "_local_path", localPath);
  putIf(o, "path", path);
  return o;
}

SearchResult SearchResult::copyWith(const Changes& c) const {
  SearchResult r = *this;
  if (c.artistNames) r.artistNames = *c.artistNames;
  if (c.downloadUrl) r.downloadUrl = c.downloadUrl;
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
  c.dropDurationMs = !duration && index != subsongIdx;
  return copyWith(c);
}

SearchResult SearchResult::withSubsongEntry(qint64 index) const {
  Changes c;
  c.songId = songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('#') + QString::number(index);
  c.subsongIdx = index;
  c.resolvedSubsong = true;
  c.dropDurationMs = index != subsongIdx;
  return copyWith(c);
}

SearchResult SearchResult::narrowedToFile(const AlbumSubsong& e) const {
  Changes c;
  if (e.title && !e.title->isEmpty()) c.title = e.title;
  if (e.artist && !e.artist->isEmpty()) c.artistNames = QStringList{*e.artist};
  c.subsongIdx = e.subsong.value_or(0);
  c.dropDurationMs = !e.lengthMs;
  if (e.file && !e.file->isEmpty()) c.subsongCount = 1;
  c.resolvedSubsong = true;
  c.durationMs = e.lengthMs;
  c.subsongs = QList<AlbumSubsong>{e};
  return copyWith(c);
}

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
  if (r.durationS) s.durationMs = qint64(std::llround(*r.durationS * 1000.0));
  s.extRef = r;
  return s;
}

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

QString SearchResult::displayTitle() const {
  return title && !title->isEmpty() ? *title : filename;
}

QString SearchResult::artistLabel() const { return artistNames.join(L(" & ")); }

QString containerNameOf(const QString& filename, const QString& displayTitle) {
  if (filename.isEmpty()) return displayTitle;
  const int d = filename.lastIndexOf(QLatin1Char('.'));
  if (d <= 0) return filename;
  const QString after = filename.mid(d + 1);
  if (!after.isEmpty() && after.size() <= 5 && !after.contains(QLatin1Char(' ')))
    return filename.left(d);
  return filename;
}

QString subsongTitleBaseOf(const QString& displayTitle, const QString& containerName) {
  static const QRegularExpression numbered(QStringLiteral("^(.*) \\(\\d+\\)$"));
  QString t = displayTitle;
  for (;;) {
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

qint64 SearchResult::totalFileSize() const {
  qint64 n = fileSize;
  for (const AuxFile& f : auxFiles) n += f.fileSize;
  return n;
}

QString SearchResult::fileSizeLabel() const {
  const qint64 n = totalFileSize();
  if (n < 1024) return QStringLiteral("%1 B").arg(n);
  if (n < 1048576) return QStringLiteral("%1 KB").arg(std::llround(double(n) / 1024.0));
  return QStringLiteral("%1 MB").arg(QString::number(double(n) / 1048576.0, 'f', 1));
}

std::optional<QString> catalogueSongId(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  const QString s = id->section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0).trimmed();
  return uuidRe().match(s).hasMatch() ? std::optional<QString>(s) : std::nullopt;
}

std::pair<std::optional<QString>, qint64> catalogueSongRef(const std::optional<QString>& id,
                                                           qint64 fallback) {
  const auto u = catalogueSongId(id);
  if (!u) return {std::nullopt, fallback};
  const QString h = id->section(QLatin1Char('?'), 0, 0);
  const int hash = h.indexOf(QLatin1Char('#'));
  if (hash < 0) return {u, fallback};
  return {u, parseInt(h.mid(hash + 1)).value_or(fallback)};
}

std::optional<QString> playLogSongId(const QString& id) {
  const auto u = catalogueSongId(id);
  if (!u) return std::nullopt;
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
