#pragma once
// The sheets of the search screen:
//  - SearchFilterSheet: exact search, tags of the catalogue's vocabulary, a year range and a
//    minimum rating, edited on a private copy; only Apply hands them to the screen.
//  - FacetPickerSheet: one counted value of a facet (a format, a platform), or all.
//  - CollectionPickerSheet: all collections, one, a family, or one member of a family.
// Each answers through the ModalSheet it is shown in. categoryLabel is the label of a tag
// category, shared with the browse landing. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "blocks/collection_families.h"
#include "browse/search_controller.h"

class Chip;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class FlowLayout;
class RangeSlider;
class ToggleSwitch;

QString categoryLabel(const QString& category);

class SearchFilterSheet : public QWidget {
  Q_OBJECT
public:
  static constexpr int kYearFirst = 1980;
  static constexpr int kYearLast = 2026;

  using Apply = std::function<void(const SearchController::SheetValues&)>;
  SearchFilterSheet(SearchClient* client, const SearchController& screen,
                    std::optional<QString> initialCategory, Apply apply, QWidget* parent = nullptr);

  const SearchController::SheetValues& working() const { return values_; }
  // The sheet's operations, as its controls run them.
  void addTag(const TagItem& tag);
  void removeTag(const QString& slug);
  void chooseCategory(const QString& category);
  QCoro::Task<void> fetchTags(QString text);
  void setYearRange(double start, double end);
  void setRating(double rating);
  void setExact(bool exact);
  void doReset();
  void doApply();
  const QList<TagItem>& suggestions() const { return suggestions_; }
  const QString& category() const { return category_; }

protected:
  void resizeEvent(QResizeEvent*) override;

private:
  void refresh();
  void rebuildButtons();

  SearchClient* client_;
  Apply apply_;
  SearchController::SheetValues values_;
  double yearStart_ = kYearFirst, yearEnd_ = kYearLast;
  QStringList categories_;
  QString category_;
  QList<TagItem> suggestions_;
  quint64 generation_ = 0;

  ToggleSwitch* exact_;
  FlowLayout* tagChips_;
  QWidget* tagChipsBox_;
  FlowLayout* categoryChips_;
  QLineEdit* tagField_;
  QWidget* tagFieldBox_ = nullptr;
  QLabel* suggestionsEmpty_;
  QScrollArea* suggestionsBox_;
  FlowLayout* suggestionChips_;
  QLabel* yearValue_;
  RangeSlider* years_;
  QLabel* yearNote_;
  QLabel* ratingValue_;
  QSlider* rating_;
  QWidget* buttonBar_;
  bool narrow_ = false;
  int labelledWidth_ = 0;  // what three labelled buttons of equal width need
};

class FacetPickerSheet : public QWidget {
  Q_OBJECT
public:
  // onPick gets a value, or none for all.
  FacetPickerSheet(const QString& title, QList<FacetCount> values, std::optional<QString> current,
                   std::function<void(std::optional<QString>)> onPick, QWidget* parent = nullptr);
  void setFilter(const QString& text);
  // The rows now listed (titles), for tests.
  QStringList rowTitles() const;

private:
  void rebuild();

  QString title_;
  QList<FacetCount> values_;
  std::optional<QString> current_;
  std::function<void(std::optional<QString>)> onPick_;
  QString filter_;
  QVBoxLayout* rows_;
  QLineEdit* field_;
};

class CollectionPickerSheet : public QWidget {
  Q_OBJECT
public:
  CollectionPickerSheet(QList<Collection> collections, std::optional<QString> current,
                        std::function<void(std::optional<QString>)> onPick,
                        QWidget* parent = nullptr);
  void setFilter(const QString& text);
  void toggleFamily(const QString& key);
  bool hasFilterField() const { return field_ != nullptr; }
  // Rows as "title" with " *" when highlighted, for tests.
  QStringList rowTitles() const;

private:
  void rebuild();

  QList<Collection> collections_;
  std::optional<QString> current_;
  std::function<void(std::optional<QString>)> onPick_;
  QString filter_;
  QSet<QString> expanded_;
  QVBoxLayout* rows_;
  QLineEdit* field_ = nullptr;
};

// Shows a picker in a modal sheet and answers its pick; none when dismissed.
// An answer of "all" is a present optional holding none.
QCoro::Task<std::optional<std::optional<QString>>> pickFacet(QPointer<QWidget> host, QString title,
                                                             QList<FacetCount> values,
                                                             std::optional<QString> current);
QCoro::Task<std::optional<std::optional<QString>>> pickCollection(QPointer<QWidget> host,
                                                                  QList<Collection> collections,
                                                                  std::optional<QString> current);
