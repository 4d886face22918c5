/*
 * Signs the user in by e-mail in two steps on one page: sendCode() requests a code for the
 * address, and verify() hands address and code to the account service. The step, the pending
 * request and the resend countdown live in codeSent_, busy_ and countdown_, from which refresh()
 * derives texts, visibility and enabled states, so a change to them shows once refresh() has run.
 * Both steps are coroutines during which the page may be destroyed, so each checks a QPointer to
 * itself after waiting, before it touches a member.
 */
#include "settings/email_login_screen.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "sync/account_actions.h"
#include "sync/sync_service.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {
constexpr int kLoginColumnMax = 560;

// Plain text matters here because some of these labels carry what the user typed: an address
// containing markup is shown literally instead of being rendered.
QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}
}  // namespace

bool EmailLoginScreen::looksLikeEmail(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return re.match(text.trimmed()).hasMatch();
}

EmailLoginScreen::EmailLoginScreen(qint64 favourites, SyncService* sync, QWidget* parent)
    : QWidget(parent), favourites_(favourites), sync_(sync) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(t.accountEmailTitle(), this);
  lay->addWidget(bar_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  lay->addWidget(scroll, 1);
  auto* holder = new QWidget(scroll);
  auto* outer = new QHBoxLayout(holder);
  auto* columnWidget = new QWidget(holder);
  columnWidget->setMaximumWidth(kLoginColumnMax);
  outer->addStretch();
  // The spacers have stretch 0 against 100 here, so the column takes the width up to
  // kLoginColumnMax and the rest is shared by both sides: in a holder with 800 to give, the column
  // gets 560 and each side about 120.
  outer->addWidget(columnWidget, 100);
  outer->addStretch();
  scroll->setWidget(holder);
  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(12);

  explain_ = wrapped(t.accountEmailExplain(), columnWidget);
  column->addWidget(explain_);
  emailCaption_ = wrapped(t.accountEmailTitle(), columnWidget);
  column->addWidget(emailCaption_);
  email_ = new QLineEdit(columnWidget);
  email_->setObjectName(QStringLiteral("email"));
  email_->setPlaceholderText(t.accountEmailTitle());
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  column->addWidget(email_);
  codeCaption_ = wrapped(t.accountCodeLabel(), columnWidget);
  column->addWidget(codeCaption_);
  code_ = new QLineEdit(columnWidget);
  code_->setObjectName(QStringLiteral("code"));
  code_->setPlaceholderText(t.accountCodeLabel());
  code_->setMaxLength(6);
  // Zero to six digits count as acceptable, not exactly six, because QLineEdit emits returnPressed
  // only for acceptable input. Enter on a short code thus still reaches verify(), which reports
  // the wrong length.
  code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), code_));
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  code_->setAlignment(Qt::AlignCenter);
  QFont big = code_->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  code_->setFont(big);
  column->addWidget(code_);
  error_ = wrapped(QString(), columnWidget);
  error_->setObjectName(QStringLiteral("error"));
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.error)));
  column->addWidget(error_);

  carry_ = new QCheckBox(t.accountCarryLocal(), columnWidget);
  carry_->setObjectName(QStringLiteral("carry"));
  carry_->setChecked(true);
  carryNote_ = wrapped(QString(), columnWidget);
  carryNote_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.onSurfaceVariant)));
  column->addWidget(carry_);
  column->addWidget(carryNote_);

  main_ = new QPushButton(columnWidget);
  main_->setObjectName(QStringLiteral("send"));
  // The button gets a layout of its own so that the spinner sits in its middle; refresh() empties
  // the label while busy, so the two don't overlap.
  auto* inside = new QHBoxLayout(main_);
  inside->setContentsMargins(0, 0, 0, 0);
  spinner_ = new Spinner(18, 2.5, main_);
  spinner_->hide();
  inside->addStretch();
  inside->addWidget(spinner_);
  inside->addStretch();
  column->addWidget(main_);
  resend_ = new QPushButton(columnWidget);
  resend_->setObjectName(QStringLiteral("resend"));
  resend_->setFlat(true);
  resend_->setProperty("flat", true);
  resend_->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; }")
                             .arg(cssColor(withOpacity(s.onSurface, 0.38))));
  column->addWidget(resend_, 0, Qt::AlignLeft);
  spamHint_ = wrapped(t.accountCheckSpam(), columnWidget);
  QFont small = spamHint_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  spamHint_->setFont(small);
  spamHint_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.onSurfaceVariant)));
  column->addWidget(spamHint_);
  column->addStretch();

  countdownTimer_ = new QTimer(this);
  countdownTimer_->setInterval(1000);
  connect(countdownTimer_, &QTimer::timeout, this, [this] {
    // Runs once a second while the cooldown lasts. The tick that reaches 0 stops the timer, and
    // the refresh() after it enables the resend button.
    if (--countdown_ <= 0) {
      countdown_ = 0;
      countdownTimer_->stop();
    }
    refresh();
  });
  connect(email_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) sendCode();
  });
  connect(code_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) verify();
  });
  connect(main_, &QPushButton::clicked, this, [this] {
    if (busy_) return;
    if (codeSent_)
      verify();
    else
      sendCode();
  });
  connect(resend_, &QPushButton::clicked, this, [this] {
    if (countdown_ == 0) sendCode();
  });
  connect(carry_, &QCheckBox::toggled, this, [this] { refresh(); });
  refresh();
}

void EmailLoginScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  (codeSent_ ? code_ : email_)->setFocus();
}

// isHidden() tells whether the label itself was hidden, whereas isVisible() would also be false
// while the page is not on screen. An error set before the page is shown is therefore still
// returned.
QString EmailLoginScreen::error() const { return error_->isHidden() ? QString() : error_->text(); }

void EmailLoginScreen::refresh() {
  const AppLocalizations& t = l10n();
  bar_->setTitle(codeSent_ ? t.accountCodeTitle() : t.accountEmailTitle());
  explain_->setText(codeSent_ ? t.accountCodeExplain(email_->text().trimmed()) : t.accountEmailExplain());
  email_->setVisible(!codeSent_);
  emailCaption_->setVisible(!codeSent_);
  code_->setVisible(codeSent_);
  codeCaption_->setVisible(codeSent_);
  // Without local favourites there is nothing to carry or drop, so the choice is not offered and
  // verify() skips its question too.
  const bool carryShown = codeSent_ && favourites_ > 0;
  carry_->setVisible(carryShown);
  carryNote_->setVisible(carryShown);
  carry_->setEnabled(!busy_);
  carryNote_->setText(carry_->isChecked() ? t.accountCarryLocalOn(favourites_) : t.accountCarryLocalOff());
  main_->setEnabled(!busy_);
  main_->setText(busy_ ? QString() : codeSent_ ? t.accountVerify() : t.accountSendCode());
  spinner_->setVisible(busy_);
  resend_->setVisible(codeSent_);
  spamHint_->setVisible(codeSent_);
  resend_->setEnabled(countdown_ == 0);
  resend_->setText(countdown_ > 0 ? t.accountResendIn(countdown_) : t.accountResend());
  error_->setVisible(!error_->text().isEmpty());
}

void EmailLoginScreen::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void EmailLoginScreen::setError(const QString& error) {
  error_->setText(error);
  refresh();
}

// Starts at kResendSeconds, so the button reads 30 at once, 29 after the first tick, and is free
// again after the thirtieth.
void EmailLoginScreen::startResendCooldown() {
  countdownTimer_->stop();
  countdown_ = kResendSeconds;
  countdownTimer_->start();
  refresh();
}

QCoro::Task<void> EmailLoginScreen::sendCode() {
  const AppLocalizations& t = l10n();
  const QString address = email_->text().trimmed();
  if (!looksLikeEmail(address)) {
    setError(t.accountErrorInvalidEmail());
    co_return;
  }
  // Cleared without a refresh() of its own: setBusy() runs one straight after, which hides the
  // empty label.
  error_->clear();
  setBusy(true);
  QPointer<EmailLoginScreen> self(this);
  QString failure;
  try {
    auto requesting = QuavenDb::requestLoginCode(address);
    co_await requesting;
  } catch (const QuavenRpcException& e) {
    failure = e.isRateLimited()    ? l10n().accountErrorTooMany()
              : e.isInvalidEmail() ? l10n().accountErrorInvalidEmail()
                                   : l10n().accountErrorNetwork();
  } catch (...) {
    failure = l10n().accountErrorNetwork();
  }
  // Placed after the try block so that success and failure both pass it. A page that is gone has
  // no label left for the failure.
  if (!self) co_return;
  // Set directly rather than through setBusy(), since both ways on from here end in a refresh():
  // setError() or startResendCooldown().
  busy_ = false;
  if (!failure.isEmpty()) {
    setError(failure);
    co_return;
  }
  // Has to come before the cooldown starts, because the refresh() in there makes the code field
  // visible, and the field must be visible to take the focus below. A resend passes here too and
  // restarts the countdown.
  codeSent_ = true;
  startResendCooldown();
  code_->setFocus();
}

QCoro::Task<void> EmailLoginScreen::verify() {
  const AppLocalizations& t = l10n();
  const QString code = code_->text().trimmed();
  if (code.size() != 6) {
    setError(t.accountErrorCodeLength());
    co_return;
  }
  QPointer<EmailLoginScreen> self(this);
  const QString address = email_->text().trimmed();
  // Read before the question is asked, so the choice the user confirms is the one sent. With no
  // favourites the hidden box keeps its initial tick and this is true.
  const bool carry = carry_->isChecked();
  if (favourites_ > 0) {
    auto asking = carry ? Dialogs::confirm(window(), t.accountMergeTitle(), t.accountMergeBody(address),
                                           t.accountMergeConfirm(), t.playerCancel())
                        : Dialogs::confirm(window(), t.accountDropLocalTitle(), t.accountCarryLocalOff(),
                                           t.accountVerify(), t.playerCancel(), true);
    // The answer is awaited first and the page checked second, as it may go while the dialog is
    // open. Nothing has been marked busy yet, so a cancel leaves the page as it was.
    if (!co_await asking || !self) co_return;
  }
  error_->clear();
  setBusy(true);
  // Chosen before the wait and held weakly: the message goes on a window rather than on this page,
  // which closes right after showing it.
  QPointer<QWidget> messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  std::optional<accountactions::SignIn> done;
  QString failure;
  try {
    auto signing = accountactions::signIn(sync_, address, code, carry);
    done = co_await signing;
  } catch (const QuavenRpcException& e) {
    failure = e.isInvalidCode() ? l10n().accountErrorInvalidCode() : l10n().accountErrorNetwork();
  } catch (...) {
    failure = l10n().accountErrorNetwork();
  }
  if (!self) co_return;
  // Empty only when signing in threw, in which case a handler has filled in failure. On success
  // busy_ stays set, so the main button remains disabled until the page closes.
  if (!done) {
    busy_ = false;
    setError(failure);
    co_return;
  }
  const AppLocalizations& now = l10n();
  AppSnack::showOn(messenger, done->created  ? now.accountCreatedOk()
                              : done->merged ? now.accountMergedOk()
                                             : now.accountSignedInOk());
  // Emitted before the pop, so directly connected listeners run while this page still exists.
  emit signedIn();
  if (Navigator* nav = Navigator::of(this)) nav->pop();
}
