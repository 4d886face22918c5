/*
 * Defines the logging categories, each enabled from info level up by default, and writes lines
 * through them. The UTF-8 overload decodes its text and hands it to the QString one, where the
 * filtering, folding and output happen.
 */
#include "platform/app_log.h"

#include <QMessageLogger>

Q_LOGGING_CATEGORY(logPlatform, "quaven.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(logUi, "quaven.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(logEngine, "quaven.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(logPersistence, "quaven.persistence", QtInfoMsg)
Q_LOGGING_CATEGORY(logCatalogue, "quaven.catalogue", QtInfoMsg)
Q_LOGGING_CATEGORY(logSync, "quaven.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlayback, "quaven.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlayer, "quaven.player", QtInfoMsg)
Q_LOGGING_CATEGORY(logVisualizers, "quaven.visualizers", QtInfoMsg)
Q_LOGGING_CATEGORY(logScreens, "quaven.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(logSettings, "quaven.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(logShell, "quaven.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(logL10n, "quaven.l10n", QtInfoMsg)
Q_LOGGING_CATEGORY(logHost, "quaven.host", QtInfoMsg)

void logLine(const QLoggingCategory& category, const QString& line) {
  // Checked before the copy, so a silenced category skips the folding and the formatting.
  if (!category.isInfoEnabled()) return;
  QString text = line;
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // The text goes in as the argument of "%s", so a percent sign in it is printed and not read as a
  // format.
  QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info(category, "%s",
                                                                     qUtf8Printable(text));
}

void logLine(const QLoggingCategory& category, const char* utf8Line) {
  logLine(category, QString::fromUtf8(utf8Line));
}

// The pattern holds for the whole process, so Qt's own messages lose their prefix too.
void installPlainLogFormat() { qSetMessagePattern(QStringLiteral("%{message}")); }
