#pragma once
// UserSettings: the one process-wide settings object. Typed preferences live in a
// PreferenceStore (QSettings with a type-keeping JSON format); the account id and bearer
// token live in a SecureStore (keyring, with a private-file fallback). The object owns
// both stores and is created by init()/initInMemory(). UI thread only: reads come from
// memory, writes update memory at once and are handed to the store. The account is read
// from the secure store after the preferences (the keyring's look-up holds the thread for
// milliseconds the first frame should not wait for): a reader that can run before that
// awaits whenAccountLoaded() and never takes "not loaded" for "no account".

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPromise>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "persistence/engine_settings.h"

class PreferenceStore;
class SecureStore;


// Plain keys: X(getter, Setter, "key", default, notify)
#define QUAVEN_SETTINGS_BOOL_KEYS(X)                                                            \
  X(queuePrefetchAll, QueuePrefetchAll, "playback.queue_prefetch_all", false, true)             \
  X(silenceSkipEnabled, SilenceSkipEnabled, "playback.silence_skip", true, true)                \
  X(forceFadeoutEnabled, ForceFadeoutEnabled, "playback.force_fadeout", false, true)            \
  X(transportShuffle, TransportShuffle, "playback.transport_shuffle", false, true)              \
  X(windowAlwaysOnTop, WindowAlwaysOnTop, "ui.window_always_on_top", false, true)               \
  X(glassEffect, GlassEffect, "ui.glass_effect", true, true)                                    \
  X(artworkTintedPlayer, ArtworkTintedPlayer, "ui.artwork_tinted_player", true, true)           \
  X(notifyTrackChange, NotifyTrackChange, "ui.notify_track_change", false, true)                \
  X(miniWindowVizMode, MiniWindowVizMode, "ui.mini_window_viz_mode", false, true)               \
  X(miniWindowCoverFill, MiniWindowCoverFill, "ui.mini_window_cover_fill", false, true)         \
  X(searchExact, SearchExact, "search.exact", true, true)                                       \
  X(accountHasEmail, AccountHasEmail, "account.has_email", false, true)                         \
  X(playHistoryBackfilled, PlayHistoryBackfilled, "sync.play_history_backfilled", false, false) \
  X(showVisualizer, ShowVisualizer, "vis.show_visualizer", false, true)                         \
  X(vizKeepAwake, VizKeepAwake, "vis.keep_awake", true, true)                                   \
  X(vizVoiceGrid, VizVoiceGrid, "vis.voice_grid", true, true)                                   \
  X(vizVoiceNames, VizVoiceNames, "vis.voice_names", true, true)                                \
  X(stereoBicolor, StereoBicolor, "vis.stereo_bicolor", true, true)                             \
  X(noteBoxStyle, NoteBoxStyle, "vis.note_box_style", true, true)                               \
  X(pianoGlow, PianoGlow, "vis.piano_glow", true, true)                                         \
  X(pianoLighting, PianoLighting, "vis.piano_light", true, true)                                \
  X(pianoVoiceNames, PianoVoiceNames, "vis.piano_voice_names", false, true)                     \
  X(patternShowVolume, PatternShowVolume, "vis.pattern_volume", false, true)                    \
  X(patternSmoothScroll, PatternSmoothScroll, "vis.pattern_smooth", true, true)                 \
  X(patternPinnedRow, PatternPinnedRow, "vis.pattern_pinrow", true, true)                       \
  X(patternOpaqueBg, PatternOpaqueBg, "vis.pattern_opaque_bg", false, true)                     \
  X(pmRandomNext, PmRandomNext, "vis.pm_random", true, true)                                    \
  X(pmLockPreset, PmLockPreset, "vis.pm_lock", false, true)                                     \
  X(pmBlend, PmBlend, "vis.pm_blend", true, true)                                               \
  X(pmHardcut, PmHardcut, "vis.pm_hardcut", false, true)                                        \
  X(pmAspectRatio, PmAspectRatio, "vis.pm_aspect", true, true)                                  \
  X(pmPermissive, PmPermissive, "vis.pm_permissive", true, true)

// Write-true-only flags of the sync bookkeeping: X(getter, Setter, "key"); never notify.
#define QUAVEN_SETTINGS_FLAG_KEYS(X)                                                 \
  X(albumMaterialisedReset, AlbumMaterialisedReset, "sync.album_materialised_reset") \
  X(favouritesBlobPurged, FavouritesBlobPurged, "sync.favourites_blob_purged")       \
  X(libraryMintAudited, LibraryMintAudited, "sync.library_mint_audited")             \
  X(libraryDriftAudited, LibraryDriftAudited, "sync.library_drift_audited")          \
  X(extLibraryAudited, ExtLibraryAudited, "sync.ext_library_audited")

// X(getter, Setter, "key", default, readMin, readMax, writeMin, writeMax)
#define QUAVEN_SETTINGS_INT_KEYS(X)                                                                \
  X(loopCount, LoopCount, "playback.loop_count", 2, 0, 16, 0, 16)                                  \
  X(transportLoopMode, TransportLoopMode, "playback.transport_loop_mode", 0, 0, 2, 0, 2)           \
  X(vizVoiceNameSource, VizVoiceNameSource, "viz.voice_name_source", 0, 0, 1, 0, 1)                \
  X(crtSpeedLevel, CrtSpeedLevel, "vis.crt_speed_level", 0, 0, 2, 0, 2)                            \
  X(scopeColor, ScopeColor, "vis.scope_color", 0x00FF44, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,          \
    QVNR_IMAX)                                                                                     \
  X(stereoLeftColor, StereoLeftColor, "vis.stereo_left_color", 0xF3F1F9, QVNR_IMIN, QVNR_IMAX,     \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(stereoRightColor, StereoRightColor, "vis.stereo_right_color", 0xDD498D, QVNR_IMIN, QVNR_IMAX,  \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(stereoMonoColor, StereoMonoColor, "vis.stereo_mono_color", 0x00FF44, QVNR_IMIN, QVNR_IMAX,     \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(spectrumPalette, SpectrumPalette, "vis.spectrum_palette", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,  \
    QVNR_IMAX)                                                                                     \
  X(notePalette, NotePalette, "vis.note_palette", 0, 0, 8, 0, 8)                                   \
  X(noteColorMode, NoteColorMode, "viz.note_color_mode", 0, 0, 1, 0, 1)                            \
  X(pianoMode, PianoMode, "vis.piano_mode", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN, QVNR_IMAX)         \
  X(pianoColorMode, PianoColorMode, "vis.piano_color", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,         \
    QVNR_IMAX)                                                                                     \
  X(patternColumns, PatternColumns, "vis.pattern_columns", 0, 0, 2, 0, 2)                          \
  X(patternScrollMode, PatternScrollMode, "vis.pattern_scroll", 0, 0, 1, 0, 1)                     \
  X(patternPalette, PatternPalette, "vis.pattern_palette", 0, 0, 6, 0, 6)                          \
  X(pmQuality, PmQuality, "vis.pm_quality", 0, 0, 3, 0, 3)                                         \
  X(pmMeshX, PmMeshX, "vis.pm_mesh_x", 32, 8, 128, 8, 128)                                         \
  X(pmMeshY, PmMeshY, "vis.pm_mesh_y", 24, 6, 96, 6, 96)

// X(getter, Setter, "key", default, readMin, readMax, writeMin, writeMax)
#define QUAVEN_SETTINGS_DOUBLE_KEYS(X)                                                            \
  X(silenceSkipSeconds, SilenceSkipSeconds, "playback.silence_skip_secs", 10.0, QVNR_DMIN,        \
    QVNR_DMAX, 1, 30)                                                                             \
  X(minSubsongSeconds, MinSubsongSeconds, "playback.min_subsong_secs", 5.0, QVNR_DMIN, QVNR_DMAX, \
    0, 10)                                                                                        \
  X(defaultTrackLengthSeconds, DefaultTrackLengthSeconds, "playback.default_track_length_secs",   \
    150.0, QVNR_DMIN, QVNR_DMAX, 10, 3600)                                                        \
  X(crossfadeSeconds, CrossfadeSeconds, "playback.crossfade_secs", 0.0, QVNR_DMIN, QVNR_DMAX, 0,  \
    8)                                                                                            \
  X(fadeoutSeconds, FadeoutSeconds, "playback.fadeout_secs", 3.0, 0, 10, 0, 10)                   \
  X(vizArtworkOpacity, VizArtworkOpacity, "vis.artwork_opacity", 0.3, QVNR_DMIN, QVNR_DMAX, 0, 1) \
  X(vizLineThickness, VizLineThickness, "vis.line_thickness", 2.0, QVNR_DMIN, QVNR_DMAX, 0.5, 3)  \
  X(pmBlendTime, PmBlendTime, "vis.pm_blend_time", 2.7, QVNR_DMIN, QVNR_DMAX, 0.5, 10)            \
  X(pmPresetDuration, PmPresetDuration, "vis.pm_duration", 15.0, QVNR_DMIN, QVNR_DMAX, 3, 60)     \
  X(pmBeatSensitivity, PmBeatSensitivity, "vis.pm_beat_sens", 1.0, QVNR_DMIN, QVNR_DMAX, 0, 5)    \
  X(pmHardcutTime, PmHardcutTime, "vis.pm_hardcut_time", 20.0, QVNR_DMIN, QVNR_DMAX, 0, 60)       \
  X(pmHardcutSensitivity, PmHardcutSensitivity, "vis.pm_hardcut_sens", 1.0, QVNR_DMIN, QVNR_DMAX, \
    0, 5)

// Texts with a default: X(getter, Setter, "key", "default", notify)
#define QUAVEN_SETTINGS_TEXT_KEYS(X)                                                 \
  X(nsfPlugin, NsfPlugin, "playback.nsf_plugin", "nsfplay", true)                    \
  X(gbsPlugin, GbsPlugin, "playback.gbs_plugin", "gbsplay", true)                    \
  X(sndhPlugin, SndhPlugin, "playback.sndh_plugin", "psgplay", true)                 \
  X(amigaTrackerPlugin, AmigaTrackerPlugin, "amiga_tracker_plugin", "openmpt", true) \
  X(albumViewMode, AlbumViewMode, "browse.album_view_mode", "list", true)            \
  X(libraryViewMode, LibraryViewMode, "library.view_mode", "list", false)            \
  X(onboardingSeenBuild, OnboardingSeenBuild, "onboarding.seen_build", "", true)     \
  X(vizEffect, VizEffect, "vis.viz_effect", "stereo", false)                         \
  X(pmSource, PmSource, "vis.pm_source", "bundled", true)

// Optional texts (none removes the key): X(getter, Setter, "key", notify)
#define QUAVEN_SETTINGS_OPTIONAL_TEXT_KEYS(X)                      \
  X(midiSoundfont, MidiSoundfont, "playback.midi_soundfont", true) \
  X(pmLastPreset, PmLastPreset, "vis.pm_last_preset", false)

// ISO-8601 UTC cursors of the sync (none when absent or unparsable; never notify).
#define QUAVEN_SETTINGS_CURSOR_KEYS(X)                                \
  X(libraryCursor, LibraryCursor, "sync.library_cursor")              \
  X(playlistCursor, PlaylistCursor, "sync.playlist_cursor")           \
  X(playHistoryCursor, PlayHistoryCursor, "sync.play_history_cursor") \
  X(playStatsCursor, PlayStatsCursor, "sync.play_stats_cursor")

class UserSettings : public QObject {
  Q_OBJECT
public:
  static UserSettings* instance();  // nullptr before init
  // The real preference and secure stores; the account is not read yet (loadAccount).
  static void init();
  static void init(std::unique_ptr<PreferenceStore> prefs, std::unique_ptr<SecureStore> secure);
  static void initInMemory();  // tests: in-memory stores, the account loaded at once
  // Tests: the given stores (nullptr = in-memory), e.g. a failing secure store.
  static void initInMemory(std::unique_ptr<PreferenceStore> prefs,
                           std::unique_ptr<SecureStore> secure);
  static void shutdown();  // drops the instance (tests)
  // Preferences that hold no value of an older version (a first start, a data reset) need
  // none of the one-time migrations: marked done where they are written, so that reading
  // them later writes nothing (the write would sync the file on the UI thread).
  static void markMigrationsDone(PreferenceStore& prefs);

  // ---- account ----
  // Starts reading the account from the secure store, once; the first reader or write of it
  // starts it too. It ends loaded whatever the store answers (a failing or absent keyring:
  // the private-file fallback, as ever).
  void loadAccount();
  bool isAccountLoaded() const { return accountLoaded_; }
  // The settings once their account is loaded: at once when it is, nullptr without settings.
  static QCoro::Task<UserSettings*> whenAccountLoaded();
  // Read them after whenAccountLoaded(): before, they are empty whatever the store holds.
  // The writes wait for the load, which would otherwise overwrite them.
  QString userId() const { return userId_; }
  QString authToken() const { return authToken_; }
  bool hasAuthToken() const { return !authToken_.isEmpty(); }
  QCoro::Task<void> setUserId(const QString& id);
  QCoro::Task<void> setAuthToken(const QString& token);
  QCoro::Task<void> clearUserId();
  QCoro::Task<void> clearAuthToken();
  bool secureUsable() const { return secureUsable_; }

  // ---- generated typed keys ----
#define QV_DECL_BOOL(g, S, k, d, n)      \
  static constexpr const char* g##Key = k; \
  bool g() const;                        \
  void set##S(bool v);
#define QV_DECL_FLAG(g, S, k) \
  bool g() const;             \
  void set##S();
#define QV_DECL_INT(g, S, k, d, a, b, c, e) \
  static constexpr const char* g##Key = k;  \
  qint64 g() const;                         \
  void set##S(qint64 v);
#define QV_DECL_DBL(g, S, k, d, a, b, c, e) \
  static constexpr const char* g##Key = k;  \
  double g() const;                         \
  void set##S(double v);
#define QV_DECL_TEXT(g, S, k, d, n)     \
  static constexpr const char* g##Key = k; \
  QString g() const;                     \
  void set##S(const QString& v);
#define QV_DECL_OPT(g, S, k, n)     \
  std::optional<QString> g() const; \
  void set##S(const std::optional<QString>& v);
#define QV_DECL_CUR(g, S, k)          \
  std::optional<QDateTime> g() const; \
  void set##S(const std::optional<QDateTime>& v);
  QUAVEN_SETTINGS_BOOL_KEYS(QV_DECL_BOOL)
  QUAVEN_SETTINGS_FLAG_KEYS(QV_DECL_FLAG)
  QUAVEN_SETTINGS_INT_KEYS(QV_DECL_INT)
  QUAVEN_SETTINGS_DOUBLE_KEYS(QV_DECL_DBL)
  QUAVEN_SETTINGS_TEXT_KEYS(QV_DECL_TEXT)
  QUAVEN_SETTINGS_OPTIONAL_TEXT_KEYS(QV_DECL_OPT)
  QUAVEN_SETTINGS_CURSOR_KEYS(QV_DECL_CUR)
  // Engine options; the hand-written ones (Own) keep their rules in user_settings.cpp.
#define QV_DECL_ENGINE_Bool(g, S, k) QV_DECL_BOOL(g, S, k, 0, 0)
#define QV_DECL_ENGINE_Int(g, S, k) QV_DECL_INT(g, S, k, 0, 0, 0, 0, 0)
#define QV_DECL_ENGINE_IntOwn(g, S, k) QV_DECL_INT(g, S, k, 0, 0, 0, 0, 0)
#define QV_DECL_ENGINE_Double(g, S, k) QV_DECL_DBL(g, S, k, 0, 0, 0, 0, 0)
#define QV_DECL_ENGINE_DoubleOwn(g, S, k) QV_DECL_DBL(g, S, k, 0, 0, 0, 0, 0)
#define QV_DECL_ENGINE(g, S, T, k, ...) QV_DECL_ENGINE_##T(g, S, k)
  QUAVEN_ENGINE_SETTINGS(QV_DECL_ENGINE)
#undef QV_DECL_ENGINE
#undef QV_DECL_ENGINE_Bool
#undef QV_DECL_ENGINE_Int
#undef QV_DECL_ENGINE_IntOwn
#undef QV_DECL_ENGINE_Double
#undef QV_DECL_ENGINE_DoubleOwn
#undef QV_DECL_BOOL
#undef QV_DECL_FLAG
#undef QV_DECL_INT
#undef QV_DECL_DBL
#undef QV_DECL_TEXT
#undef QV_DECL_OPT
#undef QV_DECL_CUR

  // ---- keys with their own rules ----
  QString forceLoopMode() const;  // "off", "on", "infinite"
  void setForceLoopMode(const QString& mode);
  static constexpr const char* midiSynthKey = "playback.midi_synth";
  QString midiSynth() const;  // "auto", "soundfont", "mt32"
  void setMidiSynth(const QString& synth);
  static constexpr const char* vizMaxFpsKey = "vis.max_fps";
  qint64 vizMaxFps() const;  // 0, 30 or 60
  void setVizMaxFps(qint64 fps);
  qint64 pmTransition() const;  // 0..22, else -1
  void setPmTransition(qint64 v);
  double patternSize() const;  // quantised, with legacy fallbacks
  void setPatternSize(double v);
  static double quantizePatternSize(double v);

  QString themeMode() const;  // "light", "dark" or "system"
  void setThemeMode(const QString& mode);
  QString launchTab() const;  // a known tab id, "home" otherwise
  void setLaunchTab(const QString& tab);
  QString homeTrendPeriod() const;  // "7d", "30d", "90d"
  void setHomeTrendPeriod(const QString& period);
  // Stored id lists; the shell and home normalisers complete them with mergePreferredOrder.
  QStringList phoneTabOrder() const;
  QStringList homeSectionOrder() const;
  void setHomeSectionOrder(const QStringList& sectionIds);
  void resetHomeSectionOrder();

  QStringList recentSearches() const;
  void addRecentSearch(const QString& query);
  void clearRecentSearches();
  QStringList pmSlowPresets() const;
  void addPmSlowPreset(const QString& id);
  void removePmSlowPreset(const QString& id);
  void clearPmSlowPresets();

  std::optional<QSizeF> miniWindowSize(bool viz) const;
  void setMiniWindowSize(bool viz, double width, double height);  // no notification
  std::optional<QString> librarySort(const QString& scope) const;
  bool librarySortAsc(const QString& scope) const;
  void setLibrarySort(const QString& scope, const std::optional<QString>& sort, bool ascending);

  qint64 releaseNotesShown() const;
  void setReleaseNotesShown();  // always the current notes' number
  static constexpr qint64 kCurrentReleaseNotes = 7;
  bool accountHasEmailKnown() const;
  std::optional<QDateTime> libraryReconciledAt() const;  // local time
  void setLibraryReconciledAt(const std::optional<QDateTime>& at);

  qint64 crtFlags() const { return crtSpeedLevel() * 4; }
  quint32 noteVoiceColor(qint64 voice) const;  // 0xAARRGGBB, opaque
  quint32 noteInstrumentColor(qint64 instrument) const;
  // Colour i (0..15) of note palette p (0..8, clamped), as 0xRRGGBB: the palette swatches.
  static quint32 notePaletteColor(qint64 palette, int index);

  // ---- generic access ----
  bool isSet(const QString& key) const;
  QCoro::Task<void> resetSetting(const QString& key);
  QCoro::Task<void> resetSectionSettings(const QString& section);
  QCoro::Task<void> resetEngineSettings(const std::optional<QString>& engine = std::nullopt);
  QCoro::Task<void> resetAllSettings();
  // Backup: key -> {"t": type letter, "v": value}; ends with "account.user_id" when set.
  // Never holds the token.
  QVariantMap dumpAll() const;
  // Clears every preference, then writes the entries. Throws std::runtime_error on a
  // value of the wrong type; entries before it stay written.
  QCoro::Task<void> restoreAll(const QVariantMap& map);
  // Same, keeping the order of a backup file (QVariantMap sorts its keys).
  QCoro::Task<void> restoreAll(const QList<QPair<QString, QVariant>>& entries);

  // Reset groups, in removal order.
  static const QList<QPair<QString, QStringList>>& sectionKeys();
  static const QList<QPair<QString, QStringList>>& engineKeys();

  // Raw typed reads (defaults when absent or of another type) and writes.
  bool boolValue(const QString& key, bool def) const;
  qint64 intValue(const QString& key, qint64 def) const;
  double doubleValue(const QString& key, double def) const;
  QString stringValue(const QString& key, const QString& def = {}) const;
  std::optional<QString> optionalString(const QString& key) const;
  QStringList stringList(const QString& key, const QStringList& def = {}) const;
  // An invalid QVariant removes the key.
  void setValue(const QString& key, const QVariant& value, bool notify = true);
  void removeValue(const QString& key, bool notify = true);
  // Forgets every sync cursor, so the account refills history, counts and the library.
  void clearSyncCursors();
  PreferenceStore& preferences() { return *prefs_; }

signals:
  // A notifying write or reset: one keyChanged for each key whose stored value changed (a
  // restore names every key it may have changed), then one changed().
  void keyChanged(const QString& key);
  void changed();

private:
  UserSettings(std::unique_ptr<PreferenceStore> prefs, std::unique_ptr<SecureStore> secure);
  ~UserSettings() override;
  QCoro::Task<void> readAccount();
  QCoro::Task<void> ownAccountLoaded();
  QCoro::Task<void> loadUserId();
  QCoro::Task<void> writeUserId(const QString& id);
  // Removes the keys, then names those that held a value and notifies once.
  void removeAndNotify(const QStringList& keys);

  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<SecureStore> secure_;
  QString userId_;
  QString authToken_;
  bool secureUsable_ = true;
  bool accountLoading_ = false;
  bool accountLoaded_ = false;
  bool dropWhenLoaded_ = false;  // shut down while the store still answers
  QPromise<void> accountReady_;
};
