/*
 * Puts the playlist screens' questions to the user without blocking: each function opens a sheet
 * or dialog, returns, and delivers the answer later. askChoice and pickFolder build rows whose
 * clicks finish the enclosing ModalSheet with a value, and an invalid QVariant coming back means
 * dismissal. askCreate chains askChoice and promptName in one coroutine, while confirmations and
 * name prompts go through Dialogs. DisplayNameDialog runs its own cycle instead: submit checks the
 * length, save awaits the service, and only a successful answer accepts the dialog.
 * showDisplayNameDialog turns its finished signal into a future.
 */
#include "blocks/playlist_dialogs.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/playlist_icons.h"
#include "ui/app_icons.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format keeps any markup in the text from being interpreted. The size is scaled from
// the label's own font, so 10 pt becomes 13.5 pt.
QLabel* heading(const QString& text, QWidget* parent) {
  auto* head = new QLabel(text, parent);
  head->setTextFormat(Qt::PlainText);
  head->setWordWrap(true);
  QFont f = head->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  head->setFont(f);
  return head;
}

}  // namespace

// The answer is the clicked row's choice string, so the choices in one sheet must differ for the
// caller to tell them apart. The same string names the row object: choice "folder" gives
// "option-folder".
QFuture<QVariant> askChoice(QWidget* context, const QList<ChoiceRow>& rows) {
  const ColorScheme& s = Theme::current();
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(0, 8, 0, 8);
  lay->setSpacing(0);
  for (const ChoiceRow& r : rows) {
    auto* row = new ListRow(r.title, content);
    row->setObjectName(QStringLiteral("option-") + r.choice);
    const QColor c = r.danger ? s.error : s.onSurfaceVariant;
    // 0 is a real icon (favourite), so only a negative value means that the row uses its AppIcons
    // code point.
    if (r.playlistIcon >= 0)
      row->setLeadingQIcon(playlistIcon(PlaylistIcon(r.playlistIcon), c));
    else
      row->setLeadingIcon(r.icon, c);
    if (!r.subtitle.isEmpty()) row->setSubtitle(r.subtitle);
    lay->addWidget(row);
    // The handler keeps its own copy because it runs after this function has returned, when the
    // caller's list of rows may be gone.
    const QString choice = r.choice;
    QObject::connect(row, &QAbstractButton::clicked, content, [content, choice] {
      // The sheet is looked up at the click, since the content is not yet inside one while the
      // rows are being built.
      if (ModalSheet* sheet = ModalSheet::of(content)) sheet->finish(choice);
    });
  }
  return ModalSheet::ask(context, content);
}

// Two questions in sequence, each able to end the whole with none. The coroutine suspends at both,
// and the context widget may be destroyed meanwhile, so it is watched through a QPointer and
// tested after each answer before anything else uses it.
QCoro::Task<std::optional<CreateRequest>> askCreate(QWidget* context) {
  const AppLocalizations& t = l10n();
  QPointer<QWidget> ctx(context);
  auto asking = askChoice(context, {{QStringLiteral("playlist"), t.playlistNew(), {}, 0xE03D},
                                    {QStringLiteral("folder"), t.playlistNewFolder(), {}, 0xE1CB}});
  const QVariant choice = co_await asking;
  // This test must precede the comparison below: an invalid choice converts to an empty string,
  // which would pass for "playlist" and open the name prompt after a dismissal.
  if (!ctx || !choice.isValid()) co_return std::nullopt;
  const bool folder = choice.toString() == QLatin1String("folder");
  auto prompting =
      promptName(context, folder ? t.playlistNewFolder() : t.playlistNew(), {}, t.commonCreate());
  const std::optional<QString> name = co_await prompting;
  // promptName can answer an empty text as well as none, and both end here without a request.
  if (!ctx || !name || name->isEmpty()) co_return std::nullopt;
  co_return CreateRequest{folder, *name};
}

// A missing confirmLabel decides two things: the button reads "Delete", and the last argument
// marks the action as destructive. Passing a label, even the same word, turns that mark off.
QFuture<bool> confirmPlaylistAction(QWidget* parent, const QString& title, const QString& body,
                                    const std::optional<QString>& confirmLabel) {
  const AppLocalizations& t = l10n();
  return Dialogs::confirm(parent, title, body, confirmLabel.value_or(t.commonDelete()),
                          t.playerCancel(), !confirmLabel.has_value());
}

QFuture<std::optional<QString>> promptName(QWidget* parent, const QString& title,
                                           const QString& initial,
                                           const std::optional<QString>& okLabel) {
  const AppLocalizations& t = l10n();
  return Dialogs::promptText(parent, title, initial, okLabel.value_or(t.commonOk()),
                             t.playerCancel(), t.playlistNameHint());
}

// Each row answers a number and the continuation at the end maps it back to a folder. With three
// folders in the walk, clicking the last one has i = 2, finishes the sheet with 3 and yields the
// id of walk[2].
QFuture<std::optional<FolderChoice>> pickFolder(QWidget* parent,
                                                const QList<PlaylistFolder>& folders,
                                                const std::optional<QString>& currentId) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 8, 0, 8);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  auto* lay = new QVBoxLayout(inner);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  // Rows answer an index: 0 the top level, i + 1 the i-th folder of the walk.
  const QList<FolderRow> walk = walkFolders(folders);
  auto* root = new ListRow(t.playlistFolderRoot(), inner);
  root->setLeadingIcon(0xE318, s.onSurfaceVariant);
  // No current id means that the item already lies at the top level, so moving it there is not
  // offered.
  root->setEnabled(currentId.has_value());
  root->setObjectName(QStringLiteral("folderRoot"));
  lay->addWidget(root);
  QObject::connect(root, &QAbstractButton::clicked, content, [content] {
    if (ModalSheet* sheet = ModalSheet::of(content)) sheet->finish(0);
  });
  for (int i = 0; i < walk.size(); ++i) {
    auto* r = new ListRow(walk[i].folder.name, inner);
    r->setLeadingIcon(0xE1CB, s.onSurfaceVariant);
    // Nesting shows only through the indent, 20 pixels a level: a folder at depth 2 starts 40
    // pixels in.
    r->setIndent(20 * walk[i].depth);
    // Without a current id every folder can be chosen.
    r->setEnabled(!currentId || walk[i].folder.id != *currentId);
    lay->addWidget(r);
    QObject::connect(r, &QAbstractButton::clicked, content, [content, i] {
      if (ModalSheet* sheet = ModalSheet::of(content)) sheet->finish(i + 1);
    });
  }
  // Takes up spare height, so that a few rows stay together at the top.
  lay->addStretch();
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  // Reckons 56 pixels a row, the root included, plus the two 8 pixel margins. Three folders ask
  // for 56 * 4 + 16 = 240; eight would need 520 and are held at 480, and the rest is reached by
  // scrolling.
  content->setMinimumHeight(std::min(480, 56 * int(walk.size() + 1) + 16));

  QFuture<QVariant> asked = ModalSheet::ask(parent, content);
  // The walk is captured by value because the answer comes after this function has returned. It
  // must be the same list the rows were numbered from, or the index would name another folder.
  return asked.then([walk](const QVariant& v) -> std::optional<FolderChoice> {
    // Has to come before toInt: an invalid value converts to 0, which would turn a dismissal into
    // a move to the top level.
    if (!v.isValid()) return std::nullopt;
    const int i = v.toInt();
    if (i == 0) return FolderChoice{};
    return FolderChoice{walk[i - 1].folder.id};
  });
}

// ---------------------------------------------------------------- display name

DisplayNameDialog::DisplayNameDialog(const std::optional<QString>& current, Save save,
                                     QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  setWindowTitle(t.accountDisplayName());
  setMinimumWidth(340);
  // An empty Save means the real service call. The member is tested, not the parameter, which has
  // been moved from by now.
  if (!save_) save_ = [](QString name) { return QuavenDb::setDisplayName(name); };
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 16);
  lay->setSpacing(12);
  lay->addWidget(heading(t.accountDisplayName(), this));
  field_ = new QLineEdit(current.value_or(QString()), this);
  field_->setPlaceholderText(t.accountDisplayNameHint());
  // Limits typing to the maximum, and QLineEdit also cuts a longer initial name down to it.
  field_->setMaxLength(kMaxLength);
  lay->addWidget(field_);
  error_ = new QLabel(this);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(s.error.name()));
  error_->hide();
  lay->addWidget(error_);
  // The warning is about changing a name, so someone who has none yet does not see it.
  if (current && !current->isEmpty()) {
    auto* warn = new QLabel(t.accountDisplayNameChangeWarning(), this);
    warn->setTextFormat(Qt::PlainText);
    warn->setWordWrap(true);
    warn->setObjectName(QStringLiteral("changeWarning"));
    warn->setStyleSheet(QStringLiteral("color:%1;").arg(s.error.name()));
    lay->addWidget(warn);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton(t.playerCancel(), this);
  cancel_->setFlat(true);
  ok_ = new QPushButton(t.commonSave(), this);
  ok_->setDefault(true);
  row->addWidget(cancel_);
  row->addWidget(ok_);
  lay->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &DisplayNameDialog::submit);
  // Return may reach both this handler and the default button. The busy flag set by the first
  // keeps the other from starting a second save while one is pending.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) submit();
  });
}

// isHidden reports the label's own state, whereas isVisible would also be false while the dialog
// itself is not shown. Text left over from an earlier failure does not count once the label is
// hidden.
QString DisplayNameDialog::error() const { return error_->isHidden() ? QString() : error_->text(); }

// Only the buttons are disabled. Escape still closes the dialog, which is why save checks after
// its await that the dialog exists.
void DisplayNameDialog::setBusy(bool busy) {
  busy_ = busy;
  ok_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
}

// Lengths are measured after trimming, so "  a " counts as 1 and is refused, while "ab" passes.
// The Task returned by save is dropped on purpose: a QCoro task starts at once and runs on without
// its handle.
void DisplayNameDialog::submit() {
  if (busy_) return;
  const QString name = field_->text().trimmed();
  if (name.size() < kMinLength || name.size() > kMaxLength) {
    error_->setText(l10n().accountDisplayNameLength());
    error_->show();
    return;
  }
  save(name);
}

// The name is taken by value so that it lives in the coroutine's frame across the await, whatever
// happens to the field meanwhile.
QCoro::Task<void> DisplayNameDialog::save(QString name) {
  setBusy(true);
  error_->hide();
  // Under WA_DeleteOnClose, closing during the request deletes this object. After the await no
  // member may be touched until this pointer has been tested.
  QPointer<DisplayNameDialog> self(this);
  std::optional<QString> failure;
  try {
    auto request = save_(name);
    DisplayNameResult r = co_await request;
    if (!self) co_return;
    // Must be stored before accept, which emits finished; the handler in showDisplayNameDialog
    // reads saved() at that moment.
    result_ = r;
    accept();
    co_return;
  } catch (const QuavenRpcException& e) {
    const AppLocalizations& t = l10n();
    // Two service codes have a message of their own, name taken and wrong length. Any other code,
    // like any other kind of exception, is shown as a network error.
    if (e.code() == QLatin1String("23505"))
      failure = t.accountDisplayNameTaken();
    else if (e.code() == QLatin1String("23514"))
      failure = t.accountDisplayNameLength();
    else
      failure = t.accountErrorNetwork();
  } catch (...) {
    failure = l10n().accountErrorNetwork();
  }
  if (!self) co_return;
  setBusy(false);
  // failure always holds a message here, since success has returned above and both handlers set
  // one.
  error_->setText(*failure);
  error_->show();
}

// QPromise can only be moved, so it is shared to let the handler hold it. finished is emitted for
// accept and reject alike; after a cancel saved() is still empty, and the future then answers
// none.
QFuture<std::optional<DisplayNameResult>> showDisplayNameDialog(
    QWidget* parent, const std::optional<QString>& current, DisplayNameDialog::Save save) {
  auto promise = std::make_shared<QPromise<std::optional<DisplayNameResult>>>();
  promise->start();
  QFuture<std::optional<DisplayNameResult>> future = promise->future();
  auto* dlg = new DisplayNameDialog(current, std::move(save), parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(dlg, &QDialog::finished, dlg, [dlg, promise] {
    promise->addResult(dlg->saved());
    promise->finish();
  });
  dlg->open();
  return future;
}
