#pragma once
// CompetitionScreen: the results of one demoparty competition: rank (podium places as a
// podium in their colour), a small artwork, title, authors and number of tunes of each
// entry, in the service's order. Opening an entry plays its one song (after the play
// choice), else opens its production's page, else says there is no music for it. Loaded
// once; a failed load shows the "no entries" text. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/chart_records.h"
#include "catalogue/search_result.h"
#include "ui/app_context.h"
#include "ui/paged_list_model.h"

class QListView;
class QStackedWidget;
class QLabel;

// Pushes the page on the context's navigator, playing through app.
void openCompetition(QWidget* context, qint64 competitionId, const QString& name,
                     const AppContext* app, std::optional<QString> note = std::nullopt);

class CompetitionScreen : public QWidget {
  Q_OBJECT
public:
  // app: what an entry plays and opens through (none: entries only say they have no music).
  CompetitionScreen(qint64 competitionId, QString name, std::optional<QString> note,
                    const AppContext* app, QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  const QList<CompetitionEntry>& entries() const { return model_->rows(); }
  // "loading", "empty" or "list".
  QString bodyState() const;
  QLabel* noteLabel() const { return note_; }

  void openEntry(int index);

private:
  QCoro::Task<void> load();
  QCoro::Task<void> openEntryAsync(CompetitionEntry entry);

  qint64 competitionId_;
  const AppContext* app_;
  PagedRows<CompetitionEntry>* model_;
  QStackedWidget* body_;
  QWidget* spinner_;
  QLabel* empty_;
  QWidget* content_;
  QLabel* note_ = nullptr;
  QListView* list_;
};

// The subtitle of an entry row: "{groups} · {n} tunes", each part only when present.
QString competitionEntrySubtitle(const CompetitionEntry& entry);
