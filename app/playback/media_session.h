#pragma once
// MediaSession: the system's now-playing controls as an MPRIS2 player on the session bus
// ("org.mpris.MediaPlayer2.quaven"). It publishes the controller's track (title, artist,
// album, length, artwork, a track id per track) and state, and routes media keys and
// now-playing buttons back into the queue's transport.
//
// Artwork goes out as a local file whenever there is one: a remote picture is published by
// its address and again once its download lands; a track without artwork shows its
// platform's placeholder, written as files into <application support>/media_art at start.
// All of it through the controller's artwork service; without one, no artwork is published.
//
// Started once by the shell with the queue (and through it the controller); lives for the
// whole run; UI thread. Without a session bus it logs once and the player runs without it.
// Linux has no audio-session categories or interruptions, so there is nothing to configure.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

class PlayerArtwork;
class PlayerController;
class QueueController;

class MediaSession : public QObject {
  Q_OBJECT
public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.quaven";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // How long a published remote address waits for its download, and the notification for
  // its picture.
  static constexpr int kArtLandsWaitMs = 20000;
  static constexpr int kNotificationArtWaitMs = 5000;

  // Registers on the given bus (the session bus when none); current() is null on failure.
  static MediaSession* init(QueueController* queue,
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

  // Artwork file for the track notification: the track's picture (a remote one waited for
  // a while), the one beside its file or in its tags, else its placeholder; "" for none.
  QCoro::Task<QString> notificationArt();

private:
  MediaSession(QueueController* queue, QDBusConnection bus);
  void sync();
  void warmupPlaceholders();
  QString artUri();
  QString placeholderPath() const;
  QCoro::Task<void> republishWhenArtLands(QString url, QString album, QString albumDir,
                                          QString file);
  void emitPropertiesChanged(const QString& iface, const QVariantMap& changed);
  void emitSeeked(qlonglong positionUs);

  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  PlayerArtwork* artwork_ = nullptr;
  QHash<QString, QString> placeholderFiles_;  // asset -> file, once written
  QSet<QString> pendingArt_;                  // remote addresses whose download is awaited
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
