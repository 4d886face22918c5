#pragma once
// What the settings pages are given by the application's root: the shell's reactions to the
// Data page's clean-ups, the launch-tab chooser's tabs, the routes up, the file panels and
// the player's letting go of deleted files. Every page of the tab shares one; the root owns
// what it points at. Without a router or file panels the rows that need them are hidden;
// without the local-file host the storage pages delete without asking the player. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/root_service.h"

#include "persistence/data_reset.h"
#include "ui/router.h"

class FilePicker;
class LocalFileHost;
class QWidget;

// One tab the launch-tab chooser offers (the shell's tabs, in their order).
struct LaunchTabChoice {
  QString id;
  QString label;
  uint icon = 0;
};

struct SettingsContext {
  // The shell reloads its play history (after the statistics or the database are cleaned).
  std::function<void()> onHistoryCleared;
  // The local database was reset: the player stops, the queue empties, history reloads.
  std::function<void()> onDatabaseReset;
  // Awaited before the downloads are deleted: the player lets go of everything below them.
  std::function<QCoro::Task<void>()> onOnlineLibraryDeleting;
  // The purge of unplayable library entries (this device's also leave the account); none:
  // the library's own purge, without the account.
  std::function<QCoro::Task<int>(datareset::StageFn onStage)> purgeMissing;
  // The tabs the launch-tab chooser lists, home first.
  QList<LaunchTabChoice> launchTabs;
  // The window's Always-on-Top can be applied (its control answered at start-up).
  bool alwaysOnTop = false;
  // The account, presets, home order, release notes, tour and playing a stored file.
  Router* router = nullptr;
  // The backup, sound-font and ROM panels.
  FilePicker* files = nullptr;
  // The storage pages' deletions.
  LocalFileHost* localFiles = nullptr;

  // Whether the router is there and takes the route.
  bool can(Route route) const { return router && router->can(route); }
};

// The room the shell's bottom chrome (the mini player, the phone bar) takes at the foot of a
// tab's pages: the pages add it below their last row, so that nothing ends up beneath it.
// The root makes the run's one (instance()), a test its own.
class SettingsInset : public QObject, public RootService<SettingsInset> {
  Q_OBJECT
public:
  static SettingsInset& instance() { return required("SettingsInset"); }
  int bottom() const { return bottom_; }
  void setBottom(int px);

signals:
  void changed(int bottom);

private:
  int bottom_ = 0;
};
