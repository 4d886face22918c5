#pragma once
// ListRow: one row of a sheet or a short list drawn as a button: a leading icon (an AppIcons
// code point in a colour, or a QIcon, bare or in a tinted circle), a one-line title, an optional second line and an
// optional trailing text; a selected row sets its title in a heavier weight unless told not
// to (a picker's "All" row keeps the default weight). Dense rows are
// 48 px high (56 with a second line), others 56 (64). Texts are plain. GUI thread.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <optional>

class ListRow : public QAbstractButton {
  Q_OBJECT
public:
  explicit ListRow(const QString& title, QWidget* parent = nullptr);

  void setLeadingIcon(uint codePoint, std::optional<QColor> color = std::nullopt, int px = 24);
  void setLeadingQIcon(const QIcon& icon, int px = 24);
  // The leading icon sits in a 40 px circle of its colour at 15 %.
  void setLeadingAvatar(bool on);
  void setSubtitle(const QString& subtitle);
  void setTrailingText(const QString& text);
  // An icon at the end of the row (a chevron), after the trailing text.
  void setTrailingIcon(uint codePoint, std::optional<QColor> color = std::nullopt);
  void setSelectedRow(bool selected);
  void setHeavyWhenSelected(bool on);
  // The weight the title is drawn in.
  QFont::Weight titleWeight() const;
  void setDense(bool dense);
  void setIndent(int px);
  QString title() const { return text(); }
  QString subtitle() const { return subtitle_; }
  QString trailingText() const { return trailing_; }
  bool hasLeadingIcon() const { return code_.has_value() || !qicon_.isNull(); }
  bool selectedRow() const { return selected_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  std::optional<uint> code_;
  std::optional<QColor> codeColor_;
  QIcon qicon_;
  int iconPx_ = 24;
  bool avatar_ = false;
  QString subtitle_;
  QString trailing_;
  std::optional<uint> trailingIcon_;
  std::optional<QColor> trailingColor_;
  bool selected_ = false;
  bool heavyWhenSelected_ = true;
  bool dense_ = true;
  bool hover_ = false;
  int indent_ = 0;
};
