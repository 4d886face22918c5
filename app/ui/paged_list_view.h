#pragma once
// PagedListView shows a PagedListModel: an optional count bar above the list, the list
// itself (delegates draw the footer row with paintPagedFooter), and an empty-state widget
// instead of both when there is no row and nothing loads. It asks for the next page when
// the list is scrolled to within 200 logical pixels of its end or the footer row comes into
// view, also after being shown; never while it shows no row. GUI thread.

#include <QWidget>
#include <functional>

#include "ui/paged_list_model.h"

class QLabel;
class QListView;
class QPainter;
class QStackedWidget;
class QTimer;
class Spinner;

// The footer row's look: a small spinner in the middle of its rectangle.
void paintPagedFooter(QPainter& p, const QRect& rect);
inline constexpr int kPagedFooterHeight = 48;

class PagedListView : public QWidget {
  Q_OBJECT
public:
  // The count bar's text from the number of rows shown and the paging state.
  using CountText = std::function<QString(qint64 shown, const PagedListModel::Paging&)>;

  explicit PagedListView(QWidget* parent = nullptr);

  void setModel(PagedListModel* model);
  PagedListModel* model() const { return model_; }
  QListView* view() const { return view_; }
  // Shown instead of the list while there is no row and no page is loading (owned).
  void setEmptyWidget(QWidget* empty);
  // Without one there is no count bar. shownRows counts what the list shows (the model's
  // rows by default).
  void setCountText(CountText text, std::function<qint64()> shownRows = {});
  bool emptyShown() const;
  QString countBarText() const;

protected:
  void showEvent(QShowEvent*) override;

private:
  void refresh();
  void checkMore();
  void scheduleCheck();
  bool footerVisible() const;

  PagedListModel* model_ = nullptr;
  QListView* view_;
  QWidget* listPage_;
  QWidget* countBar_;
  QLabel* countLabel_;
  Spinner* countSpinner_;
  QStackedWidget* stack_;
  QWidget* empty_ = nullptr;
  CountText countText_;
  std::function<qint64()> shownRows_;
  QTimer* footerTick_;
  bool checkQueued_ = false;
};
