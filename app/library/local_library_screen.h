#pragma once
// LocalLibraryScreen: one folder of the imports or downloads tree: its playlist files, its
// folders (with the number of tracks below) and its tracks, or with a filter every match
// below it. Rows play, open or, in selection mode (a right click, Ctrl+click or Space), are
// picked for playing, deleting, renaming or moving (imports only); the back action ends the
// selection before it leaves the folder. Folders show a picture found in them. The Delete key
// asks to delete the current row or the selection. The folder is listed and the tracks read off the
// UI thread; every delete goes through the local files' containment rules. GUI thread.

#include "library/core/local_browse.h"
#include "ui/app_context.h"
#include "ui/navigator.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class LocalDb;
class LocalRowsModel;
class PageBar;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class RadioSurpriseButtons;

// What the Local tab asks of the window above it: the open panels whose picks play at once,
// and the import sheet. The root implements it and outlives the tab.
class LocalTabHost {
public:
  virtual ~LocalTabHost() = default;
  virtual void pickAndPlayFiles() = 0;
  virtual void pickAndPlayFolder() = 0;
  virtual void showImportSheet(QWidget* context) = 0;
};

class LocalLibraryScreen : public QWidget, public BackHandler {
  Q_OBJECT
public:
  struct Options {
    QString relDir;  // "" for the root, else ending in "/"
    std::optional<QString> title;
    LocalBrowseSource source = LocalBrowseSource::imports;
    QString root;  // the tree's root folder; the standard one when empty
    LocalTabHost* host = nullptr;  // its import sheet is the root's "Import files"
  };
  LocalLibraryScreen(Options options, const AppContext& context, QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  const LocalFolderView& view() const { return view_; }
  LocalRowsModel* rowsModel() const { return model_; }
  QListView* listView() const { return list_; }
  const QStringList& selection() const { return selection_; }
  bool selectionMode() const { return selecting_; }
  QString countText() const;
  void setFilter(const QString& text);
  void toggle(const QString& key);
  void selectAll();
  void exitSelection();
  // Back ends the selection first; it leaves the folder only outside selection mode.
  bool handleBack() override;
  // Pictures of the folders shown, by their names on disk (found once the rows are listed).
  const QHash<QString, QString>& folderArt() const;

signals:
  void loaded();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  QCoro::Task<void> load();
  QCoro::Task<void> loadFolderArt(quint64 gen);
  void rebuild();
  void refreshBar();
  void activate(int row);
  void play(const QList<TrackRecord>& tracks);
  QCoro::Task<void> confirmAndDeleteTrack(TrackRecord track);
  QCoro::Task<void> confirmAndDeleteFolder(QString prefix, QString name, int count);
  QCoro::Task<void> deleteSelection();
  QCoro::Task<void> deleteFolder(QString prefix);
  QCoro::Task<void> deleteTrack(QString path);
  QCoro::Task<void> createFolder();
  QCoro::Task<void> renameSelection();
  QCoro::Task<void> moveSelection();
  void manageFailed(const std::exception_ptr& e);
  QString rootPath() const;

  Options o_;
  const AppContext& ctx_;
  LocalDb* db_;
  QList<LocalEntry> entries_;
  QHash<QString, QString> albumNames_;
  LocalDirListing listing_;
  LocalFolderView view_;
  QString query_;
  QStringList selection_;
  bool selecting_ = false;
  bool loading_ = true;
  quint64 gen_ = 0;
  PageBar* bar_;
  QList<QToolButton*> actions_;
  QLineEdit* filter_;
  QLabel* count_;
  QToolButton* playAll_;
  RadioSurpriseButtons* playButtons_;
  QStackedWidget* body_;
  QLabel* empty_;
  QListView* list_;
  LocalRowsModel* model_;
};

// LocalTabScreen: the Local tab: play files or a folder, import, and the two browsers with
// their track counts (or why the library cannot be read).
class LocalTabScreen : public QWidget {
  Q_OBJECT
public:
  LocalTabScreen(LocalTabHost& host, const AppContext& context, QWidget* parent = nullptr);
  std::optional<qint64> importedCount() const { return imported_; }
  std::optional<qint64> downloadedCount() const { return downloaded_; }
  void openBrowser(LocalBrowseSource source);

private:
  QCoro::Task<void> load();
  void refresh();
  LocalTabHost& host_;
  const AppContext& ctx_;
  LocalDb* db_;
  std::optional<qint64> imported_, downloaded_;
  class ListRow* downloadsRow_;
  class ListRow* importsRow_;
  class LibraryUnavailableNotice* unavailable_;
};
