#pragma once
// SettingsScreen: the root of the Settings tab: the account entry (when the account page is
// there), then one tile per section (General, Visualization, Playback, Engines when the
// engine pages are there, Data), each pushing its page of rows. Also the frame's shared
// operations: the "Reset all settings?" confirmation and the launch-tab chooser. GUI thread.

#include <QCoro/QCoroTask>
#include <memory>

#include "settings/settings_context.h"
#include "settings/settings_page.h"

class SettingsScreen : public SettingsPage {
  Q_OBJECT
public:
  explicit SettingsScreen(SettingsContext callbacks, QWidget* parent = nullptr);
  const SettingsContext& callbacks() const { return *callbacks_; }

  // The section pages, as the tiles open them.
  static SettingsPageSpec generalPage(std::shared_ptr<const SettingsContext> c);
  static SettingsPageSpec visualisationPage(std::shared_ptr<const SettingsContext> c);
  static SettingsPageSpec playbackPage();
  static SettingsPageSpec dataPage(std::shared_ptr<const SettingsContext> c);

private:
  static RowList rootRows(const std::shared_ptr<const SettingsContext>& c);
  std::shared_ptr<const SettingsContext> callbacks_;
};

// Asks "Reset all settings?"; only a yes resets every group, then says what was reset.
// Answers whether it reset.
QCoro::Task<bool> resetAllSettings(QWidget* context);
// The launch-tab chooser: the current tab marked (home when the stored id names none).
void pickLaunchTab(QWidget* context, const QList<LaunchTabChoice>& tabs);
