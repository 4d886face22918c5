#pragma once
// What the settings pages are given by the application's root: the run's services (the
// routes up, the file panels, the player's letting go of deleted files), the root's answers
// to the Data page's clean-ups, and what the General page lists. Every page of the tab
// shares one; the root owns what it points at. Without a router or file panels the rows
// that need them are hidden; without the local-file host the storage pages delete without
// asking the player. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/root_service.h"

#include "persistence/data_reset.h"
#include "ui/app_context.h"

// One tab the launch-tab chooser offers (the shell's tabs, in their order).
struct LaunchTabChoice {
  QString id;
  QString label;
  uint icon = 0;
};

// What the rest of the application does once a Data page's clean-up has changed what is
// stored. The root implements it; a test records the calls.
class DataCleanupHost {
public:
  virtual ~DataCleanupHost() = default;
  // The play history reloads (after the statistics or the database are cleaned).
  virtual void historyCleared() = 0;
  // The local database was reset: the player stops, the queue empties, history reloads.
  virtual void databaseReset() = 0;
  // Awaited before the downloads are deleted: the player lets go of everything below them.
  virtual QCoro::Task<void> onlineLibraryDeleting() = 0;
  // The purge of unplayable library entries (this device's also leave the account).
  virtual QCoro::Task<int> purgeMissing(datareset::StageFn onStage) = 0;
};

struct SettingsContext {
  // The run's services; none: no routes, panels or local-file host.
  const AppContext* app = nullptr;
  // None: the clean-ups tell nobody, and the purge is the library's own, without the account.
  DataCleanupHost* cleanups = nullptr;
  // The tabs the launch-tab chooser lists, home first.
  QList<LaunchTabChoice> launchTabs;
  // The window's Always-on-Top can be applied (its control answered at start-up).
  bool alwaysOnTop = false;

  // The router when it takes the route, else none (the row that would take it is hidden).
  Router* route(Route r) const { return app ? app->route(r) : nullptr; }
  Router* router() const { return app ? app->router : nullptr; }
  FilePicker* files() const { return app ? app->files : nullptr; }
  LocalFileHost* localFiles() const { return app ? app->localFiles : nullptr; }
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
