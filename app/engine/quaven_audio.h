#pragma once
// QuavenAudio: the binding of the engine's C functions (libquaven_audio.so is
// linked into the process; its functions are found there by name). Binding
// resolves all 171 functions in the order of quaven_audio_abi.h: the 16
// required ones must exist, the optional ones come in 38 groups that bind
// whole or stop at their first missing member, and every operation on an
// absent function answers a fixed default without calling anything.
//
// Threading and ownership: one instance per thread (instance()); the main
// event loop's instance lives for the run and is ended with uninit() when the
// shell is disposed; a worker's instance (archive extraction, the engine's start
// at launch) is destroyed with its thread and never calls uninit. An instance is used only on the
// thread that made it. Nothing here locks: the engine serves concurrent
// extraction itself.
//
// Errors: a missing required function throws EngineBindError from bind() or
// instance(); strict decoding of an engine text throws EngineTextError.

#include "engine/engine_types.h"
#include "engine/viz_frame.h"

#include <quaven_audio_abi.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <vector>

class EngineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A required engine function is missing; names the symbol.
class EngineBindError : public EngineError {
public:
  using EngineError::EngineError;
};

// A strictly decoded engine text was null or not UTF-8.
class EngineTextError : public EngineError {
public:
  using EngineError::EngineError;
};

class QuavenAudio {
public:
  // Finds an engine function by exported name; null when absent.
  using SymbolResolver = std::function<void*(const char* name)>;
  // Receives each binding message and refusal notice (one line, no newline).
  using LogSink = std::function<void(const char* line)>;

  struct Options {
    SymbolResolver resolve;  // empty: dlsym on the running process
    LogSink log;             // empty: standard output
  };

  static constexpr int kWaveformLength = 256;
  static constexpr int kNameBufferBytes = 32;
  static constexpr int kVoiceInstrumentsCapacity = 32;
  static constexpr int kWindowInstrumentsCapacity = 64;
  static constexpr int kActiveInstrumentsCapacity = 64;
  static constexpr int kNotesRowLength = 256;
  static constexpr int kNotesMaxRows = 64;
  // Bounds on the engine's pattern counts (fetchPatternSong).
  static constexpr int kPatternMaxChannels = 256;
  static constexpr int kPatternMaxRows = 1024;
  static constexpr int kPatternMaxPatterns = 4096;
  static constexpr int kPatternMaxOrders = 65536;
  static constexpr qint64 kPatternMaxCells = 4 * 1024 * 1024;
  static constexpr int kVizRegisterAbsent = -99;
  static constexpr int kRegisterAbsent = -1;
  static constexpr const char* kExtractErrorNotLinked = "quaven_extract_last_error not linked";
  // extractArchive's answer for an archive refused as too large: a member larger than every
  // decoder of its format takes, or the whole beyond the size cap. Nothing was written.
  static constexpr int kExtractTooLarge = -2;

  // The calling thread's binding, made on first use. A failed binding throws
  // and stores nothing, so the next call binds again from scratch.
  static QuavenAudio& instance();
  // Resolver and log used by instance() on every thread from now on (tests).
  // Drops the calling thread's instance so that the next call rebinds.
  static void setInstanceOptions(Options options);
  static void resetThreadInstance();

  // A standalone binding (tests, tools); throws EngineBindError.
  static std::unique_ptr<QuavenAudio> bind(Options options = {});

  ~QuavenAudio();
  QuavenAudio(const QuavenAudio&) = delete;
  QuavenAudio& operator=(const QuavenAudio&) = delete;

  // Ends the engine's life for the application: viz renderer, waveform
  // buffers, then quaven_uninit. Called once; later calls do nothing.
  void uninit();

  // ---- availability (calls nothing) ----
  bool nextFileAvailable() const;
  bool vizGpuAvailable() const;
  bool vizInitAvailable() const;
  bool spectrumAvailable() const;
  bool pianoVizAvailable() const;
  bool patternVizAvailable() const;
  bool projectmAvailable() const { return projectmAvailable_; }
  bool projectmPlaylistAvailable() const;
  bool isBound(const char* functionName) const;

  // ---- start, transport, tags ----
  bool init();
  void setDataDir(const QString& path);
  QString backendName();
  bool loadFile(const QString& enginePath);
  bool play();
  bool pause();
  bool stop();
  bool isPlaying();
  bool seek(double seconds);
  double positionSeconds();
  double durationSeconds();
  void setVolume(double volume);
  double silentSeconds();
  void resetSilence();
  bool isSeeking();
  double seekProgressSeconds();
  QString tagTitle();
  QString tagArtist();
  QString tagAlbum();
  QString trackArtworkMime();
  std::optional<QByteArray> trackArtwork();

  // ---- gapless hand-off and forced loop ----
  void setNextFile(const QString& enginePath, ForcedLoopMode mode, LoopCount loopCount,
                   FadeOut fadeOut, FadeoutSeconds fadeoutSeconds, TrackLengthSeconds trackLength);
  void clearNextFile();
  qint64 handoffSerial();
  void setCrossfadeSeconds(double seconds);
  void setTrackEndSeconds(double seconds);
  void setForcedLoop(ForcedLoopMode mode, LoopCount loopCount, FadeOut fadeOut,
                     FadeoutSeconds fadeoutSeconds, TrackLengthSeconds trackLength);
  bool hasNativeLoopSupport();

  // ---- output and decoder preferences ----
  QList<AudioOutputDevice> outputDevices();
  bool setOutputDevice(int index);
  void setPreferredPlugin(const QString& extension, const std::optional<QString>& plugin);
  void setEngineParam(const QString& plugin, const QString& key, double value);

  // ---- probing, extraction, loaded file facts ----
  bool canPlay(const QString& path);
  int probeSubsongCount(const QString& path);
  QList<SubsongInfo> probeSubsongs(const QString& path);
  QString sidMd5(const QString& path);
  int extractArchive(const QString& archivePath, const QString& destinationDir);
  QString extractLastError();
  QList<LoadedFile> loadedFiles();
  QString trackMessage();

  // ---- voices, chips, mute mask ----
  int voiceCount();
  int voiceCountRaw();
  // Voice and chip names are the engine's own: a malformed one throws EngineTextError.
  QString voiceName(int voice);
  int chipCount();
  QString chipName(int chip);
  int chipVoiceStart(int chip);
  int chipVoiceCount(int chip);
  qint64 voiceMuteMask();
  void setVoiceMuteMask(qint64 mask);
  bool voiceEnabled(int voice);
  void setVoiceEnabled(int voice, bool enabled);
  void setAllVoicesEnabled(bool enabled);

  // ---- instruments ----
  QString instrumentName(int index);
  int voiceInstrument(int voice);
  // Fill the caller's buffer; return how many leading entries are valid.
  int voiceInstrumentsInto(std::span<int32_t> buffer);
  int notesVoiceInstrumentsInto(std::span<int32_t> buffer);
  int instrumentsInWindowInto(double fromSeconds, double toSeconds, std::span<int32_t> buffer);
  QSet<int> openmptActiveInstruments();

  // ---- per-channel scope data ----
  int channelCount();
  int channelVolume(int channel);
  double channelFreqHz(int channel);
  qint64 channelWritePtr(int channel);
  int channelBufTriggeredNative(int channel, std::span<int8_t> buffer);

  // ---- tracker patterns ----
  bool patternSupported();
  std::optional<PatternCursor> patternCursor();
  std::optional<PatternSong> fetchPatternSong();

  // ---- visualizer renderer and textures ----
  bool vizInit();
  void vizRender();
  void vizUninit();
  qint64 vizRegister(int width, int height);
  int vizResizeRegister(int width, int height);
  void vizUnregister();
  void vizRenderAndNotify();
  qint64 scopeRegister(int width, int height);
  void scopeRenderAndNotify();
  qint64 notevizRegister(int width, int height);
  void notevizRenderAndNotify();
  qint64 patternvizRegister(int width, int height);
  void patternvizRenderAndNotify();
  qint64 spectrumRegister(int width, int height);
  void spectrumRenderAndNotify();
  qint64 pianovizRegister(int width, int height);
  void pianovizRenderAndNotify();
  qint64 projectmRegister(int width, int height);
  void projectmRenderAndNotify();
  void vizWake();
  bool vizShouldRender();
  bool vizFrameDue();
  void vizSetFrameTime(double seconds);
  void vizSetMaxFps(int fps);
  // Straight RGBA, rows top to bottom; refused unless size == width*height*4.
  bool vizSetArtwork(const QByteArray& rgba, int width, int height, double opacity);
  void vizSetArtworkOpacity(double opacity);
  void vizClearArtwork();

  // ---- frames of the engine-drawn views (the one texture slot) ----
  // True when the engine offers its frames (and so vizGpuAvailable is meaningful).
  bool vizFramesAvailable() const;
  // Called with the texture id each time a *RenderAndNotify call has drawn a new frame, on
  // the calling thread, before that call returns. One notifier per process: setting
  // replaces; an empty function detaches it.
  using FrameNotifier = std::function<void(qint64 textureId)>;
  void vizSetFrameNotifier(FrameNotifier notifier);
  // The newest frame of the view registered as textureId; an invalid lease when the slot
  // holds another view, none yet, or the engine draws no frames.
  VizFrame vizAcquireFrame(qint64 textureId);
  // Registrations still held in the slot (each register adds one, vizUnregister drops one).
  int vizRegistrations();
  // Asks for frames in the screen's byte order (B, G, R, A) from the next frame drawn on;
  // false, and frames stay RGBA, on an engine without the choice. The leases say which.
  bool vizSetFrameBgra(bool on);
  // Tells the engine that frames are shown on black: it then draws see-through grounds on
  // opaque black (the same picture). False on an engine without the choice.
  bool vizSetFrameOnBlack(bool on);

  // ---- styles ----
  void scopeSetGrid(bool on);
  void setVizLineWidth(double width);
  void setCrtFlags(int flags);
  void setScopeColor(double r, double g, double b);
  void setStereoMonoColor(double r, double g, double b);
  void setStereoLeftColor(double r, double g, double b);
  void setStereoRightColor(double r, double g, double b);
  void setStereoBicolor(bool on);
  void setSpectrumPalette(int palette);
  void setNotePalette(int palette);
  void setNoteStyle(int style);
  void setNoteColorMode(int mode);
  void setPianoOptions(int mode, int colorMode, bool glow, bool light);
  void setPatternVizOptions(int palette, int scrollMode, bool volumeColumn, bool smooth);
  void setPatternVizLayout(PatternVizSize size, PatternVizColumns columns);
  void setPatternVizPixelScale(double scale);
  void setPatternVizXScroll(double scroll);
  void setPatternVizOpaqueBg(bool on);
  void setPatternVizPinnedRow(bool on);
  void setLookaheadSeconds(double seconds);

  // ---- user-controlled view ranges ----
  void notevizSetRange(double lo, double hi);
  void notevizSetAuto();
  bool notevizIsManual();
  double notevizRangeLo();
  double notevizRangeHi();
  void pianovizSetView(double lo, double span);
  void pianovizSetAuto();
  bool pianovizIsManual();
  double pianovizViewLo();
  double pianovizViewSpan();
  double pianoFutureSeconds();
  std::optional<double> patternVizFutureSeconds();

  // ---- raw data for painters ----
  // Both spans must hold kWaveformLength floats (std::out_of_range otherwise).
  void getWaveform(std::span<float> left, std::span<float> right);
  // The buffer must hold kNotesMaxRows rows of kNotesRowLength floats: the
  // engine takes no capacity, so a smaller buffer is refused (returns 0).
  int notesWindow(std::span<float> buffer);

  // ---- projectM ----
  void projectmNextPreset();
  void projectmPrevPreset();
  void projectmSetActive(bool active);
  void projectmSetParams(const ProjectmParams& params);
  int projectmPresetSerial();
  QString projectmPresetName();
  QString projectmPresetPath();
  bool projectmPresetUsesMouse();
  bool projectmTakeSlowVerdict();
  void projectmSetPlaylist(const QStringList& paths, int startIndex = -1);
  void projectmSetTextureDirs(const QStringList& dirs);
  void projectmSetMouse(double x, double y, ProjectmMouseButtons buttons = {});

  // ---- MT-32 and sound font ----
  void setMt32RomDir(const QString& dir);
  QString mt32RomStatus();
  QString mt32IdentifyRom(const QString& path);
  bool midiMt32Fallback();
  void setMidiSoundfont(const QString& path);

  // Text conventions of the engine boundary, public for the callers that
  // decode engine bytes themselves. Strict: null or malformed UTF-8 throws.
  // Lenient: null reads as empty; each malformed sequence becomes U+FFFD.
  static QString decodeStrict(const char* text);
  static QString decodeLenient(const char* text);
  // A fixed-size name buffer, read up to its first NUL and never past its end.
  enum class NameDecoding { Strict, Lenient };
  static QString decodeNameBuffer(const char* buffer, int capacity,
                                  NameDecoding decoding = NameDecoding::Lenient);

  // One engine pattern cell: at most 8 effects, texts bounded to 4 characters,
  // empty effects dropped, negative effect values read as 0.
  static PatternCell decodePatternCell(const QuavenPatCell& cell);

private:
  struct Functions {
#define QUAVEN_AUDIO_FN_MEMBER(num, name, group, result, params, args) \
  result(*name) params = nullptr;
    QUAVEN_AUDIO_FUNCTIONS(QUAVEN_AUDIO_FN_MEMBER)
#undef QUAVEN_AUDIO_FN_MEMBER
  };

  struct FreeDeleter {
    void operator()(void* p) const;
  };
  struct LibraryCloser {
    void operator()(void* handle) const;
  };

  explicit QuavenAudio(Options options);
  void runBinding();
  void log(const char* line) const;
  QString readName(int32_t (*fn)(int32_t, char*, int32_t), int index, NameDecoding decoding);

  Options options_;
  std::unique_ptr<void, LibraryCloser> lib_;
  std::array<void*, QUAVEN_AUDIO_FUNCTION_COUNT> raw_{};
  Functions fn_;
  struct FrameFunctions {
#define QUAVEN_AUDIO_FRAME_FN_MEMBER(name, result, params, args) result(*name) params = nullptr;
    QUAVEN_AUDIO_FRAME_FUNCTIONS(QUAVEN_AUDIO_FRAME_FN_MEMBER)
#undef QUAVEN_AUDIO_FRAME_FN_MEMBER
  };
  FrameFunctions frameFn_;
  FrameNotifier frameNotifier_;
  bool frameBgra_ = false;
  std::unique_ptr<float, FreeDeleter> wfLeft_;
  std::unique_ptr<float, FreeDeleter> wfRight_;
  bool projectmAvailable_ = false;
  bool uninitDone_ = false;
  std::unordered_map<int, QString> instrumentNames_;
  qint64 cachedNamesGeneration_ = -1;
};
