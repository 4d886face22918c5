#pragma once
// Small texts of catalogue rows shared by every catalogue list (with the artist credit's
// names of catalogue/search_result.h): the second line of a song tile, the
// "Top n %" share of a popular row and a rating label. Plain functions; GUI thread (the
// texts of the current language).

#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/search_result.h"

struct SearchResult;

QString songTileSubtitle(const SearchResult& row);
// The title line of a song tile: the matched track when the hit was one track of a file.
QString songTileTitle(const SearchResult& row);
// 100 - popularity clamped to 1..100, for popularity 95 or more; none below.
std::optional<int> topPercent(std::optional<qint64> popularity);
QString ratingLabel(double rating);  // "★ 4.5"
