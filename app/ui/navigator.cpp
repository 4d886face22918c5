/*
 * Keeps the page history in entries_, bottom first, and shows its last page through
 * QStackedWidget. A change to the history must update both. Pops go through dropTop, which emits
 * routePopped and runs the callback left by push; setRoot discards pages without either.
 */
#include "ui/navigator.h"

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

Navigator::~Navigator() = default;

Navigator* Navigator::of(QWidget* inside) {
  // Starts at the parent, so a nested navigator finds the outer one, not itself.
  for (QWidget* w = inside ? inside->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* n = qobject_cast<Navigator*>(w)) return n;
  return nullptr;
}

void Navigator::setRoot(QWidget* page) {
  while (!entries_.empty()) {
    Entry e = std::move(entries_.back());
    entries_.pop_back();
    if (e.page) {
      removeWidget(e.page);
      e.page->deleteLater();
    }
  }
  if (!page) return;
  entries_.push_back({page, QStringLiteral("/"), {}});
  addWidget(page);
  setCurrentWidget(page);
}

void Navigator::push(QWidget* page, const QString& routeName, std::function<void()> onPopped) {
  if (!page) return;
  entries_.push_back({page, routeName, std::move(onPopped)});
  addWidget(page);
  setCurrentWidget(page);
  emit routePushed(routeName);
}

void Navigator::dropTop() {
  Entry e = std::move(entries_.back());
  entries_.pop_back();
  // Shown before the old page is removed, or QStackedWidget would pick the next page itself.
  if (!entries_.empty() && entries_.back().page) setCurrentWidget(entries_.back().page);
  if (e.page) {
    removeWidget(e.page);
    // Deferred, since the pop may come from a control inside this page.
    e.page->deleteLater();
  }
  emit routePopped(e.name);
  // Runs last, from the moved-out entry, so the callback may push or pop again.
  if (e.onPopped) e.onPopped();
}

bool Navigator::pop() {
  if (entries_.size() <= 1) return false;
  dropTop();
  return true;
}

bool Navigator::back() {
  if (auto* handler = dynamic_cast<BackHandler*>(topPage()); handler && handler->handleBack())
    return true;
  return pop();
}

void Navigator::popToRoot() {
  while (entries_.size() > 1) dropTop();
}

QWidget* Navigator::topPage() const {
  return entries_.empty() ? nullptr : entries_.back().page.data();
}

QWidget* Navigator::rootPage() const {
  return entries_.empty() ? nullptr : entries_.front().page.data();
}

QStringList Navigator::routeNames() const {
  QStringList names;
  for (const Entry& e : entries_) names << e.name;
  return names;
}
