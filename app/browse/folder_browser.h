#pragma once
// FolderBrowser: one folder of a collection stored as folders: its sub-folders, then its
// files, 200 a page. The filter either narrows the rows loaded here (loading further pages,
// up to 3,000 rows, and finding matching folders deeper down on the server) or, with
// "Search subfolders", searches the whole sub-tree on the server. It also plays the folder's
// sub-tree: the first 500 files in title order, 500 shuffled, or one at random.
//
// FolderRows is the model the view shows: sub-folders first (those loaded that match, then
// the deeper matches not among them), then the files that match. Names are shown
// percent-decoded, except in the "vx_" collections, whose names are kept as stored.
// Widget-free; GUI thread; owned by its screen.

#include <QTimer>
#include <functional>
#include <optional>

#include "browse/browser_paging.h"
#include "blocks/search_client.h"

struct FolderItem {
  std::optional<FolderEntry> dir;  // a sub-folder, else a file
  SearchResult file;
};

// A folder or file name as shown in the collection.
QString folderDisplayName(const QString& slug, const QString& text);

class FolderRows : public PagedListModel {
  Q_OBJECT
public:
  explicit FolderRows(QString slug, QObject* parent = nullptr);

  void replaceRows(QList<FolderItem> rows);
  void appendRows(const QList<FolderItem>& rows);
  // A local filter ("" shows every row) and the deeper folders that match it.
  void setLocalFilter(const QString& filter, QList<FolderEntry> deeper);

  int itemCount() const override { return int(visible_.size()); }
  const QString& slugOf() const { return slug_; }
  const FolderItem& visibleAt(int i) const { return visible_.at(i); }
  const SearchResult* fileAt(const QModelIndex& index) const;
  int loadedDirs() const { return int(dirs_.size()); }
  int loadedFiles() const { return int(files_.size()); }
  QList<SearchResult> loadedFileRows() const;

protected:
  QVariant itemData(int, int) const override { return {}; }

private:
  bool matches(const QString& text) const;
  QList<FolderItem> computeVisible() const;

  QString slug_;
  QList<FolderItem> dirs_, files_;
  QString filter_;
  QList<FolderEntry> deeper_;
  QList<FolderItem> visible_;
};

class FolderBrowser : public PagedBrowser<FolderItem, FolderRows> {
public:
  static constexpr int kPageSize = 200;
  static constexpr int kSubtreePage = 100;
  static constexpr int kLocalFilterRows = 3000;
  static constexpr int kServerDebounceMs = 400;
  static constexpr int kSubtreeDelayMs = 300;
  static constexpr int kPlayLimit = 500;

  FolderBrowser(SearchClient* client, QString slug, QString path, QObject* parent = nullptr);

  const QString& slug() const { return slug_; }
  const QString& path() const { return path_; }
  bool recursive() const { return recursive_; }
  const QString& filterText() const { return filterText_; }
  const std::optional<QString>& serverQuery() const { return serverQuery_; }
  const QList<FolderEntry>& subtreeMatches() const { return subtree_; }
  bool busy() const { return busy_; }
  // The path shown below a sub-folder's bar: " › " between its parts.
  QString breadcrumb() const;

  void start() { reload(); }
  // What the filter field says now.
  void onFilterChanged(const QString& text);
  void setRecursive(bool on, const QString& fieldText);

  // Where a sub-tree play goes, and a failure's text.
  void setSinks(std::function<void(const QList<SearchResult>&)> play,
                std::function<void(const QString&)> failed);
  QCoro::Task<void> playSubtree(bool shuffle, std::optional<int> count = std::nullopt);

protected:
  void afterPage() override;

private:
  static QCoro::Task<BrowserPage<FolderItem>> fetch(SearchClient* client, QString slug,
                                                    QString path, QString query, qint64 offset);
  QCoro::Task<void> searchSubtree(quint64 searchGeneration, QString text);
  void continueLoadAll();

  SearchClient* client_;
  QString slug_, path_;
  bool recursive_ = false;
  QString filterText_;
  std::optional<QString> serverQuery_;
  QList<FolderEntry> subtree_;
  quint64 searchGeneration_ = 0;
  bool loadingAll_ = false;
  std::optional<QString> refilterAfterLoad_;
  bool busy_ = false;
  QTimer* timer_;
  std::function<void()> timerAction_;
  std::function<void(const QList<SearchResult>&)> play_;
  std::function<void(const QString&)> failed_;
};
