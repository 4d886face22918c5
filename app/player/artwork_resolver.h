#pragma once
// What an artwork view shows for a track's or album's artwork reference: the stored file,
// the remote picture while its file downloads, or the platform placeholder. The rules are
// the artwork widgets' (a local address is shown when it exists; a remote one goes through
// the artwork store; without an address, the music file's sidecar, folder or embedded
// picture), kept free of widgets so that lists and tests share them. UI thread.

#include "player/artwork_images.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

struct ArtworkRef {
  QString url;            // address, or a local image path when it does not begin with "http"
  QString album;          // the album title: with albumDir, the album's own artwork file
  QString localFilePath;  // the music file the artwork accompanies
  QString albumDir;
  QString fileName;  // helps choose the placeholder by its extension
  QString platformName;
  QString backend;
  bool priority = false;  // download at once and revalidate (else queued per host)

  friend bool operator==(const ArtworkRef&, const ArtworkRef&) = default;
};

// An address the artwork store fetches; anything else is a local image path.
inline bool isRemoteArtworkUrl(const QString& url) { return url.startsWith(QLatin1String("http")); }
// "placeholder:" + asset path: the key a view reports for its placeholder.
QString placeholderKey(const QString& assetPath);
// False only for a placeholder's key.
bool artworkKeyIsRealCover(const QString& key);
// The placeholder picture of a reference (its platform, back-end or extension).
QString placeholderAssetFor(const ArtworkRef& ref);
// What stands for a source in reports: the path, the address or the placeholder's key.
QString reportKeyOf(const ArtworkSource& source);

// The stored file a reference shows at once (local address, path known to the store),
// without waiting; none when it must be looked up.
std::optional<QString> immediateArtworkPath(const ArtworkRef& ref);
// Steps of resolving that wait: the store's answer, or the finished download, or the
// sidecar, folder and embedded pictures of the music file.
QCoro::Task<std::optional<QString>> resolveArtworkPath(ArtworkRef ref);

// ArtworkResolver: follows one reference for a view. It re-resolves when the address or
// the music file changes and when ArtworkCache.generation moves; answers that arrive for
// an older reference are dropped; shownChanged fires only when the shown picture changes.
class ArtworkResolver : public QObject {
  Q_OBJECT
public:
  explicit ArtworkResolver(QObject* parent = nullptr);

  void setRef(const ArtworkRef& ref);
  const ArtworkRef& ref() const { return ref_; }
  // The picture to draw: the stored file, else the remote picture, else the placeholder;
  // a null source while a lookup that may still find a file runs (a view then keeps what
  // it shows).
  ArtworkSource shown() const;
  std::optional<QString> shownPath() const { return shownPath_; }
  ArtworkSource placeholder() const;

signals:
  void shownChanged();

private:
  void resolve(bool refChanged);
  QCoro::Task<void> resolveAsync(quint64 serial);
  void settle(std::optional<QString> path, bool looking);

  ArtworkRef ref_;
  std::optional<QString> shownPath_;
  bool looking_ = false;
  quint64 serial_ = 0;
  int generationSeen_ = 0;
};
