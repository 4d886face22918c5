#pragma once
// PmPopularTab: the Popular tab of the preset screen: the catalogue presets most used by
// everyone over 7 days, 30 days (at first) or a year, each with its count of uses; a row
// plays its preset at once (downloading it first). Fetched once per visit and per change of
// period, never cached; a late answer for another period is dropped. The rows are the
// catalogue preset rows of the Browse tab, with their menu. GUI thread.

#include "catalogue/preset_records.h"
#include "visualizers/preset_browser.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

class QAbstractButton;
class QListView;
class QStackedWidget;

// The ranked presets, as rows of catalogue presets.
class PopularPresetModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  void setPresets(const QList<PresetInfo>& presets);
  const PresetBrowseRow& row(int row) const { return rows_[row]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  QList<PresetBrowseRow> rows_;
};

// The label at the end of a ranked preset's row: its uses ("12 plays"), none without a count.
QString popularUsesLabel(const PresetInfo& preset);

class PmPopularTab : public QWidget {
  Q_OBJECT
public:
  static constexpr int kPeriods[] = {7, 30, 365};

  explicit PmPopularTab(QWidget* parent = nullptr);

  int days() const { return days_; }
  // The segment of a period (7, 30 or 365).
  QAbstractButton* segment(int days) const;
  QListView* list() const { return list_; }
  PopularPresetModel* model() const { return model_; }
  // What the body shows: "loading", "offline", "empty" or "list".
  QString state() const;

signals:
  void loaded();

private:
  QCoro::Task<void> setDays(int days);

  int days_ = 30;
  quint64 generation_ = 0;
  QList<QAbstractButton*> segments_;
  QStackedWidget* body_;
  QListView* list_;
  PopularPresetModel* model_;
};
