#pragma once
// Metadata the catalogue service knows by a file's MD5, for formats that carry little of
// their own: Amiga player formats played through UADE (subsong lengths, authors, format),
// Atari SAP and C64 SID tunes (STIL texts and subsong data). UadeInfoService keeps a memory
// and the library's cache (a miss is asked again); SapInfoService remembers a miss too.
// A lookup that got no answer at all (offline, time-out) is never remembered as a miss.
// The services are process-wide and live for the run; UI thread. MD5s are computed off it.

#include "persistence/format_caches.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct TrackRecord;

// ---- UADE names and records ----

// Amiga naming puts the format first (mdat.Title): a prefix from the UADE table, or an
// extension from it (without "smpl" and "mod").
bool isUadePath(const QString& path);
bool hasAmigaSynthCompanion(const QString& path);  // reads the disk
bool isUadeFileAt(const QString& path);            // reads the disk
QString uadeDisplayName(const QString& path);
// The name a container file is shown by (the tracks row's file).
QString containerNameOf(const TrackRecord& track);

// Throws CatalogueTypeError for a value of the wrong kind.
UadeInfo uadeInfoFromJson(const QJsonObject& o);
bool uadeSubsongIsBroken(const UadeSubsong& s);
bool uadeInfoIsKnown(const UadeInfo& info);
QList<UadeSubsong> uadePlayableSubsongs(const UadeInfo& info);
std::optional<qint64> uadeDurationMsFor(const UadeInfo& info, qint64 index);

// ---- SAP and SID records ----

// One STIL entry (the SID Tune Information List's texts of a tune or a subsong).
struct StilEntry {
  std::optional<QString> name, author, title, artist, comment;
  QList<SidCover> covers;
  bool isEmpty() const;
  static StilEntry fromJson(const QJsonObject& o);
};

struct SapInfo {
  StilEntry stil;
  std::optional<qint64> defaultSubsong;
  bool hasStil() const { return !stil.isEmpty(); }
  static SapInfo fromJson(const QJsonObject& row);  // "md5" must be a text
};

struct SidSubsongInfo {
  qint64 idx = 0;
  std::optional<qint64> lengthMs;
  StilEntry stil;
};

struct SidInfo {
  std::optional<qint64> subsongCount;
  std::optional<qint64> defaultSubsong;
  std::optional<StilEntry> globalStil;
  QList<SidSubsongInfo> subsongs;
  std::optional<SidSubsongInfo> subsongAt(qint64 index) const;
  static SidInfo fromJson(const QJsonObject& row);  // a subsong without a numeric idx throws
};

// The whole file's MD5 in lower-case hex, read in blocks; none when it cannot be read.
std::optional<QString> fileMd5(const QString& path);

// ---- the services ----

class UadeInfoService {
public:
  static UadeInfoService& instance();

  QCoro::Task<std::optional<UadeInfo>> forPath(QString path);
  QCoro::Task<std::optional<UadeInfo>> forMd5(QString md5);
  std::optional<UadeInfo> cachedForPath(const QString& path) const;  // memory only
  QCoro::Task<void> prefetchPaths(QStringList paths);

private:
  template <class> friend struct TestAccess;
  void reset();
  QHash<QString, UadeInfo> byMd5_;
  QHash<QString, QString> md5ByPath_;
};

class SapInfoService {
public:
  static SapInfoService& instance();

  QCoro::Task<std::optional<SapInfo>> forPath(QString path);
  QCoro::Task<std::optional<SapInfo>> forMd5(QString md5);

private:
  template <class> friend struct TestAccess;
  void reset();
  QHash<QString, std::optional<SapInfo>> byMd5_;  // a miss is remembered as none
};
