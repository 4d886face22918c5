#pragma once
// RangeSlider: a horizontal slider with two handles over [minimum, maximum], optionally cut
// into equal divisions (the handles then rest on whole steps). The handle under the pointer
// (or the nearer one) follows a drag; arrow keys move the focused handle by one step. Tab
// from the lower handle goes to the upper one and Backtab back (it claims those keys through
// their shortcut override, so a sheet that keeps Tab inside it lets them through); Tab into
// the slider lands on the lower handle, Backtab on the upper. While a handle is dragged its
// value label shows above it. The two values never cross. GUI thread.

#include <QWidget>
#include <functional>

class QKeyEvent;

class RangeSlider : public QWidget {
  Q_OBJECT
public:
  RangeSlider(double minimum, double maximum, int divisions = 0, QWidget* parent = nullptr);

  double lower() const { return lo_; }
  double upper() const { return hi_; }
  // The handle the keys move: 0 lower, 1 upper.
  int activeHandle() const { return active_; }
  void setValues(double lower, double upper);
  // Text of a handle's value label (the rounded value by default).
  void setLabelText(std::function<QString(double)> text) { label_ = std::move(text); }

  QSize sizeHint() const override { return {240, 44}; }
  QSize minimumSizeHint() const override { return {120, 44}; }

signals:
  void valuesChanged(double lower, double upper);

protected:
  bool event(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  double snap(double v) const;
  double valueAt(double x) const;
  double xOf(double v) const;
  void moveHandle(int handle, double v);
  // The handle Tab (forward) or Backtab would go to inside the slider, or -1 to leave it.
  int tabTarget(const QKeyEvent* key) const;

  double min_, max_;
  int divisions_;
  double lo_, hi_;
  int active_ = 0;  // 0 lower, 1 upper
  bool dragging_ = false;
  std::function<QString(double)> label_;
};
