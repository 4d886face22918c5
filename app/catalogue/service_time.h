#pragma once
// ServiceTime: an instant as the catalogue service writes it, kept as int64 microseconds
// since the epoch (UTC). QDateTime holds milliseconds only; a conditional write that sent
// back a truncated time would always conflict. Plain value, any thread.

#include <QString>
#include <QtGlobal>
#include <optional>

struct ServiceTime {
  qint64 usSinceEpoch = 0;

  // ISO-8601 with a date, "T" or a space, a time, an optional fraction (up to 9 digits,
  // kept to the microsecond) and "Z", "+hh", "+hh:mm" or "+hhmm"; none otherwise.
  static std::optional<ServiceTime> parse(const QString& text);
  // UTC, "Z" suffix, three fraction digits, six when the instant has microseconds.
  QString toIso() const;

  friend bool operator==(const ServiceTime&, const ServiceTime&) = default;
};
