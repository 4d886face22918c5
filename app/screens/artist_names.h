#pragma once
// ArtistNames: a wrapping row of artist names joined by " & ", each a link (primary colour,
// underlined) when the caller says it has an artist page, muted plain text otherwise. A
// click on a linked name calls onTap with the name and the id at the same position.
// GUI thread.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class ArtistNames : public QWidget {
  Q_OBJECT
public:
  using Tap = std::function<void(const QString& name, std::optional<QString> artistId)>;
  ArtistNames(const QStringList& names, const QStringList& ids, Tap onTap,
              std::function<bool(const QString&)> isLinkable, const QFont& font,
              QWidget* parent = nullptr);
};
