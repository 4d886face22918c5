#pragma once
// VizControlBar: the quick settings of the effect in use, at the top left of the visualizer
// overlay: spectrum modes, the voice-name source, the note colour mode, the piano's look,
// and the pattern view's scrolling, background, size, columns and colour scheme. Every
// button writes its setting at once; the bar rebuilds on every settings notification.
// GUI thread.

#include "visualizers/viz_effect.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

// One button of a bar: a 20 px icon or a bold letter in 7 px padding, bright blue when on.
class VizBarButton : public QAbstractButton {
  Q_OBJECT
public:
  VizBarButton(uint icon, QString letter, QString label, bool on, QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  uint iconCode() const { return icon_; }
  void setScale(double scale);
  QSize sizeHint() const override { return size(); }

protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

private:
  uint icon_;
  QString letter_;
  bool on_;
  bool hover_ = false;
  double scale_ = 1.0;
};

class VizControlBar : public QWidget {
  Q_OBJECT
public:
  // A bar for effects that have one (spectrum, voices, notes, piano, patterns); the voices
  // bar is empty while voice names are off.
  explicit VizControlBar(VizEffect effect, QWidget* parent = nullptr);
  VizEffect effect() const { return effect_; }
  QList<VizBarButton*> buttons() const;
  bool isEmptyBar() const;
  // Scales the bar down (never up) to fit a width; its natural width at scale 1.
  void fitWidth(int width);
  int naturalWidth() const;
  // Menu entries as shown (the size menu reads ×0.15 … ×2).
  static QString sizeLabel(double factor);
  static const QList<double>& sizeFactors();

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  void rebuild();
  VizBarButton* add(uint icon, const QString& letter, const QString& label, bool on,
                    std::function<void()> onTap);
  void gap();
  void buildSpectrum();
  void buildLetters(const QString& key, qint64 value);
  void buildPiano();
  void buildPattern();

  VizEffect effect_;
  QHBoxLayout* row_;
  int fitWidth_ = 0;
};
