#pragma once
// AccountRow: one row of the account page: a leading icon (or a small progress indicator
// while its work runs), a title, a second line that wraps, and a number at the end. A row
// may be destructive (title in the error colour) or disabled (greyed, not clickable).
// Clicked with the mouse, Enter or Space. Texts are plain. GUI thread.

#include <QAbstractButton>
#include <optional>

class QLabel;
class Spinner;

class AccountRow : public QAbstractButton {
  Q_OBJECT
public:
  AccountRow(uint icon, const QString& title, QWidget* parent = nullptr);

  void setSubtitle(const QString& subtitle);
  void setTrailing(const QString& text);
  void setDestructive(bool destructive);
  void setBusy(bool busy);  // the progress indicator in place of the icon
  QString title() const;
  QString subtitle() const;
  QString trailing() const;
  bool busy() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  void restyle();

  uint icon_;
  bool destructive_ = false;
  bool hover_ = false;
  QLabel* iconLabel_;
  Spinner* spinner_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* trailing_;
};
