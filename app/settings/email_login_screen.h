#pragma once
// EmailLoginScreen: ties the device to the account of an e-mail address. The service mails
// a 6-digit code; the user types it; the device then uses the account that owns the address
// (the current anonymous one when the address is new). When the device already holds
// favourites the page asks whether to carry them into that account or drop them. Pushed by
// the account page, which reloads when signedIn() is emitted; the page then closes itself.
// Controls carry object names ("email", "code", "send", "resend", "carry", "error"). GUI
// thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class PageBar;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class Spinner;
class SyncService;

class EmailLoginScreen : public QWidget {
  Q_OBJECT
public:
  static constexpr int kResendSeconds = 30;

  EmailLoginScreen(qint64 favourites, SyncService* sync, QWidget* parent = nullptr);

  static bool looksLikeEmail(const QString& text);
  bool codeSent() const { return codeSent_; }
  bool busy() const { return busy_; }
  int countdown() const { return countdown_; }
  QString error() const;

signals:
  void signedIn();

protected:
  void showEvent(QShowEvent* e) override;

private:
  QCoro::Task<void> sendCode();
  QCoro::Task<void> verify();
  void startResendCooldown();
  void setBusy(bool busy);
  void setError(const QString& error);
  void refresh();

  qint64 favourites_;
  QPointer<SyncService> sync_;
  PageBar* bar_;
  QLabel* explain_;
  QLabel* emailCaption_;
  QLineEdit* email_;
  QLabel* codeCaption_;
  QLineEdit* code_;
  QLabel* error_;
  QCheckBox* carry_;
  QLabel* carryNote_;
  QPushButton* main_;
  Spinner* spinner_;
  QPushButton* resend_;
  QLabel* spamHint_;
  QTimer* countdownTimer_;
  bool codeSent_ = false;
  bool busy_ = false;
  int countdown_ = 0;
};
