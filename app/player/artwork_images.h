#pragma once
// ArtworkImages: the one in-memory store of decoded artwork pictures, shared by every
// artwork view and list. A picture is decoded off the UI thread at the size it is drawn
// (QImageReader::setScaledSize, so a large cover is never decoded whole for a thumbnail),
// kept in a byte-bounded cache, and announced by `ready`. A remote address is fetched to
// memory only; the artwork store keeps the files. The store's evictions drop stale pictures.
// UI thread.

#include "player/artwork_decode.h"

#include <QCache>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

// Where a picture comes from.
struct ArtworkSource {
  enum class Kind { None, File, Asset, Remote };
  Kind kind = Kind::None;
  QString location;  // file path, asset path ("assets/placeholders/c64.png") or address

  static ArtworkSource file(const QString& path) { return {Kind::File, path}; }
  static ArtworkSource asset(const QString& assetPath) { return {Kind::Asset, assetPath}; }
  static ArtworkSource remote(const QString& url) { return {Kind::Remote, url}; }
  bool isNull() const { return kind == Kind::None || location.isEmpty(); }
  friend bool operator==(const ArtworkSource&, const ArtworkSource&) = default;
};

class ArtworkImages : public QObject {
  Q_OBJECT
public:
  static ArtworkImages& instance();

  // The picture at this pixel size when decoded: a null image when it failed to decode;
  // none when it is not in memory.
  std::optional<QImage> cached(const ArtworkSource& source, QSize px,
                               ArtworkScaling scaling = ArtworkScaling::Cover) const;
  // Starts decoding unless the picture is in memory or on its way; `ready` follows.
  void request(const ArtworkSource& source, QSize px,
               ArtworkScaling scaling = ArtworkScaling::Cover);
  // The picture, decoded when needed (null on failure).
  QCoro::Task<QImage> load(ArtworkSource source, QSize px,
                           ArtworkScaling scaling = ArtworkScaling::Cover);

  // Drops every size of a file's or address's picture.
  void evict(const QString& location);
  // Drops one size of a picture when no one else holds it: a view that moved on from it.
  void dropUnshared(const ArtworkSource& source, QSize px, ArtworkScaling scaling);
  void setBudgetBytes(qint64 bytes);

  static QString keyOf(const ArtworkSource& source, QSize px, ArtworkScaling scaling);

signals:
  void ready(const QString& key);

private:
  ArtworkImages();
  QFuture<QImage> start(const ArtworkSource& source, QSize px, ArtworkScaling scaling,
                        const QString& key);
  QFuture<QByteArray> remoteBytes(const QString& url);
  QCoro::Task<void> fetchInto(QString url);
  void store(const QString& key, const QString& location, const QImage& image);

  QCache<QString, QImage> images_;  // cost in KiB
  QSet<QString> failed_;
  QHash<QString, QFuture<QImage>> pending_;
  QHash<QString, QList<std::shared_ptr<QPromise<QByteArray>>>> fetching_;  // by address
  QHash<QString, QSet<QString>> keysByLocation_;
  QHash<QString, quint64> locationEpoch_;  // bumped by evictions: older decodes are not kept
};
