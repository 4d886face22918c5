#pragma once
// The presentations of album and folder browsers ("list", "grid", "grid_small") with their
// icons, and the extra chip axis a collection offers (for the MIDI collection, the
// synthesiser a file was made for). Plain values, any thread.

#include <QString>
#include <QStringList>
#include <optional>

struct ViewMode {
  QString value;
  uint icon;
};
const QList<ViewMode>& viewModes();
// The icon of a mode; the list icon for any other text.
uint viewModeIcon(const QString& mode);
// The chip values of a collection; empty for none or one without an axis.
const QStringList& chipAxisFor(const std::optional<QString>& collection);
