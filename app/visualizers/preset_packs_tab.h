#pragma once
// PresetPacksTab: the first tab of the preset screen. It lists the catalogue's packs as cards
// (the recommended pack first) with their size, textures, licence and description, and
// installs, updates, uses and removes them, following the preset manager's progress and
// state without a new fetch. Offline it lists the installed packs, which can still be used.
// GUI thread.

#include "catalogue/preset_records.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class Spinner;

// Byte sizes as the cards show them: B, KB (no decimals), MB and GB (one decimal).
QString presetBytesText(qint64 bytes);

// The catalogue's packs, the recommended ones first, then by name.
class PresetPackModel : public QAbstractListModel {
  Q_OBJECT
public:
  explicit PresetPackModel(QObject* parent = nullptr);
  void setPacks(QList<PresetPack> packs);
  const PresetPack& pack(int row) const { return packs_[row]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The manager's state changed: every card is drawn again.
  void refresh();

private:
  QList<PresetPack> packs_;
};

// One pack as a card; its buttons answer through `action`.
class PresetPackDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Action { install, update, use, uninstall };
  explicit PresetPackDelegate(QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where a card's buttons lie (for hit tests and tests).
  QList<QPair<Action, QRect>> buttonsOf(const QRect& card, const PresetPack& pack) const;
  // The card's buttons that act now (none while its pack installs), in their order.
  static QList<Action> actionsOf(const PresetPack& pack);

signals:
  void action(PresetPackDelegate::Action action, int row);
};

class PresetPacksTab : public QWidget {
  Q_OBJECT
public:
  explicit PresetPacksTab(QWidget* parent = nullptr);
  ~PresetPacksTab() override;
  QListView* list() const { return list_; }
  PresetPackModel* model() const { return model_; }
  PresetPackDelegate* delegate() const { return delegate_; }
  // Fetches the pack list (on creation and on Retry).
  QCoro::Task<void> reload();
  void act(PresetPackDelegate::Action action, int row);

private:
  void managerChanged();
  void showOffline();

  QStackedWidget* stack_;
  Spinner* spinner_;
  QListView* list_;
  PresetPackModel* model_;
  PresetPackDelegate* delegate_;
  QWidget* offline_;
  QVBoxLayout* offlineRows_;
  std::optional<QString> shownError_;
  quint64 generation_ = 0;
};
