#pragma once
// PlayerTint: the colours of the player taken from the current artwork. The player screen
// publishes its artwork's tint here while it lives; the player, its sheets, the mini player
// and the voices sheet read from it a dark sheet colour (made in OKLCH and kept in a band of
// lightness and chroma where white text stays readable), a dark colour scheme seeded from
// the artwork, and companion colours. Everything gives none while nothing is published or
// when the setting "ui.artwork_tinted_player" is off; callers then keep their own colours.
// UI thread.

#include "ui/theme.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <optional>

class PlayerTint : public QObject {
  Q_OBJECT
public:
  // Emits changed() whenever the published colours change, or the setting turns them on or off.
  static PlayerTint& notifier();

  static void publish(std::optional<QColor> primary, std::optional<QColor> accent);
  static void clear() { publish(std::nullopt, std::nullopt); }
  static std::optional<QColor> primary();
  static std::optional<QColor> accent();

  static std::optional<QColor> sheet();     // from the primary
  static std::optional<QColor> sheetAlt();  // from the accent
  static std::optional<ColorScheme> themeOf();
  static std::optional<QColor> container();
  static std::optional<QColor> onContainer();
  static std::optional<QColor> queueReveal();

  // The sheet colour of a seed, the setting aside (any thread).
  static QColor sheetColorFor(const QColor& seed);

signals:
  void changed();

private:
  PlayerTint() = default;
  void followSetting();

  QPointer<QObject> settings_;
  bool enabled_ = true;
};
