#pragma once
// Screen readers read a control by its role: a control that paints itself on a plain widget
// would be read as a filler, a checkable destination as a check box. a11y::setRole says
// what such a control is (a button, a link, a tab, a slider, a list …), once, where it is
// made. A reader's press clicks a button (else sends it Return, as the keys do); a widget
// that also derives from AccessibleValue answers its value, one from AccessibleItems the
// items it paints (a strip of cards), each a child with its own name. The factory is
// installed with keyboardaccess::install(). GUI thread.

#include <QAccessible>
#include <QRect>
#include <QString>

class QWidget;

// A slider that paints itself.
class AccessibleValue {
public:
  virtual ~AccessibleValue() = default;
  virtual double accessibleValue() const = 0;
  virtual double accessibleMinimum() const = 0;
  virtual double accessibleMaximum() const = 0;
  // What a reader says for the value (a time, a choice); the number when empty.
  virtual QString accessibleValueText() const { return {}; }
  virtual void setAccessibleValue(double) {}
};

// A widget that paints a row of items (cards) rather than a widget per item.
class AccessibleItems {
public:
  virtual ~AccessibleItems() = default;
  virtual int accessibleItemCount() const = 0;
  virtual QString accessibleItemName(int index) const = 0;
  // The item's box in the widget's coordinates.
  virtual QRect accessibleItemRect(int index) const = 0;
  // The item the keys are on (-1: none).
  virtual int accessibleCurrentItem() const = 0;
  virtual void activateAccessibleItem(int index) = 0;
};

namespace a11y {

void setRole(QWidget* w, QAccessible::Role role);
// A choice that paints its own mark (an entry holding a radio button that is not a Tab
// stop): read with that role, checked or not.
void setChecked(QWidget* w, QAccessible::Role role, bool checked);
// Tells a reader that the keys moved to `item` of an AccessibleItems widget.
void itemFocused(QWidget* w, int item);
void installFactory();

}  // namespace a11y
