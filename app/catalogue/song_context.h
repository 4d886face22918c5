#pragma once
// Records of a song's context as the catalogue gives it: the song's fresh row, its tags,
// videos, notes, productions and per-subsong scores. Texts are plain text; links (video,
// note and production addresses) are kept as data and opened only through
// openableLink(). Plain values, any thread.

#include "catalogue/search_result.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// An artist of the catalogue: both texts required.
struct Artist {
  QString id;
  QString name;

  static Artist fromJson(const QJsonObject& o);  // FormatException without a text id or name
  static std::optional<Artist> ifWellFormed(const QJsonObject& o);  // none instead
  friend bool operator==(const Artist&, const Artist&) = default;
};

struct SongVideo {
  QString url;
  QString provider;
  std::optional<QString> thumbnail;
  std::optional<QString> title;
  QString kind = QStringLiteral("own");
  bool placed = false;
  std::optional<QString> videoId;
  std::optional<qint64> productionId;
  std::optional<QString> songId;
  std::optional<qint64> startSeconds;

  // None without a non-empty text "url".
  static std::optional<SongVideo> fromJson(const QJsonObject& o);
};

struct SongNote {
  QString note;  // trimmed, never empty
  QString kind = QStringLiteral("own");
  std::optional<QString> title;
  std::optional<QString> url;
  bool placed = false;

  static std::optional<SongNote> fromJson(const QJsonObject& o);
};

struct SubsongScore {
  qint64 subsong = 0;
  std::optional<qint64> popularity;
  std::optional<double> rating;

  static std::optional<SubsongScore> fromJson(const QJsonObject& o);  // none without "subsong"
};

// A production (demo, game, release) a song belongs to or is used in.
struct ProductionRef {
  qint64 id = 0;
  std::optional<QString> title;
  QString kind = QStringLiteral("used_in");  // "own": the song's own production
  QStringList types;
  QStringList groups;
  std::optional<QString> releaseDate;
  std::optional<QString> url;
  std::optional<QString> artworkUrl;

  static ProductionRef fromJson(const QJsonObject& o);
  std::optional<qint64> year() const;  // first four characters of the release date
  QString subtitle() const;            // types · groups · year
  QString label() const;               // title (first group, year)
};

struct SongContext {
  SearchResult song;
  QMap<QString, QStringList> tags;  // category -> tags
  QList<SongVideo> videos;
  QList<SongNote> notes;
  QList<ProductionRef> productions;
  QMap<qint64, SubsongScore> subsongScores;

  // Throws for a song row that fails to read; bad list elements are dropped and logged.
  static SongContext fromJson(const QJsonObject& answer);
  QList<ProductionRef> usedIn() const;
  std::optional<ProductionRef> ownProduction() const;
};

// The year of a release date text ("1993-05" gives 1993); none when shorter or not numeric.
std::optional<qint64> releaseYear(const std::optional<QString>& date);
// "types · groups joined by ", " · year", each part only when present.
QString productionSubtitle(const QStringList& types, const QStringList& groups,
                           std::optional<qint64> year);
