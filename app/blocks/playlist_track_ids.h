#pragma once
// What the add-to-playlist sheet adds: local track ids made from what callers hold. A
// catalogue row gets (or keeps) its track row at the place its download is or will be kept;
// nothing is downloaded. A container row of a file already on disk is split into one row
// per subsong first. UI thread; the database work runs on its worker.

#include "catalogue/search_result.h"
#include "persistence/track_record.h"

#include <QCoro/QCoroTask>
#include <QStringList>

QCoro::Task<QStringList> trackIdsForResults(QList<SearchResult> rows);
QCoro::Task<QStringList> trackIdsForRecords(QList<TrackRecord> records);
QCoro::Task<QList<SearchResult>> expandForPlaylist(QList<SearchResult> rows);
