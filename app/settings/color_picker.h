#pragma once
// The colour controls of the visualisation page: ColorTile (a row with the colour's swatch
// that opens the picker), ColorPickerDialog (three channel sliders, ten presets, a preview)
// and PaletteSwatch (two rows of four colours of a note palette). Colours are 24-bit RGB
// integers, shown opaque. GUI thread.

#include <QDialog>
#include <QFuture>
#include <optional>

#include "settings/setting_rows.h"

class QSlider;

class ColorPickerDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr std::array<quint32, 10> kPresets = {0x00FF44, 0x6BC7FF, 0xFF6B1F, 0xFFFFFF,
                                                       0xFFD400, 0xFF3B6B, 0xB46BFF, 0x00E0C0,
                                                       0xFF00AA, 0x7FFF00};
  explicit ColorPickerDialog(quint32 initial, QWidget* parent = nullptr);
  quint32 current() const;
  double channel(int i) const { return rgb_[size_t(i)]; }
  QSlider* slider(int i) const { return sliders_[size_t(i)]; }
  QWidget* presetButton(int i) const { return presets_[size_t(i)]; }
  // Opens it window-modal: the chosen colour, or none for Cancel, Escape or closing.
  static QFuture<std::optional<quint32>> ask(QWidget* parent, quint32 initial);

private:
  void setRgb(quint32 rgb);
  void sync();

  std::array<double, 3> rgb_{};
  std::array<QSlider*, 3> sliders_{};
  std::array<QLabel*, 3> values_{};
  std::array<QWidget*, 10> presets_{};
  QWidget* preview_ = nullptr;
};

class ColorTile : public SettingsRowBase {
  Q_OBJECT
public:
  explicit ColorTile(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  quint32 color() const { return color_; }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  // Opens the picker; its answer is written through the row's binding.
  void pick();

  RowSpec spec_;
  ResetDot* dot_;
  QWidget* swatch_;
  quint32 color_ = 0;
};

class PaletteSwatch : public QWidget {
  Q_OBJECT
public:
  explicit PaletteSwatch(int palette, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {30, 15}; }
  // The colours drawn: palette colours 0-3 over 8-11.
  static QList<quint32> shownColors(int palette);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int palette_;
};
