#pragma once
// Mt32RomManager: the MT-32 / CM-32L ROM images the user imported, kept in "mt32" of the
// engine data folder under the names they came with. The engine tells what each file is
// (an empty answer: not a ROM it knows); it is told the folder at start-up and reports
// which set it uses. The root makes the run's one (instance()), a test its own; set up at
// start-up. UI thread (the engine binding is the
// UI thread's). Copies run on the thread pool.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/root_service.h"

class QuavenAudio;

struct Mt32Rom {
  QString fileName;
  QString identity;  // the engine's name for it; empty when it knows none
  qint64 sizeBytes = 0;
};

struct Mt32ImportResult {
  QStringList imported;  // file names, in the order given
  QStringList rejected;
};

class Mt32RomManager : public RootService<Mt32RomManager> {
public:
  static Mt32RomManager& instance() { return required("Mt32RomManager"); }
  // Records "<dataFolder>/mt32" and the engine (may be null: every file is then unknown).
  void init(const QString& dataFolder, QuavenAudio* engine);
  QString folder() const { return folder_; }
  // Tells the engine where the images are.
  void applyStartup();
  // The engine's description of the set in use; "" when none (or no engine).
  QString status() const;
  // The folder's files (hidden ones left out), by name, case-insensitive.
  QList<Mt32Rom> list() const;
  // Copies each file the engine knows into the folder (replacing one of the same name); a
  // missing or unknown file is rejected. A failed copy reaches the caller.
  QCoro::Task<Mt32ImportResult> importFiles(QStringList paths);
  // Deletes the folder's file of that name, when there is one.
  QCoro::Task<void> remove(QString fileName);

private:
  QString identify(const QString& path) const;

  QString folder_;
  QuavenAudio* engine_ = nullptr;
};
