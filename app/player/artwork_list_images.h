#pragma once
// ArtworkListImages: artwork for the rows of a list, which a delegate draws with
// drawArtwork. Each row's reference is resolved once by the artwork widgets' rules (the
// stored file, the remote picture while it downloads, the platform placeholder) and its
// picture decoded off the UI thread at the row's size by ArtworkImages; until then the row
// gets its placeholder, or nothing. `updated` asks the view to repaint (coalesced to one a
// frame). One per list model or view; UI thread.

#include "player/artwork_resolver.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>

class QTimer;

class ArtworkListImages : public QObject {
  Q_OBJECT
public:
  explicit ArtworkListImages(QObject* parent = nullptr);

  // What to draw for the row now, at px pixels (null: nothing yet).
  QImage image(const ArtworkRef& ref, QSize px);

signals:
  void updated();

private:
  struct Row {
    ArtworkSource shown;  // null while the row's file is looked up
    ArtworkSource placeholder;
  };
  QCoro::Task<void> resolveRow(QString id, ArtworkRef ref, quint64 epoch);
  QImage decoded(const ArtworkSource& source, QSize px);
  void changedSoon();

  QHash<QString, Row> rows_;
  QSet<QString> waiting_;  // ArtworkImages keys this list waits for
  QTimer* coalesce_;
  quint64 epoch_ = 0;  // bumped with the store's generation
};
