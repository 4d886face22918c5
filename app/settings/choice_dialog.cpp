/*
 * Shows a modal list of choices and hands the answer back through a future. A click on a row
 * stores its index in a shared optional and accepts the dialog; the finished signal then resolves
 * the promise with whatever the optional holds, so closing without a click yields an empty one.
 * Promise and optional are held by shared pointers because the function returns while the dialog
 * is still open. An event filter on the rows moves the keyboard focus between them.
 */
#include "settings/choice_dialog.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "settings/setting_rows.h"
#include "settings/settings_icons.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/theme.h"

namespace {

// Up and Down move the keys from choice to choice, as in any list.
class ChoiceKeys : public QObject {
public:
  ChoiceKeys(QList<ListRow*> rows, QObject* parent) : QObject(parent), rows_(std::move(rows)) {}

protected:
  // A plain Up or Down on a listed row is consumed even at the ends of the list. With three rows,
  // Down on row 2 looks up index 3, gets null from value() and leaves the focus where it is.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
    // Arrow keys may carry the keypad modifier, so it is masked out; with Shift, Ctrl or Alt held
    // the key passes on untouched.
    if (!step || (key->modifiers() & ~Qt::KeypadModifier)) return false;
    // The cast pointer is only compared with the list, so an object that is not one of the rows
    // just gives -1.
    const int at = rows_.indexOf(static_cast<ListRow*>(o));
    if (at < 0) return false;
    if (ListRow* next = rows_.value(at + step)) next->setFocus(Qt::OtherFocusReason);
    return true;
  }

private:
  QList<ListRow*> rows_;
};

}  // namespace

namespace ChoiceDialog {

QFuture<std::optional<int>> ask(QWidget* parent, const QString& title, const QList<ChoiceItem>& items,
                                int current, ChoiceMark mark) {
  auto promise = std::make_shared<QPromise<std::optional<int>>>();
  promise->start();
  auto* dlg = new QDialog(parent);
  dlg->setObjectName(QStringLiteral("choice-dialog"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  // With a parent only its window is blocked; without one there is no window to tie the dialog to,
  // so the whole application is.
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  auto* lay = new QVBoxLayout(dlg);
  lay->setContentsMargins(0, 20, 0, 12);
  lay->setSpacing(8);
  QLabel* head = rowwidgets::titleLabel(title, dlg);
  head->setContentsMargins(24, 0, 24, 4);
  lay->addWidget(head);
  auto* scroll = new QScrollArea(dlg);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // the keys belong on the choices
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const ColorScheme& s = Theme::current();
  auto chosen = std::make_shared<std::optional<int>>();
  QList<ListRow*> rows;
  for (int i = 0; i < items.size(); ++i) {
    const bool on = i == current;
    auto* row = new ListRow(items[i].label, body);
    row->setIndent(8);
    if (mark == ChoiceMark::Radio)
      row->setLeadingQIcon(settingsicons::icon(on ? SettingsIcon::Checked : SettingsIcon::Unchecked,
                                               on ? s.primary : s.onSurfaceVariant, 22),
                           22);
    else if (items[i].icon)
      row->setLeadingQIcon(settingsicons::icon(items[i].icon, on ? s.primary : s.onSurface, 24));
    if (!items[i].subtitle.isEmpty()) row->setSubtitle(items[i].subtitle);
    if (mark == ChoiceMark::Check && on) row->setTrailingText(QString(QChar(0x2713)));
    row->setSelectedRow(on);
    QObject::connect(row, &ListRow::clicked, dlg, [dlg, chosen, i] {
      *chosen = i;
      dlg->accept();
    });
    col->addWidget(row);
    rows.append(row);
  }
  auto* keys = new ChoiceKeys(rows, dlg);
  for (ListRow* row : rows) row->installEventFilter(keys);
  scroll->setWidget(body);
  scroll->setMinimumWidth(320);
  // Three choices ask for at least 168 pixels; nine would come to 504 and are held at 480.
  scroll->setMinimumHeight(std::min(480, int(items.size()) * 56));
  lay->addWidget(scroll, 1);
  Dialogs::handBackKeysOnClose(dlg);
  // QDialog emits finished for accept and reject alike, so this one connection answers both a
  // choice and a dismissal.
  QObject::connect(dlg, &QDialog::finished, dlg, [promise, chosen] {
    promise->addResult(*chosen);
    promise->finish();
  });
  dlg->open();
  // The keys start on the current choice, so Return keeps it.
  if (ListRow* on = rows.value(current, rows.value(0))) on->setFocus(Qt::OtherFocusReason);
  return promise->future();
}

}  // namespace ChoiceDialog
