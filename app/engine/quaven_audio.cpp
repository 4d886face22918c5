/*
 * Puts a C++ face on an engine with a C interface. Binding looks the engine's functions up by
 * name, records the addresses by number, and then turns them into typed pointers; a function that
 * is absent from an optional group stays null. The calls after that mostly do three things: test
 * the pointer, convert the arguments, and convert the result, with a neutral answer when the
 * pointer is null. Texts, counts and JSON from the engine are checked or bounded before use. Each
 * thread gets its own instance, while the options for making one are shared under a mutex.
 */
#include "engine/quaven_audio.h"

#include <quaven_audio_groups.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// One function of the engine's list. The number starts at 1 and picks the slot number - 1 in raw_.
// Group 0 marks a function that must exist; other groups may be missing.
struct BindEntry {
  int number;
  const char* name;
  int group;
};

// The entries stand in the order of the list macro, and runBinding relies on it: a failed group
// blocks just the entries that come after the failure.
constexpr BindEntry kBindOrder[] = {
#define QUAVEN_AUDIO_BIND_ENTRY(num, name, group, result, params, args) {num, #name, group},
    QUAVEN_AUDIO_FUNCTIONS(QUAVEN_AUDIO_BIND_ENTRY)
#undef QUAVEN_AUDIO_BIND_ENTRY
};
// Catches a list that has gained or lost a function without its count being changed; the count and
// the entry numbers must agree, as the numbers index raw_.
static_assert(std::size(kBindOrder) == QUAVEN_AUDIO_FUNCTION_COUNT);

// The group that encloses this one, with 0 for none, and the line logged when the group fails. A
// null message makes the failure silent.
struct GroupInfo {
  int inside = 0;
  const char* message = nullptr;
};

// Groups are indexed by their own number. The extra element is for 0, the required functions,
// which have no entry of their own and end the climb through enclosing groups.
constexpr std::array<GroupInfo, QUAVEN_AUDIO_GROUP_COUNT + 1> makeGroups() {
  std::array<GroupInfo, QUAVEN_AUDIO_GROUP_COUNT + 1> groups{};
#define QUAVEN_AUDIO_GROUP_ENTRY(group, inside, message) groups[group] = GroupInfo{inside, message};
  QUAVEN_AUDIO_GROUPS(QUAVEN_AUDIO_GROUP_ENTRY)
#undef QUAVEN_AUDIO_GROUP_ENTRY
  return groups;
}
constexpr auto kGroups = makeGroups();

constexpr int kWaveformFunction = 53;        // group 19 allocates its buffers after it
constexpr int kProjectmCoreLastMember = 85;  // seventh member of the projectM core

// Guards the options from sharedOptions, which must be touched only while it is held. It is
// released before binding starts, so a slow or logging bind does not hold up other threads.
std::mutex g_optionsMutex;
QuavenAudio::Options& sharedOptions() {
  static QuavenAudio::Options options;
  return options;
}
// One slot per thread, so the name cache and the buffers inside an instance need no lock as long
// as a reference is not passed to another thread. The slot is destroyed when its thread ends.
thread_local std::unique_ptr<QuavenAudio> t_instance;

// Keeps each engine text argument alive and NUL-terminated for one call.
QByteArray cText(const QString& s) { return s.toUtf8(); }

int32_t flag(bool b) { return b ? 1 : 0; }

// Turns a count reported by the engine into one that is fit to index a buffer: with room for 256,
// a reported 300 becomes 256 and a reported -1 becomes 0. The readers below use it because they
// loop or slice by the result.
int clampCount(int32_t n, std::size_t capacity) {
  if (n <= 0) return 0;
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), capacity));
}

// Gives a text for any JSON value, so an unexpected type in a name field still shows something: 3
// becomes "3", and an array or object becomes its compact JSON. Null and a missing key both give
// an empty text.
QString jsonText(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return {};
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      return QString::number(v.toDouble());
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

// An empty array and a failure are kept apart: "[]" gives an array without elements, while broken
// JSON or "{}" gives nullopt.
std::optional<QJsonArray> parseJsonArray(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  return doc.array();
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

void QuavenAudio::FreeDeleter::operator()(void* p) const { std::free(p); }

void QuavenAudio::LibraryCloser::operator()(void* handle) const {
  if (handle) dlclose(handle);
}

// Just stores the options. The object is of no use until runBinding has filled its pointers, which
// bind sees to.
QuavenAudio::QuavenAudio(Options options) : options_(std::move(options)) {}

// Detaches the notifier but does not shut the engine down; that takes an explicit uninit.
QuavenAudio::~QuavenAudio() {
  // The engine holds this object's address while its notifier is attached.
  if (frameNotifier_ && frameFn_.quaven_viz_set_frame_notifier)
    frameFn_.quaven_viz_set_frame_notifier(nullptr, nullptr);
}

// Throws EngineBindError when a required function is missing; the half-bound object is then freed
// by the unique_ptr and the caller gets nothing.
std::unique_ptr<QuavenAudio> QuavenAudio::bind(Options options) {
  std::unique_ptr<QuavenAudio> audio(new QuavenAudio(std::move(options)));
  audio->runBinding();
  return audio;
}

// Binds on the first call in each thread. The reference holds until this thread's slot is reset by
// setInstanceOptions or resetThreadInstance, or the thread ends, so it should not be stored past
// those points.
QuavenAudio& QuavenAudio::instance() {
  if (!t_instance) {
    Options options;
    {
      std::lock_guard lock(g_optionsMutex);
      options = sharedOptions();
    }
    // Stored only once bound: a failure leaves the slot empty for a retry.
    t_instance = bind(std::move(options));
  }
  return *t_instance;
}

// Drops the calling thread's instance alone. Other threads keep the instance they have, bound with
// the earlier options, and pick up the new ones when they next bind.
void QuavenAudio::setInstanceOptions(Options options) {
  {
    std::lock_guard lock(g_optionsMutex);
    sharedOptions() = std::move(options);
  }
  t_instance.reset();
}

void QuavenAudio::resetThreadInstance() { t_instance.reset(); }

void QuavenAudio::log(const char* line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
  }
}

// Works in three steps that depend on each other: addresses are collected into raw_, raw_ is
// turned into the typed pointers of fn_, and the frame functions are then looked up if fn_ shows
// that the textured views are there. A resolver given in the options replaces the symbol table
// search altogether.
void QuavenAudio::runBinding() {
  if (!options_.resolve) {
    // The engine is linked into the process: search its own symbol table.
    lib_.reset(dlopen(nullptr, RTLD_NOW));
    if (!lib_) {
      const char* err = dlerror();
      throw EngineBindError(std::string("quaven_audio: cannot open the process symbol table: ") +
                            (err ? err : "unknown error"));
    }
    void* handle = lib_.get();
    // The lambda holds the bare handle, which lib_ owns, so it may be called only while lib_ is
    // open. The dlerror call clears an older error; the outcome is judged by the pointer alone,
    // where null means missing.
    options_.resolve = [handle](const char* name) -> void* {
      dlerror();
      return dlsym(handle, name);
    };
  }

  std::array<bool, QUAVEN_AUDIO_GROUP_COUNT + 1> failed{};
  // Climbs from a group through its enclosing groups until 0. If group B lies inside A, a failure
  // of A blocks B as well, while a failure of B is not seen from A. The climb ends only because
  // the nesting has no cycle.
  auto blocked = [&failed](int group) {
    for (int g = group; g != 0; g = kGroups[g].inside)
      if (failed[g]) return true;
    return false;
  };

  // Members resolved before the missing one keep their addresses; a failed group is not emptied. A
  // pointer that is set therefore says nothing about the rest of its group, which is why the
  // wrappers test the very function they call.
  for (const BindEntry& entry : kBindOrder) {
    if (entry.group == 0) {
      void* p = options_.resolve(entry.name);
      if (!p) throw EngineBindError(std::string("quaven_audio: undefined symbol: ") + entry.name);
      raw_[entry.number - 1] = p;
      continue;
    }
    // A missing member ends its group and every group nested after it;
    // a nested group's failure leaves its enclosing group alone.
    if (blocked(entry.group)) continue;
    void* p = options_.resolve(entry.name);
    if (!p) {
      failed[entry.group] = true;
      // Logged at most once for a group, because its later members are skipped by the blocked test
      // and never get here.
      if (const char* message = kGroups[entry.group].message) log(message);
      continue;
    }
    raw_[entry.number - 1] = p;
    // The buffers are made only if the waveform function exists. calloc may return null, so
    // getWaveform tests the buffers as well as the function.
    if (entry.number == kWaveformFunction) {
      wfLeft_.reset(static_cast<float*>(std::calloc(kWaveformLength, sizeof(float))));
      wfRight_.reset(static_cast<float*>(std::calloc(kWaveformLength, sizeof(float))));
    } else if (entry.number == kProjectmCoreLastMember) {
      // A missing earlier member would have blocked this entry, so reaching the last one shows
      // that the core is complete.
      projectmAvailable_ = true;
    }
  }

#define QUAVEN_AUDIO_FN_ASSIGN(num, name, group, result, params, args) \
  fn_.name = reinterpret_cast<result(*) params>(raw_[(num)-1]);
  // Casts each address to the signature given in the list. The compiler cannot compare that with
  // the engine's real signature, so a wrong entry shows up only when it is called. Slots that were
  // skipped have to be null, since the wrappers' tests depend on it.
  QUAVEN_AUDIO_FUNCTIONS(QUAVEN_AUDIO_FN_ASSIGN)
#undef QUAVEN_AUDIO_FN_ASSIGN

  // The frame functions bind whole or not at all, and only beside the textured views.
  if (!fn_.quaven_viz_register) return;
  // Collected in a local first and copied to frameFn_ only when nothing is missing, so a partial
  // set never becomes visible.
  FrameFunctions frames;
  bool complete = true;
#define QUAVEN_AUDIO_FRAME_FN_ASSIGN(name, result, params, args)             \
  frames.name = reinterpret_cast<result(*) params>(options_.resolve(#name)); \
  complete = complete && frames.name != nullptr;
  QUAVEN_AUDIO_FRAME_FUNCTIONS(QUAVEN_AUDIO_FRAME_FN_ASSIGN)
#undef QUAVEN_AUDIO_FRAME_FN_ASSIGN
  if (complete) frameFn_ = frames;
}

// Looks the name up in the numbered list and reports its slot. A name that is not on that list
// gives false, the same as one that failed to bind.
bool QuavenAudio::isBound(const char* functionName) const {
  for (const BindEntry& entry : kBindOrder)
    if (std::strcmp(entry.name, functionName) == 0) return raw_[entry.number - 1] != nullptr;
  return false;
}

// Takes effect once per object; later calls return at the flag. The visualizers go down before the
// engine they draw from, and with the buffers released getWaveform turns into a call that does
// nothing.
void QuavenAudio::uninit() {
  if (uninitDone_) return;
  uninitDone_ = true;
  vizUninit();
  wfLeft_.reset();
  wfRight_.reset();
  fn_.quaven_uninit();
}

// ---------------------------------------------------------------- availability

bool QuavenAudio::nextFileAvailable() const { return fn_.quaven_set_next_file != nullptr; }
// These answers each rest on one pointer taken as the sign of its feature and make no engine call,
// so they can be asked before init.
bool QuavenAudio::vizGpuAvailable() const { return fn_.quaven_viz_register != nullptr; }
bool QuavenAudio::vizInitAvailable() const { return fn_.quaven_viz_init != nullptr; }
bool QuavenAudio::spectrumAvailable() const { return fn_.quaven_spectrum_register != nullptr; }
bool QuavenAudio::pianoVizAvailable() const { return fn_.quaven_set_piano_options != nullptr; }
bool QuavenAudio::patternVizAvailable() const {
  return fn_.quaven_patternviz_set_options != nullptr;
}
bool QuavenAudio::projectmPlaylistAvailable() const {
  return fn_.quaven_projectm_set_playlist != nullptr;
}

// ---------------------------------------------------------------- text

QString QuavenAudio::decodeStrict(const char* text) {
  if (!text) throw EngineTextError("quaven_audio: engine returned no text");
  // Stateless makes a sequence cut off at the end of the text count as an error; a stateful
  // decoder would hold it back and wait for more bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString result = decoder.decode(QByteArrayView(text, qsizetype(std::strlen(text))));
  // Must follow the assignment to a QString above: the decoder converts lazily, during that
  // assignment, and knows of errors only afterwards.
  if (decoder.hasError()) throw EngineTextError("quaven_audio: engine text is not valid UTF-8");
  return result;
}

// For text that comes out of music files, whose encoding is anybody's guess. Invalid bytes become
// replacement characters, and null becomes an empty text where decodeStrict would throw.
QString QuavenAudio::decodeLenient(const char* text) {
  if (!text) return {};
  return QString::fromUtf8(text, qsizetype(std::strlen(text)));
}

QString QuavenAudio::decodeNameBuffer(const char* buffer, int capacity, NameDecoding decoding) {
  if (!buffer || capacity <= 0) return {};
  // Stops at the first NUL or at the capacity, so a name that fills the buffer without a
  // terminator is still read within bounds. Four bytes "a", "b", NUL, "x" give "ab".
  const std::size_t length = strnlen(buffer, static_cast<std::size_t>(capacity));
  if (decoding == NameDecoding::Lenient) return QString::fromUtf8(buffer, qsizetype(length));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString result = decoder.decode(QByteArrayView(buffer, qsizetype(length)));
  if (decoder.hasError()) throw EngineTextError("quaven_audio: engine name is not valid UTF-8");
  return result;
}

// Shared by the functions that write a name into a caller's buffer. The engine's return value is
// not used: the buffer starts as zeros, so if nothing is written the name comes out empty.
QString QuavenAudio::readName(int32_t (*fn)(int32_t, char*, int32_t), int index,
                              NameDecoding decoding) {
  if (!fn) return {};
  // One spare NUL so that an engine filling every byte cannot make us read past the end.
  // The buffer lives on the stack: a throwing decode leaves nothing behind.
  char buffer[kNameBufferBytes + 1] = {};
  fn(index, buffer, kNameBufferBytes);
  return decodeNameBuffer(buffer, kNameBufferBytes, decoding);
}

// ---------------------------------------------------------------- start, transport

bool QuavenAudio::init() { return fn_.quaven_init() == 0; }

void QuavenAudio::setDataDir(const QString& path) {
  const QByteArray p = cText(path);
  fn_.quaven_set_data_dir(p.constData());
}

// Throws EngineTextError when the engine gives null or invalid UTF-8. A wrapper may leave out the
// null test on the function pointer, as here, only for a function of group 0, because binding
// fails without those.
QString QuavenAudio::backendName() { return decodeStrict(fn_.quaven_get_backend_name()); }

// Zero from the engine means success here, and likewise in init, play, pause, stop, seek, vizInit
// and setOutputDevice.
bool QuavenAudio::loadFile(const QString& enginePath) {
  const QByteArray p = cText(enginePath);
  return fn_.quaven_load_file(p.constData()) == 0;
}

bool QuavenAudio::play() { return fn_.quaven_play() == 0; }
bool QuavenAudio::pause() { return fn_.quaven_pause() == 0; }
bool QuavenAudio::stop() { return fn_.quaven_stop() == 0; }
// A question and not a command, so the sense is reversed: any value but zero means yes.
bool QuavenAudio::isPlaying() { return fn_.quaven_is_playing() != 0; }
bool QuavenAudio::seek(double seconds) { return fn_.quaven_seek_seconds(seconds) == 0; }
double QuavenAudio::positionSeconds() { return fn_.quaven_get_position_seconds(); }
double QuavenAudio::durationSeconds() { return fn_.quaven_get_duration_seconds(); }

void QuavenAudio::setVolume(double volume) {
  if (fn_.quaven_set_volume) fn_.quaven_set_volume(static_cast<float>(volume));
}
// Without the function no silence is ever reported, so a caller that waits for a silent stretch
// just never sees one.
double QuavenAudio::silentSeconds() {
  return fn_.quaven_silent_seconds ? fn_.quaven_silent_seconds() : 0.0;
}
void QuavenAudio::resetSilence() {
  if (fn_.quaven_reset_silence) fn_.quaven_reset_silence();
}
bool QuavenAudio::isSeeking() { return fn_.quaven_is_seeking && fn_.quaven_is_seeking() != 0; }
double QuavenAudio::seekProgressSeconds() {
  return fn_.quaven_seek_progress_seconds ? fn_.quaven_seek_progress_seconds() : 0.0;
}

// The tags are text from the file itself and are decoded leniently, so a damaged tag cannot throw
// into the caller.
QString QuavenAudio::tagTitle() {
  return fn_.quaven_tag_title ? decodeLenient(fn_.quaven_tag_title()) : QString();
}
QString QuavenAudio::tagArtist() {
  return fn_.quaven_tag_artist ? decodeLenient(fn_.quaven_tag_artist()) : QString();
}
QString QuavenAudio::tagAlbum() {
  return fn_.quaven_tag_album ? decodeLenient(fn_.quaven_tag_album()) : QString();
}

// Unlike the tags this is decoded strictly: with the function present, a null or invalid text
// throws EngineTextError.
QString QuavenAudio::trackArtworkMime() {
  return fn_.quaven_track_artwork_mime ? decodeStrict(fn_.quaven_track_artwork_mime()) : QString();
}

std::optional<QByteArray> QuavenAudio::trackArtwork() {
  if (!fn_.quaven_track_artwork) return std::nullopt;
  // Starts at 0 so that an engine that leaves the length unwritten is read as having no artwork.
  int32_t length = 0;
  const uint8_t* bytes = fn_.quaven_track_artwork(&length);
  if (!bytes || length <= 0) return std::nullopt;
  // This constructor copies the bytes, so the result stays valid whatever the engine later does
  // with its own memory.
  return QByteArray(reinterpret_cast<const char*>(bytes), length);
}

// ---------------------------------------------------------------- hand-off, loop

void QuavenAudio::setNextFile(const QString& enginePath, ForcedLoopMode mode, LoopCount loopCount,
                              FadeOut fadeOut, FadeoutSeconds fadeoutSeconds,
                              TrackLengthSeconds trackLength) {
  // Returns silently when the engine cannot take a next file; nextFileAvailable tells the two
  // cases apart.
  if (!fn_.quaven_set_next_file) return;
  const QByteArray p = cText(enginePath);
  // The strong types are opened only here, in the engine's argument order. setForcedLoop passes
  // the same five settings in the same order, without the path.
  fn_.quaven_set_next_file(p.constData(), static_cast<int32_t>(mode), loopCount.value,
                           flag(fadeOut.value), fadeoutSeconds.value, trackLength.value);
}

void QuavenAudio::clearNextFile() {
  if (fn_.quaven_clear_next_file) fn_.quaven_clear_next_file();
}
// Stays at 0 when the function is missing, so a caller that watches for a change sees none.
qint64 QuavenAudio::handoffSerial() {
  return fn_.quaven_handoff_serial ? fn_.quaven_handoff_serial() : 0;
}
void QuavenAudio::setCrossfadeSeconds(double seconds) {
  if (fn_.quaven_set_crossfade_seconds) fn_.quaven_set_crossfade_seconds(seconds);
}
void QuavenAudio::setTrackEndSeconds(double seconds) {
  if (fn_.quaven_set_track_end_seconds) fn_.quaven_set_track_end_seconds(seconds);
}

void QuavenAudio::setForcedLoop(ForcedLoopMode mode, LoopCount loopCount, FadeOut fadeOut,
                                FadeoutSeconds fadeoutSeconds, TrackLengthSeconds trackLength) {
  if (fn_.quaven_set_forced_loop)
    fn_.quaven_set_forced_loop(static_cast<int32_t>(mode), loopCount.value, flag(fadeOut.value),
                               fadeoutSeconds.value, trackLength.value);
}
bool QuavenAudio::hasNativeLoopSupport() {
  return fn_.quaven_has_native_loop_support && fn_.quaven_has_native_loop_support() != 0;
}

// ---------------------------------------------------------------- output, preferences

QList<AudioOutputDevice> QuavenAudio::outputDevices() {
  if (!fn_.quaven_output_devices_json) return {};
  // Engine text that is null or not UTF-8 throws inside decodeStrict; it is caught below and ends
  // as an empty list, like text that is not a JSON array.
  try {
    const auto array = parseJsonArray(decodeStrict(fn_.quaven_output_devices_json()));
    if (!array) return {};
    QList<AudioOutputDevice> devices;
    for (const QJsonValue& element : *array) {
      if (!element.isObject()) continue;
      const QJsonObject o = element.toObject();
      AudioOutputDevice d;
      const QJsonValue i = o.value(QLatin1String("i"));
      // A missing or null "i" leaves the index at 0. A value of another type, as in {"i":"2"},
      // discards the whole list, whereas an element that is no object is merely skipped. toInt
      // gives 0 for a number with a fraction, such as 1.5.
      if (i.isDouble())
        d.index = i.toInt();
      else if (!i.isNull() && !i.isUndefined())
        return {};
      d.name = jsonText(o.value(QLatin1String("name")));
      const QJsonValue def = o.value(QLatin1String("def"));
      const QJsonValue sel = o.value(QLatin1String("sel"));
      // Only the number 1 counts: a JSON true does not.
      d.isDefault = def.isDouble() && def.toDouble() == 1.0;
      d.selected = sel.isDouble() && sel.toDouble() == 1.0;
      devices.append(d);
    }
    return devices;
  } catch (const EngineTextError&) {
    return {};
  }
}

// False covers both a refusal by the engine and an engine without the function.
bool QuavenAudio::setOutputDevice(int index) {
  return fn_.quaven_set_output_device && fn_.quaven_set_output_device(index) == 0;
}

void QuavenAudio::setPreferredPlugin(const QString& extension,
                                     const std::optional<QString>& plugin) {
  const QByteArray ext = cText(extension);
  // The array lives outside the call so that its pointer stays good. No plugin is sent as a null
  // pointer, which the engine can tell from an empty name.
  const QByteArray name = plugin ? cText(*plugin) : QByteArray();
  fn_.quaven_registry_set_preferred_plugin(ext.constData(), plugin ? name.constData() : nullptr);
}

void QuavenAudio::setEngineParam(const QString& plugin, const QString& key, double value) {
  if (!fn_.quaven_set_engine_param) return;
  const QByteArray p = cText(plugin);
  const QByteArray k = cText(key);
  fn_.quaven_set_engine_param(p.constData(), k.constData(), value);
}

// ---------------------------------------------------------------- probing, extraction

bool QuavenAudio::canPlay(const QString& path) {
  // Without the function nothing is ruled out here; whether the file plays is then found out by
  // loading it.
  if (!fn_.quaven_can_play) return true;
  const QByteArray p = cText(path);
  return fn_.quaven_can_play(p.constData()) != 0;
}

// Besides counting, this call sets up what probeSubsongs reads: the engine's getters for title,
// duration and number take an index but no path, so they answer for the latest probe. Another
// probe in between would mix the results of two files.
int QuavenAudio::probeSubsongCount(const QString& path) {
  const QByteArray p = cText(path);
  return fn_.quaven_probe_subsong_count(p.constData());
}

QList<SubsongInfo> QuavenAudio::probeSubsongs(const QString& path) {
  const int n = probeSubsongCount(path);
  // A negative count, like 0, gives an empty list and keeps reserve from being handed a negative
  // size.
  if (n <= 0) return {};
  // Used only when the engine cannot give the number of each subsong. With a base of 1 and three
  // subsongs the numbers are then 1, 2 and 3, at the indexes 0, 1 and 2.
  const int base = fn_.quaven_probe_subsong_base ? fn_.quaven_probe_subsong_base() : 0;
  QList<SubsongInfo> result;
  result.reserve(n);
  for (int i = 0; i < n; ++i) {
    SubsongInfo info;
    info.index = i;
    info.path = path;
    // Titles come from file content and are often not UTF-8.
    const QString title =
        fn_.quaven_probe_get_title ? decodeLenient(fn_.quaven_probe_get_title(i)) : QString();
    // An empty title is stored as no title, so that callers have one case to test and not two.
    if (!title.isEmpty()) info.title = title;
    const int duration =
        fn_.quaven_probe_get_duration_ms ? fn_.quaven_probe_get_duration_ms(i) : -1;
    // A negative duration means unknown and leaves the field unset; 0 is kept as a real value.
    if (duration >= 0) info.durationMs = duration;
    info.sub = fn_.quaven_probe_subsong_index ? fn_.quaven_probe_subsong_index(i) : base + i;
    result.append(std::move(info));
  }
  return result;
}

QString QuavenAudio::sidMd5(const QString& path) {
  if (!fn_.quaven_sid_md5) return {};
  const QByteArray p = cText(path);
  const char* md5 = fn_.quaven_sid_md5(p.constData());
  // Null is tested first because decodeStrict would throw on it; here it just means that there is
  // no hash to give.
  return md5 ? decodeStrict(md5) : QString();
}

// Gives -1 when extraction is not there, and the engine's own result otherwise. For the -1 case
// extractLastError returns a fixed text in place of an engine message.
int QuavenAudio::extractArchive(const QString& archivePath, const QString& destinationDir) {
  if (!fn_.quaven_extract_archive) return -1;
  const QByteArray a = cText(archivePath);
  const QByteArray d = cText(destinationDir);
  return fn_.quaven_extract_archive(a.constData(), d.constData());
}

QString QuavenAudio::extractLastError() {
  if (!fn_.quaven_extract_last_error) return QString::fromLatin1(kExtractErrorNotLinked);
  return decodeStrict(fn_.quaven_extract_last_error());
}

// Reads the engine's JSON under the same rules as outputDevices: elements that are no objects are
// skipped, and a field of the wrong type empties the list.
QList<LoadedFile> QuavenAudio::loadedFiles() {
  if (!fn_.quaven_loaded_files_json) return {};
  try {
    const auto array = parseJsonArray(decodeStrict(fn_.quaven_loaded_files_json()));
    if (!array) return {};
    QList<LoadedFile> files;
    for (const QJsonValue& element : *array) {
      if (!element.isObject()) continue;
      const QJsonObject o = element.toObject();
      LoadedFile f;
      f.name = jsonText(o.value(QLatin1String("name")));
      // Comes before the size is looked at, so a nameless entry is skipped even if its size has
      // the wrong type.
      if (f.name.isEmpty()) continue;
      const QJsonValue size = o.value(QLatin1String("size"));
      // The cast is undefined for a double outside the range of qint64, hence the clamp: negative
      // sizes become 0, and 9.0e18 lies just below the limit of about 9.22e18.
      if (size.isDouble())
        f.size = static_cast<qint64>(std::clamp(size.toDouble(), 0.0, 9.0e18));
      else if (!size.isNull() && !size.isUndefined())
        return {};
      files.append(f);
    }
    return files;
  } catch (const EngineTextError&) {
    return {};
  }
}

QString QuavenAudio::trackMessage() {
  return fn_.quaven_track_message ? decodeLenient(fn_.quaven_track_message()) : QString();
}

// ---------------------------------------------------------------- voices, chips

int QuavenAudio::voiceCount() { return fn_.quaven_voice_count ? fn_.quaven_voice_count() : 0; }
int QuavenAudio::voiceCountRaw() {
  return fn_.quaven_voice_count_raw ? fn_.quaven_voice_count_raw() : 0;
}
// Strict decoding: a name that is not valid UTF-8 throws EngineTextError, while an engine without
// the function gives an empty name.
QString QuavenAudio::voiceName(int voice) {
  return readName(fn_.quaven_voice_name, voice, NameDecoding::Strict);
}
int QuavenAudio::chipCount() { return fn_.quaven_chip_count ? fn_.quaven_chip_count() : 0; }
QString QuavenAudio::chipName(int chip) {
  return readName(fn_.quaven_chip_name, chip, NameDecoding::Strict);
}
int QuavenAudio::chipVoiceStart(int chip) {
  return fn_.quaven_chip_voice_start ? fn_.quaven_chip_voice_start(chip) : 0;
}
int QuavenAudio::chipVoiceCount(int chip) {
  return fn_.quaven_chip_voice_count ? fn_.quaven_chip_voice_count(chip) : 0;
}

// One bit per voice, and a set bit means muted. The 0 given without the function therefore reads
// as every voice enabled.
qint64 QuavenAudio::voiceMuteMask() {
  return fn_.quaven_get_voice_mute_mask ? fn_.quaven_get_voice_mute_mask() : 0;
}
void QuavenAudio::setVoiceMuteMask(qint64 mask) {
  if (fn_.quaven_set_voice_mute_mask) fn_.quaven_set_voice_mute_mask(mask);
}

namespace {
// Voices outside 0..63 have no bit: they read as enabled and cannot be muted.
uint64_t voiceBit(int voice) { return (voice >= 0 && voice < 64) ? (uint64_t{1} << voice) : 0; }
}  // namespace

bool QuavenAudio::voiceEnabled(int voice) {
  // With a mask of 5 (binary 101) voices 0 and 2 are muted and voice 1 is enabled. The unsigned
  // cast keeps bit 63 an ordinary bit instead of a sign.
  return (static_cast<uint64_t>(voiceMuteMask()) & voiceBit(voice)) == 0;
}

// Reads the mask, changes one bit and writes the whole mask back in a second engine call, so other
// changes to the mask must not run in between. For a voice without a bit the mask is written back
// unchanged.
void QuavenAudio::setVoiceEnabled(int voice, bool enabled) {
  const uint64_t bit = voiceBit(voice);
  const uint64_t mask = static_cast<uint64_t>(voiceMuteMask());
  setVoiceMuteMask(static_cast<qint64>(enabled ? (mask & ~bit) : (mask | bit)));
}

void QuavenAudio::setAllVoicesEnabled(bool enabled) {
  if (enabled) {
    // Clears the whole mask, including bits for voices beyond the present count.
    setVoiceMuteMask(0);
    return;
  }
  const int n = voiceCount();
  uint64_t mask = 0;
  // Four voices give (1 << 4) - 1 = 15. The full mask is used from 63 up because a shift by 64 is
  // undefined; with exactly 63 voices it also sets the one bit that no voice uses.
  if (n >= 63)
    mask = ~uint64_t{0};
  else if (n > 0)
    mask = (uint64_t{1} << n) - 1;
  setVoiceMuteMask(static_cast<qint64>(mask));
}

// ---------------------------------------------------------------- instruments

QString QuavenAudio::instrumentName(int index) {
  // The engine's generation number decides whether the cached names still hold. When it differs
  // from the remembered one the cache is emptied before the lookup, so a name from an earlier
  // generation is not returned.
  const qint64 generation =
      fn_.quaven_instrument_names_generation ? qint64(fn_.quaven_instrument_names_generation()) : 0;
  if (generation != cachedNamesGeneration_) {
    cachedNamesGeneration_ = generation;
    instrumentNames_.clear();
  }
  if (auto it = instrumentNames_.find(index); it != instrumentNames_.end()) return it->second;
  // Instrument names are the file's own text, read as it comes.
  QString name = readName(fn_.quaven_instrument_name, index, NameDecoding::Lenient);
  // Empty names are stored too, so an instrument without a name costs one engine call and not one
  // on every request.
  instrumentNames_.emplace(index, name);
  return name;
}

int QuavenAudio::voiceInstrument(int voice) {
  return fn_.quaven_voice_instrument ? fn_.quaven_voice_instrument(voice) : 0;
}

// Fills the caller's buffer directly and returns how many entries are valid; those past the count
// should not be read. The room offered is the smaller of the buffer and kVoiceInstrumentsCapacity,
// and an empty buffer returns before the engine is called.
int QuavenAudio::voiceInstrumentsInto(std::span<int32_t> buffer) {
  if (!fn_.quaven_voice_instruments) return 0;
  const std::size_t capacity = std::min<std::size_t>(buffer.size(), kVoiceInstrumentsCapacity);
  if (capacity == 0) return 0;
  return clampCount(fn_.quaven_voice_instruments(buffer.data(), int32_t(capacity)), capacity);
}

int QuavenAudio::notesVoiceInstrumentsInto(std::span<int32_t> buffer) {
  if (!fn_.quaven_notes_voice_instruments) return 0;
  const std::size_t capacity = std::min<std::size_t>(buffer.size(), kVoiceInstrumentsCapacity);
  if (capacity == 0) return 0;
  return clampCount(fn_.quaven_notes_voice_instruments(buffer.data(), int32_t(capacity)), capacity);
}

// Works as the two functions above, with its own capacity limit and the two times passed through
// as they come.
int QuavenAudio::instrumentsInWindowInto(double fromSeconds, double toSeconds,
                                         std::span<int32_t> buffer) {
  if (!fn_.quaven_notes_instruments_window) return 0;
  const std::size_t capacity = std::min<std::size_t>(buffer.size(), kWindowInstrumentsCapacity);
  if (capacity == 0) return 0;
  return clampCount(
      fn_.quaven_notes_instruments_window(fromSeconds, toSeconds, buffer.data(), int32_t(capacity)),
      capacity);
}

QSet<int> QuavenAudio::openmptActiveInstruments() {
  if (!fn_.quaven_openmpt_active_instruments) return {};
  uint8_t buffer[kActiveInstrumentsCapacity] = {};
  const int n =
      clampCount(fn_.quaven_openmpt_active_instruments(buffer, kActiveInstrumentsCapacity),
                 kActiveInstrumentsCapacity);
  // The bytes are instrument numbers and 0 stands for none. A set is used because several entries
  // may name the same instrument: 3, 0, 3, 7 gives {3, 7}.
  QSet<int> active;
  for (int i = 0; i < n; ++i)
    if (buffer[i] != 0) active.insert(buffer[i]);
  return active;
}

// ---------------------------------------------------------------- channels

int QuavenAudio::channelCount() {
  return fn_.quaven_channel_count ? fn_.quaven_channel_count() : 0;
}
int QuavenAudio::channelVolume(int channel) {
  return fn_.quaven_channel_volume ? fn_.quaven_channel_volume(channel) : 0;
}
double QuavenAudio::channelFreqHz(int channel) {
  return fn_.quaven_channel_freq_hz ? double(fn_.quaven_channel_freq_hz(channel)) : 0.0;
}
qint64 QuavenAudio::channelWritePtr(int channel) {
  return fn_.quaven_channel_write_ptr ? fn_.quaven_channel_write_ptr(channel) : 0;
}

int QuavenAudio::channelBufTriggeredNative(int channel, std::span<int8_t> buffer) {
  if (!fn_.quaven_channel_buf_triggered || buffer.empty()) return 0;
  // Bounded before the cast to int32_t, since a larger size would not fit and could reach the
  // engine as a negative capacity.
  const std::size_t capacity =
      std::min<std::size_t>(buffer.size(), std::numeric_limits<int32_t>::max());
  return clampCount(fn_.quaven_channel_buf_triggered(channel, buffer.data(), int32_t(capacity)),
                    capacity);
}

// ---------------------------------------------------------------- patterns

bool QuavenAudio::patternSupported() {
  return fn_.quaven_pattern_supported && fn_.quaven_pattern_supported() != 0;
}

std::optional<PatternCursor> QuavenAudio::patternCursor() {
  if (!fn_.quaven_pattern_cursor) return std::nullopt;
  int32_t order = 0;
  int32_t row = 0;
  // Zero means failure here, the reverse of calls such as loadFile; quaven_pattern_song_info and
  // quaven_viz_frame_acquire are read the same way.
  if (fn_.quaven_pattern_cursor(&order, &row) == 0) return std::nullopt;
  return PatternCursor{order, row};
}

// Note, instrument and volume are passed on as the engine gives them, with their negative codes.
// The effects are rebuilt as texts with values.
PatternCell QuavenAudio::decodePatternCell(const QuavenPatCell& cell) {
  PatternCell out;
  out.note = cell.note;
  out.instrument = cell.instrument;
  out.volume = cell.volume;
  // The count comes from the engine, so it is held to the size of the fx array before it is used
  // as an index.
  const int fxCount = std::min<int>(cell.fxCount, QUAVEN_PAT_MAX_FX);
  for (int k = 0; k < fxCount; ++k) {
    const char* chars = reinterpret_cast<const char*>(cell.fx[k]);
    // An effect text may fill its field without a NUL, so the search for the end is bounded by the
    // field's width.
    const std::size_t length = strnlen(chars, QUAVEN_PAT_FX_CHARS);
    // Blank effects are left out, so an effect's place in the list may be lower than its slot in
    // the cell.
    if (length == 0) continue;
    out.effects.append(PatternFx{QString::fromLatin1(chars, qsizetype(length)),
                                 std::max<int32_t>(cell.fxval[k], 0)});
  }
  return out;
}

std::optional<PatternSong> QuavenAudio::fetchPatternSong() {
  // The four functions are needed together; with one missing there is no partial song, and nullopt
  // is returned before the engine is asked about its patterns.
  if (!fn_.quaven_pattern_song_info || !fn_.quaven_pattern_get || !fn_.quaven_pattern_order ||
      !fn_.quaven_pattern_num_rows || !patternSupported())
    return std::nullopt;

  QuavenPatSongInfo info{};
  if (fn_.quaven_pattern_song_info(&info) == 0) return std::nullopt;
  if (info.channels <= 0 || info.numPatterns <= 0) return std::nullopt;
  // The engine's counts are clamped before anything is sized by them: a broken count must
  // not turn into rows x channels cells of memory. No format has more channels than this.
  if (info.channels > kPatternMaxChannels) return std::nullopt;
  const int patternCount = std::min(info.numPatterns, kPatternMaxPatterns);
  // The order count may be 0 or even negative, which gives a song without orders. The pattern
  // count above needs no lower bound, as values below 1 have already returned.
  const int orderCount = std::clamp(info.numOrders, 0, kPatternMaxOrders);

  PatternSong song;
  song.channels = info.channels;
  song.orders.reserve(orderCount);
  for (int i = 0; i < orderCount; ++i) song.orders.append(fn_.quaven_pattern_order(i));
  qint64 capacity = 0;
  song.rowCounts.reserve(patternCount);
  for (int p = 0; p < patternCount; ++p) {
    const int rows = std::clamp(fn_.quaven_pattern_num_rows(p), 0, kPatternMaxRows);
    song.rowCounts.append(rows);
    // The size of the largest pattern in cells, computed in 64 bits. With 4 channels, patterns of
    // 64 and 32 rows need 256 and 128 cells, so the capacity is 256.
    capacity = std::max<qint64>(capacity, qint64(rows) * info.channels);
  }
  if (capacity == 0) {
    // No pattern has rows, but the list still gets an entry for each so that patterns and
    // rowCounts can be indexed alike.
    song.patterns.fill(QList<PatternCell>(), patternCount);
    return song;
  }

  // One buffer, sized for the largest pattern, serves every pattern; patterns past the
  // cell budget stay empty (the view shows missing cells as empty).
  std::vector<QuavenPatCell> cells(static_cast<std::size_t>(capacity));
  song.patterns.reserve(patternCount);
  qint64 budget = kPatternMaxCells;
  for (int p = 0; p < patternCount; ++p) {
    QList<PatternCell> pattern;
    const qint64 want = qint64(song.rowCounts[p]) * info.channels;
    // A pattern that does not fit the remaining budget is passed over without ending the loop, so
    // a smaller one after it may still be loaded.
    if (want > 0 && want <= budget) {
      // The buffer still holds the previous pattern. Resetting it keeps old cells from showing up
      // where the engine leaves a cell unwritten.
      std::fill(cells.begin(), cells.end(), QuavenPatCell{});
      const int n =
          clampCount(fn_.quaven_pattern_get(p, cells.data(), int32_t(capacity)), cells.size());
      // Charged with the cells received, not with those wanted, so a pattern that comes back short
      // leaves more for the rest.
      budget -= n;
      pattern.reserve(n);
      for (int i = 0; i < n; ++i) pattern.append(decodePatternCell(cells[std::size_t(i)]));
    }
    // Appended even when it is empty, since the position in the list is the pattern number that
    // orders refers to.
    song.patterns.append(std::move(pattern));
  }
  return song;
}

// ---------------------------------------------------------------- visualizers

bool QuavenAudio::vizInit() { return fn_.quaven_viz_init && fn_.quaven_viz_init(512, 256) == 0; }
void QuavenAudio::vizRender() {
  if (fn_.quaven_viz_render) fn_.quaven_viz_render();
}
void QuavenAudio::vizUninit() {
  if (fn_.quaven_viz_uninit) fn_.quaven_viz_uninit();
}
// kVizRegisterAbsent stands for an engine without the function; any other value is the engine's
// own answer, passed on unchanged.
qint64 QuavenAudio::vizRegister(int width, int height) {
  return fn_.quaven_viz_register ? fn_.quaven_viz_register(width, height) : kVizRegisterAbsent;
}
int QuavenAudio::vizResizeRegister(int width, int height) {
  return fn_.quaven_viz_resize_register ? fn_.quaven_viz_resize_register(width, height)
                                        : kVizRegisterAbsent;
}
void QuavenAudio::vizUnregister() {
  if (fn_.quaven_viz_unregister) fn_.quaven_viz_unregister();
}
void QuavenAudio::vizRenderAndNotify() {
  if (fn_.quaven_viz_render_and_notify) fn_.quaven_viz_render_and_notify();
}

// Writes the pair of methods that the texture views share. With scope and quaven_scope it yields
// scopeRegister, which calls quaven_scope_register, and scopeRenderAndNotify. The names are pasted
// together, so a new view must follow the same naming in the engine and in the class.
#define QUAVEN_AUDIO_TEXTURE_OPS(Op, fnPrefix)                                                 \
  qint64 QuavenAudio::Op##Register(int width, int height) {                                    \
    return fn_.fnPrefix##_register ? fn_.fnPrefix##_register(width, height) : kRegisterAbsent; \
  }                                                                                            \
  void QuavenAudio::Op##RenderAndNotify() {                                                    \
    if (fn_.fnPrefix##_render_and_notify) fn_.fnPrefix##_render_and_notify();                  \
  }
QUAVEN_AUDIO_TEXTURE_OPS(scope, quaven_scope)
QUAVEN_AUDIO_TEXTURE_OPS(noteviz, quaven_noteviz)
QUAVEN_AUDIO_TEXTURE_OPS(patternviz, quaven_patternviz)
QUAVEN_AUDIO_TEXTURE_OPS(spectrum, quaven_spectrum)
QUAVEN_AUDIO_TEXTURE_OPS(pianoviz, quaven_pianoviz)
QUAVEN_AUDIO_TEXTURE_OPS(projectm, quaven_projectm)
#undef QUAVEN_AUDIO_TEXTURE_OPS

void QuavenAudio::vizWake() {
  if (fn_.quaven_viz_wake) fn_.quaven_viz_wake();
}
// True when the function is missing: an engine that cannot say whether drawing is needed gets
// drawn, as false would freeze the picture.
bool QuavenAudio::vizShouldRender() {
  return !fn_.quaven_viz_should_render || fn_.quaven_viz_should_render() != 0;
}
// Prefers the engine's own answer on whether a frame is due and falls back to vizShouldRender;
// with neither function the result is true.
bool QuavenAudio::vizFrameDue() {
  if (fn_.quaven_viz_frame_due) return fn_.quaven_viz_frame_due() != 0;
  return vizShouldRender();
}
void QuavenAudio::vizSetFrameTime(double seconds) {
  if (fn_.quaven_viz_set_frame_time) fn_.quaven_viz_set_frame_time(seconds);
}
void QuavenAudio::vizSetMaxFps(int fps) {
  if (fn_.quaven_viz_set_max_fps) fn_.quaven_viz_set_max_fps(fps);
}

bool QuavenAudio::vizSetArtwork(const QByteArray& rgba, int width, int height, double opacity) {
  if (!fn_.quaven_viz_set_artwork) return false;
  // The engine reads width*height*4 bytes: anything else would read past the buffer.
  const qint64 expected = qint64(width) * qint64(height) * 4;
  // The sign tests are needed besides the length: -2 x -2 x 4 is 16, the right length for a 2 x 2
  // image. The product is taken in 64 bits because 30000 x 30000 x 4 is 3600000000, more than a
  // 32-bit int holds.
  if (width <= 0 || height <= 0 || qint64(rgba.size()) != expected) {
    log("quaven_audio: artwork refused: byte length does not match width x height x 4");
    return false;
  }
  fn_.quaven_viz_set_artwork(reinterpret_cast<const uint8_t*>(rgba.constData()), width, height,
                             static_cast<float>(opacity));
  // True says that the image was handed over; the engine call itself reports nothing.
  return true;
}
void QuavenAudio::vizSetArtworkOpacity(double opacity) {
  if (fn_.quaven_viz_set_artwork_opacity)
    fn_.quaven_viz_set_artwork_opacity(static_cast<float>(opacity));
}
void QuavenAudio::vizClearArtwork() {
  if (fn_.quaven_viz_clear_artwork) fn_.quaven_viz_clear_artwork();
}

// ---------------------------------------------------------------- styles

void QuavenAudio::scopeSetGrid(bool on) {
  if (fn_.quaven_scope_set_grid) fn_.quaven_scope_set_grid(flag(on));
}
void QuavenAudio::setVizLineWidth(double width) {
  if (fn_.quaven_set_viz_line_width) fn_.quaven_set_viz_line_width(static_cast<float>(width));
}
void QuavenAudio::setCrtFlags(int flags) {
  if (fn_.quaven_set_crt_flags) fn_.quaven_set_crt_flags(flags);
}

// Writes one colour setter. The three components are narrowed to float and passed on without a
// range check.
#define QUAVEN_AUDIO_COLOR_OP(Op, fn)                                                        \
  void QuavenAudio::Op(double r, double g, double b) {                                       \
    if (fn_.fn) fn_.fn(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)); \
  }
QUAVEN_AUDIO_COLOR_OP(setScopeColor, quaven_set_scope_color)
QUAVEN_AUDIO_COLOR_OP(setStereoMonoColor, quaven_set_stereo_mono_color)
QUAVEN_AUDIO_COLOR_OP(setStereoLeftColor, quaven_set_stereo_left_color)
QUAVEN_AUDIO_COLOR_OP(setStereoRightColor, quaven_set_stereo_right_color)
#undef QUAVEN_AUDIO_COLOR_OP

void QuavenAudio::setStereoBicolor(bool on) {
  if (fn_.quaven_set_stereo_bicolor) fn_.quaven_set_stereo_bicolor(flag(on));
}
void QuavenAudio::setSpectrumPalette(int palette) {
  if (fn_.quaven_set_spectrum_palette) fn_.quaven_set_spectrum_palette(palette);
}
void QuavenAudio::setNotePalette(int palette) {
  if (fn_.quaven_set_note_palette) fn_.quaven_set_note_palette(palette);
}
void QuavenAudio::setNoteStyle(int style) {
  if (fn_.quaven_set_note_style) fn_.quaven_set_note_style(style);
}
void QuavenAudio::setNoteColorMode(int mode) {
  if (fn_.quaven_set_note_color_mode) fn_.quaven_set_note_color_mode(mode);
}
void QuavenAudio::setPianoOptions(int mode, int colorMode, bool glow, bool light) {
  if (fn_.quaven_set_piano_options)
    fn_.quaven_set_piano_options(mode, colorMode, flag(glow), flag(light));
}
void QuavenAudio::setPatternVizOptions(int palette, int scrollMode, bool volumeColumn,
                                       bool smooth) {
  if (fn_.quaven_patternviz_set_options)
    fn_.quaven_patternviz_set_options(palette, scrollMode, flag(volumeColumn), flag(smooth));
}
// The strong types keep size and columns from being swapped by the caller. The values are not
// limited here, so the ranges given with the types are the caller's to keep.
void QuavenAudio::setPatternVizLayout(PatternVizSize size, PatternVizColumns columns) {
  if (fn_.quaven_patternviz_set_layout)
    fn_.quaven_patternviz_set_layout(static_cast<float>(size.value), columns.value);
}
void QuavenAudio::setPatternVizPixelScale(double scale) {
  if (fn_.quaven_patternviz_set_pixel_scale)
    fn_.quaven_patternviz_set_pixel_scale(static_cast<float>(scale));
}
void QuavenAudio::setPatternVizXScroll(double scroll) {
  if (fn_.quaven_patternviz_set_xscroll)
    fn_.quaven_patternviz_set_xscroll(static_cast<float>(scroll));
}
void QuavenAudio::setPatternVizOpaqueBg(bool on) {
  if (fn_.quaven_patternviz_set_opaque_bg) fn_.quaven_patternviz_set_opaque_bg(flag(on));
}
void QuavenAudio::setPatternVizPinnedRow(bool on) {
  if (fn_.quaven_patternviz_set_pinned_row) fn_.quaven_patternviz_set_pinned_row(flag(on));
}
void QuavenAudio::setLookaheadSeconds(double seconds) {
  if (fn_.quaven_set_lookahead_seconds) fn_.quaven_set_lookahead_seconds(seconds);
}

// ---------------------------------------------------------------- view ranges

void QuavenAudio::notevizSetRange(double lo, double hi) {
  if (fn_.quaven_noteviz_set_range)
    fn_.quaven_noteviz_set_range(static_cast<float>(lo), static_cast<float>(hi));
}
void QuavenAudio::notevizSetAuto() {
  if (fn_.quaven_noteviz_set_auto) fn_.quaven_noteviz_set_auto();
}
bool QuavenAudio::notevizIsManual() {
  return fn_.quaven_noteviz_is_manual && fn_.quaven_noteviz_is_manual() != 0;
}
// The two fallbacks belong together: without the functions the range runs from 4.5 to 12.5, a
// width of 8.
double QuavenAudio::notevizRangeLo() {
  return fn_.quaven_noteviz_range_lo ? double(fn_.quaven_noteviz_range_lo()) : 4.5;
}
double QuavenAudio::notevizRangeHi() {
  return fn_.quaven_noteviz_range_hi ? double(fn_.quaven_noteviz_range_hi()) : 12.5;
}
void QuavenAudio::pianovizSetView(double lo, double span) {
  if (fn_.quaven_pianoviz_set_view)
    fn_.quaven_pianoviz_set_view(static_cast<float>(lo), static_cast<float>(span));
}
void QuavenAudio::pianovizSetAuto() {
  if (fn_.quaven_pianoviz_set_auto) fn_.quaven_pianoviz_set_auto();
}
bool QuavenAudio::pianovizIsManual() {
  return fn_.quaven_pianoviz_is_manual && fn_.quaven_pianoviz_is_manual() != 0;
}
double QuavenAudio::pianovizViewLo() {
  return fn_.quaven_pianoviz_view_lo ? double(fn_.quaven_pianoviz_view_lo()) : 14.0;
}
double QuavenAudio::pianovizViewSpan() {
  return fn_.quaven_pianoviz_view_span ? double(fn_.quaven_pianoviz_view_span()) : 28.0;
}
double QuavenAudio::pianoFutureSeconds() {
  return fn_.quaven_pianoviz_future_seconds ? fn_.quaven_pianoviz_future_seconds() : 0.0;
}
// Unlike pianoFutureSeconds, which gives 0.0, a missing function is reported as nullopt, so the
// caller can tell it from a real 0.
std::optional<double> QuavenAudio::patternVizFutureSeconds() {
  if (!fn_.quaven_patternviz_future_seconds) return std::nullopt;
  return fn_.quaven_patternviz_future_seconds();
}

// ---------------------------------------------------------------- frames

bool QuavenAudio::vizFramesAvailable() const {
  // One pointer can speak for the whole set, because runBinding takes the frame functions over
  // together or not at all.
  return frameFn_.quaven_viz_frame_acquire != nullptr;
}

void QuavenAudio::vizSetFrameNotifier(FrameNotifier notifier) {
  if (!frameFn_.quaven_viz_set_frame_notifier) return;
  // Stored before the engine learns of it, so that a call made as soon as the notifier is attached
  // finds the new function in place.
  frameNotifier_ = std::move(notifier);
  if (!frameNotifier_) {
    frameFn_.quaven_viz_set_frame_notifier(nullptr, nullptr);
    return;
  }
  // The engine takes a plain C function, so the lambda captures nothing and gets the object back
  // through the user pointer. The object must therefore stay at its address while attached; the
  // destructor detaches it.
  frameFn_.quaven_viz_set_frame_notifier(
      [](void* user, int64_t textureId) {
        auto* self = static_cast<QuavenAudio*>(user);
        if (self->frameNotifier_) self->frameNotifier_(textureId);
      },
      this);
}

VizFrame QuavenAudio::vizAcquireFrame(qint64 textureId) {
  // A negative id is refused without asking the engine. The caller gets a default VizFrame in this
  // case, and also when the engine has no frame to give.
  if (!frameFn_.quaven_viz_frame_acquire || textureId < 0) return {};
  QuavenVizFrame frame{};
  if (frameFn_.quaven_viz_frame_acquire(textureId, &frame) == 0) return {};
  // The frame takes the engine's release function along, plus the byte order flag as it stands at
  // this moment.
  return VizFrame(frame, frameFn_.quaven_viz_frame_release, frameBgra_);
}

bool QuavenAudio::vizSetFrameBgra(bool on) {
  if (!frameFn_.quaven_viz_set_frame_bgra) return false;
  frameFn_.quaven_viz_set_frame_bgra(on ? 1 : 0);
  // Remembered only after the engine has been told, so that frames acquired from now on carry the
  // matching flag.
  frameBgra_ = on;
  return true;
}

bool QuavenAudio::vizSetFrameOnBlack(bool on) {
  if (!frameFn_.quaven_viz_set_frame_on_black) return false;
  frameFn_.quaven_viz_set_frame_on_black(on ? 1 : 0);
  return true;
}

int QuavenAudio::vizRegistrations() {
  return frameFn_.quaven_viz_registrations ? frameFn_.quaven_viz_registrations() : 0;
}

// ---------------------------------------------------------------- raw data

void QuavenAudio::getWaveform(std::span<float> left, std::span<float> right) {
  // Returns with the caller's lists untouched when there is no waveform function or the buffers
  // are gone, as after uninit. Lists that are too short are an error of the caller and throw.
  if (!fn_.quaven_get_waveform || !wfLeft_ || !wfRight_) return;
  if (left.size() < std::size_t(kWaveformLength) || right.size() < std::size_t(kWaveformLength))
    throw std::out_of_range("quaven_audio: waveform lists must hold 256 samples");
  // The engine writes into the object's own buffers, and the samples are copied out from there.
  // The lists may be longer than kWaveformLength; the rest of them is left as it was.
  fn_.quaven_get_waveform(wfLeft_.get(), wfRight_.get(), kWaveformLength);
  std::copy_n(wfLeft_.get(), kWaveformLength, left.begin());
  std::copy_n(wfRight_.get(), kWaveformLength, right.begin());
}

int QuavenAudio::notesWindow(std::span<float> buffer) {
  constexpr std::size_t kFloats = std::size_t(kNotesMaxRows) * kNotesRowLength;
  // The buffer must have room for the full kNotesMaxRows rows, even if few are in use; a smaller
  // one gives 0 and no engine call.
  if (!fn_.quaven_notes_window || buffer.size() < kFloats) return 0;
  // The result counts rows, not floats, and is therefore clamped to the number of rows. Row r
  // starts at r * kNotesRowLength.
  return clampCount(fn_.quaven_notes_window(buffer.data(), kNotesRowLength, 2.0, 44100),
                    kNotesMaxRows);
}

// ---------------------------------------------------------------- projectM

void QuavenAudio::projectmNextPreset() {
  if (fn_.quaven_projectm_next_preset) fn_.quaven_projectm_next_preset();
}
void QuavenAudio::projectmPrevPreset() {
  if (fn_.quaven_projectm_prev_preset) fn_.quaven_projectm_prev_preset();
}
void QuavenAudio::projectmSetActive(bool active) {
  if (fn_.quaven_projectm_set_active) fn_.quaven_projectm_set_active(flag(active));
}
void QuavenAudio::projectmSetParams(const ProjectmParams& p) {
  if (!fn_.quaven_projectm_set_params) return;
  // Fifteen positional arguments, many with neighbours of the same type, so a swapped pair would
  // compile without complaint. The order must follow the engine's signature.
  fn_.quaven_projectm_set_params(
      flag(p.randomOrder), flag(p.lockPreset), flag(p.blend), p.blendSeconds, p.presetSeconds,
      p.quality, p.meshWidth, p.meshHeight, p.beatSensitivity, flag(p.hardCut), p.hardCutMinSeconds,
      p.hardCutSensitivity, flag(p.aspectCorrection), flag(p.permissive), p.transitionStyle);
}
int QuavenAudio::projectmPresetSerial() {
  return fn_.quaven_projectm_preset_serial ? fn_.quaven_projectm_preset_serial() : 0;
}
QString QuavenAudio::projectmPresetName() {
  if (!fn_.quaven_projectm_preset_name) return {};
  // Null is taken as no name and gives an empty text; handing it to decodeStrict would throw. The
  // path below is treated in the same way.
  const char* text = fn_.quaven_projectm_preset_name();
  return text ? decodeStrict(text) : QString();
}
QString QuavenAudio::projectmPresetPath() {
  if (!fn_.quaven_projectm_preset_path) return {};
  const char* text = fn_.quaven_projectm_preset_path();
  return text ? decodeStrict(text) : QString();
}
bool QuavenAudio::projectmPresetUsesMouse() {
  return fn_.quaven_projectm_preset_uses_mouse && fn_.quaven_projectm_preset_uses_mouse() != 0;
}
bool QuavenAudio::projectmTakeSlowVerdict() {
  return fn_.quaven_projectm_take_slow_verdict && fn_.quaven_projectm_take_slow_verdict() != 0;
}
// The engine takes its lists one path a line: a path holding a line feed would arrive as
// two others, so it is left out (and the start index follows the paths kept).
void QuavenAudio::projectmSetPlaylist(const QStringList& paths, int startIndex) {
  if (!fn_.quaven_projectm_set_playlist) return;
  QStringList kept;
  // Stays at -1 when startIndex lies outside the list or its path is one of those left out.
  int start = -1;
  for (int i = 0; i < paths.size(); ++i) {
    if (paths[i].contains(QLatin1Char('\n'))) continue;
    // Taken before the append, so it is the place the path is about to get. From "a", a path with
    // a line feed, and "c", with startIndex 2, "a" and "c" are kept and the start becomes 1.
    if (i == startIndex) start = int(kept.size());
    kept << paths[i];
  }
  const QByteArray joined = cText(kept.join(QLatin1Char('\n')));
  fn_.quaven_projectm_set_playlist(joined.constData(), start);
}
// Uses the same one-per-line form as the playlist, so a folder name with a line feed is dropped
// here too.
void QuavenAudio::projectmSetTextureDirs(const QStringList& dirs) {
  if (!fn_.quaven_projectm_set_texture_dirs) return;
  QStringList kept;
  for (const QString& d : dirs)
    if (!d.contains(QLatin1Char('\n'))) kept << d;
  const QByteArray joined = cText(kept.join(QLatin1Char('\n')));
  fn_.quaven_projectm_set_texture_dirs(joined.constData());
}
void QuavenAudio::projectmSetMouse(double x, double y, ProjectmMouseButtons buttons) {
  // The engine takes held before clicked, the reverse of the order in ProjectmMouseButtons. Both
  // are plain integers by then, so the compiler would not notice a swap.
  if (fn_.quaven_projectm_set_mouse)
    fn_.quaven_projectm_set_mouse(static_cast<float>(x), static_cast<float>(y), flag(buttons.held),
                                  flag(buttons.clicked));
}

// ---------------------------------------------------------------- MT-32, sound font

void QuavenAudio::setMt32RomDir(const QString& dir) {
  if (!fn_.quaven_mt32_set_rom_dir) return;
  const QByteArray d = cText(dir);
  fn_.quaven_mt32_set_rom_dir(d.constData());
}
// Strict, like mt32IdentifyRom: a null or invalid answer throws EngineTextError, while a missing
// function gives an empty text.
QString QuavenAudio::mt32RomStatus() {
  return fn_.quaven_mt32_rom_status ? decodeStrict(fn_.quaven_mt32_rom_status()) : QString();
}
QString QuavenAudio::mt32IdentifyRom(const QString& path) {
  if (!fn_.quaven_mt32_identify_rom) return {};
  const QByteArray p = cText(path);
  return decodeStrict(fn_.quaven_mt32_identify_rom(p.constData()));
}
bool QuavenAudio::midiMt32Fallback() {
  return fn_.quaven_midi_mt32_fallback && fn_.quaven_midi_mt32_fallback() != 0;
}
// The path is passed on without a check here, and the engine's call returns nothing, so a file
// that cannot be used is not reported by this method.
void QuavenAudio::setMidiSoundfont(const QString& path) {
  if (!fn_.quaven_midi_set_soundfont) return;
  const QByteArray p = cText(path);
  fn_.quaven_midi_set_soundfont(p.constData());
}
