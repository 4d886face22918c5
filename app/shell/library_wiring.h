#pragma once
// The library screens in the shell: the Library and Local tabs' roots and the window's side
// of the Local tab (its open panels and import sheet). GUI thread.

#include <QCoro/QCoroTask>
#include <QStringList>
#include <vector>

#include "library/local_library_screen.h"
#include "playback/queue_model.h"

class QWidget;
struct AppContext;

// The Local tab's files, folder and import pickers, on the current shell's window.
class ShellLocalTab : public LocalTabHost {
public:
  void pickAndPlayFiles() override;
  void pickAndPlayFolder() override;
  void showImportSheet(QWidget* context) override;
};

// ctx and local: the root's, outliving the shell.
QWidget* makeLibraryTab(const AppContext& ctx);
QWidget* makeLocalTab(const AppContext& ctx, LocalTabHost& local);

// The play queue's entries as local track ids, in the queue's order.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items);
