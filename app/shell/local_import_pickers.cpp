/*
 * Leads the user from the choice of files or folder through the system picker to the import and
 * its report. The sheet's answer selects one of the two pick functions, which can also be called
 * directly. Each is a coroutine that stops quietly when nothing is chosen.
 */
#include "shell/local_import_pickers.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"
#include "platform/file_pickers.h"
#include "player/artwork_cache.h"
#include "ui/app_snack.h"
#include "sync/local_import.h"
#include "blocks/library_icons.h"
#include "ui/app_icons.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

namespace LocalImportPickers {

namespace {
constexpr uint kFolderIcon = 0xE1CB;  // a filled folder
}  // namespace

void reportImportOn(QWidget* messenger, const LocalImportResult& result) {
  AppSnack::showOn(messenger, localImportReportText(result));
}

QCoro::Task<void> showLocalImportSheet(QWidget* context) {
  // The context can be destroyed while the sheet is open; the guard then reads null and no picker
  // follows.
  QPointer<QWidget> guard(context);
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(16, 24, 16, 16);
  const AppLocalizations& t = l10n();
  const QColor fg = Theme::current().onSurface;
  const std::tuple<QString, QIcon, int> rows[] = {
      {t.localImportFiles(), LibraryIcons::icon(LibraryIcon::importFiles, fg), 0},
      {t.localImportFolder(), AppIcons::icon(kFolderIcon, fg), 1}};
  // The third value, 0 for files and 1 for the folder, becomes the sheet's answer and is tested
  // after the await.
  for (const auto& [label, icon, value] : rows) {
    auto* b = new QPushButton(icon, label);
    b->setFlat(true);
    b->setObjectName(QStringLiteral("import-choice-%1").arg(value));
    QObject::connect(b, &QPushButton::clicked, b, [b, value] {
      // Looked up at the click, because the buttons are built before ask() puts the content in a
      // sheet.
      if (ModalSheet* sheet = ModalSheet::of(b)) sheet->finish(value);
    });
    lay->addWidget(b);
  }
  QFuture<QVariant> answer = ModalSheet::ask(context, content);
  const QVariant v = co_await answer;
  if (!v.isValid() || !guard) co_return;
  QCoro::Task<void> next = v.toInt() == 0 ? pickAndImportFiles(guard) : pickAndImportFolder(guard);
  co_await std::move(next);
}

QCoro::Task<void> pickAndImportFiles(QWidget* context) {
  QPointer<QWidget> guard(context);
  const QStringList paths = FilePickers::openFiles(
      context, PickerMemory::startDir(PickerSlot::music).value_or(QString()));
  // With nothing chosen, the remembered folder stays as it was.
  if (paths.isEmpty()) co_return;
  // The first path stands for the whole selection in the picker memory.
  PickerMemory::rememberFile(PickerSlot::music, paths.first());
  if (!guard) co_return;
  // The report goes to the root window, not to the context, which is not used again once the
  // import starts.
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<LocalImportResult> import = importLocalFiles(&ArtworkCache::localArtworkFromListing, paths);
  const LocalImportResult result = co_await std::move(import);
  reportImportOn(messenger, result);
}

// Needs no guard: the context serves only to open the picker and is not touched after that
// returns.
QCoro::Task<void> pickAndImportFolder(QWidget* context) {
  const QString folder = FilePickers::openFolder(
      context, PickerMemory::startDir(PickerSlot::music).value_or(QString()));
  if (folder.isEmpty()) co_return;
  PickerMemory::rememberFolder(folder);
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<LocalImportResult> import = importLocalFolder(&ArtworkCache::localArtworkFromListing, folder);
  const LocalImportResult result = co_await std::move(import);
  reportImportOn(messenger, result);
}

}  // namespace LocalImportPickers
