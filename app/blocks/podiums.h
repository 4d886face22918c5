#pragma once
// Competition podiums as the catalogue lists show them: the texts of a podium and of the
// podium filter chip, the counts per place from facet rows or podium records, and the
// stored form of the filter. Podium filter values: -1 or none = no filter, 0 = any podium
// place, 1..3 = that place. Plain functions over the current language's texts; any thread
// that owns the texts (the GUI thread).

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "catalogue/catalogue_records.h"
#include "catalogue/search_records.h"

using PodiumCounts = QMap<int, qint64>;  // place 1..3 -> count, all three keys present

QColor podiumColour(int rank);
QString podiumRankLabel(int rank);  // "1st", "2nd", "3rd" (any other rank)
QString podiumLabel(const CompoPodium& podium);
QString podiumChipLabel(std::optional<int> filter, qint64 count);
std::optional<int> podiumFromStored(const QJsonValue& stored);
PodiumCounts podiumCounts(const QList<FacetCount>& facets);
PodiumCounts podiumCountsOf(const QList<std::optional<CompoPodium>>& podiums);
qint64 podiumTotal(const PodiumCounts& counts);
