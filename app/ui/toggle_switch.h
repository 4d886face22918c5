#pragma once
// ToggleSwitch: an on/off switch (a track with a sliding knob), checkable like a check box;
// the knob slides over 120 ms. GUI thread.

#include <QAbstractButton>

class QVariantAnimation;

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void checkStateSet() override;
  void nextCheckState() override;

private:
  QVariantAnimation* anim_;
  double t_ = 0.0;
};
