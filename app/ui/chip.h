#pragma once
// Chip: the small rounded button of filter bars and wraps. It shows an optional icon (a
// code point of AppIcons) and a one-line label; while selected it is filled with the
// secondary container colour, otherwise outlined. A deletable chip adds a small close mark
// at its end that emits deleteClicked instead of clicked. Compact chips are 28 px high,
// others 32. Labels are plain text. GUI thread.

#include <QAbstractButton>
#include <optional>

class Chip : public QAbstractButton {
  Q_OBJECT
public:
  explicit Chip(const QString& label = {}, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  QString label() const { return text(); }
  void setIconCode(std::optional<uint> codePoint);
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  void setDeletable(bool deletable);
  bool deletable() const { return deletable_; }
  void setCompact(bool compact);
  void setLabelPointSize(double pt);
  void setIconSize(int px);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

signals:
  void deleteClicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  QRect deleteRect() const;
  QFont labelFont() const;

  std::optional<uint> icon_;
  bool selected_ = false;
  bool deletable_ = false;
  bool compact_ = true;
  bool hover_ = false;
  double pointSize_ = 0;  // 0: the widget's font
  int iconPx_ = 14;
};
