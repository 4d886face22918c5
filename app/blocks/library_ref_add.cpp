/*
 * Gives the identity rules what they need to decide under which id a track may be added. Facts
 * that take a database or archive lookup are awaited first and frozen into the environment,
 * because the rules ask for them through plain synchronous calls. The question to the user, the
 * refusals and the import go in as hooks that the rules call back. The asking widget may vanish
 * during a wait, so it is held by a QPointer throughout.
 */
#include "blocks/library_ref_add.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "player/artwork_cache.h"
#include "sync/local_import.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QWidget>

QString libraryElsewhereLabel() {
  std::optional<bool> hasEmail;
  // The value stays unset until the account's e-mail state is known, so "not known yet" is kept
  // apart from "has none".
  if (UserSettings* us = UserSettings::instance(); us && us->accountHasEmailKnown())
    hasEmail = us->accountHasEmail();
  return libraryElsewhereLabel(hasEmail) == ElsewhereLabel::fileMissing
             ? l10n().libraryFileMissing()
             : l10n().libraryOnAnotherDevice();
}

QCoro::Task<std::optional<QString>> ensureLibraryRefForAdd(QPointer<QWidget> context,
                                                           QString refId) {
  // The rules read the rows of a downloaded file and the archive of an extraction
  // synchronously: both are fetched first, off the UI thread.
  QHash<QString, QList<TrackRecord>> rows;
  std::optional<QString> archive;
  const QString path = splitLibraryRefId(refId).path;
  const LibraryRefKind kind = libraryRefKind(refId);
  if (kind == LibraryRefKind::download) {
    auto reading = LocalDb::instance()->getTracksForFile(path);
    rows.insert(path, co_await reading);
  } else if (kind == LibraryRefKind::ephemeral) {
    // The cache key is the segment after "local_archives": "x/local_archives/k1/a.mod" gives the
    // folder at 1 and the key "k1" at 2. A path that ends at the folder has no key and leaves
    // archive unset.
    const QStringList segs = path.split(QLatin1Char('/'));
    const qsizetype at = segs.indexOf(QStringLiteral("local_archives"));
    if (at >= 0 && at + 1 < segs.size()) {
      auto finding = QuavenDb::openedArchiveForCacheKey(segs[at + 1]);
      archive = co_await finding;
    }
  }
  LibraryRefEnv env;
  // Only a path read above has rows; any other path gets an empty list.
  env.tracksForFile = [rows](const QString& p) { return rows.value(p); };
  env.fileExists = [](const QString& p) { return QFileInfo(p).isFile(); };
  env.archiveForCacheKey = [archive](const QString&) { return archive; };

  LibraryAddHooks hooks;
  hooks.stillMounted = [context] { return !context.isNull(); };
  hooks.showRefusal = [context](LibraryRefRefusal r) {
    const AppLocalizations& t = l10n();
    AppSnack::show(context, r == LibraryRefRefusal::noCatalogueId ? t.libraryAddNeedsCatalogueId()
                                                                  : t.playlistEntryMissing());
  };
  hooks.confirmImport = [context](bool fromArchive) -> QCoro::Task<bool> {
    // The widget may have gone while the rules were waiting; that counts as a no.
    if (!context) co_return false;
    const AppLocalizations& t = l10n();
    auto asking = Dialogs::confirm(
        context, t.libraryImportBeforeAddTitle(),
        fromArchive ? t.libraryImportBeforeAddArchiveBody() : t.libraryImportBeforeAddBody(),
        t.commonImport(), t.playerCancel());
    co_return co_await asking;
  };
  hooks.importSource = [](QString source) -> QCoro::Task<std::optional<QString>> {
    QWidget* messenger = AppSnack::rootWindow();
    auto importing = importLocalFiles(&ArtworkCache::localArtworkFromListing, {source});
    const LocalImportResult result = co_await importing;
    // Destinations are looked up by source path. Without one for this source the report is shown,
    // if it has text, and no id comes back.
    if (result.destinations.contains(source)) co_return result.destinations.value(source);
    const QString text = localImportReportText(result);
    if (!text.isEmpty()) AppSnack::showOn(messenger, text);
    co_return std::nullopt;
  };
  auto deciding = ::ensureLibraryRefForAdd(refId, std::move(env), std::move(hooks));
  co_return co_await deciding;
}
