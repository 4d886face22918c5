/*
 * Builds the contents of the search filter sheet and of two single-choice pickers, one for facet
 * values and one for collections. The filter sheet edits its own copy of the criteria: each
 * handler changes that state and, where the display depends on it, calls refresh, and nothing
 * reaches the caller until doApply hands the copy over. The pickers make their rows anew from the
 * filter text, and a clicked row reports its value through a callback. pickFacet and
 * pickCollection run a picker through askPick, a coroutine that waits for the modal sheet to close
 * and then returns the choice. The constructors build all widgets before their first refresh or
 * rebuild, because those functions use them without checking for null.
 */
#include "browse/search_sheets.h"

#include <QAction>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "blocks/browse_glyphs.h"
#include "l10n/app_localizations.h"
#include "ui/fit_scroll.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/focus_order.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/range_slider.h"
#include "ui/shared_widgets.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"
#include "ui/toggle_switch.h"
#include "ui/accessible_roles.h"

using namespace browse_glyphs;

namespace {

constexpr uint kTagIcon = 0xE892;
constexpr uint kClose = 0xE168;
constexpr uint kRestart = 0xF053;
constexpr uint kCheck = 0xE156;

QLabel* sheetTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  // Plain text keeps a name holding angle brackets or an ampersand from being read as rich text.
  title->setTextFormat(Qt::PlainText);
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 1.15);
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  return title;
}

// The colour is written into the style sheet from the theme current at this moment, so a label
// that already exists keeps its colour until it is made again.
QLabel* mutedSmall(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 0.86);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  return l;
}

QLabel* labelStyle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setWeight(QFont::Medium);
  l->setFont(f);
  return l;
}

// The cancellable dense filter field of the pickers.
CancelField* filterField(const QString& hint, std::function<void(const QString&)> onChange,
                         QWidget* parent) {
  auto* field = new CancelField(
      [hint](QWidget* p) {
        auto* e = new QLineEdit(p);
        e->setPlaceholderText(hint);
        e->addAction(AppIcons::icon(kSearchIcon, Theme::current().onSurfaceVariant, 18),
                     QLineEdit::LeadingPosition);
        return e;
      },
      onChange, 18.0, parent);
  // The callback is given to the CancelField and also connected to textChanged, so one edit may
  // report the same text twice; both setFilter methods return early on unchanged text for that
  // reason.
  QObject::connect(field->field(), &QLineEdit::textChanged, field, onChange);
  return field;
}

// An absent count leaves the right side of the row blank, whereas a count of 0 is printed as "0".
ListRow* pickRow(const QString& title, bool selected, std::optional<qint64> count,
                 QWidget* parent) {
  auto* row = new ListRow(title, parent);
  row->setSelectedRow(selected);
  row->setLeadingIcon(selected ? kChecked : kUnchecked,
                      selected ? Theme::current().primary : Theme::current().onSurfaceVariant, 20);
  if (count) row->setTrailingText(QString::number(*count));
  return row;
}

// Taking an item out of a layout does not delete its widget, so both are disposed of here. The
// widget goes through deleteLater because a rebuild can start in the click handler of a button
// inside the row being removed, as with the expand button of a collection family. Hiding it first
// keeps the old row from showing beside the new ones until then.
void clearLayout(QLayout* lay) {
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// The widgets a layout holds, in its order (not those it let go and deletes later).
QList<QWidget*> widgetsOf(const QLayout* layout) {
  QList<QWidget*> out;
  // Spacers and nested layouts have no widget and are skipped, so a position in this list can
  // differ from the item's index in the layout. focusedIndex and refocus both count in this list
  // and therefore agree.
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) out << w;
  return out;
}

// The place of the focused widget among a layout's, or -1.
int focusedIndex(const QLayout* layout) {
  const QList<QWidget*> widgets = widgetsOf(layout);
  for (int i = 0; i < widgets.size(); ++i)
    if (widgets.at(i)->hasFocus()) return i;
  return -1;
}

// A row of chips made anew after the keys used one of it: the focus goes to the chip now at
// that place (the last one when the row got shorter), or to `fallback` when none is left.
void refocus(const QLayout* layout, int index, QWidget* fallback) {
  // The index must be 0 or more, which refresh checks before calling. With three chips and the
  // focus on index 2, removing that chip leaves two, and min(2, 1) picks the new last one.
  const QList<QWidget*> widgets = widgetsOf(layout);
  QWidget* target =
      widgets.isEmpty() ? fallback : widgets.at(std::min(index, int(widgets.size()) - 1));
  if (!target) return;
  target->show();  // a chip just added shows only on a later turn of the event loop
  target->setFocus(Qt::OtherFocusReason);
}

// A picker's frame: its title, optionally the filter field, and the list of rows (whose
// layout it answers) in a scroll area as tall as its content.
QVBoxLayout* pickerFrame(QWidget* sheet, const QString& title, const QString& hint, bool withField,
                         std::function<void(const QString&)> onFilter, QLineEdit** field) {
  auto* col = new QVBoxLayout(sheet);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* head = sheetTitle(title, sheet);
  head->setContentsMargins(16, 4, 16, 8);
  col->addWidget(head);
  // Without the field, *field is not written, so the caller's pointer keeps the value it had
  // before the call.
  if (withField) {
    auto* cancel = filterField(hint, std::move(onFilter), sheet);
    cancel->setContentsMargins(12, 0, 12, 8);
    *field = cancel->field();
    col->addWidget(cancel);
  }
  auto* scroll = new FitScroll(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows are the stops: Tab goes from the field to the first one, not to the list.
  scroll->setFocusPolicy(Qt::NoFocus);
  // Made without a parent because setWidget hands it to the scroll area. It is also what
  // rows_->parentWidget() returns later, which is how the rebuild methods find the parent for new
  // rows.
  auto* box = new QWidget;
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->setAlignment(Qt::AlignTop);  // a filtered list keeps its rows under the field
  scroll->setWidget(box);
  // This must follow setWidget, which turns the background fill of its widget on; set earlier, it
  // would be undone.
  box->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  col->addWidget(scroll, 1);
  return rows;
}

// Rows were added or taken away: each layout between them and the sheet still holds the
// old height until the next pass, so the sheet is told only after they have forgotten it.
void fitSheet(QWidget* rowsBox) {
  // The pickers' constructors call rebuild before askPick passes them to a ModalSheet, so there
  // can be no sheet yet to fit. Rows that clearLayout has hidden are still children here, but
  // hiding set their explicit show/hide attribute, so the loop below does not bring them back.
  ModalSheet* sheet = ModalSheet::of(rowsBox);
  if (!sheet) return;
  // New rows would only show on a later turn of the event loop, and until then the layout
  // counts them as nothing.
  for (QWidget* row : rowsBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide)) row->show();
  for (QWidget* w = rowsBox; w && w != sheet; w = w->parentWidget()) w->updateGeometry();
  sheet->fitToContent();
}

}  // namespace

QString categoryLabel(const QString& category) {
  const AppLocalizations& t = l10n();
  // The map holds pointers to the localization methods, not their texts: it is built once, yet
  // each call asks the current localization object for the label.
  static const QHash<QString, QString (AppLocalizations::*)() const> labels{
      {QStringLiteral("chip"), &AppLocalizations::searchCategoryChip},
      {QStringLiteral("group"), &AppLocalizations::searchCategoryGroup},
      {QStringLiteral("party"), &AppLocalizations::searchCategoryParty},
      {QStringLiteral("year"), &AppLocalizations::searchFilterYear},
      {QStringLiteral("origin"), &AppLocalizations::searchCategoryOrigin},
      {QStringLiteral("platform"), &AppLocalizations::searchPlatform},
      {QStringLiteral("production-type"), &AppLocalizations::searchCategoryProductionType},
      {QStringLiteral("saga"), &AppLocalizations::searchCategorySaga},
      {QStringLiteral("genre"), &AppLocalizations::searchCategoryGenre},
      {QStringLiteral("publisher"), &AppLocalizations::searchCategoryPublisher},
      {QStringLiteral("developer"), &AppLocalizations::searchCategoryDeveloper},
      {QStringLiteral("arcade-board"), &AppLocalizations::searchCategoryArcadeBoard},
  };
  if (const auto it = labels.constFind(category); it != labels.cend()) return (t.**it)();
  if (category.isEmpty()) return {};
  // An unknown category is shown as its own key with a capital first letter, so "sound-team"
  // becomes "Sound-team"; the hyphen stays.
  return category.left(1).toUpper() + category.mid(1);
}

// ---------------------------------------------------------------- filter sheet

SearchFilterSheet::SearchFilterSheet(SearchClient* client, const SearchController& screen,
                                     std::optional<QString> initialCategory, Apply apply,
                                     QWidget* parent)
    : QWidget(parent), client_(client), apply_(std::move(apply)) {
  // The controller is only read during construction, and what the sheet needs is copied. Closing
  // the sheet without applying therefore leaves the search criteria as they were.
  const AppLocalizations& t = l10n();
  values_.exact = screen.exact();
  values_.tags = screen.facets().tags;
  values_.ratingMin = screen.facets().ratingMin;
  // A missing bound puts the handle at its end of the scale, and a stored year beyond the scale is
  // pulled to that end. doApply turns a handle at the end back into no bound.
  yearStart_ =
      std::clamp<double>(screen.facets().yearMin.value_or(kYearFirst), kYearFirst, kYearLast);
  yearEnd_ = std::clamp<double>(screen.facets().yearMax.value_or(kYearLast), kYearFirst, kYearLast);
  categories_ = screen.tagCategories();
  // An initial category that is not in the list falls back to the first one, and with no
  // categories at all value(0) yields an empty string instead of failing.
  category_ = initialCategory && categories_.contains(*initialCategory) ? *initialCategory
                                                                        : categories_.value(0);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* area = new QWidget;
  area->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(area);
  col->setContentsMargins(20, 0, 20, 12);
  col->setSpacing(0);
  scroll->setWidget(area);
  // setWidget switched the fill on again, so it has to be turned off once more after that call.
  area->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  col->addWidget(sheetTitle(t.searchFilters(), area));
  col->addSpacing(20);

  auto* exactRow = new QHBoxLayout;
  auto* exactText = new QVBoxLayout;
  exactText->setSpacing(2);
  exactText->addWidget(labelStyle(t.searchExactSearch(), area));
  exactText->addWidget(mutedSmall(t.searchExactSearchSubtitle(), area));
  exactRow->addLayout(exactText, 1);
  exact_ = new ToggleSwitch(area);
  exact_->setAccessibleName(t.searchExactSearch());
  exact_->setAccessibleDescription(t.searchExactSearchSubtitle());
  exact_->setChecked(values_.exact);
  exactRow->addWidget(exact_, 0, Qt::AlignVCenter);
  col->addLayout(exactRow);
  // Connected only after setChecked, so that showing the starting value does not count as a change
  // by the user. The year and rating sliders below follow the same order.
  connect(exact_, &ToggleSwitch::toggled, this, &SearchFilterSheet::setExact);
  col->addSpacing(12);

  col->addWidget(labelStyle(t.searchTags(), area));
  col->addSpacing(8);
  tagChipsBox_ = new QWidget(area);
  tagChips_ = new FlowLayout(tagChipsBox_, 6, 4);
  tagChips_->setContentsMargins(0, 0, 0, 10);
  col->addWidget(tagChipsBox_);
  auto* categoryBox = new QWidget(area);
  categoryChips_ = new FlowLayout(categoryBox, 6, 4);
  // One chip for each category, in list order, and never rebuilt: refresh matches chip i with
  // categories_ entry i, so the list must not change while the sheet lives.
  for (const QString& c : categories_) {
    auto* chip = new Chip(categoryLabel(c), categoryBox);
    // The category is captured by value because c is only a reference into the loop.
    connect(chip, &Chip::clicked, this, [this, c] { chooseCategory(c); });
    categoryChips_->addWidget(chip);
  }
  col->addWidget(categoryBox);
  col->addSpacing(8);

  auto* field = new CancelField(
      [this](QWidget* p) {
        // The factory stores the line edit in the member, and the connect call after the
        // constructor relies on it having run by then.
        tagField_ = new QLineEdit(p);
        tagField_->addAction(AppIcons::icon(kTagIcon, Theme::current().onSurfaceVariant, 18),
                             QLineEdit::LeadingPosition);
        return tagField_;
      },
      [this](const QString& text) { fetchTags(text); }, 18.0, area);
  tagFieldBox_ = field;
  // textEdited reports typing only. The clear() calls at the end of the constructor and in doReset
  // do not start a request through this connection.
  connect(tagField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { fetchTags(text); });
  col->addWidget(field);
  col->addSpacing(8);

  suggestionsEmpty_ = mutedSmall(t.searchTagTypeToSearch(), area);
  suggestionsEmpty_->setContentsMargins(0, 8, 0, 8);
  col->addWidget(suggestionsEmpty_);
  auto* suggestionsFit = new FitScroll(area);
  suggestionsBox_ = suggestionsFit;
  suggestionsFit->setMaxHint(180);
  // As tall as its runs of chips, up to 180: no blank under a single suggestion.
  suggestionsFit->setMeasuresAtWidth(true);
  suggestionsBox_->setMaximumHeight(180);
  suggestionsBox_->setWidgetResizable(true);
  suggestionsBox_->setFrameShape(QFrame::NoFrame);
  suggestionsBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* suggestionArea = new QWidget;
  suggestionChips_ = new FlowLayout(suggestionArea, 6, 4);
  suggestionsBox_->setWidget(suggestionArea);
  suggestionArea->setAutoFillBackground(false);
  suggestionsBox_->viewport()->setAutoFillBackground(false);
  col->addWidget(suggestionsBox_);
  auto* andNote = mutedSmall(t.searchTagsAndLogic(), area);
  andNote->setContentsMargins(0, 6, 0, 0);
  col->addWidget(andNote);
  col->addSpacing(16);

  auto* yearRow = new QHBoxLayout;
  yearRow->setSpacing(8);
  yearRow->addWidget(labelStyle(t.searchFilterYear(), area));
  yearValue_ = mutedSmall(QString(), area);
  yearRow->addWidget(yearValue_, 1);
  col->addLayout(yearRow);
  years_ = new RangeSlider(kYearFirst, kYearLast, kYearLast - kYearFirst, area);
  years_->setAccessibleName(t.searchFilterYear());
  a11y::setRole(years_, QAccessible::Slider);
  years_->setValues(yearStart_, yearEnd_);
  connect(years_, &RangeSlider::valuesChanged, this, &SearchFilterSheet::setYearRange);
  col->addWidget(years_);
  yearNote_ = mutedSmall(t.searchYearFilterNote(), area);
  col->addWidget(yearNote_);
  col->addSpacing(8);

  auto* ratingRow = new QHBoxLayout;
  ratingRow->setSpacing(8);
  ratingRow->addWidget(labelStyle(t.searchMinRating(), area));
  ratingValue_ = mutedSmall(QString(), area);
  ratingRow->addWidget(ratingValue_, 1);
  col->addLayout(ratingRow);
  rating_ = new QSlider(Qt::Horizontal, area);
  rating_->setAccessibleName(t.searchMinRating());
  rating_->setRange(0, 10);
  rating_->setPageStep(1);
  // The slider counts half points: a rating of 3.5 stands at 7, and moving to 8 gives 8 / 2.0 =
  // 4.0. A stored rating between steps, such as 3.7, is shown at 7 (7.4 rounded) but stays 3.7 in
  // values_ until the slider moves.
  rating_->setValue(int(std::lround(values_.ratingMin * 2)));
  styleSlider(rating_);
  connect(rating_, &QSlider::valueChanged, this, [this](int v) { setRating(v / 2.0); });
  col->addWidget(rating_);
  col->addStretch();

  // The bar sits outside the scroll area, so the buttons stay in view however long the filters
  // get.
  buttonBar_ = new QWidget(this);
  buttonBar_->setAutoFillBackground(true);
  QPalette pal = buttonBar_->palette();
  pal.setColor(QPalette::Window, Theme::current().surfaceContainer);
  buttonBar_->setPalette(pal);
  // Constructing the layout with the widget installs it there. rebuildButtons casts it back to
  // QHBoxLayout without a check, so the type here and there must stay the same.
  new QHBoxLayout(buttonBar_);
  buttonBar_->layout()->setContentsMargins(20, 8, 20, 12);
  outer->addWidget(buttonBar_);
  rebuildButtons();

  // Has to come after everything above, since refresh reaches into the chip rows, the fields, both
  // sliders and their labels.
  refresh();
  if (tagField_) tagField_->clear();
}

void SearchFilterSheet::resizeEvent(QResizeEvent*) {
  // Icons alone below 380 px, and wherever the labels (longer in some languages) would not
  // fit three equal buttons.
  const bool narrow = width() < 380 || width() < labelledWidth_;
  // The buttons are remade only when the width crosses the limit, not on each resize step.
  if (narrow != narrow_) {
    narrow_ = narrow;
    rebuildButtons();
  }
}

void SearchFilterSheet::rebuildButtons() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* row = static_cast<QHBoxLayout*>(buttonBar_->layout());
  clearLayout(row);
  struct Spec {
    uint icon;
    QString text;
    std::function<void()> run;
    int style;  // 0 text/tonal, 1 outlined, 2 filled
  };
  // The list ends with this call, but connect copies each run function into its connection, so the
  // buttons can use them later.
  const Spec specs[] = {
      {kClose, t.playerCancel(),
       [this] {
         // Finishing without a value is the cancelling path; doApply passes true.
         if (ModalSheet* sheet = ModalSheet::of(this)) sheet->finish();
       },
       0},
      {kRestart, t.settingsReset(), [this] { doReset(); }, 1},
      {kCheck, t.searchApply(), [this] { doApply(); }, 2},
  };
  row->setSpacing(8);
  int widest = 0;
  for (const Spec& spec : specs) {
    auto* b = new QPushButton(buttonBar_);
    const QColor ink = spec.style == 2 ? s.onPrimary : s.primary;
    b->setIcon(AppIcons::icon(spec.icon, ink, 18));
    b->setCursor(Qt::PointingHandCursor);
    QString style = spec.style == 2   ? QString()
                    : spec.style == 1 ? QStringLiteral(
                                            "QPushButton { background: transparent; "
                                            "color: %1; border: 1px solid %2; }")
                                            .arg(cssColor(s.primary), cssColor(s.outline))
                                      : QStringLiteral("QPushButton { background: %1; color: %2; }")
                                            .arg(cssColor(s.secondaryContainer),
                                                 cssColor(s.onSecondaryContainer));
    b->setStyleSheet(style);
    if (narrow_) {
      b->setToolTip(spec.text);
      b->setFixedWidth(56);
      // A stretch before each icon, and one more after the last, spreads the three fixed-width
      // buttons evenly over the row.
      row->addStretch();
      row->addWidget(b);
    } else {
      b->setText(spec.text);
      row->addWidget(b, 1);
    }
    connect(b, &QPushButton::clicked, this, spec.run);
    // Measured only while the labels are shown. In the narrow form labelledWidth_ keeps its last
    // value, which resizeEvent needs to tell when the labels fit again.
    if (!narrow_) widest = std::max(widest, b->sizeHint().width());
  }
  if (narrow_) {
    row->addStretch();
  } else {
    const QMargins m = row->contentsMargins();
    // All three buttons get equal shares, so the widest label counts three times. With a widest
    // button of 120 px this is 20 + 20 + 2 * 8 + 360 = 416, so a sheet 400 px wide shows icons
    // alone although it passes the 380 limit.
    labelledWidth_ = m.left() + m.right() + 2 * row->spacing() + 3 * widest;
  }
}

// Brings the widgets in line with the sheet's state. Handlers change the state first and then call
// this, so it must not alter the criteria itself. The focus positions are read before the chip
// rows are cleared, as afterwards there would be no focused chip to find.
void SearchFilterSheet::refresh() {
  const AppLocalizations& t = l10n();
  // The rows of chips are made anew; one that had the focus gives it back at its place.
  const int tagFocus = focusedIndex(tagChips_), suggestionFocus = focusedIndex(suggestionChips_);
  // Working tags.
  tagChips_->clear();
  for (const TagItem& tag : values_.tags) {
    auto* chip = new Chip(tag.name, tagChipsBox_);
    chip->setDeletable(true);
    chip->setSelected(true);
    // The handlers keep their own copy of the slug: removeTag takes the entry that tag refers to
    // out of the list.
    const QString slug = tag.slug;
    connect(chip, &Chip::deleteClicked, this, [this, slug] { removeTag(slug); });
    // A click on the chip's body removes the tag just as its delete button does.
    connect(chip, &Chip::clicked, this, [this, slug] { removeTag(slug); });
    tagChips_->addWidget(chip);
  }
  tagChipsBox_->setVisible(!values_.tags.isEmpty());
  // Categories.
  for (int i = 0; i < categoryChips_->count(); ++i)
    static_cast<Chip*>(categoryChips_->itemAt(i)->widget())
        ->setSelected(categories_.value(i) == category_);
  tagField_->setPlaceholderText(t.searchTagSearchHint(categoryLabel(category_)));
  // Suggestions.
  suggestionChips_->clear();
  for (const TagItem& tag : suggestions_) {
    auto* chip = new Chip(tag.name, suggestionsBox_->widget());
    // The whole tag is copied into the handler, because addTag removes the matching entry from
    // suggestions_ while it still uses its argument.
    connect(chip, &Chip::clicked, this, [this, tag] { addTag(tag); });
    suggestionChips_->addWidget(chip);
  }
  // The hint and the suggestion list exclude each other, so an empty list leaves no blank scroll
  // area.
  suggestionsEmpty_->setVisible(suggestions_.isEmpty());
  suggestionsBox_->setVisible(!suggestions_.isEmpty());
  // Chips made now would come after the buttons at the bottom: Tab follows the sheet down.
  focusorder::placeAfter(exact_, widgetsOf(tagChips_));
  // Anchored to the last stop inside the field's box, so that a stop the box has after the line
  // edit still comes before the suggestions.
  focusorder::placeAfter(focusorder::lastStop(tagFieldBox_), widgetsOf(suggestionChips_));
  // When the last tag has been removed, the focus moves on to the first category chip, or to the
  // tag field if there are no categories.
  if (tagFocus >= 0)
    refocus(tagChips_, tagFocus,
            categoryChips_->count() > 0 ? categoryChips_->itemAt(0)->widget() : tagField_);
  // After the suggestion at place 2 is added, the focus lands on the one that moved up to place 2,
  // so several can be picked in a row from the keyboard.
  if (suggestionFocus >= 0) refocus(suggestionChips_, suggestionFocus, tagField_);
  // Years and rating.
  const bool fullSpan = yearStart_ <= kYearFirst && yearEnd_ >= kYearLast;
  yearValue_->setText(fullSpan ? t.searchFilterAll()
                               : t.searchYearRange(std::lround(yearStart_), std::lround(yearEnd_)));
  yearNote_->setVisible(!fullSpan);
  years_->setAccessibleDescription(yearValue_->text());
  ratingValue_->setText(values_.ratingMin > 0
                            ? t.searchRatingValue(QString::number(values_.ratingMin, 'f', 1))
                            : t.searchFilterAll());
  rating_->setToolTip(values_.ratingMin > 0 ? QString::number(values_.ratingMin, 'f', 1)
                                            : t.searchFilterAll());
}

// Tags are told apart by slug, not by name, and adding one that is already chosen changes nothing.
void SearchFilterSheet::addTag(const TagItem& tag) {
  for (const TagItem& t : values_.tags)
    if (t.slug == tag.slug) return;
  values_.tags.append(tag);
  suggestions_.removeIf([&](const TagItem& s) { return s.slug == tag.slug; });
  refresh();
}

// The removed tag does not go back among the suggestions at once. It can return with the next
// reply, which no longer filters it out.
void SearchFilterSheet::removeTag(const QString& slug) {
  values_.tags.removeIf([&](const TagItem& t) { return t.slug == slug; });
  refresh();
}

void SearchFilterSheet::chooseCategory(const QString& category) {
  category_ = category;
  // The old suggestions belong to the previous category. They are dropped before the request
  // because a failed request leaves the list untouched and would otherwise keep them under the new
  // category. The request goes out even when the field is empty.
  suggestions_.clear();
  refresh();
  fetchTags(tagField_->text().trimmed());
}

// The text is taken by value because the coroutine goes on after its caller, and the caller's
// string, are gone.
QCoro::Task<void> SearchFilterSheet::fetchTags(QString text) {
  // Each request takes a new number, and a reply counts only if no later request has started.
  // Typing "a" and then "ab" discards the answer for "a" even if it arrives last.
  const quint64 generation = ++generation_;
  QPointer<SearchFilterSheet> self(this);
  try {
    auto request = client_->listTags(category_, 40, text);
    QList<TagItem> found = co_await request;
    // The sheet may have been closed during the wait, so self is tested first; reading generation_
    // of a deleted sheet would be undefined.
    if (!self || generation != generation_) co_return;
    // Filtered when the reply arrives, not when it was asked for, so a tag added during the wait
    // is not offered again.
    found.removeIf([&](const TagItem& s) {
      for (const TagItem& t : values_.tags)
        if (t.slug == s.slug) return true;
      return false;
    });
    suggestions_ = found;
    refresh();
  } catch (const std::exception&) {
    // The suggestions stay as they were.
  }
}

void SearchFilterSheet::setYearRange(double start, double end) {
  yearStart_ = start;
  yearEnd_ = end;
  {
    // Writing the values back could emit valuesChanged and enter this method again, so the slider
    // is silenced for the call.
    const QSignalBlocker quiet(years_);
    years_->setValues(start, end);
  }
  refresh();
}

void SearchFilterSheet::setRating(double rating) {
  values_.ratingMin = rating;
  refresh();
}

// No refresh is needed, since no other part of the sheet depends on the switch.
void SearchFilterSheet::setExact(bool exact) { values_.exact = exact; }

// Resets the working copy and the widgets but leaves the sheet open; the search itself changes
// only once doApply runs. The chosen category stays.
void SearchFilterSheet::doReset() {
  values_.tags.clear();
  tagField_->clear();
  suggestions_.clear();
  values_.exact = true;
  exact_->setChecked(true);
  years_->setValues(kYearFirst, kYearLast);
  rating_->setValue(0);
  // The slider calls above may emit nothing, as QSlider does when its value does not change.
  // Calling the setters directly sets the stored range and rating in either case; a rating of 3.7
  // would not be left behind by a slider already at the right place.
  setYearRange(kYearFirst, kYearLast);
  setRating(0);
}

void SearchFilterSheet::doApply() {
  SearchController::SheetValues v = values_;
  const qint64 start = std::lround(yearStart_), end = std::lround(yearEnd_);
  // A handle at the end of the scale means no limit on that side, so only a year strictly inside
  // is passed on. With the start at kYearFirst + 1 and the end at kYearLast, yearMin is set and
  // yearMax stays empty.
  v.yearMin = start > kYearFirst ? std::optional<qint64>(start) : std::nullopt;
  v.yearMax = end < kYearLast ? std::optional<qint64>(end) : std::nullopt;
  // The values are handed over before the sheet is told to finish, so the caller has them by the
  // time the sheet reports its result.
  if (apply_) apply_(v);
  if (ModalSheet* sheet = ModalSheet::of(this)) sheet->finish(true);
}

// ---------------------------------------------------------------- facet picker

FacetPickerSheet::FacetPickerSheet(const QString& title, QList<FacetCount> values,
                                   std::optional<QString> current,
                                   std::function<void(std::optional<QString>)> onPick,
                                   QWidget* parent)
    : QWidget(parent),
      title_(title),
      values_(std::move(values)),
      current_(std::move(current)),
      onPick_(std::move(onPick)) {
  QLineEdit* field = nullptr;
  rows_ = pickerFrame(
      this, title, l10n().searchFilterPlaceholder(), true,
      [this](const QString& t) { setFilter(t); }, &field);
  field_ = field;
  // rows_ must be set first, because rebuild clears and fills that layout.
  rebuild();
  setFocusProxy(field_);  // the sheet gives its focus here once shown
}

void FacetPickerSheet::setFilter(const QString& text) {
  if (text == filter_) return;
  filter_ = text;
  rebuild();
}

void FacetPickerSheet::rebuild() {
  clearLayout(rows_);
  QWidget* box = rows_->parentWidget();
  // The filter ignores case and surrounding spaces, so " rock " finds "Hard Rock". A filter of
  // spaces alone counts as empty and shows the full list.
  const QString q = filter_.trimmed().toLower();
  // Each row copies this small function into its handler, so it may end with rebuild; it holds
  // only the sheet's pointer.
  const auto pick = [this](std::optional<QString> value) {
    if (onPick_) onPick_(value);
  };
  // The row for no restriction reports an empty optional and is marked when nothing is chosen. It
  // is left out while filtering, so that only matches are listed.
  if (q.isEmpty()) {
    auto* all = pickRow(l10n().searchAllOf(title_), !current_, std::nullopt, box);
    all->setHeavyWhenSelected(false);
    connect(all, &ListRow::clicked, this, [pick] { pick(std::nullopt); });
    rows_->addWidget(all);
  }
  int shown = 0;
  for (const FacetCount& f : values_) {
    if (!q.isEmpty() && !f.value.toLower().contains(q)) continue;
    ++shown;
    auto* row = pickRow(f.value, current_ == f.value, f.count, box);
    const QString value = f.value;
    connect(row, &ListRow::clicked, this, [pick, value] { pick(value); });
    rows_->addWidget(row);
  }
  // Based on the values alone: an empty list shows this message under the row for all, even
  // without a filter.
  if (shown == 0) {
    auto* none = new QLabel(l10n().searchNoMatch(), box);
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(24, 24, 24, 24);
    rows_->addWidget(none);
  }
  box->adjustSize();
  fitSheet(box);
}

// Lists the rows as shown, with " *" after a selected one. The no-match label is not a ListRow and
// is skipped.
QStringList FacetPickerSheet::rowTitles() const {
  QStringList out;
  for (int i = 0; i < rows_->count(); ++i)
    if (auto* row = qobject_cast<ListRow*>(rows_->itemAt(i)->widget()))
      out << row->title() + (row->selectedRow() ? QStringLiteral(" *") : QString());
  return out;
}

// ---------------------------------------------------------------- collection picker

CollectionPickerSheet::CollectionPickerSheet(QList<Collection> collections,
                                             std::optional<QString> current,
                                             std::function<void(std::optional<QString>)> onPick,
                                             QWidget* parent)
    : QWidget(parent),
      collections_(std::move(collections)),
      current_(std::move(current)),
      onPick_(std::move(onPick)) {
  // A family opens already expanded when one of its members is the current choice.
  for (const CollectionFamily& f : collectionFamilies())
    if (current_ && current_->startsWith(f.memberPrefix)) expanded_.insert(f.key);
  // The field appears from nine collections on; with eight or fewer, pickerFrame leaves field_
  // alone, which is why it is tested below.
  rows_ = pickerFrame(
      this, l10n().searchChooseCollection(), l10n().searchFilterCollections(),
      collections_.size() > 8, [this](const QString& t) { setFilter(t); }, &field_);
  rebuild();
  // The filter field is there to be chosen; the sheet opens on its first row.
  if (field_)
    if (auto* first = rows_->parentWidget()->findChild<ListRow*>()) setFocusProxy(first);
}

void CollectionPickerSheet::setFilter(const QString& text) {
  if (text == filter_) return;
  filter_ = text;
  rebuild();
}

void CollectionPickerSheet::toggleFamily(const QString& key) {
  // remove answers false when the key was not in the set, and only then is it inserted, so one
  // line switches both ways.
  if (!expanded_.remove(key)) expanded_.insert(key);
  rebuild();
}

// Shows one of two forms: with a filter, a flat list of matching collections; without one, the row
// for all followed by single collections and families that can be opened. Expanded families are
// kept in expanded_, so they are open again when the filter is cleared.
void CollectionPickerSheet::rebuild() {
  clearLayout(rows_);
  QWidget* box = rows_->parentWidget();
  const QString q = filter_.trimmed().toLower();
  const auto pick = [this](std::optional<QString> value) {
    if (onPick_) onPick_(value);
  };
  // Captures by reference because it is called only inside this method; the click handler it
  // connects lives longer and so copies pick and the slug.
  const auto collectionRow = [&](const Collection& c, const QString& label, int indent) {
    auto* row = pickRow(label, current_ == c.slug,
                        c.filesCount > 0 ? std::optional<qint64>(c.filesCount) : std::nullopt, box);
    row->setIndent(indent);
    const QString slug = c.slug;
    connect(row, &ListRow::clicked, this, [pick, slug] { pick(slug); });
    rows_->addWidget(row);
  };
  // A collection without a name is listed under its slug.
  const auto nameOf = [](const Collection& c) { return c.name.isEmpty() ? c.slug : c.name; };
  // Families are not grouped here, so a member is found even when its family is closed. Name and
  // slug are both searched.
  if (!q.isEmpty()) {
    for (const Collection& c : collections_)
      if (c.name.toLower().contains(q) || c.slug.toLower().contains(q))
        collectionRow(c, nameOf(c), 0);
  } else {
    auto* all = pickRow(l10n().searchPlaylistSourceAll(), !current_, std::nullopt, box);
    connect(all, &ListRow::clicked, this, [pick] { pick(std::nullopt); });
    rows_->addWidget(all);
    for (const CollectionEntry& entry : groupCollections(collections_)) {
      if (const auto* single = std::get_if<SingleCollectionEntry>(&entry)) {
        collectionRow(single->collection, nameOf(single->collection), 0);
        continue;
      }
      const auto& family = std::get<CollectionFamilyEntry>(entry);
      // A whole family is chosen by the prefix plus its key, while a member is chosen by its plain
      // slug, so the receiver can tell the two apart.
      const QString value = kFamilyPrefix + family.key;
      // The family is marked for a chosen member too, so a closed family still shows that the
      // choice lies within it. When it is open, both the family and that member are marked.
      const bool highlighted = current_ == value || family.contains(current_);
      auto* line = new QWidget(box);
      auto* hl = new QHBoxLayout(line);
      hl->setContentsMargins(0, 0, 8, 0);
      hl->setSpacing(0);
      // This row's parent is the line, not the box, so code that looks for rows has to search one
      // level deeper, as rowTitles does.
      auto* row = pickRow(family.label, highlighted, family.filesCount(), line);
      connect(row, &ListRow::clicked, this, [pick, value] { pick(value); });
      hl->addWidget(row, 1);
      const bool open = expanded_.contains(family.key);
      auto* expand = new QToolButton(line);
      expand->setAutoRaise(true);
      expand->setIcon(
          AppIcons::icon(open ? kCollapse : kExpand, Theme::current().onSurfaceVariant, 18));
      expand->setFixedSize(32, 32);
      const QString key = family.key;
      connect(expand, &QToolButton::clicked, this, [this, key] { toggleFamily(key); });
      hl->addWidget(expand);
      rows_->addWidget(line);
      if (open)
        for (const Collection& m : family.members) collectionRow(m, collectionMemberLabel(m), 24);
    }
  }
  box->adjustSize();
  fitSheet(box);
}

QStringList CollectionPickerSheet::rowTitles() const {
  QStringList out;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    auto* row = qobject_cast<ListRow*>(w);
    // A family's ListRow sits inside a plain widget beside the expand button, so it is looked up
    // among that widget's children.
    if (!row && w) row = w->findChild<ListRow*>();
    if (row) out << row->title() + (row->selectedRow() ? QStringLiteral(" *") : QString());
  }
  return out;
}

// ---------------------------------------------------------------- showing them

namespace {
// The outer optional tells whether a choice was made, the inner one what it was. Dismissing the
// sheet gives an empty outer value, the row for all gives a set outer value with an empty inner
// one, and a named row gives both.
QCoro::Task<std::optional<std::optional<QString>>> askPick(
    QPointer<QWidget> host,
    std::function<QWidget*(std::function<void(std::optional<QString>)>)> make) {
  if (!host) co_return std::nullopt;
  // Shared between this coroutine and the callback stored in the picker. It starts empty and stays
  // so if no row is clicked.
  auto picked = std::make_shared<std::optional<std::optional<QString>>>();
  // Declared before make runs because the callback needs the picker that make is about to return.
  // The constructors do not call it, so the pointer is filled by the time a row is clicked.
  QWidget* content = nullptr;
  content = make([picked, &content](std::optional<QString> value) {
    *picked = value;
    // Finishing the sheet is what ends the wait below; the choice has been stored before that.
    if (ModalSheet* sheet = ModalSheet::of(content)) sheet->finish(true);
  });
  QFuture<QVariant> answer = ModalSheet::ask(host, content, SheetSize{0.7, 0, {}});
  co_await answer;
  co_return *picked;
}
}  // namespace

QCoro::Task<std::optional<std::optional<QString>>> pickFacet(QPointer<QWidget> host, QString title,
                                                             QList<FacetCount> values,
                                                             std::optional<QString> current) {
  // The lambda refers to the parameters of this coroutine. They were taken by value and stay alive
  // in its frame until the awaited task is done.
  auto asking = askPick(host, [&](std::function<void(std::optional<QString>)> pick) {
    return new FacetPickerSheet(title, values, current, std::move(pick));
  });
  co_return co_await asking;
}

QCoro::Task<std::optional<std::optional<QString>>> pickCollection(QPointer<QWidget> host,
                                                                  QList<Collection> collections,
                                                                  std::optional<QString> current) {
  // Both pickers share askPick and differ only in the widget made here, so their results have the
  // same meaning.
  auto asking = askPick(host, [&](std::function<void(std::optional<QString>)> pick) {
    return new CollectionPickerSheet(collections, current, std::move(pick));
  });
  co_return co_await asking;
}
