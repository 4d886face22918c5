/*
 * Recognises UADE files by name, turns service answers into UADE, SAP and SID records, and looks
 * records up by the MD5 of a file's content. The UADE and SAP services try their memory map first,
 * then the local database, then the network, and store a fetched record in both on the way back.
 * They hand hashing and disk checks to offThread() and touch their maps only outside those jobs.
 */
#include "catalogue/format_metadata.h"
#include "catalogue/file_names.h"

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db_calls.h"
#include "catalogue/uade_names.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace catalogue_calls;
using json_read::optInt;
using json_read::optText;

namespace {

// A UADE name as an extension: the table without the two prefix-only names.
bool isUadeExtension(const QString& ext) {
  return ext != QLatin1String("smpl") && ext != QLatin1String("mod") && isUadePrefixToken(ext);
}

QList<SidCover> coversOf(const QJsonObject& o) {
  return sidCoversFromJson(o.value(QLatin1String("covers")));
}

bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

}  // namespace

// ---------------------------------------------------------------- names

bool isUadePath(const QString& path) {
  const QString name = catalogue::baseOf(path);
  const int d = name.indexOf(QLatin1Char('.'));
  // A leading dot would leave an empty prefix, hence d > 0. For "mod.intro" d is 3 and the prefix
  // "mod" decides; in "intro.mod" the same token stands last, where isUadeExtension() turns it
  // down.
  if (d > 0 && isUadePrefixToken(QStringView(name).left(d))) return true;
  const int last = name.lastIndexOf(QLatin1Char('.'));
  if (last < 0) return false;
  return isUadeExtension(name.mid(last + 1).toLower());
}

// The suffix is appended to the whole name and does not replace the extension: "tune.mod" looks
// for "tune.mod.as". Both spellings are tried for file systems that tell them apart.
bool hasAmigaSynthCompanion(const QString& path) {
  if (path.isEmpty()) return false;
  for (const char* suffix : {".as", ".AS", ".nt", ".NT"})
    if (QFileInfo(path + QLatin1String(suffix)).isFile()) return true;
  return false;
}

// The name test runs first, so the disk is read only when the name does not settle it.
bool isUadeFileAt(const QString& path) { return isUadePath(path) || hasAmigaSynthCompanion(path); }

QString uadeDisplayName(const QString& path) {
  const QString name = catalogue::baseOf(path);
  const int first = name.indexOf(QLatin1Char('.'));
  if (first > 0 && isUadePrefixToken(QStringView(name).left(first))) {
    const QString rest = name.mid(first + 1).trimmed();
    // A name such as "mod." has nothing after its prefix and falls through: last is 3 and the
    // result is "mod". With a leading dot alone, as in ".hidden", the name stays whole.
    if (!rest.isEmpty()) return rest;
  }
  const int last = name.lastIndexOf(QLatin1Char('.'));
  return last > 0 ? name.left(last) : name;
}

QString containerNameOf(const TrackRecord& track) { return uadeDisplayName(track.filePath); }

// ---------------------------------------------------------------- UADE records

UadeInfo uadeInfoFromJson(const QJsonObject& o) {
  UadeInfo info;
  // A missing min_subsong counts as 1, and a missing count becomes 0, which uadeInfoIsKnown()
  // reads as unknown.
  info.minSubsong = optInt(o, QLatin1StringView("min_subsong")).value_or(1);
  info.subsongCount = optInt(o, QLatin1StringView("subsong_count")).value_or(0);
  info.format = optText(o, QLatin1StringView("format"));
  info.channels = optInt(o, QLatin1StringView("channels"));
  const QJsonValue authors = o.value(QLatin1String("authors"));
  if (authors.isArray())
    for (const QJsonValue& a : authors.toArray())
      if (a.isString()) info.authors << a.toString();
  info.album = optText(o, QLatin1StringView("album"));
  info.year = optInt(o, QLatin1StringView("year"));
  const QJsonValue subs = o.value(QLatin1String("subsongs"));
  if (subs.isArray()) {
    for (const QJsonValue& v : subs.toArray()) {
      if (!v.isObject()) continue;
      const QJsonObject s = v.toObject();
      info.subsongs << UadeSubsong{optInt(s, QLatin1StringView("idx")).value_or(0),
                                   optInt(s, QLatin1StringView("length_ms")),
                                   optText(s, QLatin1StringView("songend"))};
    }
  }
  // uadePlayableSubsongs() and uadeDurationMsFor() pick by position, so the list must be in idx
  // order whatever order the answer had; entries with equal idx keep theirs.
  std::stable_sort(info.subsongs.begin(), info.subsongs.end(),
                   [](const UadeSubsong& a, const UadeSubsong& b) { return a.idx < b.idx; });
  return info;
}

// A length of 0 means broken, an absent length does not. songend is cut at commas and plus signs
// and compared token by token, so "x+n" is broken while "noise" is not.
bool uadeSubsongIsBroken(const UadeSubsong& s) {
  if (s.lengthMs && *s.lengthMs == 0) return true;
  const QString end = s.songend.value_or(QString());
  for (const QString& token : end.split(QRegularExpression(QStringLiteral("[,+]"))))
    if (token == QLatin1String("n")) return true;
  return false;
}

bool uadeInfoIsKnown(const UadeInfo& info) {
  return info.subsongCount > 0 && !info.subsongs.isEmpty();
}

QList<UadeSubsong> uadePlayableSubsongs(const UadeInfo& info) {
  if (info.subsongs.isEmpty()) return {};
  QList<UadeSubsong> out;
  for (const UadeSubsong& s : info.subsongs)
    if (!uadeSubsongIsBroken(s)) out << s;
  // When all subsongs are broken the first is offered all the same, so a record that lists
  // subsongs never yields an empty list.
  if (out.isEmpty()) out << info.subsongs.first();
  return out;
}

// An idx match wins even when its length is absent. Without a match the index serves as a list
// position and is clamped: with idx 1, 2 and 3, index 7 becomes position 2 and gives the third
// length, while index 0 gives the first.
std::optional<qint64> uadeDurationMsFor(const UadeInfo& info, qint64 index) {
  if (info.subsongs.isEmpty()) return std::nullopt;
  for (const UadeSubsong& s : info.subsongs)
    if (s.idx == index) return s.lengthMs;
  const qint64 at = std::clamp<qint64>(index, 0, info.subsongs.size() - 1);
  return info.subsongs[at].lengthMs;
}

// ---------------------------------------------------------------- SAP and SID records

bool StilEntry::isEmpty() const {
  return !nonEmpty(name) && !nonEmpty(author) && !nonEmpty(title) && !nonEmpty(artist) &&
         !nonEmpty(comment) && covers.isEmpty();
}

StilEntry StilEntry::fromJson(const QJsonObject& o) {
  // Aggregate initialisation goes by position, so this order must follow the field order of
  // StilEntry.
  return StilEntry{
      optText(o, QLatin1StringView("name")),    optText(o, QLatin1StringView("author")),
      optText(o, QLatin1StringView("title")),   optText(o, QLatin1StringView("artist")),
      optText(o, QLatin1StringView("comment")), coversOf(o)};
}

SapInfo SapInfo::fromJson(const QJsonObject& row) {
  json_read::reqText(row, QLatin1StringView("md5"), "SapInfo");
  optInt(row, QLatin1StringView("subsong_count"));
  const QJsonValue stil = row.value(QLatin1String("stil"));
  if (!stil.isUndefined() && !stil.isNull() && !stil.isObject())
    throw CatalogueTypeError(QStringLiteral("SapInfo: stil is not an object"));
  // toObject() of a missing or null stil is an empty object, which yields an entry without texts.
  return SapInfo{StilEntry::fromJson(stil.toObject()),
                 optInt(row, QLatin1StringView("default_subsong"))};
}

// There is no positional fallback as in uadeDurationMsFor(): an idx that is not listed gives none.
std::optional<SidSubsongInfo> SidInfo::subsongAt(qint64 index) const {
  for (const SidSubsongInfo& s : subsongs)
    if (s.idx == index) return s;
  return std::nullopt;
}

SidInfo SidInfo::fromJson(const QJsonObject& row) {
  json_read::reqText(row, QLatin1StringView("md5"), "SidInfo");
  SidInfo info;
  info.subsongCount = optInt(row, QLatin1StringView("subsong_count"));
  info.defaultSubsong = optInt(row, QLatin1StringView("default_subsong"));
  const QJsonValue g = row.value(QLatin1String("stil_global"));
  if (g.isObject()) info.globalStil = StilEntry::fromJson(g.toObject());
  for (const QJsonValue& v : row.value(QLatin1String("subsongs")).toArray()) {
    // An element that is not an object becomes an empty one here and then lacks the idx that
    // reqInt() demands.
    const QJsonObject o = v.toObject();
    info.subsongs << SidSubsongInfo{
        json_read::reqInt(o, QLatin1StringView("idx"), "SidSubsongInfo"),
        optInt(o, QLatin1StringView("length_ms")), StilEntry::fromJson(o)};
  }
  return info;
}

// The file is hashed as a stream, so it is not loaded whole. The result is 32 lower-case hex
// digits, the key of the lookups below; a file that cannot be read gives none.
std::optional<QString> fileMd5(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&f)) return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

// ---------------------------------------------------------------- the calls

QCoro::Task<std::optional<UadeInfo>> QuavenDb::getUadeInfo(QString md5) {
  QJsonObject params;
  params.insert(L("p_md5"), md5);
  const RpcAnswer answer = co_await post(L("get_uade_info"), params, plainHeaders(), 15000);
  const QJsonValue body = json200(answer, L("get_uade_info"));
  // The answer may be a bare row or a list whose first element is the row. An empty list or a bare
  // null means no record; other shapes throw.
  QJsonValue row = body;
  if (body.isArray()) {
    if (body.toArray().isEmpty()) co_return std::nullopt;
    row = body.toArray().first();
    if (!row.isObject()) throw CatalogueTypeError(L("get_uade_info: row is not an object"));
  }
  if (row.isUndefined() || row.isNull()) co_return std::nullopt;
  if (!row.isObject()) throw CatalogueTypeError(L("get_uade_info: answer is not an object"));
  co_return uadeInfoFromJson(row.toObject());
}

QCoro::Task<QHash<QString, UadeInfo>> QuavenDb::getUadeInfoBatch(QStringList md5s) {
  QHash<QString, UadeInfo> out;
  if (md5s.isEmpty()) co_return out;
  QJsonObject params;
  params.insert(L("p_md5s"), QJsonArray::fromStringList(md5s));
  const RpcAnswer answer = co_await post(L("get_uade_info_batch"), params, plainHeaders(), 30000);
  for (const QJsonValue& v :
       listOf(json200(answer, L("get_uade_info_batch")), L("get_uade_info_batch"))) {
    // Rows without a text md5 cannot be keyed and are passed over; an md5 that got no row is
    // simply absent from the result.
    if (!v.isObject() || !v.toObject().value(QLatin1String("md5")).isString()) continue;
    out.insert(v.toObject().value(QLatin1String("md5")).toString(), uadeInfoFromJson(v.toObject()));
  }
  co_return out;
}

namespace {

// One STIL lookup: the record, none for a tune the service does not know (or a status
// other than 200, or an answer that does not read); throws only when no answer came.
template <typename Info>
QCoro::Task<std::optional<Info>> stilLookup(QString procedure, QString md5) {
  QJsonObject params;
  params.insert(L("p_md5"), md5);
  // Awaited outside the try, so a failed request reaches the caller as an exception, while an
  // unusable answer becomes none. SapInfoService::forMd5() depends on that difference.
  const RpcAnswer answer = co_await post(procedure, params, QuavenDb::plainHeaders(), 20000);
  try {
    if (answer.status != 200) co_return std::nullopt;
    const QJsonValue row = json_read::firstRow(QuavenDb::parseAnswer(answer));
    if (!row.isObject() || !row.toObject().contains(QLatin1String("md5"))) co_return std::nullopt;
    co_return Info::fromJson(row.toObject());
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<SapInfo>> QuavenDb::querySapInfo(QString md5) {
  return stilLookup<SapInfo>(L("get_sap_info"), std::move(md5));
}

QCoro::Task<std::optional<SidInfo>> QuavenDb::querySidInfo(QString md5) {
  return stilLookup<SidInfo>(L("get_sid_info"), std::move(md5));
}

QCoro::Task<std::optional<SapInfo>> QuavenDb::getSapInfo(QString md5) {
  // Here the difference is dropped: a failed request also gives none.
  try {
    co_return co_await querySapInfo(md5);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<SidInfo>> QuavenDb::getSidInfo(QString md5) {
  try {
    co_return co_await querySidInfo(md5);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

// ---------------------------------------------------------------- UADE service

UadeInfoService& UadeInfoService::instance() {
  static UadeInfoService s;
  return s;
}

void UadeInfoService::reset() {
  // Only memory is forgotten; the rows in the local database stay.
  byMd5_.clear();
  md5ByPath_.clear();
}

QCoro::Task<std::optional<UadeInfo>> UadeInfoService::forPath(QString path) {
  // The job owns a copy of path and touches no member of the service, since it runs off this
  // thread. Files that are not UADE files are not hashed.
  auto job1 = [path]() -> std::optional<QString> {
    if (!isUadeFileAt(path)) return std::nullopt;
    return fileMd5(path);
  };
  const std::optional<QString> md5 = co_await offThread(std::move(job1));
  if (!md5) co_return std::nullopt;
  // Noted before the lookup, because cachedForPath() needs both maps: path to md5, then md5 to
  // record.
  md5ByPath_.insert(path, *md5);
  co_return co_await forMd5(*md5);
}

QCoro::Task<std::optional<UadeInfo>> UadeInfoService::forMd5(QString md5) {
  if (const auto it = byMd5_.constFind(md5); it != byMd5_.constEnd()) co_return *it;
  try {
    LocalDb* db = QuavenDb::library();
    if (auto cached = co_await db->getUadeCache(md5)) {
      byMd5_.insert(md5, *cached);
      co_return cached;
    }
    // A missing record is not remembered, so the next call asks the service again.
    if (auto fetched = co_await QuavenDb::getUadeInfo(md5)) {
      co_await db->upsertUadeCache(md5, *fetched);
      byMd5_.insert(md5, *fetched);
      co_return fetched;
    }
  } catch (const std::exception& e) {
    QuavenDb::log(QStringLiteral("[uade-info] %1: %2").arg(md5, QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

// Answers at once from memory, and so only for paths that forPath() has hashed.
std::optional<UadeInfo> UadeInfoService::cachedForPath(const QString& path) const {
  const auto md5 = md5ByPath_.constFind(path);
  if (md5 == md5ByPath_.constEnd()) return std::nullopt;
  const auto info = byMd5_.constFind(*md5);
  return info == byMd5_.constEnd() ? std::nullopt : std::optional<UadeInfo>(*info);
}

QCoro::Task<void> UadeInfoService::prefetchPaths(QStringList paths) {
  auto job2 = [paths] {
    QList<QPair<QString, QString>> out;  // (md5, path)
    for (const QString& p : paths)
      if (isUadeFileAt(p))
        if (const auto md5 = fileMd5(p)) out.append({*md5, p});
    return out;
  };
  const QList<QPair<QString, QString>> hashed = co_await offThread(std::move(job2));
  QStringList wanted;
  LocalDb* db = QuavenDb::library();
  for (const auto& [md5, path] : hashed) {
    // Files with equal content share one md5, which is requested once. Records already in the
    // database are not loaded here; forMd5() does that when one is wanted.
    if (byMd5_.contains(md5) || wanted.contains(md5)) continue;
    try {
      if (co_await db->getUadeCache(md5)) continue;
    } catch (const std::exception&) {
    }
    // A failed database read also ends here, so the service is asked instead.
    wanted << md5;
  }
  if (wanted.isEmpty()) co_return;
  try {
    const QHash<QString, UadeInfo> got = co_await QuavenDb::getUadeInfoBatch(wanted);
    for (auto it = got.constBegin(); it != got.constEnd(); ++it) {
      co_await db->upsertUadeCache(it.key(), it.value());
      byMd5_.insert(it.key(), it.value());
    }
  } catch (const std::exception& e) {
    QuavenDb::log(QStringLiteral("[uade-info] batch: ") + QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------- SAP service

SapInfoService& SapInfoService::instance() {
  static SapInfoService s;
  return s;
}

void SapInfoService::reset() { byMd5_.clear(); }

QCoro::Task<std::optional<SapInfo>> SapInfoService::forPath(QString path) {
  auto job3 = [path] { return fileMd5(path); };
  const auto md5 = co_await offThread(std::move(job3));
  if (!md5) co_return std::nullopt;
  co_return co_await forMd5(*md5);
}

QCoro::Task<std::optional<SapInfo>> SapInfoService::forMd5(QString md5) {
  if (const auto it = byMd5_.constFind(md5); it != byMd5_.constEnd()) co_return *it;
  LocalDb* db = QuavenDb::library();
  if (const auto cached = co_await db->getSapInfoCache(md5)) {
    // An empty row records that no STIL text was found, so info stays none and is remembered as
    // such, without a new request. A record rebuilt from a filled row carries no default subsong,
    // unlike one fresh from the service.
    std::optional<SapInfo> info;
    if (!cached->isEmpty())
      info = SapInfo{StilEntry{cached->stilName, cached->stilAuthor, cached->stilTitle,
                               cached->stilArtist, cached->stilComment, cached->stilCovers},
                     std::nullopt};
    byMd5_.insert(md5, info);
    co_return info;
  }
  std::optional<SapInfo> info;
  try {
    info = co_await QuavenDb::querySapInfo(md5);
  } catch (const std::exception&) {
    co_return std::nullopt;  // no answer: asked again next time
  }
  // Stays at its defaults when info is none, which makes the empty row that the cache branch above
  // recognises.
  SapInfoCache row;
  if (info)
    row = SapInfoCache{info->stil.name,   info->stil.author,  info->stil.title,
                       info->stil.artist, info->stil.comment, info->stil.covers};
  co_await db->upsertSapInfoCache(md5, row);
  byMd5_.insert(md5, info);
  co_return info;
}
