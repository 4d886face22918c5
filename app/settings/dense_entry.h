#pragma once
// DenseEntry: one line of the sound-font and ROM lists: a leading widget, a title and a
// subtitle (plain text, at most `subtitleLines` lines), an optional trailing widget. With an
// action it is focusable, and a click or Enter or Space on it runs the action.
// takeEntriesLater empties such a list: its entries leave at once and are deleted later,
// since one of them may be the one whose click is being handled. GUI thread.

#include <QWidget>
#include <functional>

class QVBoxLayout;

class DenseEntry : public QWidget {
  Q_OBJECT
public:
  DenseEntry(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
             std::function<void()> action, QWidget* parent, int subtitleLines = 2);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  std::function<void()> action_;
};

void takeEntriesLater(QVBoxLayout* column);
