/*
 * Builds the sheet with the remove entry and runs the two questions that come before a removal.
 * The entry's click finishes the sheet with true, which resumes showLibraryItemMenu(); that asks
 * confirmLibraryRemoval() and calls the caller's function after a yes. The removal itself is the
 * caller's work.
 */
#include "library/library_item_menu.h"

#include "l10n/app_localizations.h"
#include "blocks/library_icons.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

QWidget* buildLibraryItemMenu(const QString& title) {
  const ColorScheme& s = Theme::current();
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(0, 8, 0, 12);
  lay->setSpacing(0);
  auto* head = new QLabel;
  head->setObjectName(QStringLiteral("item-menu-title"));
  head->setTextFormat(Qt::PlainText);
  head->setContentsMargins(20, 8, 20, 12);
  QFont f = head->font();
  f.setBold(true);
  // Set before the text is cut, since the metrics must be those of the bold font.
  head->setFont(f);
  // One line with an ellipsis, whatever the sheet's width.
  head->setText(head->fontMetrics().elidedText(title, Qt::ElideRight, 560));
  head->setToolTip(title);
  lay->addWidget(head);
  auto* rule = new QFrame;
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(s.outlineVariant)));
  lay->addWidget(rule);
  auto* remove = new ListRow(l10n().playerRemoveFromLibrary());
  remove->setObjectName(QStringLiteral("item-menu-remove"));
  remove->setLeadingQIcon(LibraryIcons::icon(LibraryIcon::remove, s.onSurface, 24));
  QObject::connect(remove, &QAbstractButton::clicked, remove, [remove] {
    // The sheet is looked up at the click, because the content is built before a sheet holds it.
    if (ModalSheet* sheet = ModalSheet::of(remove)) sheet->finish(true);
  });
  lay->addWidget(remove);
  return content;
}

// The arguments are taken by value, since the coroutine goes on after its caller has returned.
QCoro::Task<void> showLibraryItemMenu(QPointer<QWidget> context, QString title,
                                      std::function<void()> onRemove) {
  if (!context) co_return;
  QFuture<QVariant> answer = ModalSheet::ask(context, buildLibraryItemMenu(title));
  const QVariant chosen = co_await answer;
  // A dismissed sheet gives no true value. The context is tested again because it may have been
  // destroyed during the wait.
  if (!chosen.toBool() || !context) co_return;
  auto asking = confirmLibraryRemoval(context, title);
  const bool yes = co_await asking;
  if (yes && onRemove) onRemove();
}

QCoro::Task<bool> confirmLibraryRemoval(QPointer<QWidget> context, QString title) {
  if (!context) co_return false;
  const AppLocalizations& t = l10n();
  QFuture<bool> answer = Dialogs::confirm(context, t.playerRemoveFromLibrary(), title,
                                          t.commonDelete(), t.playerCancel(), true);
  co_return co_await answer;
}
