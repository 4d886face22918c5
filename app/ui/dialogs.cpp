/*
 * Asks questions in dialogs shown with open(), which returns at once, and delivers the answer
 * through a QPromise that the callbacks share. A button and the closing of the dialog can both try
 * to answer; a shared flag lets the first through and drops the rest, so the promise gets one
 * result and is finished once. makeDialog serves choose and confirm, while promptText builds its
 * own dialog around a text field. Both call handBackKeysOnClose before the dialog opens, because
 * it records the focused control at the moment of the call.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/theme.h"

namespace {

// Calls answer with the index of the clicked button, or with -1 when the dialog finishes without a
// click. defaultIndex picks the one button that is not drawn flat. The dialog is returned
// unopened, so the caller can still restyle it, and it deletes itself once closed.
QDialog* makeDialog(QWidget* parent, const QString& title, const QString& body,
                    const QStringList& buttons, const std::function<void(int)>& answer,
                    int defaultIndex) {
  auto* dlg = new QDialog(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  auto* lay = new QVBoxLayout(dlg);
  lay->setContentsMargins(24, 24, 24, 16);
  lay->setSpacing(16);
  auto* head = new QLabel(title, dlg);
  head->setTextFormat(Qt::PlainText);
  QFont f = head->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  head->setFont(f);
  lay->addWidget(head);
  if (!body.isEmpty()) {
    auto* text = new QLabel(body, dlg);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    lay->addWidget(text);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  // On the heap because each button's handler and the finished handler hold copies of the pointer
  // and use it after this function has returned.
  auto answered = std::make_shared<bool>(false);
  for (int i = 0; i < buttons.size(); ++i) {
    auto* b = new QPushButton(buttons[i], dlg);
    b->setFlat(i != defaultIndex);
    b->setProperty("flat", i != defaultIndex);
    QObject::connect(b, &QPushButton::clicked, dlg, [dlg, answer, answered, i] {
      // The answer goes out before close(), which makes the dialog emit finished; in the other
      // order that handler would report -1 first. The flag is set before the call, so anything
      // answer sets off cannot answer again.
      if (!*answered) {
        *answered = true;
        answer(i);
      }
      dlg->close();
    });
    row->addWidget(b);
  }
  lay->addLayout(row);
  QObject::connect(dlg, &QDialog::finished, dlg, [answer, answered] {
    if (!*answered) {
      *answered = true;
      answer(-1);
    }
  });
  Dialogs::handBackKeysOnClose(dlg);
  return dlg;
}

}  // namespace

namespace Dialogs {

void handBackKeysOnClose(QDialog* dlg) {
  // Guarded pointers, since either widget may be destroyed while the dialog is open; they then
  // read as null.
  QPointer<QWidget> opener = QApplication::focusWidget();
  QPointer<QWidget> parent = dlg->parentWidget();
  QObject::connect(dlg, &QDialog::finished, dlg, [dlg, opener, parent] {
    // Without a usable opener the parent's window is still activated, but no control in it is
    // given the focus.
    const bool back = opener && opener->isVisible() && !dlg->isAncestorOf(opener);
    QWidget* window = back ? opener->window() : parent ? parent->window() : nullptr;
    if (!window || !window->isVisible()) return;
    // Another of the application's windows took the keys meanwhile: they stay there.
    if (QWidget* active = QApplication::activeWindow(); active && active != dlg && active != window)
      return;
    window->activateWindow();
    if (back) opener->setFocus(Qt::OtherFocusReason);
  });
}

// The last label gets the emphasised button: of three, index 2 is the one not drawn flat.
QFuture<int> choose(QWidget* parent, const QString& title, const QString& body,
                    const QStringList& buttons) {
  auto promise = std::make_shared<QPromise<int>>();
  promise->start();
  QFuture<int> future = promise->future();
  QDialog* dlg = makeDialog(
      parent, title, body, buttons,
      [promise](int i) {
        promise->addResult(i);
        promise->finish();
      },
      int(buttons.size()) - 1);
  dlg->open();
  return future;
}

// Cancel is button 0 and confirm button 1, so 1 alone gives true; 0 and the -1 of a dismissal both
// give false.
QFuture<bool> confirm(QWidget* parent, const QString& title, const QString& body,
                      const QString& confirmLabel, const QString& cancelLabel, bool destructive) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> future = promise->future();
  QDialog* dlg = makeDialog(
      parent, title, body, {cancelLabel, confirmLabel},
      [promise](int i) {
        promise->addResult(i == 1);
        promise->finish();
      },
      1);
  if (destructive) {
    const ColorScheme& s = Theme::current();
    // Children are listed in the order they were added, so the last button is the confirm button.
    const QList<QPushButton*> bs = dlg->findChildren<QPushButton*>();
    if (!bs.isEmpty())
      bs.last()->setStyleSheet(
          QStringLiteral("background:%1;color:%2;").arg(s.error.name(), s.onError.name()));
  }
  dlg->open();
  return future;
}

QFuture<std::optional<QString>> promptText(QWidget* parent, const QString& title,
                                           const QString& initial, const QString& okLabel,
                                           const QString& cancelLabel, const QString& placeholder) {
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  QFuture<std::optional<QString>> future = promise->future();
  auto answered = std::make_shared<bool>(false);
  // Each handler holds a copy, but the copies share one promise and one flag. After OK has
  // answered, the empty answer sent by finished is dropped here.
  auto answer = [promise, answered](std::optional<QString> v) {
    if (*answered) return;
    *answered = true;
    promise->addResult(std::move(v));
    promise->finish();
  };
  auto* dlg = new QDialog(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dlg->setMinimumWidth(320);
  auto* lay = new QVBoxLayout(dlg);
  lay->setContentsMargins(24, 24, 24, 16);
  lay->setSpacing(16);
  auto* head = new QLabel(title, dlg);
  head->setTextFormat(Qt::PlainText);
  head->setWordWrap(true);
  QFont f = head->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  head->setFont(f);
  lay->addWidget(head);
  auto* field = new QLineEdit(initial, dlg);
  field->setPlaceholderText(placeholder);
  field->setObjectName(QStringLiteral("nameField"));
  lay->addWidget(field);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(cancelLabel, dlg);
  cancel->setFlat(true);
  auto* ok = new QPushButton(okLabel, dlg);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  lay->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg, answer] {
    answer(std::nullopt);
    dlg->close();
  });
  // Serves the OK button and Enter in the field alike. The text is read before close(), and an
  // empty field gives an empty string, not nullopt.
  auto accept = [dlg, field, answer] {
    answer(field->text().trimmed());
    dlg->close();
  };
  QObject::connect(ok, &QPushButton::clicked, dlg, accept);
  QObject::connect(field, &QLineEdit::returnPressed, dlg, accept);
  QObject::connect(dlg, &QDialog::finished, dlg, [answer] { answer(std::nullopt); });
  handBackKeysOnClose(dlg);
  dlg->open();
  field->setFocus();
  // With the initial text selected, typing replaces it at once.
  field->selectAll();
  return future;
}

}  // namespace Dialogs
