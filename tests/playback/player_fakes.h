/*
 * Lets a PlayerController run without sound, a library database or an account. A test sets plain
 * fields on the engine and functions on ScriptedServices; the fakes look at them at the moment of
 * each call, so a script can change while the player runs. What the player did is read back from
 * the engine's log and recorded values. The controller gets pointers to these objects, so they
 * have to outlive it. Settings go through the process-wide UserSettings instead of being passed
 * in, so a TestSettings must exist before a test writes to them.
 */
#pragma once
// Scripted engine, services and settings, and a hand-wound clock for the player core tests.

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <optional>

#include <QCoro/QCoroTask>
#include <stdexcept>

#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "playback/player_engine.h"
#include "playback/player_controller.h"
#include "playback/player_services.h"

#include <ostream>

#include "support/qstring_print.h"

// The process's settings, in memory, for the life of this object.
class TestSettings {
public:
  TestSettings() { UserSettings::initInMemory(); }
  ~TestSettings() { UserSettings::shutdown(); }
  // Not copyable, because the end of a copy would shut the settings down while the original is
  // still in use.
  TestSettings(const TestSettings&) = delete;
  TestSettings& operator=(const TestSettings&) = delete;

  // Writes to the shared instance, so it reaches all code in the process that reads these
  // settings.
  void set(const QString& key, const QVariant& value) {
    UserSettings::instance()->setValue(key, value);
  }
  QVariant get(const QString& key) const {
    return UserSettings::instance()->preferences().value(key);
  }
  // Waits until the token is stored or cleared, so the signed-in state holds as soon as this
  // returns.
  void setToken(bool on) {
    UserSettings* s = UserSettings::instance();
    if (on)
      QCoro::waitFor(s->setAuthToken(QStringLiteral("token")));
    else
      QCoro::waitFor(s->clearAuthToken());
  }
};

// The engine as a set of values the test sets, plus a log of the calls that matter.
class FakePlayerEngine : public PlayerEngine {
public:
  // state the test scripts
  bool loadOk = true;
  bool playing = false;
  bool startsOnPlay = true;  // play() makes isPlaying true at once
  int endsAfterReads = 0;    // > 0: ends on its own just after that many readings
  // Does not advance by itself while playing: a load, a seek or a hand-off changes it, or the test
  // does.
  double pos = 0.0;
  double dur = 0.0;
  double silent = 0.0;
  // Independent of seek(), which jumps at once; set it to act out a seek that is still running.
  bool seekingNow = false;
  double seekProgress = 0.0;
  bool nextAvailable = true;
  bool nativeLoop = false;
  // Goes up by one with each handOff(), which is how the player can tell that the engine changed
  // files on its own.
  qint64 serial = 0;
  QString backend = QStringLiteral("openmpt");
  QString tagTitleV, tagArtistV, tagAlbumV;
  std::optional<QByteArray> artwork;  // the picture in the loaded file's tags
  QString artworkMime;
  int probedSubsongs = 1;
  double volume = 1.0;
  // Stays negative until the player sets a track end; crossfade and maxFps start at -1 in the same
  // way.
  double trackEnd = -1.0;

  // what the player did
  QStringList calls;
  // The last file loaded with success or switched to by handOff(), so a failed load leaves the
  // earlier path here.
  QString loaded;
  // The file armed to follow the current one; empty when none is armed.
  std::optional<QString> nextFile;
  struct Param {
    QString plugin, key;
    double value;
  };
  // Every parameter in the order it was sent, repeated ones included.
  QList<Param> params;
  QList<QPair<QString, std::optional<QString>>> plugins;
  double crossfade = -1;
  int maxFps = -1;

  // The attempt is logged even if it fails. The position returns to 0 in both cases, and playing
  // is left as it was.
  bool loadFile(const QString& p) override {
    calls << QStringLiteral("load:") + p;
    if (loadOk) loaded = p;
    pos = 0;
    return loadOk;
  }
  void play() override {
    calls << QStringLiteral("play");
    // With startsOnPlay off, the call is logged but the engine stays silent until the test sets
    // playing, as with a start that takes time.
    if (startsOnPlay) playing = true;
  }
  void pause() override {
    calls << QStringLiteral("pause");
    playing = false;
  }
  void stop() override {
    calls << QStringLiteral("stop");
    playing = false;
  }
  // Returns the state from before the countdown step. With endsAfterReads at 2, the first two
  // readings say true, the second one ends the track, and the third says false. Readings count
  // down even while nothing is playing, so set the counter just before the part under test.
  bool isPlaying() override {
    const bool was = playing;
    if (endsAfterReads > 0 && --endsAfterReads == 0) playing = false;
    return was;
  }
  void seek(double s) override {
    calls << QStringLiteral("seek:") + QString::number(s);
    pos = s;
  }
  bool isSeeking() override { return seekingNow; }
  double seekProgressSeconds() override { return seekProgress; }
  double positionSeconds() override { return pos; }
  double durationSeconds() override { return dur; }
  double silentSeconds() override { return silent; }
  // Logged as well as applied, so a test can check that the player asked for the reset and not
  // just that the value is 0.
  void resetSilence() override {
    calls << QStringLiteral("resetSilence");
    silent = 0;
  }
  void setVolume(double v) override { volume = v; }
  void setTrackEndSeconds(double s) override { trackEnd = s; }
  // Written as one line with the mode and the fade switch as numbers: mode 1, 3 loops, fade on, 5
  // s and a length of 60 give "forcedLoop:1,3,1,5,60".
  void setForcedLoop(ForcedLoopMode mode, int count, bool fade, double fadeSecs,
                     double len) override {
    calls << QStringLiteral("forcedLoop:%1,%2,%3,%4,%5")
                 .arg(int(mode))
                 .arg(count)
                 .arg(int(fade))
                 .arg(fadeSecs)
                 .arg(len);
  }
  bool hasNativeLoopSupport() override { return nativeLoop; }
  bool nextFileAvailable() override { return nextAvailable; }
  // Keeps the path alone and drops the loop arguments. A second call replaces the armed file.
  void setNextFile(const QString& p, ForcedLoopMode, int, bool, double, double) override {
    calls << QStringLiteral("next:") + p;
    nextFile = p;
  }
  // Leaves no entry in the log; check nextFile to see that it was called.
  void clearNextFile() override { nextFile.reset(); }
  qint64 handoffSerial() override { return serial; }
  QString backendName() override { return backend; }
  QString tagTitle() override { return tagTitleV; }
  QString tagArtist() override { return tagArtistV; }
  QString tagAlbum() override { return tagAlbumV; }
  std::optional<QByteArray> trackArtwork() override { return artwork; }
  QString trackArtworkMime() override { return artworkMime; }
  // The same count for whatever path is asked about.
  int probeSubsongCount(const QString&) override { return probedSubsongs; }
  QString sidMd5V;
  QString sidMd5(const QString&) override { return sidMd5V; }
  void setCrossfadeSeconds(double s) override { crossfade = s; }
  void vizSetMaxFps(int fps) override { maxFps = fps; }
  // An empty optional is recorded as such, so a withdrawn choice can be told from a plugin name.
  void setPreferredPlugin(const QString& ext, const std::optional<QString>& plugin) override {
    plugins.append({ext, plugin});
  }
  void setEngineParam(const QString& plugin, const QString& key, double value) override {
    params.append({plugin, key, value});
  }

  // The engine switches to the armed file by itself.
  void handOff() {
    // With nothing armed there is no switch and the serial stays put. Otherwise the armed file
    // becomes the loaded one without a "load:" entry, and playing is left alone, so a reload by
    // the player afterwards is visible in the log.
    if (!nextFile) return;
    loaded = *nextFile;
    nextFile.reset();
    ++serial;
    pos = 0;
  }
};

// Catalogue rows as a screen holds them, from their JSON (the service's keys; a row without
// a collection gets an empty one).
inline SearchResult catalogueRow(QJsonObject o) {
  // The object was taken by value, so the added key does not reach the caller's row.
  if (!o.contains(QStringLiteral("collection"))) o.insert(QStringLiteral("collection"), QString());
  return SearchResult::fromJson(o);
}
inline QList<SearchResult> catalogueRows(const QList<QJsonObject>& rows) {
  QList<SearchResult> out;
  for (const QJsonObject& o : rows) out << catalogueRow(o);
  return out;
}

// A library record of a local file (id "": one made up from the player).
inline TrackRecord localRecord(const QString& path, const QString& id = {},
                               std::optional<QString> title = std::nullopt) {
  TrackRecord r;
  r.id = id;
  r.filePath = path;
  r.title = std::move(title);
  return r;
}

// A std::function stores a copy of what it is given, so hand this over by reference, through
// std::ref or a capturing lambda, or later changes to ms will not be seen.
struct FakeClock {
  qint64 ms = 100000;
  qint64 operator()() const { return ms; }
};

// The library store, account outbox and host as functions the test scripts. An unscripted
// function answers as if the service had nothing: reads of a row find none, writes do
// nothing, a play is not taken.
struct ScriptedServices {
  // Left empty, this one and recordPlay fail with an exception rather than with an empty answer,
  // so nothing is made up for an id.
  std::function<QCoro::Task<QString>(Track)> upsertTrack;
  std::function<QCoro::Task<qint64>(QString trackId, QString backend)> recordPlay;
  std::function<void(qint64 eventId, qint64 listenedMs)> setPlayEventDuration;
  std::function<void(qint64 eventId)> markPlayEventOffAccount;
  // An empty optional means that no such item is known, which is not the same as false.
  std::function<QCoro::Task<std::optional<bool>>(QString refId)> libraryItemFavourite;
  std::function<QCoro::Task<std::optional<TrackRecord>>(QString songId)> trackByOnlineId;
  std::function<QCoro::Task<std::optional<TrackRecord>>(QString trackId)> trackById;
  std::function<QCoro::Task<std::optional<TrackRecord>>(QString path, int subsong)> trackForFile;
  std::function<void(QString art, QString entryPath, QString path, int subsong)> setTrackArtwork;
  std::function<QCoro::Task<QStringList>(SearchResult row)> trackIdsForRow;
  std::function<QCoro::Task<bool>(QString backend, qint64 ms, QString songId)> logPlay;
  std::function<QCoro::Task<void>(QString id, QString type, bool favourite, int subsong)>
      recordLibraryChange;
  std::function<QCoro::Task<void>(LocalFavouriteChange)> recordLocalLibraryChange;
  std::function<void(QVariantMap args)> notifyTrack;
  // Scripted: the catalogue's downloads are there (a throw is a failure of kind Other).
  std::function<QCoro::Task<QString>(SearchResult row)> downloadToLibrary;
  std::function<QCoro::Task<QList<SearchResult>>(QString playlistId)> playlistTracks;

  // The services with this script (a real library store in place of the scripted one).
  PlayerServices services(LibraryStore* library = nullptr) {
    // The catalogue is handed over only if downloadToLibrary is already scripted at this moment,
    // so set it before calling; otherwise the player gets a null pointer. The other functions may
    // be set later, as they are looked up on each call. The pointers lead into this object, which
    // must stay alive.
    return {library ? library : &library_, downloadToLibrary ? &catalogue_ : nullptr, &account_,
            &host_};
  }

private:
  static std::runtime_error none() { return std::runtime_error("nothing scripted"); }

  // Looks up the owner's function on each call and passes the arguments on, or gives its fixed
  // answer if there is none.
  struct Library final : LibraryStore {
    ScriptedServices& s;
    explicit Library(ScriptedServices& owner) : s(owner) {}
    QCoro::Task<QString> upsertTrack(Track t) override {
      // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever awaits
      // it, not the plain call.
      if (!s.upsertTrack) throw none();
      co_return co_await s.upsertTrack(t);
    }
    // The last argument is not passed to the script.
    QCoro::Task<qint64> recordPlay(QString id, QString backend, qint64) override {
      if (!s.recordPlay) throw none();
      co_return co_await s.recordPlay(id, backend);
    }
    void setPlayEventDuration(qint64 id, qint64 ms) override {
      if (s.setPlayEventDuration) s.setPlayEventDuration(id, ms);
    }
    void markPlayEventOffAccount(qint64 id) override {
      if (s.markPlayEventOffAccount) s.markPlayEventOffAccount(id);
    }
    void markPlayEventPushed(qint64) override {}
    void setTrackOrigin(QString, QString, QString, std::optional<int>) override {}
    void pruneMissingDuplicates(QString, int, QString) override {}
    void upsertRecentAlbum(Track) override {}
    QString relPathOf(QString) override { return {}; }
    QCoro::Task<QList<RecentEntry>> recentEntries() override {
      throw none();
      // Never reached, but it makes the function a coroutine; without it the exception would leave
      // the call itself instead of the task.
      co_return {};
    }
    QCoro::Task<std::optional<bool>> trackIsFavourite(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<bool>> libraryItemFavourite(QString ref) override {
      if (!s.libraryItemFavourite) co_return std::nullopt;
      co_return co_await s.libraryItemFavourite(ref);
    }
    QCoro::Task<void> setFavorite(QString, bool) override { co_return; }
    QCoro::Task<void> addFavouriteToLibrary(QString, Track) override { co_return; }
    QCoro::Task<void> setLibraryTrackFavorite(QString, bool) override { co_return; }
    // Hands the reference back unchanged, so lookups use just what the player passed.
    QString libraryRefRewrite(QString ref) override { return ref; }
    QCoro::Task<QStringList> trackIdsForRow(SearchResult row) override {
      if (!s.trackIdsForRow) co_return QStringList{};
      co_return co_await s.trackIdsForRow(row);
    }
    QCoro::Task<QStringList> trackIdsForRecord(TrackRecord r) override {
      // A record with an empty id, as localRecord() makes by default, yields no ids; one with id
      // "7" yields just "7".
      co_return r.id.isEmpty() ? QStringList{} : QStringList{r.id};
    }
    QCoro::Task<std::optional<TrackRecord>> trackById(QString id) override {
      if (!s.trackById) co_return std::nullopt;
      co_return co_await s.trackById(id);
    }
    QCoro::Task<std::optional<TrackRecord>> trackByOnlineId(QString songId) override {
      if (!s.trackByOnlineId) co_return std::nullopt;
      co_return co_await s.trackByOnlineId(songId);
    }
    QCoro::Task<std::optional<TrackRecord>> trackForFile(QString path, int subsong) override {
      if (!s.trackForFile) co_return std::nullopt;
      co_return co_await s.trackForFile(path, subsong);
    }
    void setTrackArtwork(QString art, QString entryPath, QString path, int subsong) override {
      if (s.setTrackArtwork) s.setTrackArtwork(art, entryPath, path, subsong);
    }
  };
  struct Account final : AccountOutbox {
    ScriptedServices& s;
    explicit Account(ScriptedServices& owner) : s(owner) {}
    QCoro::Task<bool> logPlay(QString backend, qint64 ms, QString songId, std::optional<qint64>,
                              qint64) override {
      // False means the play was not taken, so a test that needs an accepted play has to script
      // logPlay.
      if (!s.logPlay) co_return false;
      co_return co_await s.logPlay(backend, ms, songId);
    }
    QCoro::Task<void> recordExtPlay(PlayReport) override { co_return; }
    QCoro::Task<void> recordLibraryChange(QString id, QString type, bool fav, int sub) override {
      // Awaits the script to its end, so a slow or failing script delays or fails the caller's
      // task too.
      if (s.recordLibraryChange) co_await s.recordLibraryChange(id, type, fav, sub);
    }
    QCoro::Task<void> recordLocalLibraryChange(LocalFavouriteChange c) override {
      if (s.recordLocalLibraryChange) co_await s.recordLocalLibraryChange(c);
    }
  };
  struct Catalogue final : CatalogueDownloads {
    ScriptedServices& s;
    explicit Catalogue(ScriptedServices& owner) : s(owner) {}
    QCoro::Task<QString> downloadToLibrary(SearchResult row) override {
      // Has no check for an empty function, because services() leaves the catalogue out when it is
      // not scripted. Do not clear the function afterwards.
      co_return co_await s.downloadToLibrary(row);
    }
    QString artworkDirForRow(SearchResult) override { return {}; }
    bool collectionIsAlbumGrain(QString) override { return false; }
    QList<SearchResult> subsongRowsFromServer(SearchResult) override { return {}; }
    QCoro::Task<QList<SearchResult>> playlistTracks(QString id) override {
      if (!s.playlistTracks) co_return QList<SearchResult>{};
      co_return co_await s.playlistTracks(id);
    }
    DownloadFailure classifyFailure(std::exception_ptr) override { return {}; }
    // The row's file, handed over as the routine would; a failure ends it quietly.
    QCoro::Task<void> downloadAndPlay(SearchResult row, FileReady ready) override {
      QString path;
      try {
        path = co_await s.downloadToLibrary(row);
      } catch (...) {
        // The failure stops here: ready is never called and the awaiting side sees a normal end.
        co_return;
      }
      TrackLoad load;
      load.track = queueTrackOf(row);
      // Set after the conversion, so the downloaded path replaces whatever path the row produced.
      load.track.filePath = path;
      // Runs before this task ends, so the player has the file by the time an awaiting caller
      // resumes.
      ready(load);
    }
  };
  struct Host final : PlayerHost {
    ScriptedServices& s;
    explicit Host(ScriptedServices& owner) : s(owner) {}
    void notifyTrack(QVariantMap args) override {
      // Unscripted notifications are dropped without a trace.
      if (s.notifyTrack) s.notifyTrack(args);
    }
    QCoro::Task<QString> notificationArt() override { co_return QString(); }
  };

  // Each helper keeps a reference to this very object. Do not copy or move it, since the
  // references would go on naming the original and its functions.
  Library library_{*this};
  Account account_{*this};
  Catalogue catalogue_{*this};
  Host host_{*this};
};
