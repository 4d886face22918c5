#pragma once
// What an album played from a list (a search or browse row's play button) must fetch first:
// a container album is expanded into its subsongs; an album archive is fetched and unpacked
// unless its first file is already on disk (a failure of the archive keeps the rows as they
// are: the queue fetches each entry itself). UI thread.

#include <QCoro/QCoroTask>
#include <optional>

#include "catalogue/search_result.h"

// Throws when a container cannot be expanded.
QCoro::Task<QList<SearchResult>> albumRowsReadyToPlay(QList<SearchResult> rows, QString album,
                                                      QString collection,
                                                      std::optional<QString> platform);
