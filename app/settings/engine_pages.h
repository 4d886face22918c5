#pragma once
// The Engines section of the settings: the page that resets every engine's settings, the
// "Default decoders" page and one option page per playback engine, each built from a table
// of rows (row_spec.h). The engines' pages are also opened by engine id from the player.
// The rows only write settings; the shell hands them to the engine on every change.
// GUI thread.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "settings/row_spec.h"
#include "settings/settings_context.h"

class QWidget;

// One engine's option page.
struct EnginePage {
  const char* id;     // as the engine names it ("libopenmpt", "adplug"…)
  const char* title;  // the engine's name, the same in every language
  const char* group;  // its settings' reset group
  RowText subtitle;   // of its entry on the Engines page
  uint icon;
  RowList (*rows)(const SettingsContext& context);
  // Whether a library of this system plays its formats; the page of one that is not says
  // so, and its settings are kept without effect.
  bool available;
};

namespace enginepages {

// The 13 pages in the table's order.
const std::vector<EnginePage>& all();
// The page of an engine id; none for an id without options.
std::optional<SettingsPageSpec> pageFor(const QString& engineId,
                                        std::shared_ptr<const SettingsContext> context);
// Case-insensitive order of engine names (negative, zero or positive).
int compareEngineNames(const QString& a, const QString& b);

SettingsPageSpec enginesPage(std::shared_ptr<const SettingsContext> context);
SettingsPageSpec decodersPage();
// Asks "Reset engine settings?"; only a yes resets every engine group, decoders included.
void confirmResetAllEngines(QWidget* context);

// Rows shared by the engine pages: "Reset this engine" for a group, the note of an engine
// this system lacks.
RowSpec engineReset(const char* group);
RowSpec unavailableNote(RowText text);

// The row tables, by page.
RowList openmptRows(const SettingsContext& context);
RowList xmpRows(const SettingsContext& context);
RowList uadeRows(const SettingsContext& context);
RowList highlyExpRows(const SettingsContext& context);
RowList gmeRows(const SettingsContext& context);
RowList gbsRows(const SettingsContext& context);
RowList gsfRows(const SettingsContext& context);
RowList vgmRows(const SettingsContext& context);
RowList sidRows(const SettingsContext& context);
RowList adplugRows(const SettingsContext& context);
RowList nsfRows(const SettingsContext& context);
// nsfplay's chip groups (title, rows), in the page's order.
std::vector<std::pair<RowText, RowList>> nsfChipGroups();
RowList midiRows(const SettingsContext& context);
RowList mt32Rows(const SettingsContext& context);

}  // namespace enginepages
