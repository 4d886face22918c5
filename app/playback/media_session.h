#pragma once
// MediaSession: the system's now-playing controls as an MPRIS2 player on the session bus
// ("org.mpris.MediaPlayer2.quaven"). It publishes the controller's track (title, artist,
// album, length, artwork, a track id per track) and state, and routes media keys and
// now-playing buttons back into the queue's transport.
//
// Started once by the shell with the queue (and through it the controller); lives for the
// whole run; UI thread. Without a session bus it logs once and the player runs without it.
// Linux has no audio-session categories or interruptions, so there is nothing to configure.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

class PlayerController;
class QueueController;

class MediaSession : public QObject {
  Q_OBJECT
public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.quaven";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // Artwork helpers of the artwork cache, set by the start-up code when it exists.
  struct Hooks {
    std::function<QString(QString url)> cachedPathForUrl;   // local copy of a remote image
    std::function<QString()> placeholderPath;               // platform placeholder image
                                                            // (none: the generated one)
    std::function<QString(QString path)> findLocalArtwork;  // sidecar or folder image
  };

  // Registers on the given bus (the session bus when none); current() is null on failure.
  static MediaSession* init(QueueController* queue, Hooks hooks = {},
                            QDBusConnection bus = QDBusConnection::sessionBus());
  static MediaSession* current();
  ~MediaSession() override;

  bool registered() const { return registered_; }

  // The now-playing item and state as published (for the adaptors and tests).
  QVariantMap metadata() const { return metadata_; }
  QString playbackStatus() const;
  qlonglong positionUs() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  bool canPlay() const;
  bool canPause() const;
  bool canSeek() const;
  QDBusObjectPath trackId() const { return trackPath_; }

  // Media keys.
  void play();
  void pause();
  void playPause();
  void stop();
  void next();
  void previous();
  void seekBy(qlonglong offsetUs);
  void setPosition(const QDBusObjectPath& track, qlonglong positionUs);

  // Artwork file for the track notification, or "" when there is none.
  QString notificationArt() const;

  // The generated placeholder picture in folder (written when missing), or "" when it
  // cannot be written.
  static QString ensurePlaceholderArt(const QString& folder);

private:
  MediaSession(QueueController* queue, Hooks hooks, QDBusConnection bus);
  void sync();
  QString artUri() const;
  QString placeholderPath() const;
  void emitPropertiesChanged(const QString& iface, const QVariantMap& changed);
  void emitSeeked(qlonglong positionUs);

  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  Hooks hooks_;
  QString generatedPlaceholder_;
  QDBusConnection bus_;
  bool registered_ = false;
  QString lastKey_;
  bool republish_ = false;  // the next sync publishes the item even when its key is unchanged
  QVariantMap metadata_;
  QDBusObjectPath trackPath_{QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")};
  quint64 trackCounter_ = 0;
  QVariantMap lastState_;
  bool wasSeeking_ = false;
};
