#pragma once
// PageBar: the top bar of a pushed page: a back button that pops the page's navigator, a
// title (at most two lines) with an optional small subtitle beside it, and room for action
// buttons at the end. Texts are plain. GUI thread.

#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QIcon;
class QLabel;

// The back arrow of a pushed page: pops the navigator it stands in; a Tab stop named and
// tipped "Back" in the user's language, in the theme's colours. Every page's arrow is this
// one, the page bar's or one in a bar of the page's own.
class PageBackButton : public QToolButton {
  Q_OBJECT
public:
  explicit PageBackButton(QWidget* parent = nullptr);

protected:
  void changeEvent(QEvent* e) override;

private:
  void applyLook();
};

class PageBar : public QWidget {
  Q_OBJECT
public:
  explicit PageBar(const QString& title, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  // A small picture before the title (20 px), none by default.
  void setLeadingIcon(const QIcon& icon);
  void addAction(QWidget* action);
  QString title() const;
  QString subtitle() const;

protected:
  void changeEvent(QEvent* e) override;

private:
  void applyColours();
  PageBackButton* back_;
  QLabel* leading_;
  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* actions_;
};
