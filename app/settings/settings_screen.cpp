/*
 * Builds the root list of the settings and the specs of the pages behind it. Each section tile
 * holds a function that makes its page spec, called only when the tile is pressed, and
 * openSettingsPage then asks that spec for its rows, so a page is made afresh at each opening. The
 * closures that need the context share it by pointer, which keeps it alive as long as one of them
 * exists. The two operations at the end ask the user first and write to UserSettings only after an
 * answer.
 */
#include "settings/settings_screen.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/choice_dialog.h"
#include "settings/engine_pages.h"
#include "settings/settings_icons.h"
#include "settings/settings_sections.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"

using namespace rows;

// The base class is built before callbacks_, so the rows get a shared copy of their own first, and
// only then is the argument moved into the member. Moving it in the first of the two would leave
// the member without its launch tabs.
SettingsScreen::SettingsScreen(SettingsContext callbacks, QWidget* parent)
    : SettingsPage(l10n().navSettings(),
                   rootRows(std::make_shared<const SettingsContext>(callbacks)), true, parent),
      callbacks_(std::make_shared<const SettingsContext>(std::move(callbacks))) {
  setObjectName(QStringLiteral("settings-screen"));
}

SettingsPageSpec SettingsScreen::generalPage(std::shared_ptr<const SettingsContext> c) {
  return {l10n().settingsGeneral(), [c] { return settingspages::general(c); }};
}
SettingsPageSpec SettingsScreen::visualisationPage(std::shared_ptr<const SettingsContext> c) {
  return {l10n().settingsVisualisation(), [c] { return settingspages::visualisation(c); }};
}
SettingsPageSpec SettingsScreen::playbackPage() {
  return {l10n().settingsPlayback(), [] { return settingspages::playback(); }};
}
SettingsPageSpec SettingsScreen::dataPage(std::shared_ptr<const SettingsContext> c) {
  return {l10n().settingsData(), [c] { return settingspages::data(c); }};
}

RowList SettingsScreen::rootRows(const std::shared_ptr<const SettingsContext>& c) {
  RowList r;
  if (Router* router = c->route(Route::Account)) {
    // The tile keeps the plain pointer, so the router has to live as long as this row.
    r.push_back(tile(SettingsIcon::Person, L10N(accountTitle), L10N(accountSubtitle),
                     [router](QWidget* row) { router->openAccount(row); }));
    r.push_back(divider());
  }
  const auto section = [](uint icon, RowText title, RowText subtitle,
                          std::function<SettingsPageSpec()> page) {
    return tile(icon, title, subtitle, [page](QWidget* row) { openSettingsPage(row, page()); });
  };
  r.push_back(section(SettingsIcon::Tune, L10N(settingsGeneral), L10N(settingsTheme),
                      [c] { return generalPage(c); }));
  r.push_back(section(SettingsIcon::Eye, L10N(settingsVisualisation),
                      L10N(settingsVisualisationSubtitle), [c] { return visualisationPage(c); }));
  r.push_back(section(SettingsIcon::PlayCircle, L10N(settingsPlayback),
                      L10N(settingsPlaybackSubtitle), [] { return playbackPage(); }));
  r.push_back(section(SettingsIcon::Chip, L10N(settingsEngines), L10N(settingsEnginesSubtitle),
                      [c] { return enginepages::enginesPage(c); }));
  r.push_back(section(SettingsIcon::Database, L10N(settingsData), L10N(settingsDataSubtitle),
                      [c] { return dataPage(c); }));
  return r;
}

QCoro::Task<bool> resetAllSettings(QWidget* context) {
  const AppLocalizations& t = l10n();
  // Taken now: the page may be gone when the reset ends.
  QPointer<QWidget> messenger =
      AppSnack::rootWindow() ? AppSnack::rootWindow() : (context ? context->window() : nullptr);
  QFuture<bool> asked = Dialogs::confirm(context ? context->window() : nullptr,
                                         t.settingsResetAllTitle(), t.settingsResetAllBody(),
                                         t.settingsReset(), t.playerCancel());
  const bool yes = co_await asked;
  // Looked up after the wait, since the dialog may stay open for any length of time; without
  // settings the answer is false even after a yes.
  UserSettings* s = UserSettings::instance();
  if (!yes || !s) co_return false;
  QCoro::Task<void> resetting = s->resetAllSettings();
  co_await std::move(resetting);
  if (messenger) AppSnack::showOn(messenger, l10n().settingsResetAllDone());
  co_return true;
}

void pickLaunchTab(QWidget* context, const QList<LaunchTabChoice>& tabs) {
  UserSettings* s = UserSettings::instance();
  if (!s || tabs.isEmpty()) return;
  const QString stored = s->stringValue(QStringLiteral("shell.launchTab"));
  int current = 0;  // home, also for an id that names no tab
  QList<ChoiceItem> items;
  for (int i = 0; i < tabs.size(); ++i) {
    if (tabs[i].id == stored) current = i;
    // The first tab alone is labelled as the default.
    items.append({tabs[i].label, i == 0 ? l10n().settingsDefault() : QString(), tabs[i].icon});
  }
  QPointer<QWidget> guard(context);
  ChoiceDialog::ask(context ? context->window() : nullptr, l10n().settingsLaunchTab(), items, current)
      .then(QCoreApplication::instance(), [tabs](std::optional<int> chosen) {
        // The continuation is tied to the application object, not to the page, and works on its
        // own copy of the tabs, so it can run after the page has closed. An answer without a
        // choice leaves the stored tab alone.
        UserSettings* s = UserSettings::instance();
        if (chosen && s) s->setLaunchTab(tabs.value(*chosen).id);
      });
}
