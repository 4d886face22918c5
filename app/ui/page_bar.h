#pragma once
// PageBar: the top bar of a pushed page: a back button that pops the page's navigator, a
// title (at most two lines) with an optional small subtitle beside it, and room for action
// buttons at the end. Texts are plain. GUI thread.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

class PageBar : public QWidget {
  Q_OBJECT
public:
  explicit PageBar(const QString& title, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  void addAction(QWidget* action);
  QString title() const;
  QString subtitle() const;

protected:
  void changeEvent(QEvent* e) override;

private:
  void applyColours();
  QToolButton* back_;
  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* actions_;
};
