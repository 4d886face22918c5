/*
 * Draws an arc whose position and length come from the wall clock at the moment of painting, so no
 * animation state is kept between frames. The widget's timer merely requests repaints, and a late
 * frame skips ahead instead of slowing the motion.
 */
#include "ui/spinner.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include "ui/theme.h"

void paintSpinner(QPainter& p, const QRectF& box, const QColor& color, double stroke) {
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  const double turn = double(ms % 1000) / 1000.0;
  // The arc grows and shrinks over two seconds while it turns.
  const double phase = double(ms % 2000) / 2000.0;
  // A triangle wave between 60 and 260 degrees: 500 ms into the cycle, phase is 0.25 and the span
  // 160.
  const double span = 60.0 + 200.0 * (phase < 0.5 ? phase * 2 : (1.0 - phase) * 2);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  // Half the pen's width falls outside the arc's path, so one stroke is taken off to stay within
  // box.
  const double side = std::min(box.width(), box.height()) - stroke;
  const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  // drawArc counts sixteenths of a degree anticlockwise from three o'clock; the signs here start
  // at twelve and run clockwise.
  p.drawArc(r, int((90.0 - turn * 360.0) * 16), int(-span * 16));
  p.restore();
}

Spinner::Spinner(int diameter, double stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), timer_(new QTimer(this)) {
  setFixedSize(diameter, diameter);
  timer_->setInterval(33);
  connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSpinner(p, QRectF(rect()), Theme::current().primary, stroke_);
}

void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

QWidget* centredSpinner(QWidget* parent, int diameter) {
  auto* box = new QWidget(parent);
  auto* lay = new QHBoxLayout(box);
  lay->addStretch();
  lay->addWidget(new Spinner(diameter, 3.0, box), 0, Qt::AlignCenter);
  lay->addStretch();
  return box;
}
