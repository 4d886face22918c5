/*
 * Moves the focus among marked row widgets with the arrow, Home and End keys. Marking sets a
 * property and installs one shared event filter; each handled key press works out the run of rows
 * afresh from the window's focus order, so no list of rows has to be kept up to date.
 */
#include "ui/row_walk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "ui/focus_order.h"

namespace {

constexpr char kRowProperty[] = "quavenWalkRow";

bool isWalkRow(const QWidget* w) { return w->property(kRowProperty).toBool(); }

bool insideWalkRow(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (isWalkRow(p)) return true;
  return false;
}

// The rows of the run `row` is in, in the Tab order.
QList<QWidget*> walkRunOf(QWidget* row) {
  QList<QWidget*> shown;
  for (QWidget* w : focusorder::stops(row->window()))
    if (w == row || (w->isVisible() && w->isEnabled())) shown << w;
  const qsizetype at = shown.indexOf(row);
  // A row that is no Tab stop forms a run of its own, so the keys are consumed but move nothing.
  if (at < 0) return {row};
  qsizetype first = at, last = at;
  // Controls inside a row extend the run here and are left out below: from stops A, A's button, B,
  // the run is A, B.
  const auto joins = [](QWidget* w) { return isWalkRow(w) || insideWalkRow(w); };
  while (first > 0 && joins(shown[first - 1])) --first;
  while (last + 1 < shown.size() && joins(shown[last + 1])) ++last;
  QList<QWidget*> run;
  for (qsizetype i = first; i <= last; ++i)
    if (isWalkRow(shown[i])) run << shown[i];
  return run;
}

class RowWalkKeys : public QObject {
public:
  static RowWalkKeys& instance() {
    // Created at the first mark() and owned by the application object, which must exist by then.
    static RowWalkKeys* keys = new RowWalkKeys(qApp);
    return *keys;
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    int step = 0;
    switch (key->key()) {
      case Qt::Key_Up: step = -1; break;
      case Qt::Key_Down: step = 1; break;
      // An oversized step that the clamp cuts to the end of the run: from index 2 of 5 rows, End
      // gives 100002, which becomes 4.
      case Qt::Key_Home: step = -100000; break;
      case Qt::Key_End: step = 100000; break;
      default: return false;
    }
    auto* row = static_cast<QWidget*>(o);
    const QList<QWidget*> run = walkRunOf(row);
    const qsizetype at = run.indexOf(row);
    const qsizetype to = std::clamp<qsizetype>(at + step, 0, run.size() - 1);
    // As a list does, the keys stay on the row at either end instead of scrolling the page.
    if (at >= 0 && to != at) run[to]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
  }

private:
  using QObject::QObject;
};

}  // namespace

namespace rowwalk {

void mark(QWidget* row) {
  if (!row || isWalkRow(row)) return;
  row->setProperty(kRowProperty, true);
  row->installEventFilter(&RowWalkKeys::instance());
}

}  // namespace rowwalk
