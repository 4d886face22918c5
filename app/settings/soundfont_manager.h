#pragma once
// SoundfontManager: the sound fonts kept in "soundfonts" of the engine data folder (a font
// is "<id>.sf2", an imported one also has "<id>.name"), the chosen one (the setting
// "playback.midi_soundfont") and its hand-over to the engine; the catalogue's fonts are
// downloaded, the user's imported. The root makes the run's one (instance()), a test its own;
// set up at start-up with the data folder. UI thread (the engine binding is the UI thread's). File copies run on the thread pool.
//
// A catalogue font's id is its slug, which names a file only when it passes
// soundfonts::isSafeId. A download is streamed to a temporary file beside its place, checked
// (length, SHA-256, SoundFont header) and only then renamed into place, so a broken or
// interrupted download never counts as installed.

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <stdexcept>

#include "catalogue/chart_records.h"
#include "platform/root_service.h"

class QuavenAudio;

// A sound font the user imported.
struct LocalSoundfont {
  QString id;
  QString displayName;
  qint64 sizeBytes = 0;
};

// An import refused for what the file is: missing, or not a SoundFont 2 file.
class SoundfontFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A download or an import that failed (network, digest, disk); the text says why.
class SoundfontError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An import whose chosen file could not be read (as opposed to one that could not be kept).
class SoundfontReadError : public SoundfontError {
public:
  using SoundfontError::SoundfontError;
};

namespace soundfonts {
// "My Font (Pro)" -> "my-font-pro": lower-case letters and digits, one "-" for each run of
// anything else, none at either end; "soundfont" when nothing is left.
QString slugify(const QString& name);
// Whether an id may name a file in the folder: letters, digits, ".", "_" and "-" only, and
// not dots alone.
bool isSafeId(const QString& id);
// Whether a file's first 12 bytes and its size are those of a SoundFont 2 file: "RIFF", a
// chunk length the file holds, "sfbk".
bool hasSoundFontHeader(const QByteArray& head, qint64 fileSize);
}  // namespace soundfonts

class SoundfontManager : public QObject, public RootService<SoundfontManager> {
  Q_OBJECT
public:
  static SoundfontManager& instance() { return required("SoundfontManager"); }
  // Records "<dataFolder>/soundfonts" and the engine (may be null: engine calls are skipped).
  void init(const QString& dataFolder, QuavenAudio* engine);
  QString folder() const { return folder_; }

  // The saved choice goes to the engine; with none usable and no "default.sf2" here, the
  // catalogue's default font is fetched and chosen. Never fails (failures are logged); a
  // manager destroyed meanwhile ends it where it resumes.
  QCoro::Task<void> applyStartup();
  // The catalogue's sound fonts, as the service lists them; failures reach the caller.
  QCoro::Task<QList<RemoteAsset>> catalogue();

  // "<folder>/<id>.sf2"; empty for an id that may not name a file.
  QString pathFor(const QString& id) const;
  bool isInstalled(const QString& id) const;
  // Chooses an installed font (stored, handed to the engine); anything else is ignored.
  void select(const QString& id);
  // Downloads a catalogue font to pathFor(slug); SoundfontError says what failed.
  QCoro::Task<void> download(RemoteAsset asset);
  // Imports the user's file; answers its new id. SoundfontFormatError when it is missing or
  // not a SoundFont 2 file, SoundfontError when the copy fails.
  QCoro::Task<QString> importLocal(QString path);
  // Deletes a font (its ".sf2" and ".name"); the chosen one leaves the engine on its default.
  QCoro::Task<void> remove(QString id);
  // The imported fonts, by display name (case-insensitive).
  QList<LocalSoundfont> localFonts() const;
  // id -> fraction (0..1) of each download in progress.
  QMap<QString, double> progress() const { return progress_; }

  // Deletes every sound font, imported ones and their names included; the choice is
  // forgotten and the engine goes back to its default font. False when something stayed.
  QCoro::Task<bool> clearAll();

signals:
  void progressChanged();

private:
  void forgetChoice();
  void setProgress(const QString& id, std::optional<double> fraction);

  QString folder_;
  QuavenAudio* engine_ = nullptr;
  QMap<QString, double> progress_;
};
