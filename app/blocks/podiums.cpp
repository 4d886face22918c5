/*
 * Holds the podium rules the widgets rely on: colours, labels, the filter's stored form and the
 * counts per place. The functions keep no state. A filter is an optional number throughout, where
 * none or a negative means no filter, 0 any place and 1 to 3 one place.
 */
#include "blocks/podiums.h"

#include "l10n/app_localizations.h"

// Any rank but 1 and 2 gets the third colour, just as podiumRankLabel gives it the third label.
QColor podiumColour(int rank) {
  switch (rank) {
    case 1:
      return QColor(0xD4, 0xAF, 0x37);
    case 2:
      return QColor(0xAE, 0xB4, 0xBB);
    default:
      return QColor(0xB0, 0x70, 0x3C);
  }
}

QString podiumRankLabel(int rank) {
  const AppLocalizations& t = l10n();
  return rank == 1 ? t.podiumFirst() : rank == 2 ? t.podiumSecond() : t.podiumThird();
}

// The name falls back from competition to playlist to party. via then picks the wording, and an
// unrecognised via without a production reads like "self".
QString podiumLabel(const CompoPodium& podium) {
  const AppLocalizations& t = l10n();
  const QString place = podiumRankLabel(podium.rank);
  const QString name = podium.competitionName.value_or(
      podium.playlistName.value_or(podium.party.value_or(QString())));
  const auto self = [&] { return name.isEmpty() ? place : place + QStringLiteral(" — ") + name; };
  if (podium.via == QLatin1String("self")) return self();
  if (podium.via == QLatin1String("song")) return t.podiumContains(place, name);
  if (podium.production) return t.podiumMusicOf(*podium.production, place, name);
  return self();
}

// The count appears only without a filter and above zero; a chosen filter shows its place instead.
QString podiumChipLabel(std::optional<int> filter, qint64 count) {
  const AppLocalizations& t = l10n();
  if (!filter || *filter < 0)
    return count > 0
               ? t.searchPodium() + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')')
               : t.searchPodium();
  if (*filter == 0) return t.searchFacetSelected(t.searchPodium(), t.searchPodiumAny());
  return t.searchFacetSelected(t.searchPodium(), podiumRankLabel(*filter));
}

// A stored true means any place and false no filter. Numbers from 0 to below 4 are cut to whole
// ones, so 3.9 gives 3, while 4 and -1 give none.
std::optional<int> podiumFromStored(const QJsonValue& stored) {
  if (stored.isBool()) return stored.toBool() ? std::optional<int>(0) : std::nullopt;
  if (!stored.isDouble()) return std::nullopt;
  const double v = stored.toDouble();
  if (v < 0 || v >= 4) return std::nullopt;
  return int(v);
}

// All three places are preset, so one without a facet reads 0. " 2 " counts as place 2, other
// values are skipped, and a repeated place keeps its last count.
PodiumCounts podiumCounts(const QList<FacetCount>& facets) {
  PodiumCounts counts{{1, 0}, {2, 0}, {3, 0}};
  for (const FacetCount& f : facets) {
    if (f.facetKind != QLatin1String("podium")) continue;
    bool ok = false;
    const int place = f.value.trimmed().toInt(&ok);
    if (ok && place >= 1 && place <= 3) counts[place] = f.count;
  }
  return counts;
}

// Counts entries rather than reading facets; missing podiums and ranks outside 1 to 3 add nothing.
PodiumCounts podiumCountsOf(const QList<std::optional<CompoPodium>>& podiums) {
  PodiumCounts counts{{1, 0}, {2, 0}, {3, 0}};
  for (const auto& p : podiums)
    if (p && p->rank >= 1 && p->rank <= 3) ++counts[p->rank];
  return counts;
}

qint64 podiumTotal(const PodiumCounts& counts) {
  qint64 sum = 0;
  for (qint64 c : counts) sum += c;
  return sum;
}
