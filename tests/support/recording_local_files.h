#pragma once
// A LocalFileHost that records what the player was asked to let go of, and whether it was
// still on disk at that moment (it must be: the player lets go before the delete).

#include <QFile>
#include <QList>
#include <QStringList>

#include "sync/local_file_host.h"

class RecordingLocalFiles : public LocalFileHost {
public:
  QCoro::Task<void> releaseTrack(QString path) override {
    note(path);
    co_return;
  }
  QCoro::Task<void> releaseFolder(QString dir) override {
    note(dir);
    co_return;
  }
  void artworkChanged() override {}
  int importPresetsFromDir(const QString&) override { return 0; }
  int importMilkFiles(const QStringList&) override { return 0; }

  QStringList released;
  QList<bool> stillThere;

private:
  void note(const QString& path) {
    released << path;
    stillThere << QFile::exists(path);
  }
};
