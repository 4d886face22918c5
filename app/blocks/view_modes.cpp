/*
 * Fixed tables, built on first use, that give a browser mode its icon and a collection its extra
 * chips. Both lists come back as references to function statics, so they stay valid.
 */
#include "blocks/view_modes.h"

#include <QMap>

const QList<ViewMode>& viewModes() {
  // The order matters: the first entry is the fallback icon, and ViewModePicker pairs its menu
  // texts with these by position.
  static const QList<ViewMode> modes{{QStringLiteral("list"), 0xE8EF},
                                     {QStringLiteral("grid"), 0xE9B0},
                                     {QStringLiteral("grid_small"), 0xE5C3}};
  return modes;
}

uint viewModeIcon(const QString& mode) {
  for (const ViewMode& m : viewModes())
    if (m.value == mode) return m.icon;
  return viewModes().first().icon;
}

const QStringList& chipAxisFor(const std::optional<QString>& collection) {
  static const QMap<QString, QStringList> axes{
      {QStringLiteral("midi"), {QStringLiteral("General MIDI"), QStringLiteral("MT-32")}}};
  static const QStringList none;
  if (!collection) return none;
  const auto it = axes.constFind(*collection);
  return it == axes.cend() ? none : *it;
}
