#pragma once
// The row widgets of every settings page, each made from a RowSpec (row_spec.h):
//  - ResetDot: the "Default value" button of a row, shown while the row's key is stored;
//  - SettingRow: a label with its reset marker on the left, a control on the right whose
//    width is capped at max(0, min(0.6 W, W - 96)) of the row's width W;
//  - SliderRow: label, marker and value text over a slider that writes on every move
//    (a key press or a click on the groove writes at once: each is one step);
//  - SwitchTile, SettingChoiceRow, ColorTile, SettingsTile and the plain rows (sub-header, help
//    text, divider, gap, "Reset this section").
// Each row reads the settings when refreshed and writes through the settings' setters; it
// keeps no value of its own. GUI thread.

#include <QPalette>
#include <QToolButton>
#include <QWidget>

#include "settings/row_spec.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QSlider;
class SegmentedControl;
class ToggleSwitch;

// An icon drawn in a colour role of the palette at each paint, so that it follows a theme
// chosen while it is shown.
class IconView : public QWidget {
  Q_OBJECT
public:
  IconView(uint codePoint, QPalette::ColorRole role, int size, QWidget* parent = nullptr);
  void setCodePoint(uint codePoint);
  uint codePoint() const { return code_; }
  // Drawn in the theme's error colour instead of its role (a warning about a failure).
  void setErrorTint(bool on);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  uint code_;
  QPalette::ColorRole role_;
  bool errorTint_ = false;
};

// A tool button whose icon is drawn again in its colour role when the theme changes.
class IconButton : public QToolButton {
  Q_OBJECT
public:
  IconButton(uint codePoint, QPalette::ColorRole role, int size, QWidget* parent = nullptr);
  void setCodePoint(uint codePoint);

protected:
  void changeEvent(QEvent* e) override;

private:
  void paintIcon();
  uint code_;
  QPalette::ColorRole role_;
  int size_;
};

// A row that follows the settings: refreshed after it is built and on every change.
class SettingsRowBase : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  virtual void refresh(const UserSettings& settings) = 0;
};

class ResetDot : public IconButton {
  Q_OBJECT
public:
  // No marker at all (an empty box) for a row outside the reset table.
  explicit ResetDot(const char* rowId, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings);
  bool hasKey() const { return !key_.isEmpty(); }

private:
  QString key_;
};

class SettingRow : public SettingsRowBase {
  Q_OBJECT
public:
  SettingRow(const QString& label, QWidget* control, const char* rowId, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  QWidget* control() const { return control_; }
  // The control's width limit for a row of width w (none when w is unbounded).
  static int controlMaxWidth(int w);
  // Below this inner width a growing control sits under its label.
  static constexpr int kStackBelow = 520;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  QBoxLayout* box_;
  QLabel* label_;
  ResetDot* dot_;
  QWidget* control_;
};

class SliderRow : public SettingsRowBase {
  Q_OBJECT
public:
  static constexpr int kContinuousSteps = 1000;
  explicit SliderRow(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  QSlider* slider() const { return slider_; }
  QString valueText() const;
  QString subtitle() const;  // empty for a plain slider row
  // The slider's position for a value (clamped into the range) and the value of a position.
  static int positionFor(double value, double min, double max, int steps);
  static double valueAt(int position, double min, double max, int steps);

private:
  void showValue(double v);
  void commit(int position);

  RowSpec spec_;
  int steps_;
  QLabel* label_;
  QLabel* subtitle_ = nullptr;
  ResetDot* dot_;
  QLabel* value_;
  QSlider* slider_;
  bool writing_ = false;
};

class SwitchTile : public SettingsRowBase {
  Q_OBJECT
public:
  explicit SwitchTile(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  ToggleSwitch* toggle() const { return switch_; }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void write(bool on);

  RowSpec spec_;
  ResetDot* dot_;
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
  ToggleSwitch* switch_;
};

// A segmented button or a drop-down inside a SettingRow.
class SettingChoiceRow : public SettingsRowBase {
  Q_OBJECT
public:
  explicit SettingChoiceRow(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  SegmentedControl* segments() const { return segments_; }
  QComboBox* combo() const { return combo_; }

private:
  void choose(int index);

  RowSpec spec_;
  SettingRow* row_;
  SegmentedControl* segments_ = nullptr;
  QComboBox* combo_ = nullptr;
  bool updating_ = false;
};

// A labelled switch on the right of a SettingRow.
class LabelledSwitchRow : public SettingsRowBase {
  Q_OBJECT
public:
  explicit LabelledSwitchRow(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  ToggleSwitch* toggle() const { return switch_; }

private:
  RowSpec spec_;
  SettingRow* row_;
  ToggleSwitch* switch_;
};

// Icon, title and subtitle with a chevron; a click runs the descriptor's action. A reader
// hears a button named by the title, described by the subtitle and the value at its end.
class SettingsTile : public SettingsRowBase {
  Q_OBJECT
public:
  explicit SettingsTile(const RowSpec& spec, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  QString title() const;
  QString subtitle() const;
  void setTitle(const QString& text);
  void setSubtitle(const QString& text);  // hidden when empty
  // The trailing widget replaces the chevron (a button of the row).
  void setTrailing(QWidget* w);

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // After the subtitle or a value shown at the end changed.
  void describe();

private:
  void activate();

  RowSpec spec_;
  IconView* icon_ = nullptr;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* trailing_ = nullptr;
  bool hover_ = false;
};

namespace rowwidgets {
// The widget of one spec (the plain rows included); nullptr for nothing to show.
QWidget* make(const RowSpec& spec, QWidget* parent);
QWidget* subHeader(const QString& text, QWidget* parent);
QWidget* helpText(const QString& text, QWidget* parent);
QWidget* divider(QWidget* parent, int height = 1, int indent = 0);
// "Reset this section", right-aligned; resets the group at once.
QWidget* sectionReset(const QString& section, QWidget* parent);
QLabel* titleLabel(const QString& text, QWidget* parent);
// The role a label's text takes from the palette (muted: PlaceholderText, primary: Link,
// error: BrightText), so that it follows the theme.
void setTextRole(QWidget* w, QPalette::ColorRole role);
QLabel* mutedLabel(const QString& text, QWidget* parent, bool wrap = true);
}  // namespace rowwidgets
