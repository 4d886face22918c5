#pragma once
// Detail records of an artist, a group (a demoscene group or label, a tag of the catalogue)
// and a production. Texts (biography, notes) are plain text; addresses (interview, notes,
// production links) are kept as data and opened only through openableLink(). Plain values,
// any thread.

#include "catalogue/song_context.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ArtistTag {
  QString name;
  std::optional<QString> category;
  friend bool operator==(const ArtistTag&, const ArtistTag&) = default;
};

// The artist's entry in an external module archive.
struct ArtistAmp {
  QString handle;
  qint64 moduleCount = 0;
};

struct ArtistDetails {
  QString name;
  std::optional<QString> country;
  std::optional<QString> bio;
  std::optional<QString> birthDate;
  std::optional<QString> birthSource;
  std::optional<QString> realName;
  QStringList aliases;
  QStringList countries;
  QStringList groups;
  std::optional<QString> interviewUrl;
  QList<ArtistAmp> amp;
  std::optional<qint64> songCount;
  QStringList collections;
  QList<ArtistTag> tags;
  std::optional<QString> notes;
  std::optional<QString> notesUrl;

  static ArtistDetails fromJson(const QJsonObject& o);
  bool isEmpty() const;
  QList<ArtistTag> nonGroupTags() const;
  QStringList groupNames() const;
};

struct GroupCounts {
  qint64 songs = 0, artists = 0, albums = 0, playlists = 0, productions = 0;

  static GroupCounts fromJson(const QJsonObject& o);
};

struct GroupDetails {
  QString name;
  std::optional<QString> note;
  std::optional<QString> notesUrl;
  qint64 artistCount = 0;
  QList<Artist> artists;
  GroupCounts counts;

  static GroupDetails fromJson(const QJsonObject& o);
};

struct ProductionDetails {
  qint64 id = 0;
  QString title;
  QStringList types;
  QStringList groups;
  std::optional<QString> releaseDate;
  std::optional<QString> link;     // "url", else "demozoo_url"
  std::optional<QString> picture;  // "artwork_url", else "screenshot_url"
  QList<SongVideo> videos;

  static ProductionDetails fromJson(const QJsonObject& o);
  std::optional<qint64> year() const { return releaseYear(releaseDate); }
  QString subtitle() const { return productionSubtitle(types, groups, year()); }
};
