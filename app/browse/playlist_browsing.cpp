/*
 * Derives what the party and playlist pages show from catalogue records, without keeping state.
 * One half sorts competitions into year groups by their tags; the other turns a track into its
 * place, its text lines and its match against a filter.
 */
#include "browse/playlist_browsing.h"

#include <QRegularExpression>
#include <algorithm>

#include "blocks/library_sort.h"

QString competitionYear(const Playlist& competition) {
  // Anchored at both ends: "1999" counts as a year, "2100" or "party1999" does not.
  static const QRegularExpression year(QStringLiteral("^(19|20)\\d\\d$"));
  for (const QString& tag : competition.tags)
    if (year.match(tag).hasMatch()) return tag;
  return kNoYear;
}

QList<YearGroup> competitionsByYear(const QList<Playlist>& competitions) {
  QList<YearGroup> groups;
  for (const Playlist& p : competitions) {
    const QString year = competitionYear(p);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const YearGroup& g) { return g.year == year; });
    if (it == groups.end())
      groups.append({year, {p}});
    else
      it->competitions.append(p);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const YearGroup& a, const YearGroup& b) {
    // Needed because the dash of kNoYear compares greater than digits and would otherwise come
    // first. Real years are all four digits, so comparing them as text gives their order.
    if ((a.year == kNoYear) != (b.year == kNoYear)) return b.year == kNoYear;
    return a.year > b.year;
  });
  return groups;
}

QString rankLabel(qint64 place) {
  switch (place) {
    case 1:
      return QStringLiteral("🥇");
    case 2:
      return QStringLiteral("🥈");
    case 3:
      return QStringLiteral("🥉");
    default:
      return QString::number(place);
  }
}

TrackPlace trackPlace(const SearchResult& track, int index) {
  TrackPlace p;
  const std::optional<qint64> rank = track.meta ? track.meta->rank : std::nullopt;
  p.ranked = rank.has_value();
  // Rank 2 gives position 2 and a medal. Without rank or stored position, index 4 gives position 5
  // and the plain label "5".
  p.position = rank ? *rank : track.trackPosition.value_or(index + 1);
  p.medal = p.ranked && p.position <= 3;
  p.label = p.ranked ? rankLabel(p.position) : QString::number(p.position);
  return p;
}

QString trackDetails(const SearchResult& track) {
  QStringList parts;
  const auto add = [&](const std::optional<QString>& v) {
    if (v && !v->isEmpty()) parts << *v;
  };
  if (track.meta) {
    add(track.meta->production);
    add(track.meta->group);
    add(track.meta->party);
    if (track.meta->year) parts << QString::number(*track.meta->year);
  }
  add(track.platform);
  return parts.join(QStringLiteral(" · "));
}

QString trackSubtitle(const SearchResult& track) {
  QStringList parts;
  if (const QString artists = track.artistLabel(); !artists.isEmpty()) parts << artists;
  if (const QString details = trackDetails(track); !details.isEmpty()) parts << details;
  return parts.join(QStringLiteral(" — "));
}

QList<int> visibleTrackIndices(const QList<SearchResult>& tracks, const QString& filter) {
  QList<int> out;
  for (int i = 0; i < tracks.size(); ++i) {
    const SearchResult& t = tracks.at(i);
    // The original indices are kept, so a filtered track can still be given its place in the whole
    // playlist.
    if (matchesFilterQuery(filter, {t.displayTitle(), t.artistLabel(), t.album})) out << i;
  }
  return out;
}
