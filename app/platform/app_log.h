#pragma once
// Developer log lines: one line each on stderr, the component tag first ("[queue] …"), no
// levels and no log file. Each folder of the app logs under its own category, so that an
// area can be silenced with QT_LOGGING_RULES ("quaven.catalogue=false"). Tokens, passwords
// and e-mail codes are never logged.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(logPlatform)
Q_DECLARE_LOGGING_CATEGORY(logUi)
Q_DECLARE_LOGGING_CATEGORY(logEngine)
Q_DECLARE_LOGGING_CATEGORY(logPersistence)
Q_DECLARE_LOGGING_CATEGORY(logCatalogue)
Q_DECLARE_LOGGING_CATEGORY(logSync)
Q_DECLARE_LOGGING_CATEGORY(logPlayback)
Q_DECLARE_LOGGING_CATEGORY(logPlayer)
Q_DECLARE_LOGGING_CATEGORY(logVisualizers)
Q_DECLARE_LOGGING_CATEGORY(logScreens)
Q_DECLARE_LOGGING_CATEGORY(logSettings)
Q_DECLARE_LOGGING_CATEGORY(logShell)
Q_DECLARE_LOGGING_CATEGORY(logL10n)
Q_DECLARE_LOGGING_CATEGORY(logHost)

// Writes one log line in the given category (any thread). Line breaks inside `line` are
// folded to spaces so that a line stays a line.
void logLine(const QLoggingCategory& category, const QString& line);
void logLine(const QLoggingCategory& category, const char* utf8Line);

// Makes log output the bare line ("%{message}") with no category or level prefix; the host
// calls it once at start, tests may leave Qt's default.
void installPlainLogFormat();
