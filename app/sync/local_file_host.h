#pragma once
// LocalFileHost: what the layers above the local-file code (the player, the artwork cache,
// the visualiser's preset library) do for it when files are opened, moved or deleted. The application's root implements it and hands it to the
// operations; an operation given none skips these steps.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class LocalFileHost {
public:
  virtual ~LocalFileHost() = default;

  // The player lets go of a file, or of everything below a folder, before it is deleted.
  // UI thread.
  virtual QCoro::Task<void> releaseTrack(QString path) = 0;
  virtual QCoro::Task<void> releaseFolder(QString dir) = 0;
  // Files moved: artwork is looked up again. UI thread.
  virtual void artworkChanged() = 0;
  // Presets opened join the user's presets; the number taken (0 while the preset library is
  // not ready). The opening thread.
  virtual int importPresetsFromDir(const QString& dir) = 0;
  virtual int importMilkFiles(const QStringList& files) = 0;
};
