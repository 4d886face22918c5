#include "player/player_tint.h"

#include "persistence/user_settings.h"
#include "player/colour_spaces.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

struct State {
  std::optional<QColor> primary, accent;
  std::optional<std::tuple<QColor, QColor, QColor>> themeBuiltFrom;  // (primary, sheet, alt)
  ColorScheme theme;
};

State& state() {
  static State s;
  return s;
}

bool tintEnabled() {
  const UserSettings* settings = UserSettings::instance();
  return !settings || settings->artworkTintedPlayer();
}

// The lightest a ground of the player's light inks may be. At 0.175 white itself read only
// 4.67:1, which the small, smoothed texts (times, subtitles, queue rows) and the backdrop's
// lighter glow took below 4.5:1 on pale covers; here white reads 5.8:1.
constexpr double kInkGroundMax = 0.13;

std::optional<QColor> tinted(const std::optional<QColor>& seed) {
  if (!seed || !tintEnabled()) return std::nullopt;
  return PlayerTint::sheetColorFor(*seed);
}

}  // namespace

PlayerTint& PlayerTint::notifier() {
  static PlayerTint* s = new PlayerTint;
  s->followSetting();
  return *s;
}

// The settings may come after the first reader: followed from the first call that finds them.
void PlayerTint::followSetting() {
  UserSettings* settings = UserSettings::instance();
  if (!settings || settings_ == settings) return;
  settings_ = settings;
  enabled_ = tintEnabled();
  connect(settings, &UserSettings::changed, this, [this] {
    const bool on = tintEnabled();
    if (on == enabled_) return;
    enabled_ = on;
    const State& s = state();
    if (s.primary || s.accent) emit changed();
  });
}

void PlayerTint::publish(std::optional<QColor> primary, std::optional<QColor> accent) {
  State& s = state();
  if (s.primary == primary && s.accent == accent) return;
  s.primary = std::move(primary);
  s.accent = std::move(accent);
  emit notifier().changed();
}

std::optional<QColor> PlayerTint::primary() { return state().primary; }
std::optional<QColor> PlayerTint::accent() { return state().accent; }

QColor PlayerTint::sheetColorFor(const QColor& seed) {
  const oklch::Lch c = oklch::fromColor(seed);
  // Pulled 65 % of the way to 0.52 and kept in 0.34..0.54; chroma kept moderate.
  double L = std::clamp(c.L + (0.52 - c.L) * 0.65, 0.34, 0.54);
  const double C = std::clamp(0.95 * c.C, 0.035, 0.18);
  QColor out = oklch::toColor(c.h, L, C);
  while (relativeLuminance(out) > kInkGroundMax && L > 0.2) {
    L -= 0.01;
    out = oklch::toColor(c.h, L, C);
  }
  return out;
}

std::optional<QColor> PlayerTint::sheet() { return tinted(state().primary); }
std::optional<QColor> PlayerTint::sheetAlt() { return tinted(state().accent); }

std::optional<ColorScheme> PlayerTint::themeOf() {
  const auto s = sheet();
  if (!s) return std::nullopt;
  State& st = state();
  const QColor alt = sheetAlt().value_or(*s);
  const std::tuple<QColor, QColor, QColor> from{*st.primary, *s, alt};
  if (st.themeBuiltFrom != from) {
    st.theme = ColorScheme::fromSeed(*st.primary, Brightness::Dark);
    st.theme.surface = *s;
    // Text and icons read at 4.5:1 on every colour the player lays under them: the sheet,
    // its second colour and the queue's veil, with room for the backdrop's lighter glow
    // where the small texts sit and for their smoothing. The primary too, which the player
    // writes its links and position line in.
    const QColor grounds[] = {*s, alt, *queueReveal()};
    for (QColor* c : {&st.theme.onSurface, &st.theme.onSurfaceVariant, &st.theme.primary})
      for (const QColor& ground : grounds) *c = readableOn(*c, ground, 5.5);
    st.themeBuiltFrom = from;
  }
  return st.theme;
}

std::optional<QColor> PlayerTint::container() {
  const auto s = sheet();
  if (!s) return std::nullopt;
  hsl::Hsl v = hsl::fromColor(*s);
  v.s = std::clamp(v.s * 1.2, 0.0, 1.0);
  v.l = std::clamp(v.l + 0.2, 0.0, 1.0);
  return hsl::toColor(v);
}

std::optional<QColor> PlayerTint::onContainer() {
  const auto c = container();
  if (!c) return std::nullopt;
  const double y = relativeLuminance(*c);
  const bool light = (y + 0.05) * (y + 0.05) > 0.15;
  return light ? QColor(0, 0, 0, 221) : QColor(255, 255, 255);
}

std::optional<QColor> PlayerTint::queueReveal() {
  const auto s = sheet();
  if (!s) return std::nullopt;
  hsl::Hsl v = hsl::fromColor(*s);
  v.l = std::clamp(v.l + 0.07, 0.0, 0.5);
  QColor out = hsl::toColor(v);
  // No lighter than a sheet may be: the queue is written in the sheet's light inks.
  while (relativeLuminance(out) > kInkGroundMax && v.l > 0.0) {
    v.l = std::max(0.0, v.l - 0.01);
    out = hsl::toColor(v);
  }
  return out;
}
