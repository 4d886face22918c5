#pragma once
// ProductionsBrowseScreen: the catalogue's productions as an endless list, with a filter
// field (250 ms after the last keystroke), a sort by usage or by name, and a "With video"
// filter. Pages of 100; the answer of a fetch that a newer filter overtook is dropped. A
// production without songs but with a video opens its video. GUI thread.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

#include "catalogue/search_records.h"
#include "screens/production_screen.h"

class CancelField;
class Chip;
class PagedListView;
class QLabel;
class QTimer;
class QToolButton;
template <typename T>
class PagedRows;

class ProductionsBrowseScreen : public QWidget {
  Q_OBJECT
public:
  static constexpr int kPage = 100;

  ProductionsBrowseScreen(const AppContext* app, bool onlyWithVideo = false,
                          QWidget* parent = nullptr);

  PagedRows<ProductionSearchRow>* model() const { return model_; }
  QString query() const { return query_; }
  bool byUsage() const { return byUsage_; }
  bool onlyWithVideo() const { return onlyWithVideo_; }
  bool loading() const { return loading_; }
  int generation() const { return generation_; }
  CancelField* filterField() const { return field_; }
  QToolButton* sortButton() const { return sort_; }
  Chip* videoChip() const { return videoChip_; }

  void setQueryNow(const QString& text);  // the debounce has fired
  void toggleSort();
  void setOnlyWithVideo(bool on);

private:
  QCoro::Task<void> fetchFirst();
  QCoro::Task<void> fetchMore();
  void open(const ProductionSearchRow& row);
  void refresh();

  const AppContext* app_;
  PagedRows<ProductionSearchRow>* model_;
  PagedListView* list_;
  CancelField* field_;
  QToolButton* sort_;
  Chip* videoChip_;
  QLabel* error_;
  QTimer* debounce_;
  QString query_;
  bool onlyWithVideo_;
  bool byUsage_ = true;
  bool loading_ = true;
  bool loadingMore_ = false;
  bool hasMore_ = false;
  int generation_ = 0;
};
