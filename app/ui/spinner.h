#pragma once
// The indeterminate progress mark of the screens: an arc turning once a second. Spinner is
// the widget (its timer runs only while it is shown); paintSpinner draws the same arc into
// any painter at the current time, for delegates that show progress inside a list row.
// GUI thread.

#include <QColor>
#include <QWidget>

class QTimer;

void paintSpinner(QPainter& p, const QRectF& box, const QColor& color, double stroke);

class Spinner : public QWidget {
  Q_OBJECT
public:
  explicit Spinner(int diameter = 24, double stroke = 3.0, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  int diameter_;
  double stroke_;
  QTimer* timer_;
};

// A spinner centred in a widget that takes the space it is given (a loading page body).
QWidget* centredSpinner(QWidget* parent = nullptr, int diameter = 32);
