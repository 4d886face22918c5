/*
 * Builds one label per name in a flow layout, with a separator label before each name but the
 * first. isLinkable is asked during construction only, so a name's look and its click are settled
 * then. An accepted name becomes a label holding its own copies of the callback, name and id, so a
 * later click needs nothing from the caller's lists.
 */
#include "screens/artist_names.h"

#include <QLabel>
#include <QMouseEvent>

#include "screens/catalogue_texts.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"

namespace {

class NameLink : public QLabel {
public:
  NameLink(const QString& name, std::function<void()> tap, QWidget* parent)
      : QLabel(parent), tap_(std::move(tap)) {
    // Set before the text: QLabel's default format detection could render a name that contains
    // tags as rich text.
    setTextFormat(Qt::PlainText);
    setText(name);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Releasing outside the label cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && tap_) tap_();
  }

private:
  std::function<void()> tap_;
};

}  // namespace

ArtistNames::ArtistNames(const QStringList& names, const QStringList& ids, Tap onTap,
                         std::function<bool(const QString&)> isLinkable, const QFont& font,
                         QWidget* parent)
    : QWidget(parent) {
  const ColorScheme& s = Theme::current();
  auto* flow = new FlowLayout(this, 0, 0);
  const QString muted = QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant));
  for (int i = 0; i < names.size(); ++i) {
    if (i > 0) {
      auto* sep = new QLabel(QStringLiteral(" & "), this);
      sep->setFont(font);
      sep->setStyleSheet(muted);
      flow->addWidget(sep);
    }
    const QString name = names.at(i);
    QLabel* label = nullptr;
    if (isLinkable && isLinkable(name)) {
      // ids may be shorter than names or hold empty entries; the tap then carries the name without
      // an id.
      const std::optional<QString> id = artistIdAt(ids, i);
      label = new NameLink(
          name,
          [onTap, name, id] {
            if (onTap) onTap(name, id);
          },
          this);
      QFont linked = font;
      linked.setUnderline(true);
      label->setFont(linked);
      label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.primary)));
    } else {
      label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(name);
      label->setFont(font);
      label->setStyleSheet(muted);
    }
    flow->addWidget(label);
  }
}
