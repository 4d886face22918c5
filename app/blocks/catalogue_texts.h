#pragma once
// Small texts of catalogue rows shared by every catalogue list (with the artist credit's
// names of catalogue/search_result.h): the second line of a song tile, the
// "Top n %" share of a popular row and a rating label, and what a failed catalogue request
// says. Plain functions; GUI thread (the texts of the current language).

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

#include "catalogue/search_result.h"

struct SearchResult;

QString songTileSubtitle(const SearchResult& row);
// The title line of a song tile: the matched track when the hit was one track of a file.
QString songTileTitle(const SearchResult& row);
// 100 - popularity clamped to 1..100, for popularity 95 or more; none below.
std::optional<int> topPercent(std::optional<qint64> popularity);
QString ratingLabel(double rating);  // "★ 4.5"

// A failed catalogue request in the user's words: the connection, too many requests, or that
// the catalogue could not deliver; the service's own text goes to the log under `tag`.
QString catalogueFailureText(const std::exception& e, const QString& tag);
