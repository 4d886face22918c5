/*
 * Keeps a toggle in step with library membership: check() reads the state, and toggle() shows the
 * new state ahead of the write. Both raise checkGen_, and a read applies its answer only while its
 * number is still the latest, so a slow read cannot undo a newer press. The write runs in
 * writeLibraryToggle on copies of the fields, apart from the button. LocalDb::changed starts a new
 * read, which settles what is shown.
 */
#include "blocks/library_button.h"

#include "l10n/app_localizations.h"
#include "blocks/library_membership.h"
#include "blocks/library_changes.h"
#include "blocks/library_icons.h"
#include "blocks/library_ref_add.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPointer>

LibraryButton::LibraryButton(Fields fields, LocalDb* db, QWidget* parent)
    : QToolButton(parent), f_(std::move(fields)), db_(db ? db : LocalDb::instance()) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(f_.size, f_.size));
  // Stays disabled until a read succeeds; refresh derives the enabled state from checking_.
  setEnabled(false);
  connect(this, &QToolButton::clicked, this, [this] { toggle(); });
  if (db_) connect(db_, &LocalDb::changed, this, [this] { check(); });
  refresh();
  check();
}

// The default size 24 and inset 8 give 40 by 40, also while nothing is painted, so the layout does
// not shift when the icon appears.
QSize LibraryButton::sizeHint() const { return {f_.size + 2 * f_.inset, f_.size + 2 * f_.inset}; }

void LibraryButton::setItem(const QString& type, const QString& refId) {
  // A row bound again to the same item costs no new read.
  if (type == f_.type && refId == f_.refId) return;
  f_.type = type;
  f_.refId = refId;
  check();
}

void LibraryButton::paintEvent(QPaintEvent* e) {
  if (checking_) return;  // its room, nothing shown
  QToolButton::paintEvent(e);
}

void LibraryButton::refresh() {
  const ColorScheme& s = Theme::current();
  setIcon(LibraryIcons::icon(inLibrary_ ? LibraryIcon::inLibrary : LibraryIcon::addToLibrary,
                             inLibrary_ ? s.primary : s.onSurfaceVariant, f_.size));
  const AppLocalizations& t = l10n();
  QString tip;
  if (f_.type == QLatin1String("album"))
    tip = inLibrary_ ? t.libraryRemovedAlbum() : t.libraryAddedAlbum();
  else if (f_.type == QLatin1String("artist"))
    tip = inLibrary_ ? t.libraryRemovedArtist() : t.libraryAddedArtist();
  else
    tip = inLibrary_ ? t.libraryRemovedTrack() : t.libraryAddedTrack();
  setToolTip(tip);
  setEnabled(!checking_);
  update();
  emit stateChanged();
}

QCoro::Task<void> LibraryButton::check() {
  // The button can be destroyed while the read is suspended; this pointer then becomes null.
  QPointer<LibraryButton> self(this);
  const quint64 gen = ++checkGen_;
  bool in = false;
  try {
    auto asking = LibraryMembership::shared().isInLibrary(
        LibraryMembership::probeFor(f_.type, f_.refId, f_.name, f_.albumId));
    in = co_await asking;
  } catch (const std::exception& e) {
    logLine(logScreens(),
            QStringLiteral("[LibraryButton] state read failed: ") + QString::fromUtf8(e.what()));
    // The shown state is left as it was. If no read has succeeded yet, the button stays blank
    // until a later one does.
    co_return;
  }
  // self is tested first, because checkGen_ belongs to the button and cannot be read once it is
  // gone.
  if (!self || gen != checkGen_) co_return;
  inLibrary_ = in;
  checking_ = false;
  refresh();
}

QCoro::Task<void> LibraryButton::toggle() {
  if (checking_) co_return;
  QPointer<LibraryButton> self(this);
  const bool adding = !inLibrary_;
  QString ref = f_.refId;
  if (adding && f_.type == QLatin1String("track")) {
    auto deciding = ensureLibraryRefForAdd(this, ref);
    const std::optional<QString> accepted = co_await deciding;
    // Nothing has changed on screen yet, so a refused track needs no undoing.
    if (!accepted || !self) co_return;
    ref = *accepted;
  }
  // The button changes before the database does; the next read corrects it if the write
  // did not happen.
  inLibrary_ = adding;
  ++checkGen_;  // a read already on its way would show the old state
  refresh();
  // Nothing after this await touches the button, so it may be destroyed while the write runs.
  auto writing = writeLibraryToggle(db_, f_, ref, adding);
  co_await writing;
}

QCoro::Task<void> writeLibraryToggle(LocalDb* db, LibraryButton::Fields f, QString ref,
                                     bool adding) {
  LibraryChangeRequest r;
  r.item.type = f.type;
  r.item.refId = ref;
  r.item.name = f.name;
  r.item.artist = f.artist;
  r.item.album = f.album;
  r.item.artworkUrl = f.artworkUrl;
  r.item.formatExt = f.formatExt;
  r.item.collectionSlug = f.collectionSlug;
  r.item.platformName = f.platformName;
  r.item.filename = f.filename;
  r.item.albumId = f.albumId;
  r.adding = adding;
  // The token is looked at only after this wait. Without one, the change is still written to the
  // local library but no record is made for the account.
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  r.record = us && us->hasAuthToken();
  try {
    auto writing = applyLibraryChange(db, r);
    co_await writing;
  } catch (const std::exception& e) {
    logLine(logScreens(),
            QStringLiteral("[LibraryButton] write failed: ") + QString::fromUtf8(e.what()));
    co_return;  // the next change notification shows the true state
  }
  // The function is passed as a parameter and not captured: the coroutine frame keeps its
  // parameters, while the lambda object is gone at the end of the statement.
  if (adding && f.onAdded) {
    // Started, not awaited; its failure is its own.
    [](std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
      try {
        auto running = run();
        co_await running;
      } catch (...) {
      }
    }(f.onAdded);
  }
}
