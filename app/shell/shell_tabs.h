#pragma once
// ShellTab: the seven tabs of the shell in index order, with the ids the settings keep, the
// icons of the rail and the bar, and their labels; and the phone order of the tabs (the
// first four on the bar, the rest behind More). Plain values; any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class AppLocalizations;

struct ShellTab {
  enum Index { Home = 0, Search, Local, Library, Stats, Settings, About, Count };

  Index index;
  const char* id;
  uint icon;
  uint selectedIcon;

  QString label(const AppLocalizations& l) const;

  static const QList<ShellTab>& all();
  static const ShellTab& at(int index);
  static std::optional<ShellTab> byId(const QString& id);
  static const QList<ShellTab>& defaultPhoneOrder();

  bool operator==(const ShellTab& o) const { return index == o.index; }
};

// A destination one past the seven tabs: the download queue.
inline constexpr int kDownloadsRailIndex = 7;
// The More entry of the phone bar.
inline constexpr uint kMoreIcon = 0xE402;

// The full, valid tab order from stored ids: unknown and repeated ids dropped, missing tabs
// merged in; nothing kept gives the default phone order.
QList<ShellTab> normalizeShellTabs(const QStringList& ids);

struct PhoneTabs {
  QList<ShellTab> bar;       // the first four
  QList<ShellTab> overflow;  // the rest, behind More
};
PhoneTabs splitPhoneTabs(const QList<ShellTab>& order);

// Position of the selected tab on the bar, or the More position (bar size) for an overflow tab.
int barSelectedIndex(const PhoneTabs& tabs, int tabIndex);
