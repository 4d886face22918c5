#include "ui/modal_sheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/easing.h"
#include "ui/layer_stack.h"
#include "ui/theme.h"

namespace {
constexpr int kMaxWidth = 640;
constexpr int kCorner = 16;

class SheetPanel : public QWidget {
public:
  SheetPanel(QWidget* parent, std::optional<QColor> color) : QWidget(parent), color_(color) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::current();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kCorner), kCorner, kCorner);
    p.fillPath(path, color_.value_or(s.surfaceContainerLow));
    // The drag handle the eye expects on a sheet.
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.onSurfaceVariant, 0.4));
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
  }

private:
  std::optional<QColor> color_;
};
}  // namespace

ModalSheet* ModalSheet::open(QWidget* host, QWidget* content, SheetSize size) {
  QWidget* window = host ? host->window() : nullptr;
  if (!window) {
    delete content;
    return nullptr;
  }
  auto* sheet = new ModalSheet(window, content, size);
  sheet->show();
  sheet->raise();
  // The layer gives the focus to the first control, or to the field that the content names
  // for the keyboard (its focus proxy).
  QPointer<ModalSheet> guard(sheet);
  layers::push(sheet, [guard] {
    if (guard) guard->finish();
  });
  if (content->focusProxy()) content->setFocus(Qt::PopupFocusReason);
  sheet->anim_->start();
  return sheet;
}

QFuture<QVariant> ModalSheet::ask(QWidget* host, QWidget* content, SheetSize size) {
  if (ModalSheet* sheet = open(host, content, size)) return sheet->result();
  QPromise<QVariant> p;
  p.start();
  p.addResult(QVariant());
  p.finish();
  return p.future();
}

ModalSheet::ModalSheet(QWidget* window, QWidget* content, SheetSize size)
    : QWidget(window),
      panel_(new SheetPanel(this, size.color)),
      anim_(new QVariantAnimation(this)),
      size_(size) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Not a stop of its own: Tab goes from control to control inside it.
  setFocusPolicy(Qt::ClickFocus);
  promise_.start();
  auto* lay = new QVBoxLayout(panel_);
  lay->setContentsMargins(16, 28, 16, 16);
  content->setParent(panel_);
  lay->addWidget(content);
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  anim_->setDuration(250);
  anim_->setEasingCurve(easeOutCubic());
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    place();
    update();
  });
  window->installEventFilter(this);
  // Content that grows or shrinks after it opened (rows that arrive late) asks its layouts to
  // measure again; the sheet hears it from anywhere under its panel and follows.
  qApp->installEventFilter(this);
  place();
}

ModalSheet::~ModalSheet() {
  if (!answered_) {
    promise_.addResult(QVariant());
    promise_.finish();
  }
}

ModalSheet* ModalSheet::of(QWidget* inside) {
  for (QWidget* w = inside; w; w = w->parentWidget())
    if (auto* s = qobject_cast<ModalSheet*>(w)) return s;
  return nullptr;
}

void ModalSheet::place() {
  QWidget* w = parentWidget();
  if (!w) return;
  setGeometry(w->rect());
  const int width = std::min(kMaxWidth, w->width());
  const QLayout* lay = panel_->layout();
  const int wanted = size_.fraction > 0         ? int(w->height() * size_.fraction)
                     : lay->hasHeightForWidth() ? lay->totalHeightForWidth(width)
                                                : panel_->sizeHint().height();
  const int height = std::min(wanted, int(w->height() * size_.maxFraction));
  const int y = w->height() - int(height * t_);
  panel_->setGeometry((w->width() - width) / 2, y, width, height);
}

void ModalSheet::finish(const QVariant& value) {
  if (answered_) return;
  answered_ = true;
  // While it slides away, the keyboard is back where it was before.
  layers::leave(this);
  promise_.addResult(value);
  promise_.finish();
  anim_->stop();
  anim_->setDirection(QAbstractAnimation::Backward);
  anim_->setDuration(200);
  connect(anim_, &QVariantAnimation::finished, this, &QWidget::close);
  anim_->start();
}

bool ModalSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != panel_ && panel_->isAncestorOf(w)) {
      // A scroll area keeps its hint to itself: every parent up to the panel measures again.
      for (QWidget* p = w; p && p != panel_; p = p->parentWidget()) p->updateGeometry();
      if (!refitQueued_) {
        refitQueued_ = true;
        QTimer::singleShot(0, this, [this] {
          refitQueued_ = false;
          if (QLayout* lay = panel_->layout()) lay->invalidate();
          place();
        });
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ModalSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), withOpacity(Theme::current().scrim, 0.32 * t_));
}

void ModalSheet::mousePressEvent(QMouseEvent* e) {
  if (!panel_->geometry().contains(e->position().toPoint())) finish();
}

void ModalSheet::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape)
    finish();
  else
    QWidget::keyPressEvent(e);
}
