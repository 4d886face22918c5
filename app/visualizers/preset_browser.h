#pragma once
// PresetBrowser: what the preset screen's Browse tab shows, without its widgets: the
// catalogue's packs and the one chosen, the folder walked and the search text, and the
// folders and presets of that place loaded a page at a time (pages of up to 200 rows by
// offset). Every change of place starts a new generation: pages of an older one are dropped
// and a load of the new one starts at once, even while an older one still runs. GUI thread.

#include "catalogue/preset_records.h"
#include "ui/paged_list_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;

// One row: a folder of the pack, or a preset.
struct PresetBrowseRow {
  std::optional<PresetFolderEntry> folder;
  PresetInfo preset;
};

using PresetBrowseModel = PagedRows<PresetBrowseRow>;

class PresetBrowser : public QObject {
  Q_OBJECT
public:
  using FetchPage = std::function<QCoro::Task<PresetBrowsePage>(
      QString folder, QString pack, qint64 offset, std::optional<QString> query)>;
  using FetchPacks = std::function<QCoro::Task<QList<PresetPack>>()>;
  static constexpr int kSearchDelayMs = 350;

  // Without fetchers, the catalogue's.
  explicit PresetBrowser(FetchPage fetchPage = {}, FetchPacks fetchPacks = {},
                         QObject* parent = nullptr);

  // Fetches the packs, selects the first and loads it.
  QCoro::Task<void> start();
  const QList<PresetPack>& packs() const { return packs_; }
  int selectedPack() const { return selected_; }  // -1: none
  const QString& folder() const { return folder_; }
  const QString& query() const { return query_; }
  PresetBrowseModel* model() const { return model_; }
  qint64 total() const { return total_; }
  bool loading() const { return loadingGeneration_ == generation_; }
  // The last load failed while nothing was shown.
  bool offline() const { return offline_; }

  void selectPack(int index);
  void openFolder(const QString& path);
  // To the parent folder ("" above a top-level one).
  void goUp();
  // The search field changed: applied 350 ms after the last change.
  void setSearchText(const QString& text);
  // The field's cancel button: no query, at once.
  void clearSearch();
  void reload();
  void loadMore();

signals:
  // The pack list, the place or the loading state changed.
  void changed();

private:
  QCoro::Task<void> loadPage(quint64 generation);
  void publishPaging();

  FetchPage fetchPage_;
  FetchPacks fetchPacks_;
  PresetBrowseModel* model_;
  QTimer* searchTimer_;
  QList<PresetPack> packs_;
  int selected_ = -1;
  QString folder_;
  QString query_;
  QString typed_;
  qint64 total_ = 0;
  int loaded_ = 0;  // folders and presets loaded: the next page's offset
  bool offline_ = false;
  quint64 generation_ = 0;
  std::optional<quint64> loadingGeneration_;
  qint64 failedAt_ = 0;  // a failed page is not asked for again at once
};
