/*
 * Builds a label for each name, with separators between them, in a wrapping layout, and turns a
 * click or key press on a linked one into a call with that name's position. The labels are made
 * once, in the constructor; recolour colours them there and again when the palette changes,
 * telling links by a property that NameLink sets.
 */
#include "ui/artist_names.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace {

class NameLink : public QLabel {
public:
  NameLink(const QString& name, std::function<void()> tap, QWidget* parent)
      : QLabel(parent), tap_(std::move(tap)) {
    // Keeps a name that contains markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    a11y::setRole(this, QAccessible::Link);
    setProperty("link", true);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Acts on release inside the label, so dragging off before letting go cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && tap_) tap_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) &&
        tap_) {
      tap_();
      return;
    }
    QLabel::keyPressEvent(e);
  }

private:
  std::function<void()> tap_;
};

}  // namespace

ArtistNames::ArtistNames(const QStringList& names, const QList<bool>& linked,
                         std::function<void(int)> onTap, const QFont& font, QWidget* parent)
    : QWidget(parent), names_(names) {
  auto* flow = new FlowLayout(this, 0, 0);
  for (int i = 0; i < names.size(); ++i) {
    if (i > 0) {
      auto* sep = new QLabel(QStringLiteral(" & "), this);
      sep->setFont(font);
      flow->addWidget(sep);
    }
    QLabel* label = nullptr;
    // value() gives false past the end of the list: three names with a single true make one link
    // and two plain labels.
    if (linked.value(i)) {
      label = new NameLink(names.at(i), [onTap, i] { if (onTap) onTap(i); }, this);
      QFont underlined = font;
      underlined.setUnderline(true);
      label->setFont(underlined);
    } else {
      label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(names.at(i));
      label->setFont(font);
    }
    label->setObjectName(QStringLiteral("artist-name-%1").arg(i));
    flow->addWidget(label);
  }
  recolour();
}

void ArtistNames::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // recolour sets palettes on the children and not on this widget, so it does not trigger itself
  // again.
  if (e->type() == QEvent::PaletteChange) recolour();
}

void ArtistNames::recolour() {
  // From this widget's palette: a tinted surface hands its own colours down.
  const QColor link = palette().color(QPalette::Highlight);
  const QColor plain = withOpacity(palette().color(QPalette::WindowText), 0.7);
  for (QLabel* l : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    QPalette pal = l->palette();
    // Separators lack the property, which reads as false, so they take the plain colour. A colour
    // set on a label stops following the parent's, hence the repeat after a palette change.
    pal.setColor(QPalette::WindowText, l->property("link").toBool() ? link : plain);
    l->setPalette(pal);
  }
}
