#pragma once
// What the settings pages need from the layers above them and from later parts of the
// application, filled at start-up. An empty slot hides the control that would call it: a
// control that does nothing is never shown. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "settings/row_spec.h"

class QWidget;

// One tab the launch-tab chooser offers (the shell's tabs, in their order).
struct LaunchTabChoice {
  QString id;
  QString label;
  uint icon = 0;
};

// The shell's reactions the settings screen calls (all three are given by the shell).
struct SettingsCallbacks {
  // The shell reloads its play history (after the statistics or the database are cleaned).
  std::function<void()> onHistoryCleared;
  // The local database was reset: the player stops, the queue empties, history reloads.
  std::function<void()> onDatabaseReset;
  // Awaited before the downloads are deleted: the player lets go of everything below them.
  std::function<QCoro::Task<void>()> onOnlineLibraryDeleting;
  // The tabs the launch-tab chooser lists, home first.
  QList<LaunchTabChoice> launchTabs;
};

// One engine or component of the credits page (the decoder catalogue fills them).
struct CreditEntry {
  QString name;
  QString licence;
  QString description;  // may be empty
  QString credits;
  QString url;  // empty: no link
  bool inThisBuild = true;  // else listed as not available on this system
};

struct SettingsHooks {
  // The account page (pushed on the navigator of `from`).
  static inline std::function<void(QWidget* from)> openAccount;
  // The home screen's section order page.
  static inline std::function<void(QWidget* from)> openHomeSectionsOrder;
  // The projectM preset manager on one of its tabs (0 packs … 4 set aside).
  static inline std::function<void(QWidget* from, int tab)> openPresetScreen;
  // The Engines section: its page (reset, default decoders, one entry per engine).
  static inline std::function<SettingsPageSpec()> enginesPage;
  // The credits page's engines and components, the format count and the formats page.
  static inline std::function<QList<CreditEntry>()> engineCredits;
  static inline std::function<QList<CreditEntry>()> componentCredits;
  static inline std::function<int()> totalFormatCount;
  static inline std::function<void(QWidget* from)> openEngineFormats;
  // Opens local files for playback (the shell's open-paths operation).
  static inline std::function<void(const QStringList& paths)> openLocalPaths;
  // Whether the window's Always-on-Top can be applied (the mini-window unit reached the
  // window at start-up); the row is hidden otherwise.
  static inline std::function<bool()> alwaysOnTopAvailable;
  // The about page's replays.
  static inline std::function<void(QWidget* context)> showReleaseNotes;
  static inline std::function<void(QWidget* context)> replayOnboarding;
};

// The room the shell's bottom chrome (the mini player, the phone bar) takes at the foot of a
// tab's pages: the pages add it below their last row, so that nothing ends up beneath it.
class SettingsInset : public QObject {
  Q_OBJECT
public:
  static SettingsInset& instance();
  int bottom() const { return bottom_; }
  void setBottom(int px);

signals:
  void changed(int bottom);

private:
  int bottom_ = 0;
};
