#pragma once
// FavouritesLoader: the favourites list as the Favourites screen shows it. Each reload reads
// the list and the files that are gone, publishes them, then completes in the background
// the titles of favourites that have no track row of their own (made-up "file #n" titles),
// from the catalogue album, the SID metadata or the file itself.
// Every reload takes a new generation; a load or an enrichment publishes only while its
// generation is still the newest, so an older run never overwrites a newer list.
// UI thread; the sources do their work elsewhere.

#include "persistence/track_record.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

class LocalDb;

class FavouritesLoader : public QObject {
  Q_OBJECT
public:
  struct Sources {
    std::function<QCoro::Task<QList<TrackRecord>>()> load;
    std::function<QCoro::Task<QSet<QString>>(QList<TrackRecord>)> missingFiles;
    // Subsong number -> title for the records of one file that have no track row.
    std::function<QCoro::Task<QHash<qint64, QString>>(QString path, QList<TrackRecord> group)>
        titles;
  };
  // The database's favourites, the presence cache, the catalogue, SID metadata and engine.
  static Sources standard(LocalDb* db);

  explicit FavouritesLoader(Sources sources, QObject* parent = nullptr);

  QCoro::Task<void> reload();

  const QList<TrackRecord>& tracks() const { return tracks_; }
  const QSet<QString>& missingFiles() const { return missing_; }
  bool loading() const { return loading_; }
  quint64 generation() const { return generation_; }

signals:
  void changed();

private:
  QCoro::Task<void> enrich(QList<TrackRecord> list, quint64 generation);

  Sources sources_;
  QList<TrackRecord> tracks_;
  QSet<QString> missing_;
  bool loading_ = true;
  quint64 generation_ = 0;
};
