/*
 * Holds the table of tabs and the rules for ordering them on a phone. Stored ids pass through
 * normalizeShellTabs, whose full order splitPhoneTabs cuts into bar and overflow, and
 * barSelectedIndex then finds the selected tab in that cut.
 */
#include "shell/shell_tabs.h"

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"

const QList<ShellTab>& ShellTab::all() {
  // The rows must stay in Index order, because at() uses the index as a position in this list.
  static const QList<ShellTab> tabs = {
      {Home, "home", 0xF107, 0xE318},   {Search, "search", 0xF34B, 0xE567},
      {Local, "local", 0xEFBB, 0xE1CB}, {Library, "library", 0xF161, 0xE378},
      {Stats, "stats", 0xEEBC, 0xE0CC}, {Settings, "settings", 0xF36E, 0xE57F},
      {About, "about", 0xE33D, 0xE33C},
  };
  return tabs;
}

// Out-of-range values are clamped: -1 gives Home, and 7, the downloads' rail index, gives About.
const ShellTab& ShellTab::at(int index) { return all().at(std::clamp(index, 0, Count - 1)); }

std::optional<ShellTab> ShellTab::byId(const QString& id) {
  for (const ShellTab& t : all())
    if (id == QLatin1String(t.id)) return t;
  return std::nullopt;
}

const QList<ShellTab>& ShellTab::defaultPhoneOrder() {
  static const QList<ShellTab> order = {at(Home),  at(Search),   at(Library), at(Stats),
                                        at(Local), at(Settings), at(About)};
  return order;
}

QString ShellTab::label(const AppLocalizations& l) const {
  switch (index) {
    case Home:
      return l.navHome();
    case Search:
      return l.navSearch();
    case Local:
      return l.navLocal();
    case Library:
      return l.navLibrary();
    case Stats:
      return l.navStats();
    case Settings:
      return l.navSettings();
    case About:
      return l.navAbout();
    case Count:
      break;
  }
  return {};
}

QList<ShellTab> normalizeShellTabs(const QStringList& ids) {
  QList<ShellTab> kept;
  for (const QString& id : ids) {
    const auto tab = ShellTab::byId(id);
    // The first occurrence wins: "stats", "home", "stats" keeps Stats, then Home, before the
    // missing tabs are merged in.
    if (tab && !kept.contains(*tab)) kept << *tab;
  }
  if (kept.isEmpty()) return ShellTab::defaultPhoneOrder();
  return mergePreferredOrder(kept, ShellTab::defaultPhoneOrder());
}

PhoneTabs splitPhoneTabs(const QList<ShellTab>& order) { return {order.mid(0, 4), order.mid(4)}; }

int barSelectedIndex(const PhoneTabs& tabs, int tabIndex) {
  for (int i = 0; i < tabs.bar.size(); ++i)
    if (tabs.bar[i].index == tabIndex) return i;
  return int(tabs.bar.size());
}
