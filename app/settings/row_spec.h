#pragma once
// RowSpec: one row of a settings page, described as data. A page is a list of specs; the
// section page builds one widget per spec once and refreshes every widget in place when the
// settings change (values, visibility, enabled state). The bindings are plain function
// pointers made from the settings' typed getters and setters, so the setters' clamps apply
// and a table of rows names no widget. Plain values; built and used on the GUI thread.

#include <QString>
#include <QVariant>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

class AppLocalizations;
class QWidget;
class UserSettings;

// A label: a text key of the current language, or a text that is the same in every one.
struct RowText {
  using Key = QString (AppLocalizations::*)() const;
  Key key = nullptr;
  const char* fixed = nullptr;

  constexpr RowText() = default;
  constexpr RowText(Key k) : key(k) {}  // NOLINT: tables read better without a wrapper
  static constexpr RowText same(const char* text) {
    RowText t;
    t.fixed = text;
    return t;
  }
  bool empty() const { return !key && !fixed; }
  QString text() const;
};
#define L10N(name) RowText(&AppLocalizations::name)

using SettingsPredicate = bool (*)(const UserSettings&);
using NumberFormat = QString (*)(double);

struct BoolBinding {
  bool (*read)(const UserSettings&) = nullptr;
  void (*write)(UserSettings&, bool) = nullptr;
};
struct NumberBinding {
  double (*read)(const UserSettings&) = nullptr;
  void (*write)(UserSettings&, double) = nullptr;
};
struct ChoiceBinding {
  QVariant (*read)(const UserSettings&) = nullptr;
  void (*write)(UserSettings&, const QVariant&) = nullptr;
};

// Bindings from a typed getter and setter of UserSettings.
template <auto Get, auto Set>
constexpr BoolBinding flag() {
  return {[](const UserSettings& s) { return bool((s.*Get)()); },
          [](UserSettings& s, bool v) { (s.*Set)(v); }};
}
template <auto Get, auto Set>
constexpr NumberBinding number() {
  return {[](const UserSettings& s) { return double((s.*Get)()); },
          [](UserSettings& s, double v) {
            using Arg = std::remove_cvref_t<decltype((s.*Get)())>;
            if constexpr (std::is_integral_v<Arg>)
              (s.*Set)(Arg(std::llround(v)));
            else
              (s.*Set)(Arg(v));
          }};
}
template <auto Get, auto Set>
constexpr ChoiceBinding choice() {
  return {[](const UserSettings& s) { return QVariant::fromValue((s.*Get)()); },
          [](UserSettings& s, const QVariant& v) {
            using Arg = std::remove_cvref_t<decltype((s.*Get)())>;
            (s.*Set)(v.value<Arg>());
          }};
}

struct ChoiceOption {
  ChoiceOption(QVariant v, RowText l, uint i = 0) : value(std::move(v)), label(l), icon(i) {}
  // An option whose label is not a text key (a palette's name, "30 fps"); swatch: the note
  // palette drawn before it in a drop-down.
  static ChoiceOption named(QVariant v, QString text, int swatch = -1) {
    ChoiceOption o(std::move(v), {});
    o.plain = std::move(text);
    o.swatch = swatch;
    return o;
  }
  // A decoder this system lacks: listed as such and not choosable. `standIn` is the value of
  // the option that plays in its place, shown as chosen while it is stored (none: nothing
  // here plays the format).
  ChoiceOption lacking(QVariant standInValue = {}) const {
    ChoiceOption o = *this;
    o.unavailable = true;
    o.standIn = std::move(standInValue);
    return o;
  }
  QString text() const { return label.empty() ? plain : label.text(); }

  QVariant value;
  RowText label;
  uint icon = 0;  // an icon's code point (settings_icons.h), 0 for none
  int swatch = -1;
  QString plain;
  bool unavailable = false;
  QVariant standIn;
};

enum class RowKind {
  SectionReset,  // "Reset this section" for a group of the settings
  SubHeader,
  Help,
  Divider,
  Gap,
  Switch,   // a switch tile: reset marker, title, subtitle, switch
  Slider,   // label, reset marker and value text over a slider that writes on every move
  Choice,   // a labelled segmented button or drop-down
  Color,    // a colour swatch that opens the colour picker
  Tile,     // icon, title, subtitle, chevron: opens a page or runs an operation
  Custom,   // a widget of its own, made by the descriptor
};

enum class ChoiceStyle { Segmented, ScrollingSegmented, DropDown, DropDownWide, TrailingDropDown };

struct RowSpec {
  RowKind kind = RowKind::Gap;
  const char* rowId = nullptr;  // the reset marker's row (see row_keys.h)
  RowText label;
  RowText subtitle;
  int gap = 0;
  const char* section = nullptr;  // SectionReset
  BoolBinding boolean;
  NumberBinding num;
  double min = 0, max = 1;
  int divisions = 0;  // 0: continuous
  NumberFormat format = nullptr;
  // Slider: a list tile over the slider, its value also as the tile's subtitle.
  bool valueAsSubtitle = false;
  // Switch: the reset marker follows the title instead of leading the row.
  bool markerAfterTitle = false;
  ChoiceBinding choiceValue;
  std::vector<ChoiceOption> options;
  ChoiceStyle choiceStyle = ChoiceStyle::Segmented;
  uint icon = 0;
  bool chevron = false;
  bool destructive = false;  // title and icon in the error colour
  // Tile texts computed on each refresh (a count, the chosen tab); they replace the fixed ones.
  std::function<QString(const UserSettings&)> dynamicTitle, dynamicSubtitle;
  // Tile: what a click does (the row is passed so that the operation can find its page).
  std::function<void(QWidget* row)> action;
  // Custom: the widget; its refresh follows the row's kind-free RowWidget interface.
  std::function<QWidget*(QWidget* parent)> make;
  SettingsPredicate visible = nullptr;  // shown only while it answers true
  SettingsPredicate enabled = nullptr;  // enabled only while it answers true

  RowSpec when(SettingsPredicate p) const {
    RowSpec r = *this;
    r.visible = p;
    return r;
  }
  RowSpec enabledWhen(SettingsPredicate p) const {
    RowSpec r = *this;
    r.enabled = p;
    return r;
  }
};

using RowList = std::vector<RowSpec>;

namespace rows {
RowSpec sectionReset(const char* section);
RowSpec subHeader(RowText text);
RowSpec help(RowText text);
RowSpec divider();
RowSpec gap(int px);
RowSpec toggle(const char* rowId, RowText title, RowText subtitle, BoolBinding b);
RowSpec slider(const char* rowId, RowText label, NumberBinding b, double min, double max,
               int divisions, NumberFormat format);
// The same slider under a list tile: the title, the value as subtitle, and at its end the
// value in the primary colour before the reset marker.
RowSpec sliderTile(const char* rowId, RowText label, NumberBinding b, double min, double max,
                   int divisions, NumberFormat format);
RowSpec choice(const char* rowId, RowText label, ChoiceBinding b, std::vector<ChoiceOption> options,
               ChoiceStyle style = ChoiceStyle::Segmented);
// A switch on the right of a labelled row (not a switch tile).
RowSpec labelledSwitch(const char* rowId, RowText label, BoolBinding b);
RowSpec color(const char* rowId, RowText label, NumberBinding b);
RowSpec tile(uint icon, RowText title, RowText subtitle, std::function<void(QWidget*)> action,
             bool chevron = true);
RowSpec custom(std::function<QWidget*(QWidget* parent)> make);
}  // namespace rows

// A page of rows: the title of its bar and the rows, built when the page opens.
struct SettingsPageSpec {
  QString title;
  std::function<RowList()> rows;
};
