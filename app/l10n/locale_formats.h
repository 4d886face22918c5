#pragma once
// Numbers and dates written the way the current language writes them: a whole number with
// its grouping separators, and an instant by a date skeleton ("yMMMd", "yMMMdHm": the
// fields wanted, the language choosing their order and punctuation), in local time. The
// language is the one l10n() speaks. GUI thread.

#include <QDateTime>
#include <QString>

QString formatDecimal(qint64 value);
QString formatDateSkeleton(const QDateTime& at, const QString& skeleton);
