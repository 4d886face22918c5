#pragma once
// Open and save panels: the desktop's file dialogs. The caller passes the folder to start in
// (the picker memory of persistence keeps it) and remembers what was picked. UI thread.

#include <QString>
#include <QStringList>

class QWidget;

namespace FilePickers {
// Several files; empty when cancelled.
// filter: the file types offered, as "Label (*.ext)"; all files when empty.
QStringList openFiles(QWidget* parent, const QString& startDir, const QString& filter = {});
// One folder; empty when cancelled.
QString openFolder(QWidget* parent, const QString& startDir);
}  // namespace FilePickers

// The panels a page asks for files through, handed to it by the application's root so that a
// test can answer them. Every answer is empty when cancelled; filter as above.
class FilePicker {
public:
  virtual ~FilePicker() = default;
  virtual QString openFile(QWidget* parent, const QString& title, const QString& startDir,
                           const QString& filter) = 0;
  virtual QStringList openFiles(QWidget* parent, const QString& title, const QString& startDir,
                                const QString& filter) = 0;
  // suggested: the folder and file name offered; suffix: added to a name typed without one.
  virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter, const QString& suffix) = 0;
};

// The desktop's dialogs, modal over parent's window.
class DesktopFilePicker final : public FilePicker {
public:
  QString openFile(QWidget* parent, const QString& title, const QString& startDir,
                   const QString& filter) override;
  QStringList openFiles(QWidget* parent, const QString& title, const QString& startDir,
                        const QString& filter) override;
  QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                   const QString& filter, const QString& suffix) override;
};
