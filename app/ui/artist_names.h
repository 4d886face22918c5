#pragma once
// ArtistNames: a wrapping row of artist names joined by " & ", each a link (the palette's
// highlight, underlined) when the caller says it leads somewhere, plain text in the muted
// text colour otherwise. A click or Enter on a linked name calls onTap with its position.
// Names are plain text. GUI thread.

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

class ArtistNames : public QWidget {
  Q_OBJECT
public:
  ArtistNames(const QStringList& names, const QList<bool>& linked,
              std::function<void(int index)> onTap, const QFont& font,
              QWidget* parent = nullptr);
  QStringList names() const { return names_; }

protected:
  void changeEvent(QEvent* e) override;

private:
  void recolour();
  QStringList names_;
};
