/*
 * Finds a message key's position in the localisation table, checks the argument count against that
 * entry, converts the arguments to their parameter types and formats the text.
 */
#include "playback/player_messages.h"

#include <QHash>
#include <QVariantList>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_catalogue.h"
#include "l10n/l10n_tables.h"
#include "platform/app_log.h"

namespace {
// Built on the first call and then kept. The value is the position in kL10nKeys, which is later
// cast to L10nKey, so the table and the enum must keep the same order.
const QHash<QString, int>& keysByName() {
  static const QHash<QString, int> map = [] {
    QHash<QString, int> m;
    for (int k = 0; k < kL10nKeyCount; ++k) m.insert(QString::fromLatin1(kL10nKeys[k].name), k);
    return m;
  }();
  return map;
}
}  // namespace

QString renderPlayerMessage(const QString& key, const QStringList& args) {
  return renderPlayerMessage(l10n(), key, args);
}

QString renderPlayerMessage(const AppLocalizations& texts, const QString& key,
                            const QStringList& args) {
  const auto it = keysByName().constFind(key);
  if (it == keysByName().constEnd()) {
    logLine(logPlayback(), QStringLiteral("[AppShell] no text for message key ") + key);
    return {};
  }
  const L10nKeyInfo& info = kL10nKeys[*it];
  if (args.size() != info.paramCount) {
    logLine(logPlayback(), QStringLiteral("[AppShell] message key %1 takes %2 arguments, got %3")
                               .arg(key)
                               .arg(int(info.paramCount))
                               .arg(args.size()));
    return {};
  }
  QVariantList values;
  for (int i = 0; i < args.size(); ++i) {
    // toLongLong gives 0 for text that is not a whole number, so "12" becomes 12 and "abc" becomes
    // 0 without a log line.
    if (info.params[i].isInt)
      values << QVariant(args[i].toLongLong());
    else
      values << QVariant(args[i]);
  }
  return formatL10nKey(texts, static_cast<L10nKey>(*it), values);
}
