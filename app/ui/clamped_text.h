#pragma once
// ClampedText: plain text wrapped at word boundaries to the widget's width and cut to at most
// a given number of lines, the last one ending in an ellipsis when the text goes on. It
// lays itself out again at every width, so the cut follows the window. The text colour is
// the palette's WindowText. GUI thread.

#include <QString>
#include <QStringList>
#include <QWidget>

class ClampedText : public QWidget {
  Q_OBJECT
public:
  explicit ClampedText(int maxLines, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The lines drawn at the current width (the last one elided when cut).
  const QStringList& shownLines() const { return lines_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  QStringList layoutLines(int width) const;
  void relayout();

  int maxLines_;
  QString text_;
  QStringList lines_;
};
