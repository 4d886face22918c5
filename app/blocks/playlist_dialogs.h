#pragma once
// The small questions of the playlist screens: a yes/no confirmation, a one-field name
// prompt, the folder picker sheet and the public display-name dialog. Each opens without a
// nested event loop and answers by future. GUI thread.

#include "catalogue/account_records.h"
#include "blocks/folder_walk.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// One row of a choice sheet: an AppIcons code point or a PlaylistIcon (>= 0), danger rows
// in the error colour.
struct ChoiceRow {
  QString choice, title, subtitle;
  uint icon = 0;
  int playlistIcon = -1;
  bool danger = false;
};
// A bottom sheet of rows; answers the chosen row's choice, or an invalid value when dismissed.
QFuture<QVariant> askChoice(QWidget* context, const QList<ChoiceRow>& rows);

// "New playlist" or "New folder", then its name: none when dismissed or left empty.
struct CreateRequest {
  bool folder = false;
  QString name;
};
QCoro::Task<std::optional<CreateRequest>> askCreate(QWidget* context);

// True only for the confirming button; without a label it reads "Delete" in the error colour.
QFuture<bool> confirmPlaylistAction(QWidget* parent, const QString& title, const QString& body,
                                    const std::optional<QString>& confirmLabel = std::nullopt);

// The trimmed text (possibly empty, which callers ignore), or none when cancelled.
QFuture<std::optional<QString>> promptName(QWidget* parent, const QString& title,
                                           const QString& initial = {},
                                           const std::optional<QString>& okLabel = std::nullopt);

// None when dismissed; else the top level or a folder. The current folder's row, and the
// top level's while at the top, cannot be chosen.
QFuture<std::optional<FolderChoice>> pickFolder(QWidget* parent,
                                                const QList<PlaylistFolder>& folders,
                                                const std::optional<QString>& currentId);

// The public name under which published playlists are credited; saving asks the service.
class DisplayNameDialog : public QDialog {
  Q_OBJECT
public:
  using Save = std::function<QCoro::Task<DisplayNameResult>(QString name)>;
  static constexpr int kMinLength = 2;
  static constexpr int kMaxLength = 40;

  DisplayNameDialog(const std::optional<QString>& current, Save save, QWidget* parent);
  QLineEdit* field() const { return field_; }
  QString error() const;
  std::optional<DisplayNameResult> saved() const { return result_; }
  void submit();

private:
  QCoro::Task<void> save(QString name);
  void setBusy(bool busy);

  Save save_;
  QLineEdit* field_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* ok_;
  bool busy_ = false;
  std::optional<DisplayNameResult> result_;
};

// None when dismissed or cancelled; the service's answer once saved.
QFuture<std::optional<DisplayNameResult>> showDisplayNameDialog(
    QWidget* parent, const std::optional<QString>& current = std::nullopt,
    DisplayNameDialog::Save save = {});
