#pragma once
// A FilePicker that answers as the test says (nothing set: cancelled).

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/file_pickers.h"

class FakeFilePicker : public FilePicker {
public:
  // Each is given the start folder or the suggested path.
  std::function<QString(const QString& startOrSuggested)> open, save;
  std::function<QStringList(const QString& startDir)> openMany;

  QString openFile(QWidget*, const QString&, const QString& startDir, const QString&) override {
    return open ? open(startDir) : QString();
  }
  QStringList openFiles(QWidget*, const QString&, const QString& startDir,
                        const QString&) override {
    return openMany ? openMany(startDir) : QStringList();
  }
  QString saveFile(QWidget*, const QString&, const QString& suggested, const QString&,
                   const QString&) override {
    return save ? save(suggested) : QString();
  }
};
