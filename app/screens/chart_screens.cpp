/*
 * Builds the charts landing page and the page of one collection, and opens what their rows lead
 * to. Both page constructors lay out a stack of states and then start load(), a coroutine that
 * waits for the catalogue and hands the result to fill(), or puts the failure's text in the error
 * label. Row clicks make the next page and pass it to pushPage(), while published charts go
 * through openChartPlaylist(), which picks the page by the chart's kind. fill() appends to layouts
 * and lists without clearing them, so it must run only once per page.
 */
#include "screens/chart_screens.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/collection_families.h"
#include "blocks/catalogue_texts.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/library_sort.h"
#include "blocks/list_filter_field.h"
#include "platform/app_log.h"
#include "screens/featured_texts.h"
#include "screens/home_actions.h"
#include "blocks/note_markdown.h"
#include "blocks/podium_widgets.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace {

constexpr uint kChevron = 0xE15F;
constexpr uint kSongsIcon = 0xE8E5;
constexpr uint kAlbumsIcon = 0xE019;
constexpr uint kChartIcon = 0xE24B;
constexpr uint kLinkIcon = 0xE89E;

QLabel* sectionHeader(const QString& text, QMargins margins, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setWeight(QFont::Bold);
  l->setFont(f);
  l->setContentsMargins(margins);
  return l;
}

QWidget* divider(QWidget* parent) {
  auto* box = new QWidget(parent);
  // The 11 pixel margins above and below leave 24 - 22 = 2 pixels for the line, so height and
  // margins have to change together.
  box->setFixedHeight(24);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 11, 0, 11);
  auto* line = new QFrame(box);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().outlineVariant)));
  l->addWidget(line);
  return box;
}

ListRow* chevronRow(const QString& title, std::optional<uint> icon, QWidget* parent) {
  auto* row = new ListRow(title, parent);
  row->setDense(true);
  if (icon) row->setLeadingIcon(*icon);
  row->setTrailingIcon(kChevron);
  return row;
}

QLabel* errorText(QWidget* parent) {
  auto* l = new QLabel(parent);
  // Plain text keeps any markup characters in a failure message visible as written.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignCenter);
  l->setContentsMargins(16, 16, 16, 16);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().error)));
  return l;
}

// Takes over content, which may come without a parent: setWidget() makes it a child of the scroll
// area.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // setWidget() switches the content's background filling on, so this has to come after it; placed
  // earlier it would be undone.
  content->setAutoFillBackground(false);
  return scroll;
}

// Callers hand page over for good: it goes to the navigator found from the widget, or is deleted
// here when there is none, because it was made without a parent and nothing else would free it.
void pushPage(QWidget* from, QWidget* page, const QString& route) {
  if (Navigator* nav = Navigator::of(from))
    nav->push(page, route);
  else
    delete page;
}

// One published chart: its name, track count and update date, the source link.
class ChartRow : public QWidget {
public:
  ChartRow(const ChartPlaylist& chart, std::function<void()> open, QWidget* parent)
      : QWidget(parent), open_(std::move(open)) {
    const AppLocalizations& t = l10n();
    const ColorScheme& s = Theme::current();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    a11y::setRole(this, QAccessible::Button);
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent() relies on to
    // draw and clear its tint.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcons::pixmap(kChartIcon, s.onSurfaceVariant, 24, devicePixelRatioF()));
    row->addWidget(icon);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* name = new QLabel(chart.name, this);
    name->setTextFormat(Qt::PlainText);
    col->addWidget(name);
    // Adds one secondary line below the name. The scale applies to the label's own font, so 0.9
    // turns 10 points into 9.
    const auto muted = [&](const QString& text, double scale) {
      auto* l = new QLabel(text, this);
      l->setTextFormat(Qt::PlainText);
      QFont f = l->font();
      f.setPointSizeF(f.pointSizeF() * scale);
      l->setFont(f);
      l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
      col->addWidget(l);
    };
    muted(t.playlistTrackCount(chart.trackCount), 0.9);
    if (chart.updatedAt) {
      // The stamp counts microseconds and Qt takes milliseconds, hence the division by 1000. The
      // day is the local one: a stamp of 23:30 UTC reads as the next day at UTC+1.
      const QDate day =
          QDateTime::fromMSecsSinceEpoch(chart.updatedAt->usSinceEpoch / 1000).toLocalTime().date();
      muted(t.chartsUpdated(localizedDate(day, "yMd")), 0.8);
    }
    row->addLayout(col, 1);
    // A missing address and an empty one are treated alike: no button is made and link() stays
    // null.
    if (const QString url = chart.chartUrl.value_or(QString()); !url.isEmpty()) {
      link_ = new QToolButton(this);
      link_->setAutoRaise(true);
      link_->setIcon(AppIcons::icon(kLinkIcon, s.onSurfaceVariant, 18));
      link_->setIconSize(QSize(18, 18));
      link_->setToolTip(t.chartsSource());
      // The button handles its own clicks, so using it does not also open the chart through the
      // row's mouseReleaseEvent(). The lambda copies url, which goes out of scope with this block.
      connect(link_, &QToolButton::clicked, this, [this, url] { openChartUrl(this, url); });
      row->addWidget(link_);
    }
  }
  QToolButton* link() const { return link_; }

protected:
  void paintEvent(QPaintEvent*) override {
    // Keyboard focus gets the same tint as hovering, so tabbing through the rows shows where Enter
    // or Space will act.
    if (!underMouse() && !hasFocus()) return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Theme::current().onSurface, 0.06));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Acts on release and only while the pointer is still inside the row, so dragging off before
    // letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && open_) open_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) &&
        open_) {
      open_();
      return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that parent widgets can act
    // on them.
    QWidget::keyPressEvent(e);
  }

private:
  std::function<void()> open_;
  QToolButton* link_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- shared

void paintChartRank(QPainter& p, const QRect& cell, qint64 rank, const QFont& font,
                    const QColor& color) {
  // The medal's square is centred on the cell, 12 being half of its 24 pixel side. Any other rank,
  // zero and negative values included, falls through to the text.
  if (rank >= 1 && rank <= 3) {
    paintMedal(p, QRectF(cell.center().x() - 12, cell.center().y() - 12, 24, 24), rank, font);
    return;
  }
  // The painter belongs to the caller, so the bold font and the pen are undone by restore() before
  // returning.
  p.save();
  QFont bold = font;
  bold.setWeight(QFont::Bold);
  p.setFont(bold);
  p.setPen(color);
  p.drawText(cell, Qt::AlignCenter, chartRankLabel(rank));
  p.restore();
}

void openChartUrl(QWidget* context, const QString& url) {
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context;
  // Without a target, openUrl() is not called at all and the address goes straight to the message.
  // With a null context a failure stays silent.
  const std::optional<QUrl> target = externalLinkTarget(url);
  if (target && QDesktopServices::openUrl(*target)) return;
  if (context) AppSnack::showOn(messenger, url.trimmed());
}

void openChartPlaylist(QWidget* context, const ChartPlaylist& chart, const AppContext& app) {
  if (chart.albumGrain()) {
    pushPage(context, new ChartPlaylistScreen(chart, app), QStringLiteral("chart:") + chart.id);
    return;
  }
  // The playlist page works from a Playlist, so the chart's own fields are carried over into one
  // here, without a request to the catalogue.
  Playlist p;
  p.id = chart.id;
  p.slug = chart.slug;
  p.name = chart.name;
  p.description = chart.description;
  p.coverUrl = chart.coverUrl;
  p.trackCount = chart.trackCount;
  p.totalCount = -1;
  p.isOwned = false;
  p.reviewStatus = QStringLiteral("private");
  openCataloguePlaylist(context, p, app);
}

QString chartAlbumNameOf(const SearchResult& row) {
  // A missing album and an empty one both end in the display title.
  const QString album = row.album.value_or(QString());
  return album.isEmpty() ? row.displayTitle() : album;
}

// ---------------------------------------------------------------- landing

ChartsScreen::ChartsScreen(const AppContext& app, QWidget* parent) : QWidget(parent), app_(app) {
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(t.browseCharts(), this));
  body_ = new QStackedWidget(this);
  // The order of adding matters: the error label becomes page 0 and the scroll area page 1, which
  // setCurrentIndex(1) below depends on.
  error_ = errorText(body_);
  body_->addWidget(error_);
  auto* content = new QWidget;
  auto* cc = new QVBoxLayout(content);
  cc->setContentsMargins(0, 0, 0, 24);
  cc->setSpacing(0);
  cc->addWidget(sectionHeader(t.chartsGlobal(), {16, 12, 16, 4}, content));
  topSongs_ = chevronRow(t.chartsTopSongs(), kSongsIcon, content);
  topAlbums_ = chevronRow(t.chartsTopAlbums(), kAlbumsIcon, content);
  for (ListRow* row : {topSongs_, topAlbums_}) {
    // Each handler copies the mode of its own row. The mode also ends the route: Songs gives
    // chart-results:global:0 and Albums chart-results:global:1.
    const ChartMode mode = row == topSongs_ ? ChartMode::Songs : ChartMode::Albums;
    cc->addWidget(row);
    connect(row, &ListRow::clicked, this, [this, row, mode] {
      pushPage(this, new ChartResultsScreen(row->title(), mode, std::nullopt, nullptr, app_),
               QStringLiteral("chart-results:global:%1").arg(int(mode)));
    });
  }
  cc->addWidget(divider(content));
  cc->addWidget(sectionHeader(t.chartsByCollection(), {16, 0, 16, 4}, content));
  auto* collections = new QWidget(content);
  collectionsBox_ = new QVBoxLayout(collections);
  collectionsBox_->setContentsMargins(0, 0, 0, 0);
  collectionsBox_->setSpacing(0);
  // The spinner stands only in the collections part, so the two global rows above can be used
  // while the list loads.
  spinner_ = new Spinner(24, 3.0, collections);
  collectionsBox_->addWidget(spinner_, 0, Qt::AlignHCenter);
  cc->addWidget(collections);
  cc->addStretch(1);
  body_->addWidget(scrolling(content, body_));
  body_->setCurrentIndex(1);
  col->addWidget(body_, 1);
  // Comes last because a QCoro task starts running at once, and load() and fill() use the widgets
  // made above.
  load();
}

QCoro::Task<void> ChartsScreen::load() {
  // The page can be destroyed while the request is under way. The guarded pointer is then null,
  // and checking it after the wait keeps the coroutine from touching members that are gone.
  QPointer<ChartsScreen> self(this);
  try {
    auto fetching = QuavenDb::fetchCollections();
    const QList<Collection> list = co_await fetching;
    if (self) self->fill(list);
  } catch (const std::exception& e) {
    if (!self) co_return;
    error_->setText(catalogueFailureText(e, QStringLiteral("charts collections")));
    // The error takes the place of the whole scroll area, so the global rows disappear with it.
    body_->setCurrentWidget(error_);
  }
}

void ChartsScreen::fill(const QList<Collection>& collections) {
  spinner_->hide();
  QWidget* box = collectionsBox_->parentWidget();
  // 16 collections get no field, 17 do. It is added before the rows so that it sits above them.
  if (collections.size() >= kFilterFrom) {
    filter_ = new ListFilterField(QString(), box);
    filter_->setInsets({16, 4, 16, 4});
    connect(filter_, &ListFilterField::queryChanged, this, &ChartsScreen::applyFilter);
    collectionsBox_->addWidget(filter_);
  }
  for (const Collection& c : collections) {
    auto* row = new ListRow(c.name, box);
    row->setDense(true);
    row->setTrailingIcon(kChevron);
    if (const auto family = collectionFamilyOf(c.slug)) row->setSubtitle(family->label);
    // The collection is copied, since the list belongs to load() and is gone by the time of a
    // click.
    connect(row, &ListRow::clicked, this, [this, c] {
      pushPage(this, new CollectionChartsScreen(c.slug, c.name, app_),
               QStringLiteral("charts:") + c.slug);
    });
    collectionsBox_->addWidget(row);
    rows_.append({c, row});
  }
}

void ChartsScreen::applyFilter(const QString& query) {
  // Rows are only hidden, so a later query can bring them back. Name and slug are offered for
  // matching, but not the family label shown as subtitle.
  for (const auto& [c, row] : rows_)
    row->setVisible(matchesFilterQuery(query, {c.name, c.slug}));
}

QList<ListRow*> ChartsScreen::collectionRows() const {
  QList<ListRow*> out;
  // isHidden() reports only explicit hiding. isVisible() would also be false for every row while
  // the page itself is not on screen.
  for (const auto& [c, row] : rows_)
    if (!row->isHidden()) out << row;
  return out;
}

// ---------------------------------------------------------------- one collection

CollectionChartsScreen::CollectionChartsScreen(QString slug, QString name, const AppContext& app,
                                               QWidget* parent)
    : QWidget(parent), slug_(std::move(slug)), name_(std::move(name)), app_(app) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(name_, this));
  body_ = new QStackedWidget(this);
  error_ = errorText(body_);
  body_->addWidget(error_);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  content_ = new QWidget;
  // Installed empty so that fill() can fetch it from content_; the static_cast there holds only
  // while this is a QVBoxLayout.
  new QVBoxLayout(content_);
  body_->addWidget(scrolling(content_, body_));
  body_->setCurrentWidget(spinner_);
  col->addWidget(body_, 1);
  load();
}

QString CollectionChartsScreen::bodyState() const {
  if (body_->currentWidget() == spinner_) return QStringLiteral("loading");
  if (body_->currentWidget() == error_) return QStringLiteral("error");
  // The remaining case is the scroll area around content_, which is the stack's page in place of
  // content_ itself.
  return QStringLiteral("list");
}

QCoro::Task<void> CollectionChartsScreen::load() {
  QPointer<CollectionChartsScreen> self(this);
  try {
    auto fetching = QuavenDb::getCollectionOverview(slug_);
    const std::optional<CollectionOverview> overview = co_await fetching;
    // A missing overview is replaced by a default-made one and not treated as an error, so the
    // page still gets its list with the top songs row.
    if (self) self->fill(overview.value_or(CollectionOverview()));
  } catch (const std::exception& e) {
    if (!self) co_return;
    error_->setText(catalogueFailureText(e, QStringLiteral("charts overview")));
    body_->setCurrentWidget(error_);
  }
}

void CollectionChartsScreen::fill(const CollectionOverview& overview) {
  const AppLocalizations& t = l10n();
  auto* cc = static_cast<QVBoxLayout*>(content_->layout());
  cc->setContentsMargins(0, 0, 0, 24);
  cc->setSpacing(0);
  cc->addWidget(sectionHeader(t.chartsQuavenSection(), {16, 12, 16, 4}, content_));
  const QString dash = QStringLiteral(" \u2014 ");
  // Captures by reference and so must not outlive fill(). The click handler inside runs later and
  // therefore copies title and mode.
  const auto ranked = [&](const QString& label, uint icon, ChartMode mode) {
    auto* row = chevronRow(label, icon, content_);
    const QString title = name_ + dash + label;
    connect(row, &ListRow::clicked, this, [this, title, mode] {
      pushPage(this, new ChartResultsScreen(title, mode, slug_, nullptr, app_),
               QStringLiteral("chart-results:%1:%2").arg(slug_).arg(int(mode)));
    });
    cc->addWidget(row);
    return row;
  };
  topSongs_ = ranked(t.chartsTopSongs(), kSongsIcon, ChartMode::Songs);
  if (overview.albumCount > 0) topAlbums_ = ranked(t.chartsTopAlbums(), kAlbumsIcon, ChartMode::Albums);
  if (!overview.charts.isEmpty()) {
    cc->addWidget(divider(content_));
    cc->addWidget(sectionHeader(t.chartsPublishedSection(), {16, 0, 16, 4}, content_));
    for (const ChartPlaylist& chart : overview.charts) {
      // The opener keeps its own copy of the chart, because the overview is a local of load() and
      // ends with it.
      auto* row = new ChartRow(
          chart, [this, chart] { openChartPlaylist(this, chart, app_); }, content_);
      cc->addWidget(row);
      chartRows_ << row;
    }
  }
  cc->addStretch(1);
  // Page 2 is the scroll area, added after the error label and the spinner. Inserting a page
  // before it would break this index.
  body_->setCurrentIndex(2);
}
