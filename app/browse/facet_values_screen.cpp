/*
 * Shows the entries of a FacetValues and opens the one that is clicked. The filter field feeds the
 * values object, whose change signal leads to refresh(), and that sets error, spinner, list and
 * play buttons from its current state. A click goes through openEntry(), which asks targetOf() for
 * the destination and pushes the matching screen. Opening a family pushes this same screen again,
 * now listing that family's members.
 */
#include "browse/facet_values_screen.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "browse/browse_results_screen.h"
#include "browse/browser_widgets.h"
#include "blocks/collection_families.h"
#include "browse/collection_hub_screen.h"
#include "browse/group_screen.h"
#include "browse/party_detail_screen.h"
#include "blocks/result_lists.h"
#include "l10n/app_localizations.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/spinner.h"
#include "ui/theme.h"

// app is kept by reference, so it must outlive the screen. app_ has to stay declared before
// client_, which is initialised from it.
FacetValuesScreen::FacetValuesScreen(QString title, std::optional<QString> category,
                                     std::optional<QString> familyKey, const AppContext& app,
                                     QWidget* parent)
    : QWidget(parent), title_(std::move(title)), app_(app), client_(app_.catalogue) {
  const AppLocalizations& t = l10n();
  values_ = new FacetValues(client_, std::move(category), std::move(familyKey), this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(title_, this));
  filter_ = new BrowserFilterField(t.browseFilterFacet(facetInHint(title_)));
  connect(filter_, &BrowserFilterField::textEdited, values_, &FacetValues::onFilterChanged);
  col->addWidget(padded(filter_, QMargins(16, 8, 16, 4)));
  // A failure stands above the list, not in its place.
  error_ = new QLabel(this);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 16, 16, 16);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(browserErrorRed())));
  error_->hide();
  col->addWidget(error_);
  actionsBar_ = new ActionsBar(this);
  col->addWidget(actionsBar_);

  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  // The list's callbacks hold this guarded pointer, which turns null when the screen is destroyed.
  QPointer<FacetValuesScreen> self(this);
  list_ = makeResultList<FacetEntry>(
      values_->model(),
      [](const FacetEntry& e) {
        RowFace f;
        f.lead = RowFace::Lead::Avatar;
        f.initial = avatarInitial(e.label);
        f.leadPx = 40;
        f.title = e.label;
        if (e.count) f.trailingText = QString::number(*e.count);
        return f;
      },
      QString(),
      [self](const FacetEntry&, int, const QModelIndex& i) {
        if (self) self->openEntry(i.row());
      },
      body_);
  list_->setCountText({});
  list_->setEmptyWidget(nullptr);
  body_->addWidget(list_);
  col->addWidget(body_, 1);

  // Connected before the first reload so that no change is missed; the direct refresh() below sets
  // the widgets even if reload() has signalled nothing yet.
  connect(values_, &BrowserPaging::changed, this, &FacetValuesScreen::refresh);
  values_->reload();
  refresh();
}

// Everything is derived anew from values_, so the call can be repeated at will. The error and the
// list are set independently: after a failure, rows still in the model remain visible below the
// message.
void FacetValuesScreen::refresh() {
  FacetValues& v = *values_;
  error_->setText(v.error().value_or(QString()));
  error_->setVisible(v.error().has_value());
  body_->setCurrentWidget(v.loading() ? spinner_ : static_cast<QWidget*>(list_));
  // The actions are rebuilt on every change because playActions() captures a copy of the rows;
  // older actions would play the former list. While loading, or with no rows, an empty set
  // replaces them.
  const bool some = !v.loading() && v.model()->itemCount() > 0;
  QPointer<FacetValuesScreen> self(this);
  actionsBar_->setActions(some ? v.playActions([self](const QList<SearchResult>& rows) {
    if (self && self->app_.play) self->app_.play->playRows(rows, std::nullopt);
  })
                               : PlayActions{});
}

// A row outside the current model is ignored. The entry is copied, so it stays valid whatever
// happens to the model while the next screen opens.
void FacetValuesScreen::openEntry(int row) {
  if (row < 0 || row >= values_->model()->itemCount()) return;
  const FacetEntry e = values_->model()->at(row);
  Navigator* nav = Navigator::of(this);
  switch (values_->targetOf(e)) {
    case FacetTarget::Party:
      if (nav) nav->push(new PartyDetailScreen(e.key, app_));
      return;
    case FacetTarget::Group:
      openGroup(this, e.key, std::nullopt, app_);
      return;
    case FacetTarget::Family:
      // The prefix is cut off to get the bare family key: "family:abc" becomes "abc". The new
      // screen has no category, so its entries are single collections and lead on to their hubs.
      if (nav)
        nav->push(
            new FacetValuesScreen(e.label, std::nullopt, e.key.mid(kFamilyPrefix.size()), app_));
      return;
    case FacetTarget::CollectionHub:
      if (nav) nav->push(new CollectionHubScreen(e.key, e.label, app_));
      return;
    case FacetTarget::Songs: {
      SongScope scope;
      scope.tags = {e.key};
      // targetOf() answers Songs only when a category is set, so the optional holds a value here.
      scope.tagCategories = {*values_->category()};
      if (nav) nav->push(new BrowseResultsScreen(e.label, scope, app_));
      return;
    }
  }
}
