/*
 * Publishes the player on the D-Bus session bus under the MPRIS interfaces, so that desktop media
 * controls can show and drive it. Two adaptors attached to the session expose its state and
 * forward incoming calls to it. sync() runs on changes of the controller or the queue, compares
 * fresh values with the last ones sent and signals only the differences. Artwork can arrive later:
 * placeholder files are written on a worker thread and remote pictures fetched asynchronously, and
 * both set republish_ and call sync() again. init() keeps a single session for the process.
 */
#include "playback/media_session.h"
#include "playback/playback_util.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>
#include <utility>

#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/transport_log.h"
#include "platform/app_log.h"

namespace {

// Set by init() once registration has succeeded and cleared by the destructor, so current() gives
// null before and after.
MediaSession* g_session = nullptr;

// An artwork lookup's answer; none when it failed.
QCoro::Task<std::optional<QString>> orNone(QCoro::Task<std::optional<QString>> lookup) {
  // Awaiting inside the try turns a failure into an empty answer, so a caller can simply go on to
  // its next source.
  try {
    co_return co_await std::move(lookup);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

// org.mpris.MediaPlayer2: the application itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
  explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  // Quitting and raising are announced as unsupported, which is why the Quit and Raise slots do
  // nothing.
  bool canQuit() const { return false; }
  bool canRaise() const { return false; }
  bool hasTrackList() const { return false; }
  QString identity() const { return QStringLiteral("Quaven"); }
  // MPRIS expects the base name of the application's .desktop file here, without its extension.
  QString desktopEntry() const { return QStringLiteral("quaven"); }
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }
public slots:
  void Raise() {}
  void Quit() {}
};

// org.mpris.MediaPlayer2.Player: transport and the now-playing item.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)
public:
  MprisPlayerAdaptor(MediaSession* session) : QDBusAbstractAdaptor(session), s_(session) {}
  QString playbackStatus() const { return s_->playbackStatus(); }
  // Serves Rate, MinimumRate and MaximumRate alike: equal limits of 1.0 tell clients that the
  // speed is fixed, and setRate drops what they write.
  double rate() const { return 1.0; }
  void setRate(double) {}
  QVariantMap metadata() const { return s_->metadata(); }
  // The volume is fixed for clients as well; a write is accepted and has no effect.
  double volume() const { return 1.0; }
  void setVolume(double) {}
  qlonglong position() const { return s_->positionUs(); }
  bool canGoNext() const { return s_->canGoNext(); }
  bool canGoPrevious() const { return s_->canGoPrevious(); }
  bool canPlay() const { return s_->canPlay(); }
  bool canPause() const { return s_->canPause(); }
  bool canSeek() const { return s_->canSeek(); }
  bool canControl() const { return true; }
public slots:
  void Next() { s_->next(); }
  void Previous() { s_->previous(); }
  void Pause() { s_->pause(); }
  void PlayPause() { s_->playPause(); }
  void Stop() { s_->stop(); }
  void Play() { s_->play(); }
  void Seek(qlonglong offset) { s_->seekBy(offset); }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    s_->setPosition(track, position);
  }
  // Does nothing, in line with the empty list of URI schemes on the root interface.
  void OpenUri(const QString&) {}
signals:
  void Seeked(qlonglong position);

private:
  MediaSession* s_;
  friend class MediaSession;
};

MediaSession* MediaSession::init(QueueController* queue, QDBusConnection bus) {
  // A later call gets the existing session; its queue and bus arguments are then ignored.
  if (g_session) return g_session;
  auto* s = new MediaSession(queue, bus);
  // A session that could not register is deleted at once. The caller gets null, and a later call
  // may try again.
  if (!s->registered()) {
    delete s;
    return nullptr;
  }
  g_session = s;
  return s;
}

MediaSession* MediaSession::current() { return g_session; }

// The session is a child of the controller and is destroyed with it. The object is registered
// before the name is taken, so a client that sees the name appear finds the object in place. Each
// failure is logged and returns before registered_ is set, which init() then tests.
MediaSession::MediaSession(QueueController* queue, QDBusConnection bus)
    : QObject(queue->controller()),
      controller_(queue->controller()),
      queue_(queue),
      artwork_(queue->controller()->services().artwork),
      bus_(bus) {
  // Both adaptors are children of the session, which deletes them. They are made before
  // registerObject, which exports the adaptors attached to the object.
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  if (!bus_.isConnected()) {
    logLine(logPlayback(),
            QStringLiteral("[media] session bus unavailable, media keys disabled: ") +
                bus_.lastError().message());
    return;
  }
  if (!bus_.registerObject(QLatin1String(kObjectPath), this)) {
    logLine(logPlayback(), QStringLiteral("[media] cannot register the player object: ") +
                               bus_.lastError().message());
    return;
  }
  if (!bus_.registerService(QLatin1String(kServiceName))) {
    logLine(logPlayback(),
            QStringLiteral("[media] cannot take the bus name: ") + bus_.lastError().message());
    // Undone here because the destructor cleans up only a session that is fully registered.
    bus_.unregisterObject(QLatin1String(kObjectPath));
    return;
  }
  registered_ = true;
  warmupPlaceholders();
  connect(controller_, &PlayerController::changed, this, &MediaSession::sync);
  connect(queue, &QueueController::changed, this, &MediaSession::sync);
  // Publishes the state the player already has, without waiting for its first change.
  sync();
}

MediaSession::~MediaSession() {
  if (g_session == this) g_session = nullptr;
  if (registered_) {
    bus_.unregisterService(QLatin1String(kServiceName));
    bus_.unregisterObject(QLatin1String(kObjectPath));
  }
}

QString MediaSession::playbackStatus() const {
  if (!controller_ || !controller_->hasFile()) return QStringLiteral("Stopped");
  return controller_->isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

qlonglong MediaSession::positionUs() const {
  // Rounds to whole milliseconds, then scales to the microseconds MPRIS uses: 12.3456 s gives
  // 12346000.
  return controller_ ? qlonglong(std::llround(controller_->position() * 1000.0)) * 1000 : 0;
}

bool MediaSession::canGoNext() const { return queue_ && queue_->hasNext(); }
bool MediaSession::canGoPrevious() const { return queue_ && queue_->canGoPrevious(); }
bool MediaSession::canPlay() const {
  // A finished queue counts as playable even when no file is loaded.
  return controller_ && (controller_->hasFile() || (queue_ && queue_->finished()));
}
bool MediaSession::canPause() const { return controller_ && controller_->hasFile(); }
bool MediaSession::canSeek() const {
  // A primed controller has a file but is not seekable; seekBy and setPosition apply the same
  // test.
  return controller_ && controller_->hasFile() && !controller_->primed();
}

void MediaSession::warmupPlaceholders() {
  if (!artwork_) return;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                         QStringLiteral("/media_art");
  // The worker gets this pointer and the folder, not the session, so it touches no session state.
  // The artwork service must outlive the run.
  PlayerArtwork* artwork = artwork_;
  auto written = QtConcurrent::run([artwork, folder] {
    QString error;
    QHash<QString, QString> files = artwork->writePlaceholderFiles(folder, &error);
    return std::pair{files, error};
  });
  QPointer<MediaSession> self(this);
  // With `this` as context the continuation runs on the session's thread, so placeholderFiles_
  // needs no lock.
  written.then(this, [self](const std::pair<QHash<QString, QString>, QString>& done) {
    if (!self) return;
    if (!done.second.isEmpty())
      logLine(logPlayback(), QStringLiteral("[media] placeholder warmup failed: ") + done.second);
    // Taken over even when an error came along, so the files that were written can still be used.
    self->placeholderFiles_ = done.first;
    // A track published before the pictures existed went out without artwork.
    self->republish_ = true;
    self->sync();
  });
}

QString MediaSession::placeholderPath() const {
  if (!artwork_ || !controller_) return {};
  const PlayerController& c = *controller_;
  // The format extension is preferred, then the file path, then the title.
  const QString path = !c.formatExt().isEmpty()  ? c.formatExt()
                       : !c.filePath().isEmpty() ? c.filePath()
                                                 : c.title();
  // Empty until the warmup has delivered its files, and for an asset that has no file among them.
  return placeholderFiles_.value(
      artwork_->placeholderAssetFor(c.backendName(), path, c.platformName()));
}

// The caller must have checked controller_, as sync() does. No artwork, or a local file that is
// gone, gives the placeholder. A remote picture gives its cached copy if there is one; otherwise
// its own address goes out while a fetch is started.
QString MediaSession::artUri() {
  const QString art = controller_->artworkUrl();
  auto placeholder = [this]() -> QString {
    const QString p = placeholderPath();
    return p.isEmpty() ? QString() : QUrl::fromLocalFile(p).toString();
  };
  if (art.isEmpty()) return placeholder();
  if (art.startsWith(QLatin1String("http"))) {
    const std::optional<QString> local = artwork_ ? artwork_->cachedPathFor(art) : std::nullopt;
    if (local) return QUrl::fromLocalFile(*local).toString();
    // pendingArt_ holds an address from here until its fetch ends, so repeated sync() calls do not
    // start the same fetch twice.
    if (artwork_ && !pendingArt_.contains(art)) {
      pendingArt_.insert(art);
      // Started after this publication, which a quick answer must not overtake; the picture
      // goes where this track keeps it, whatever plays by then.
      QMetaObject::invokeMethod(
          this,
          [this, art, album = controller_->album(), dir = controller_->artworkTargetDir(),
           file = controller_->filePath()] { republishWhenArtLands(art, album, dir, file); },
          Qt::QueuedConnection);
    }
    // An address that strict parsing refuses is left out of the metadata rather than sent
    // malformed.
    const QUrl url(art, QUrl::StrictMode);
    return url.isValid() ? url.toString() : QString();
  }
  return QFileInfo::exists(art) ? QUrl::fromLocalFile(art).toString() : placeholder();
}

QCoro::Task<void> MediaSession::republishWhenArtLands(QString url, QString album, QString albumDir,
                                                      QString file) {
  // The session can be destroyed while the fetch is awaited, so `self` is tested before a member
  // is touched again. The parameters are taken by value and live in the coroutine's frame.
  QPointer<MediaSession> self(this);
  auto fetched = orNone(artwork_->fetch(url, album, albumDir, file, kArtLandsWaitMs));
  const std::optional<QString> path = co_await std::move(fetched);
  if (!self) co_return;
  // Done after a failed fetch too, so that a later sync() can try again.
  pendingArt_.remove(url);
  // Another track may have started during the wait; only a picture that is still the current one
  // is published again.
  if (path && controller_ && controller_->artworkUrl() == url) {
    republish_ = true;
    sync();
  }
}

void MediaSession::sync() {
  if (!controller_) return;
  const PlayerController& c = *controller_;
  // A null string is written as the word null, so a field that goes from null to empty still
  // changes the key.
  auto t = [](const QString& s) { return s.isNull() ? QStringLiteral("null") : s; };
  // A change in one part is enough for a new key, and with a file loaded that means a new track
  // id. This includes a duration or artwork address that becomes known later.
  const QString key = QStringList{t(c.filePath()),   QString::number(c.subsongIdx()),
                                  t(c.title()),      t(c.artist()),
                                  t(c.album()),      QString::number(c.duration()),
                                  t(c.artworkUrl()), t(c.platformName()),
                                  t(c.formatExt())}
                          .join(QLatin1Char('|'));
  QVariantMap changed;
  if (key != lastKey_ || republish_) {
    // Publishing the same track again keeps its id: clients holding it still seek in it.
    const bool sameTrack = key == lastKey_;
    lastKey_ = key;
    republish_ = false;
    QVariantMap md;
    if (c.hasFile()) {
      if (!sameTrack) {
        ++trackCounter_;
        trackPath_ = QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/quaven/track/") +
                                     QString::number(trackCounter_));
      }
      md.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath_));
      md.insert(QStringLiteral("xesam:title"),
                c.title().isEmpty() ? QStringLiteral("Unknown") : c.title());
      if (!c.artist().isEmpty()) md.insert(QStringLiteral("xesam:artist"), QStringList{c.artist()});
      if (!c.album().isEmpty()) md.insert(QStringLiteral("xesam:album"), c.album());
      // An unknown length is left out instead of being sent as 0; 3.5 s is sent as 3500000.
      if (c.duration() > 0)
        md.insert(QStringLiteral("mpris:length"),
                  qlonglong(std::llround(c.duration() * 1000.0)) * 1000);
      const QString art = artUri();
      if (!art.isEmpty()) md.insert(QStringLiteral("mpris:artUrl"), art);
    } else {
      // The path MPRIS reserves for having no current track.
      trackPath_ = QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
      md.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath_));
    }
    metadata_ = md;
    changed.insert(QStringLiteral("Metadata"), metadata_);
  }
  // Position is not among these values: MPRIS clients work it out from the play rate and the
  // Seeked signal.
  const QVariantMap state{{QStringLiteral("PlaybackStatus"), playbackStatus()},
                          {QStringLiteral("CanGoNext"), canGoNext()},
                          {QStringLiteral("CanGoPrevious"), canGoPrevious()},
                          {QStringLiteral("CanPlay"), canPlay()},
                          {QStringLiteral("CanPause"), canPause()},
                          {QStringLiteral("CanSeek"), canSeek()}};
  // A key missing from lastState_ gives an invalid QVariant, which differs from the real values,
  // so the first run sends the whole set.
  for (auto it = state.begin(); it != state.end(); ++it)
    if (lastState_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  lastState_ = state;
  if (!changed.isEmpty())
    emitPropertiesChanged(QStringLiteral("org.mpris.MediaPlayer2.Player"), changed);

  // A seek is a jump of the position that clients cannot infer from the play rate.
  if (c.seeking() && !wasSeeking_) emitSeeked(positionUs());
  // Remembering the flag gives one Seeked when a seek begins, not one for each sync() while it
  // lasts.
  wasSeeking_ = c.seeking();
}

// QtDBus does not announce property changes of an adaptor by itself, so the standard signal is
// built by hand. Its last argument lists properties sent without a value and is empty because the
// values go along.
void MediaSession::emitPropertiesChanged(const QString& iface, const QVariantMap& changed) {
  if (!registered_) return;
  QDBusMessage msg = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
  msg << iface << changed << QStringList();
  bus_.send(msg);
}

void MediaSession::emitSeeked(qlonglong positionUs) {
  // Emitting on the adaptor is enough, since QtDBus relays the signals of an exported adaptor to
  // the bus.
  if (auto* a = findChild<MprisPlayerAdaptor*>()) emit a->Seeked(positionUs);
}

void MediaSession::play() {
  if (!controller_) return;
  const bool was = controller_->isPlaying();
  logTransport(QStringLiteral("lecture"), QStringLiteral("session média"),
               QStringLiteral("jouait=") + playutil::boolText(was));
  // togglePlay() would pause a running track, so play() acts only when nothing plays and pause()
  // only when something does. A repeated Play from a client thus changes nothing.
  if (!was && queue_) queue_->togglePlay();
}

void MediaSession::pause() {
  if (!controller_) return;
  const bool was = controller_->isPlaying();
  logTransport(QStringLiteral("pause"), QStringLiteral("session média"),
               QStringLiteral("jouait=") + playutil::boolText(was));
  if (was && queue_) queue_->togglePlay();
}

// Goes through pause() and play() so that the log names the action really taken.
void MediaSession::playPause() {
  if (!controller_) return;
  if (controller_->isPlaying())
    pause();
  else
    play();
}

void MediaSession::stop() {
  if (!controller_) return;
  logTransport(QStringLiteral("stop"), QStringLiteral("session média"),
               QStringLiteral("jouait=") + playutil::boolText(controller_->isPlaying()));
  controller_->stop();
}

void MediaSession::next() {
  if (!controller_) return;
  logTransport(QStringLiteral("suivant"), QStringLiteral("session média"),
               QStringLiteral("jouait=") + playutil::boolText(controller_->isPlaying()));
  if (queue_) queue_->next();
}

void MediaSession::previous() {
  if (!controller_) return;
  logTransport(QStringLiteral("précédent"), QStringLiteral("session média"),
               QStringLiteral("jouait=") + playutil::boolText(controller_->isPlaying()));
  if (queue_) queue_->previous();
}

void MediaSession::seekBy(qlonglong offsetUs) {
  if (!controller_ || !canSeek()) return;
  // Offsets may be negative and stop at the start: from 10 s, an offset of -15000000 gives 0.
  const double target = std::max(0.0, controller_->position() + offsetUs / 1e6);
  // With an unknown duration there is no end to compare with, and the target goes to seek() as it
  // is.
  if (controller_->duration() > 0 && target > controller_->duration()) {
    next();  // past the end means the next track
    return;
  }
  // Rounds to whole milliseconds: 1.23456 s becomes 1.235 s.
  controller_->seek(double(qlonglong(std::llround(target * 1000.0))) / 1000.0);
}

void MediaSession::setPosition(const QDBusObjectPath& track, qlonglong positionUs) {
  // A request that names another track id is dropped, so one sent just before a track change
  // cannot move the new track.
  if (!controller_ || !canSeek() || track != trackPath_ || positionUs < 0) return;
  // A position past the end is ignored, unlike in seekBy, where it moves on to the next track.
  if (controller_->duration() > 0 && positionUs / 1e6 > controller_->duration()) return;
  // Integer division cuts to whole milliseconds: 1234567 becomes 1.234 s.
  controller_->seek(double(positionUs / 1000) / 1000.0);
}

// Tries the track's own artwork first, then findLocal and findEmbedded for its file, and last the
// placeholder. The answer is a file path, not a URL as in the metadata, and is empty when nothing
// is found.
QCoro::Task<QString> MediaSession::notificationArt() {
  QPointer<MediaSession> self(this);
  if (!controller_) co_return QString();
  // Both are copied before the first await, so the searches stay with the track of the call even
  // if another starts meanwhile. The placeholder is chosen from the controller's state at the end.
  const QString art = controller_->artworkUrl();
  const QString file = controller_->filePath();
  // Each step that fails hands over to the next.
  if (!art.isEmpty() && !art.startsWith(QLatin1String("http"))) {
    if (QFileInfo::exists(art)) co_return art;
  } else if (!art.isEmpty() && artwork_) {
    auto fetched = orNone(artwork_->fetch(
        art, controller_->album(), controller_->artworkTargetDir(), file, kNotificationArtWaitMs));
    const std::optional<QString> path = co_await std::move(fetched);
    // A path that was found is returned even if the session has gone; only the steps that use its
    // members need `self`.
    if (path) co_return *path;
    if (!self) co_return QString();
  }
  if (!file.isEmpty() && artwork_) {
    auto beside = orNone(artwork_->findLocal(file));
    std::optional<QString> found = co_await std::move(beside);
    // `self` is tested because artwork_ is a member and the session may have gone during the
    // previous await.
    if (!found && self) {
      auto inTags = orNone(artwork_->findEmbedded(file));
      found = co_await std::move(inTags);
    }
    if (found) co_return *found;
    if (!self) co_return QString();
  }
  co_return placeholderPath();
}

#include "media_session.moc"
