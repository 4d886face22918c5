#pragma once
// AccountScreen: the account this device uses on the catalogue service (anonymous, or tied
// to a confirmed address), what it holds, the state of synchronisation, and every step of
// its life: saving it under an address, the public name, syncing now, ending the other
// sessions, unlinking the address, signing out and deleting it. Opened from the settings.
// Its rows carry object names ("saveAccount", "displayName", "syncNow", "revoke", "signOut",
// "detach", "noSignOut", "delete", "retry"). The work is done by accountactions and the
// synchroniser, which are not owned. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "catalogue/account_records.h"

class AccountRow;
class LocalDb;
class PageBar;
class QStackedWidget;
class QVBoxLayout;
class SyncService;

class AccountScreen : public QWidget {
  Q_OBJECT
public:
  AccountScreen(SyncService* sync, LocalDb* db, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  bool isOffline() const { return offline_; }
  const std::optional<QuavenAccount>& account() const { return account_; }

signals:
  // A load ended (shown or offline).
  void loaded();

private:
  void reload();
  QCoro::Task<void> load();
  QCoro::Task<void> refreshPending();
  void showState();
  void buildContent();
  void updateSyncRow();
  AccountRow* addRow(QVBoxLayout* column, const char* name, uint icon, const QString& title,
                     const QString& subtitle = {});
  bool anonymous() const;
  qint64 favourites() const;

  QCoro::Task<void> startEmailFlow();
  QCoro::Task<void> editDisplayName();
  QCoro::Task<void> syncNow();
  QCoro::Task<void> revokeSessions();
  QCoro::Task<void> signOut();
  QCoro::Task<void> detachEmail();
  QCoro::Task<void> deleteAccount();

  QPointer<SyncService> sync_;
  QPointer<LocalDb> db_;
  PageBar* bar_;
  QStackedWidget* pages_;
  QWidget* content_ = nullptr;
  QPointer<AccountRow> syncRow_;
  std::optional<QuavenAccount> account_;
  bool loading_ = true;
  bool offline_ = false;
  qint64 pending_ = 0;
  quint64 loadSerial_ = 0;
};
