#pragma once
// GlassSurface: a translucent, frosted panel. It paints a blurred copy of what lies behind
// it (the backdrop widget's pixels under its rectangle), then a tint, inside a rounded
// rectangle. The blur is computed on the CPU at a quarter of the size, which keeps it cheap
// enough for the chrome and works without OpenGL. Without a backdrop, or while disabled
// (the "glass effect" setting off), it paints the tint alone, opaque.
// Children are laid out by the caller. GUI thread; the backdrop is not owned.

#include <QColor>
#include <QPointer>
#include <QWidget>

class GlassSurface : public QWidget {
  Q_OBJECT
public:
  explicit GlassSurface(QWidget* parent = nullptr);

  void setBackdrop(QWidget* backdrop) {
    backdrop_ = backdrop;
    update();
  }
  void setCornerRadius(double r) {
    radius_ = r;
    update();
  }
  void setTint(const QColor& c) {
    tint_ = c;
    update();
  }
  void setBlurRadius(int r) {
    blur_ = r;
    update();
  }
  void setGlassEnabled(bool on) {
    enabled_ = on;
    update();
  }
  void setBorderColor(const QColor& c) {
    border_ = c;
    update();
  }

  // Box blur, three passes (close to a Gaussian); radius in pixels of the image.
  static QImage blurred(const QImage& src, int radius);
  // The radius whose three passes come closest to a Gaussian of that sigma (0: none).
  static int radiusForSigma(double sigma);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QPointer<QWidget> backdrop_;
  QColor tint_;
  QColor border_;
  double radius_ = 0.0;
  int blur_ = 12;
  bool enabled_ = true;
};

// What lies beneath target inside root as the screen shows it there (root's own painting and
// every visible widget stacked below target's branch, not target itself), drawn at scale;
// transparent where nothing is drawn. For blurs of a backdrop that is not one widget.
QImage renderBeneath(QWidget* target, QWidget* root, double scale);
