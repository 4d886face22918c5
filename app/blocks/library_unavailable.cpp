/*
 * Tells the user why the library cannot be read and whether plays go unrecorded meanwhile. The
 * reason is worked out from the state of the database at the moment of the call, so the owner must
 * call describe() again when that state changes.
 */
#include "blocks/library_unavailable.h"

#include <QLabel>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "ui/app_icons.h"
#include "ui/theme.h"

namespace {
constexpr uint kErrorIcon = 0xE238;
}  // namespace

QString libraryUnavailableText(const LocalDb& db) {
  const AppLocalizations& t = l10n();
  // The open failure is asked for only while the file is closed; with an open database the general
  // message is used.
  if (db.isOpen()) return t.libraryDbUnavailable();
  switch (db.openFailure()) {
    case LocalDb::OpenFailure::newerVersion:
      return t.libraryDbNewerVersion();
    case LocalDb::OpenFailure::inUse:
      return t.libraryDbInUse();
    default:
      return t.libraryDbUnavailable();
  }
}

LibraryUnavailableNotice::LibraryUnavailableNotice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("library-unavailable"));
  const ColorScheme& s = Theme::current();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(8);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(AppIcons::pixmap(kErrorIcon, s.error, 32, devicePixelRatioF()));
  col->addWidget(icon);
  const auto line = [this, col] {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    col->addWidget(label);
    return label;
  };
  reason_ = line();
  plays_ = line();
  plays_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
  plays_->setText(l10n().libraryPlaysNotRecorded());
  // Sets the starting texts without a database; it needs both labels, so it stays last.
  describe(nullptr);
}

void LibraryUnavailableNotice::describe(const LocalDb* db) {
  reason_->setText(db ? libraryUnavailableText(*db) : l10n().libraryDbUnavailable());
  // With no database given, the line about plays stays hidden, just as for an open one.
  plays_->setVisible(db && !db->isOpen());
}

QString LibraryUnavailableNotice::reason() const { return reason_->text(); }

// Reads the label's own hidden flag, not isVisible(), which would be false for as long as the
// notice itself is not on screen.
bool LibraryUnavailableNotice::saysPlaysAreNotRecorded() const { return !plays_->isHidden(); }
