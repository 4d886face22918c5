// The Data section and its Advanced page.

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/data_actions.h"
#include "settings/settings_icons.h"
#include "settings/settings_page.h"
#include "settings/settings_screen.h"
#include "settings/settings_sections.h"
#include "settings/storage_screen.h"

using US = UserSettings;
using namespace rows;

namespace settingspages {

namespace {

// Offered only while no account token is held: registering stores a new token, and the
// account behind the old one (with or without an e-mail address) would become unreachable.
bool renewOffered(const US& s) { return s.isAccountLoaded() && !s.hasAuthToken(); }

// Starts from the ordinary sub-header spec and replaces its kind and builder, so that the widget
// can have margins of its own.
RowSpec groupHeader(RowText text) {
  RowSpec r = subHeader(text);
  r.kind = RowKind::Custom;
  // The text is captured unresolved and turned into a string when the widget is built, so a
  // rebuilt page picks up the language in force then.
  r.make = [text](QWidget* parent) -> QWidget* {
    QWidget* w = rowwidgets::subHeader(text.text(), parent);
    w->setContentsMargins(16, 16, 16, 4);
    return w;
  };
  return r;
}

// Export or import through the context's panels; without them, a blank row instead.
RowSpec backup(const std::shared_ptr<const SettingsContext>& c, bool import) {
  // The row handlers below capture this bare pointer and not the context, so the panels must
  // outlive the rows and any operation started from them.
  FilePicker* files = c->files();
  if (!files) return gap(0);
  return import ? tile(SettingsIcon::DownloadBox, L10N(settingsBackupImport),
                       L10N(settingsBackupImportSubtitle),
                       [files](QWidget* row) { dataactions::importBackup(row, *files); }, false)
                : tile(SettingsIcon::Upload, L10N(settingsBackupExport),
                       L10N(settingsBackupExportSubtitle),
                       [files](QWidget* row) { dataactions::exportBackup(row, *files); }, false);
}

// Takes the spec by value and returns the marked copy, so it can wrap a tile() call directly
// inside a row list.
RowSpec destructive(RowSpec r) {
  r.destructive = true;
  return r;
}

}  // namespace

// Builds the specs of the main Data page. Handlers that need the context capture the shared
// pointer by value, which keeps it alive as long as the specs exist. The operations are
// coroutines: a handler starts one and returns without waiting, and the row is handed over as a
// QPointer, so the operation can notice that the row was deleted meanwhile.
RowList data(std::shared_ptr<const SettingsContext> c) {
  RowSpec renew = tile(SettingsIcon::Badge, L10N(settingsRenewUserId), {},
                       [](QWidget* row) { dataactions::renewUserId(row); }, false);
  // Computed from the settings passed in, so the line follows the current ID; an empty ID shows
  // the "no ID" text instead of a label with nothing after it.
  renew.dynamicSubtitle = [](const US& s) {
    return s.userId().isEmpty() ? l10n().settingsNoUserId() : l10n().settingsUserIdValue(s.userId());
  };
  RowSpec renewDivider = divider();
  renewDivider.kind = RowKind::Custom;
  renewDivider.make = [](QWidget* parent) { return rowwidgets::divider(parent); };
  // Copied before the condition is applied to renewDivider in the list below, so these dividers
  // stay unconditional.
  RowSpec plainDivider = renewDivider;
  // The renew tile and the divider after it share one condition. They appear and vanish together;
  // a divider without it would leave two lines in a row whenever the tile is hidden.
  return {
      tile(SettingsIcon::Storage, L10N(storageTitle), L10N(storageSubtitle),
           [c](QWidget* row) {
             pushSettingsPage(row, new StorageScreen(StorageFolders::standard(), c),
                              QStringLiteral("storage"));
           }),
      plainDivider,
      backup(c, false),
      backup(c, true),
      plainDivider,
      tile(SettingsIcon::Restore, L10N(settingsResetAll), L10N(settingsResetAllSubtitle),
           [](QWidget* row) { resetAllSettings(row); }, false),
      plainDivider,
      renew.when(&renewOffered),
      renewDivider.when(&renewOffered),
      tile(SettingsIcon::Broom, L10N(settingsCleanAll), L10N(settingsCleanAllSubtitle),
           [c](QWidget* row) { dataactions::cleanDatabaseAndCache(row, c); }, false),
      tile(SettingsIcon::Tune, L10N(settingsDataAdvanced), L10N(settingsDataAdvancedSubtitle),
           [c](QWidget* row) {
             // The page is given as a title and a builder, and the builder owns its own copy of
             // the context pointer, so it can run after this handler has returned.
             openSettingsPage(row, {l10n().settingsDataAdvanced(), [c] { return dataAdvanced(c); }});
           }),
  };
}

// Builds the Advanced page as three groups, each opened by a header: database, cache and resets.
// Only the cache clean-up takes no context; the other operations receive it for their callbacks.
// The three resets go through destructive(), and the functions they start are the confirming ones.
RowList dataAdvanced(std::shared_ptr<const SettingsContext> c) {
  RowSpec line = divider();
  line.kind = RowKind::Custom;
  // One spec serves both separators, since each use in the list is a copy and each call of the
  // builder creates a new widget.
  line.make = [](QWidget* parent) { return rowwidgets::divider(parent); };
  return {
      groupHeader(L10N(settingsDataGroupDb)),
      tile(SettingsIcon::Database, L10N(settingsCleanDb), L10N(settingsCleanDbSubtitle),
           [c](QWidget* row) { dataactions::cleanupOrphans(row, c); }, false),
      tile(SettingsIcon::Broom, L10N(settingsCleanLocalTitle), L10N(settingsCleanLocalBody),
           [c](QWidget* row) { dataactions::cleanMissingLocalEntries(row, c); }, false),
      line,
      groupHeader(L10N(settingsDataGroupCache)),
      tile(SettingsIcon::Image, L10N(settingsClearCache), L10N(settingsClearCacheSubtitle),
           [](QWidget* row) { dataactions::clearCache(row); }, false),
      line,
      groupHeader(L10N(settingsDataGroupReset)),
      destructive(tile(SettingsIcon::History, L10N(settingsResetStats), L10N(settingsResetStatsSubtitle),
                       [c](QWidget* row) { dataactions::confirmClearHistory(row, c); }, false)),
      destructive(tile(SettingsIcon::Delete, L10N(settingsDeleteDownloads),
                       L10N(settingsDeleteDownloadsSubtitle),
                       [c](QWidget* row) { dataactions::confirmDeleteOnlineLibrary(row, c); }, false)),
      destructive(tile(SettingsIcon::Warning, L10N(settingsResetDatabase),
                       L10N(settingsResetDatabaseSubtitle),
                       [c](QWidget* row) { dataactions::confirmResetDatabase(row, c); }, false)),
  };
}

}  // namespace settingspages
