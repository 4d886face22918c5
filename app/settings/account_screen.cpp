/*
 * Shows the user's account and runs the operations on it. A stack holds a spinner, an offline page
 * and the content; load() fetches the account, counts the pending changes, rebuilds the content
 * and lets showState() pick the page. The operations are coroutines that mostly ask in a dialog,
 * call accountactions, report in a snack and reload. The screen can be closed during any wait, so
 * they hold a QPointer to it and test that before touching a member.
 */
#include "settings/account_screen.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "l10n/locale_formats.h"
#include "blocks/playlist_dialogs.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "settings/account_row.h"
#include "settings/email_login_screen.h"
#include "sync/account_actions.h"
#include "sync/sync_service.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

constexpr uint kPersonOutline = 0xE7FF;
constexpr uint kMail = 0xE158;
constexpr uint kWarning = 0xE002;
constexpr uint kEdit = 0xE15B;
constexpr uint kFavourite = 0xE87D;
constexpr uint kAlbum = 0xE019;
constexpr uint kPlaylist = 0xE03D;
constexpr uint kPlays = 0xE037;
constexpr uint kCalendar = 0xE916;
constexpr uint kSync = 0xE627;
constexpr uint kDevices = 0xE1B1;
constexpr uint kLogOut = 0xE9BA;
constexpr uint kUnlink = 0xE16F;
constexpr uint kDelete = 0xE1BB;
constexpr uint kOffline = 0xE238;
constexpr int kAccountColumnMax = 720;

// Both kinds are one pixel high; `thin` just halves the opacity of the colour. The colour is read
// from the theme at creation.
QFrame* divider(QWidget* parent, bool thin = false) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background:%1;")
                          .arg(cssColor(thin ? withOpacity(Theme::current().outlineVariant, 0.5)
                                             : Theme::current().outlineVariant)));
  return line;
}

// A row that only shows something: not focused, not clicked.
void makeStatic(AccountRow* row) {
  // Mouse events go to the widget behind, so the row neither reacts to a click nor gets the hover
  // tint. It stays enabled and thus keeps its full colours, unlike a row that is switched off.
  row->setFocusPolicy(Qt::NoFocus);
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->setCursor(Qt::ArrowCursor);
}

// The service counts in microseconds and Qt in milliseconds: 1,500,000 becomes 1500, and a
// remainder below a millisecond is dropped.
QDateTime localTimeOf(const ServiceTime& t) {
  return QDateTime::fromMSecsSinceEpoch(t.usSinceEpoch / 1000).toLocalTime();
}

}  // namespace

AccountScreen::AccountScreen(SyncService* sync, LocalDb* db, QWidget* parent)
    : QWidget(parent), sync_(sync), db_(db) {
  const AppLocalizations& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(t.accountTitle(), this);
  lay->addWidget(bar_);
  pages_ = new QStackedWidget(this);
  lay->addWidget(pages_, 1);
  // The order of the pages matters to showState(): the spinner is index 0, the offline page 1, and
  // the content, added by buildContent(), 2.
  pages_->addWidget(centredSpinner(pages_));

  auto* offline = new QWidget(pages_);
  auto* ol = new QVBoxLayout(offline);
  ol->addStretch();
  auto* icon = new QLabel(offline);
  icon->setPixmap(AppIcons::pixmap(kOffline, Theme::current().onSurfaceVariant, 48, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(t.accountOffline(), offline);
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* retry = new QPushButton(t.commonRetry(), offline);
  retry->setObjectName(QStringLiteral("retry"));
  ol->addWidget(icon);
  ol->addWidget(text);
  ol->addSpacing(12);
  ol->addWidget(retry, 0, Qt::AlignCenter);
  ol->addStretch();
  pages_->addWidget(offline);
  connect(retry, &QPushButton::clicked, this, [this] { reload(); });

  // The row is refreshed on every change, but the pending changes are counted again just when the
  // sync is at rest. The sync service may be null, in which case the row keeps to what the account
  // and the count tell it.
  if (sync_) connect(sync_, &SyncService::changed, this, [this] {
      updateSyncRow();
      if (!sync_->isRunning()) refreshPending();
    });
  load();
}

// Shows the spinner while loading. The old content stays in the stack until buildContent()
// replaces it.
void AccountScreen::reload() {
  loading_ = true;
  showState();
  load();
}

// True without an account, without an address or with an empty one. An address that is not yet
// verified counts as attached, so such a user sees the sign-out rows.
bool AccountScreen::anonymous() const {
  return !account_ || !account_->email || account_->email->isEmpty();
}

// Songs and albums together: 12 songs and 3 albums are 15 favourites, the number that the sign-in
// page and the delete dialog receive.
qint64 AccountScreen::favourites() const {
  return account_ ? account_->librarySongs + account_->libraryAlbums : 0;
}

QCoro::Task<void> AccountScreen::load() {
  QPointer<AccountScreen> self(this);
  // Marks this load as the newest. If a reload starts while the first load waits, the first holds
  // 1 and the member is 2, so the first gives up and cannot overwrite the newer result.
  const quint64 serial = ++loadSerial_;
  std::optional<QuavenAccount> account;
  try {
    auto reading = accountactions::load();
    account = co_await reading;
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[AccountScreen] load failed: ") + QString::fromUtf8(e.what()));
  }
  // The order of the test matters: loadSerial_ is a member and may be read only once the screen is
  // known to exist. A failed load arrives here too, with an empty account, and ends on the offline
  // page.
  if (!self || serial != loadSerial_) co_return;
  // Counted before the content is built, so the new sync row starts with a current number. This is
  // another wait, hence the same test after it.
  if (account) co_await refreshPending();
  if (!self || serial != loadSerial_) co_return;
  account_ = account;
  loading_ = false;
  offline_ = !account;
  if (account_) buildContent();
  showState();
  emit loaded();
}

// Without a database, or when counting fails, pending_ keeps its last value and the row is left as
// it is.
QCoro::Task<void> AccountScreen::refreshPending() {
  if (!db_) co_return;
  QPointer<AccountScreen> self(this);
  qint64 n = 0;
  try {
    auto counting = db_->pendingSyncCount();
    n = co_await counting;
  } catch (...) {
    co_return;
  }
  if (!self) co_return;
  pending_ = n;
  updateSyncRow();
}

void AccountScreen::showState() {
  // Loading wins over offline. Index 2 exists by then, because load() builds the content whenever
  // it clears offline_.
  pages_->setCurrentIndex(loading_ ? 0 : offline_ ? 1 : 2);
}

AccountRow* AccountScreen::addRow(QVBoxLayout* column, const char* name, uint icon,
                                  const QString& title, const QString& subtitle) {
  // The row's parent is the widget that owns the layout, so the column must already be set on a
  // widget.
  auto* row = new AccountRow(icon, title, column->parentWidget());
  row->setObjectName(QLatin1String(name));
  row->setSubtitle(subtitle);
  column->addWidget(row);
  return row;
}

// Needs account_ to be set, which load() sees to. The page is built anew rather than updated,
// because the set of rows depends on whether the user is anonymous.
void AccountScreen::buildContent() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  if (content_) {
    pages_->removeWidget(content_);
    // removeWidget() takes the page out of the stack but does not delete it. deleteLater() waits
    // for the event loop, so a row still busy with its click is not destroyed under it. syncRow_
    // gets its new row further down, before control returns to the loop.
    content_->deleteLater();
  }
  auto* scroll = new QScrollArea(pages_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* outer = new QHBoxLayout(holder);
  outer->setContentsMargins(0, 8, 0, 24);
  auto* columnWidget = new QWidget(holder);
  columnWidget->setMaximumWidth(kAccountColumnMax);
  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(0);
  outer->addStretch();
  // The column takes the width up to its maximum of 720, and the stretches on both sides share the
  // rest: in 1000 pixels about 140 are left on each side.
  outer->addWidget(columnWidget, 100);
  outer->addStretch();
  scroll->setWidget(holder);

  const QuavenAccount& a = *account_;
  const bool anon = anonymous();
  AccountRow* identity =
      addRow(column, "identity", anon ? kPersonOutline : kMail, anon ? t.accountAnonymous() : *a.email,
             anon ? t.accountAnonymousExplain()
                  : a.emailVerified ? t.accountEmailAttached() : t.accountEmailPending());
  makeStatic(identity);
  if (UserSettings* us = UserSettings::instance(); us && !us->secureUsable()) {
    auto* warning = new QWidget(columnWidget);
    auto* wl = new QHBoxLayout(warning);
    wl->setContentsMargins(16, 0, 16, 8);
    auto* icon = new QLabel(warning);
    icon->setPixmap(AppIcons::pixmap(kWarning, s.error, 16, devicePixelRatioF()));
    auto* text = new QLabel(t.accountInsecureStorage(), warning);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont small = text->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    text->setFont(small);
    wl->addWidget(icon, 0, Qt::AlignTop);
    wl->addWidget(text, 1);
    warning->setObjectName(QStringLiteral("insecureStorage"));
    column->addWidget(warning);
  }
  if (anon) {
    auto* save = new QPushButton(AppIcons::icon(kMail, s.onPrimary, 20), t.accountSaveCta(), columnWidget);
    save->setObjectName(QStringLiteral("saveAccount"));
    column->addSpacing(8);
    column->addWidget(save, 0, Qt::AlignLeft);
    column->addSpacing(8);
    connect(save, &QPushButton::clicked, this, [this] { startEmailFlow(); });
  }
  AccountRow* name = addRow(column, "displayName", kEdit, t.accountDisplayName(),
                            a.displayName && !a.displayName->isEmpty() ? *a.displayName
                                                                        : t.accountDisplayNameNotSet());
  name->setTrailing(QStringLiteral("›"));
  connect(name, &AccountRow::clicked, this, [this] { editDisplayName(); });

  column->addWidget(divider(columnWidget));
  // Captures by reference, which is fine because it is called in this function and not stored.
  const auto stat = [&](const char* key, uint icon, const QString& label, qint64 n) {
    AccountRow* row = addRow(column, key, icon, label);
    row->setTrailing(formatDecimal(n));
    makeStatic(row);
  };
  stat("statSongs", kFavourite, t.accountStatSongs(), a.librarySongs);
  stat("statAlbums", kAlbum, t.accountStatAlbums(), a.libraryAlbums);
  // The user's own playlists and those in the library are summed, as in the delete dialog: 4 and 2
  // show as 6.
  stat("statPlaylists", kPlaylist, t.accountStatPlaylists(), a.libraryPlaylists + a.playlists);
  stat("statPlays", kPlays, t.accountStatPlays(), a.plays);
  if (a.createdAt) {
    AccountRow* created = addRow(column, "created", kCalendar, t.accountCreatedLabel());
    created->setTrailing(formatDateSkeleton(localTimeOf(*a.createdAt), QStringLiteral("yMMMd")));
    makeStatic(created);
  }

  column->addWidget(divider(columnWidget));
  syncRow_ = addRow(column, "syncNow", kSync, t.accountSyncNow());
  connect(syncRow_, &AccountRow::clicked, this, [this] { syncNow(); });
  // Gives the new row its subtitle and state at once; otherwise it would stay bare until the next
  // sync signal.
  updateSyncRow();

  column->addWidget(divider(columnWidget));
  if (!anon) {
    connect(addRow(column, "revoke", kDevices, t.accountRevoke(), t.accountRevokeSubtitle()),
            &AccountRow::clicked, this, [this] { revokeSessions(); });
    connect(addRow(column, "signOut", kLogOut, t.accountSignOut(), t.accountSignOutSubtitle()),
            &AccountRow::clicked, this, [this] { signOut(); });
    AccountRow* detach = addRow(column, "detach", kUnlink, t.accountDetach(), t.accountDetachSubtitle());
    detach->setDestructive(true);
    connect(detach, &AccountRow::clicked, this, [this] { detachEmail(); });
  } else {
    // An anonymous user gets a greyed row that explains why there is no sign-out, with no handler
    // attached.
    AccountRow* none = addRow(column, "noSignOut", kLogOut, t.accountNoSignOut(), t.accountNoSignOutSubtitle());
    none->setEnabled(false);
  }
  column->addSpacing(24);
  column->addWidget(divider(columnWidget, true));
  AccountRow* del = addRow(column, "delete", kDelete, t.accountDelete(), t.accountDeleteSubtitle());
  del->setDestructive(true);
  connect(del, &AccountRow::clicked, this, [this] { deleteAccount(); });
  column->addStretch();
  content_ = scroll;
  // Added last, which gives it index 2 again after the old page was removed.
  pages_->addWidget(content_);
}

void AccountScreen::updateSyncRow() {
  // A sync signal can arrive before the first load has built the row.
  if (!syncRow_ || !account_) return;
  const AppLocalizations& t = l10n();
  const bool running = sync_ && sync_->isRunning();
  syncRow_->setBusy(running);
  // Disabled during a run, so a second click cannot start another sync.
  syncRow_->setEnabled(!running);
  QString subtitle;
  // The first case that fits wins: pending changes, then an anonymous user, then the time of the
  // last sync, then the general text. An anonymous user with 3 pending changes therefore reads
  // about the changes.
  if (pending_ > 0)
    subtitle = t.accountSyncPending();
  else if (anonymous())
    subtitle = t.accountSyncAnonymous();
  else if (sync_ && sync_->lastSyncMs())
    subtitle = t.accountSyncLast(formatDateSkeleton(
        QDateTime::fromMSecsSinceEpoch(*sync_->lastSyncMs()).toLocalTime(), QStringLiteral("yMMMdHHmm")));
  else
    subtitle = t.accountSyncAuto();
  syncRow_->setSubtitle(subtitle);
}

// ---------------------------------------------------------------- operations

QCoro::Task<void> AccountScreen::startEmailFlow() {
  auto* nav = Navigator::of(this);
  if (!nav) co_return;
  QPointer<AccountScreen> self(this);
  auto* page = new EmailLoginScreen(favourites(), sync_);
  connect(page, &EmailLoginScreen::signedIn, this, [self] {
    if (self) self->reload();
  });
  nav->push(page, QStringLiteral("account/email"));
}

QCoro::Task<void> AccountScreen::editDisplayName() {
  QPointer<AccountScreen> self(this);
  auto asking = showDisplayNameDialog(window(), account_ ? account_->displayName : std::nullopt);
  const std::optional<DisplayNameResult> result = co_await asking;
  // No result means that the dialog was closed without a change, so there is neither a snack nor a
  // reload.
  if (!self || !result) co_return;
  const AppLocalizations& t = l10n();
  AppSnack::show(this, result->playlistsBackInReview > 0
                           ? t.accountDisplayNameBackInReview(result->playlistsBackInReview)
                           : t.accountDisplayNameSaved());
  reload();
}

QCoro::Task<void> AccountScreen::syncNow() {
  if (!sync_) co_return;
  QPointer<AccountScreen> self(this);
  // Chosen before the wait and held weakly. The root window is preferred, with this screen's own
  // window as the fallback.
  QPointer<QWidget> messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  QPointer<SyncService> sync = sync_;
  auto running = sync->syncNow();
  co_await running;
  if (!self || !sync) co_return;
  // Brings the count up to date, and as a further wait it calls for another look at whether the
  // screen is still there.
  co_await refreshPending();
  if (!self) co_return;
  const AppLocalizations& t = l10n();
  AppSnack::showOn(messenger, sync->lastError() ? t.accountSyncFailed() : t.accountSyncDone());
  reload();
}

QCoro::Task<void> AccountScreen::revokeSessions() {
  QPointer<AccountScreen> self(this);
  const AppLocalizations& t = l10n();
  auto asking = Dialogs::confirm(window(), t.accountRevoke(), t.accountRevokeBody(), t.accountRevoke(),
                                 t.playerCancel());
  // The answer is awaited first and the screen tested after it, since it can be closed while the
  // dialog is open.
  if (!co_await asking || !self) co_return;
  bool ok = true;
  try {
    auto revoking = accountactions::revokeSessions();
    co_await revoking;
  } catch (...) {
    ok = false;
  }
  if (!self) co_return;
  // Asks l10n() again instead of using t, which was fetched before the waits. No reload follows
  // here, unlike after the other operations.
  AppSnack::show(this, ok ? l10n().accountRevokeDone() : l10n().accountErrorNetwork());
}

QCoro::Task<void> AccountScreen::detachEmail() {
  UserSettings* us = UserSettings::instance();
  // Without a token the dialog is not even shown.
  if (!us || !us->hasAuthToken()) co_return;
  QPointer<AccountScreen> self(this);
  const AppLocalizations& t = l10n();
  auto asking = Dialogs::confirm(window(), t.accountDetach(), t.accountDetachBody(), t.accountDetach(),
                                 t.playerCancel(), true);
  if (!co_await asking || !self) co_return;
  bool ok = true;
  try {
    auto detaching = accountactions::detachEmail();
    co_await detaching;
  } catch (...) {
    ok = false;
  }
  if (!self) co_return;
  AppSnack::show(this, ok ? l10n().accountDetachDone() : l10n().accountErrorNetwork());
  // After a failure the page stays as it was, with the address still attached.
  if (ok) reload();
}

QCoro::Task<void> AccountScreen::signOut() {
  QPointer<AccountScreen> self(this);
  const AppLocalizations& t = l10n();
  // Copied before the dialog, because a reload during the wait can replace account_.
  const QString email = account_ && account_->email ? *account_->email : QString();
  auto asking = Dialogs::confirm(window(), t.accountSignOutTitle(), t.accountSignOutBody(email),
                                 t.accountSignOut(), t.playerCancel());
  if (!co_await asking || !self) co_return;
  auto signingOut = accountactions::signOut(sync_);
  co_await signingOut;
  if (!self) co_return;
  AppSnack::show(this, l10n().accountSignedOut());
  reload();
}

QCoro::Task<void> AccountScreen::deleteAccount() {
  QPointer<AccountScreen> self(this);
  const AppLocalizations& t = l10n();
  // The totals for the warning are taken before the dialog opens: 12 songs and 3 albums count as
  // 15 favourites. Without an account both numbers are 0.
  const qint64 favourites = this->favourites();
  const qint64 playlists = account_ ? account_->playlists + account_->libraryPlaylists : 0;
  const QString body = t.accountDeleteBody(favourites, playlists) +
                       QStringLiteral("\n\n") + t.accountDeleteKeepsLocal();
  auto asking = Dialogs::confirm(window(), t.accountDelete(), body, t.accountDelete(),
                                 t.playerCancel(), true);
  if (!co_await asking || !self) co_return;
  bool ok = true;
  try {
    auto deleting = accountactions::deleteAccount(sync_);
    co_await deleting;
  } catch (...) {
    ok = false;
  }
  if (!self) co_return;
  AppSnack::show(this, ok ? l10n().accountDeleteDone() : l10n().accountErrorNetwork());
  if (ok) reload();
}
