#pragma once
// PmPopularTab: the Popular tab of the preset screen: the catalogue presets most used by
// everyone over 7 days, 30 days (at first) or a year, each with its count of uses; a row
// plays its preset at once (downloading it first). Fetched once per visit and per change of
// period, never cached; a late answer for another period is dropped. GUI thread.

#include "catalogue/preset_records.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

class QAbstractButton;
class QListView;
class QStackedWidget;

// The ranked presets, with the trailing label of each row ("12 plays").
class PopularPresetModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  void setPresets(QList<PresetInfo> presets);
  const PresetInfo& preset(int row) const { return presets_[row]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  QList<PresetInfo> presets_;
};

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

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QCoro::Task<void> setDays(int days);
  QCoro::Task<void> play(int row);

  int days_ = 30;
  quint64 generation_ = 0;
  QList<QAbstractButton*> segments_;
  QStackedWidget* body_;
  QListView* list_;
  PopularPresetModel* model_;
};
