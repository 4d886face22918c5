#include "settings/soundfont_manager.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "settings/storage_files.h"

SoundfontManager& SoundfontManager::instance() {
  static SoundfontManager m;
  return m;
}

void SoundfontManager::init(const QString& dataFolder, QuavenAudio* engine) {
  folder_ = dataFolder + QStringLiteral("/soundfonts");
  engine_ = engine;
}

QString SoundfontManager::pathFor(const QString& id) const {
  return folder_ + QLatin1Char('/') + id + QStringLiteral(".sf2");
}

bool SoundfontManager::isInstalled(const QString& id) const {
  return !folder_.isEmpty() && QFileInfo(pathFor(id)).isFile();
}

void SoundfontManager::forgetChoice() {
  UserSettings* s = UserSettings::instance();
  const std::optional<QString> chosen = s ? s->midiSoundfont() : std::nullopt;
  if (chosen && isInstalled(*chosen)) return;  // its file stayed: still usable
  if (chosen) s->setMidiSoundfont(std::nullopt);
  if (engine_) engine_->setMidiSoundfont(QString());
}

QCoro::Task<bool> SoundfontManager::clearAll() {
  const QString folder = folder_;
  bool ok = true;
  if (!folder.isEmpty()) {
    auto removal = QtConcurrent::run(
        [folder] { return storagefiles::clearFolderInside(folder, folder); });
    ok = co_await removal;
  }
  // Neither the setting nor the engine may still name a font whose file is gone.
  forgetChoice();
  co_return ok;
}
