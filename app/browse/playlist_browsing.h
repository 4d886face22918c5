#pragma once
// What the party page and the playlist page make of their rows: a party's competitions
// grouped by year (newest first, those without a year last), and a server playlist's tracks
// with their place (rank, else position), medal, details line and the filter over them.
// Plain functions; GUI thread (texts of the current language where they have any).

#include <QList>
#include <QString>

#include "catalogue/playlist_records.h"

// The first tag that is a year from 1900 to 2099, else "—".
QString competitionYear(const Playlist& competition);
inline const QString kNoYear = QStringLiteral("—");

struct YearGroup {
  QString year;  // kNoYear: the others
  QList<Playlist> competitions;
};
QList<YearGroup> competitionsByYear(const QList<Playlist>& competitions);

struct TrackPlace {
  qint64 position = 0;
  bool ranked = false;
  bool medal = false;
  QString label;  // a medal for places 1 to 3 of a ranking, else the number (lists draw
                  // the medals themselves)
};
// The place of the track at index i of the whole playlist.
TrackPlace trackPlace(const SearchResult& track, int index);
QString rankLabel(qint64 place);
// Production, group, party, year and platform, each when known, joined with " · ".
QString trackDetails(const SearchResult& track);
// The artists and the details, joined with " — ".
QString trackSubtitle(const SearchResult& track);
// The indices of the tracks the filter keeps (title, artists, album); all for none.
QList<int> visibleTrackIndices(const QList<SearchResult>& tracks, const QString& filter);
