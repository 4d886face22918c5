/*
 * Answers assistive technology for widgets that carry a role property, so a self-painted control
 * is read as what it is. setRole stores the role on the widget and registers a RoleAccessible for
 * it; roleFactory builds the same object from the stored property when Qt asks for an interface.
 * RoleAccessible takes its answers live from the widget, through AccessibleValue or
 * AccessibleItems when the widget also derives from them. For painted items it creates
 * ItemAccessible children on first request and keeps their ids by index until it is destroyed.
 */
#include "ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

// Dynamic properties keep both facts on the widget itself. One that was never set reads as an
// invalid QVariant, which is how the code tells "not checkable" from "unchecked".
constexpr char kRoleProperty[] = "quavenAccessibleRole";
constexpr char kCheckedProperty[] = "quavenAccessibleChecked";

class RoleAccessible;

// One painted item of an AccessibleItems widget.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  ItemAccessible(QWidget* owner, int index) : owner_(owner), index_(index) {}

  // Goes false when the widget is destroyed (the QPointer clears) or the row shrinks: with 5 items
  // cut to 2, the child for index 3 turns invalid, and answers again if the row regrows.
  bool isValid() const override { return owner_ && index_ < items()->accessibleItemCount(); }
  // No QObject stands behind a painted item, so its interface is not tied to one's destruction;
  // RoleAccessible deletes it by id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return owner_ && owner_->window() ? owner_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return owner_ ? QAccessible::queryAccessibleInterface(owner_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? items()->accessibleItemName(index_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = items()->accessibleItemRect(index_);
    return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    const bool current = items()->accessibleCurrentItem() == index_;
    s.selected = current;
    s.focused = current && owner_->hasFocus();
    const QRect r = items()->accessibleItemRect(index_);
    // An item scrolled partly into the widget still counts as on screen. In a widget 300 wide, an
    // item starting at x = 320 is offscreen, one starting at 290 is not.
    s.offscreen = !owner_->isVisible() || !owner_->rect().intersects(r);
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // The result travels as void*, so the cast to the action base must come first: that base sits
    // at another address than the object's start.
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) items()->activateAccessibleItem(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  AccessibleItems* items() const { return dynamic_cast<AccessibleItems*>(owner_.data()); }
  QPointer<QWidget> owner_;
  int index_;
};

class RoleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
  RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  // The items' interfaces were registered by child() and belong to this object, so they go with
  // it.
  ~RoleAccessible() override {
    for (QAccessible::Id id : std::as_const(items_)) QAccessible::deleteAccessibleInterface(id);
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The value interface is offered only when the widget derives from AccessibleValue; the value
    // methods below rely on that and do not test value() again.
    if (t == QAccessible::ValueInterface && value())
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::Role role() const override {
    // A line that is a link only while it leads somewhere is text the rest of the time.
    const QAccessible::Role r = QAccessibleWidget::role();
    return r == QAccessible::Link && widget()->focusPolicy() == Qt::NoFocus ? QAccessible::StaticText
                                                                          : r;
  }

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    // An accessible name set on the widget wins; the visible text of a button or label fills in
    // when there is none.
    if (t == QAccessible::Name && s.isEmpty()) {
      if (auto* b = qobject_cast<QAbstractButton*>(widget())) s = b->text();
      else if (auto* l = qobject_cast<QLabel*>(widget())) s = l->text();
    }
    if (t == QAccessible::Value && value()) {
      s = value()->accessibleValueText();
      if (s.isEmpty()) s = QString::number(value()->accessibleValue());
    }
    return s;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // A mark set through setChecked() comes before the button's own check state, so a self-painted
    // choice is read by its property even if its widget is a checkable button.
    if (const QVariant checked = widget()->property(kCheckedProperty); checked.isValid()) {
      s.checkable = true;
      s.checked = checked.toBool();
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget()); b && b->isCheckable()) {
      // A tab is reported as selected rather than checked, so a checkable button serving as a tab
      // is not announced like a check box.
      if (role() == QAccessible::PageTab) {
        s.selectable = true;
        s.selected = b->isChecked();
      } else {
        s.checkable = true;
        s.checked = b->isChecked();
      }
    }
    return s;
  }

  int childCount() const override {
    return items() ? items()->accessibleItemCount() : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    if (!items()) return QAccessibleWidget::child(index);
    if (index < 0 || index >= items()->accessibleItemCount()) return nullptr;
    // The reference lets the new id land straight in the hash. A repeated request for an index
    // returns the same interface, which indexOfChild() needs because it compares pointers.
    QAccessible::Id& id = items_[index];
    if (!id) id = QAccessible::registerAccessibleInterface(new ItemAccessible(widget(), index));
    return QAccessible::accessibleInterface(id);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!items()) return QAccessibleWidget::indexOfChild(child);
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    if (!items()) return QAccessibleWidget::focusChild();
    const int current = items()->accessibleCurrentItem();
    return widget()->hasFocus() && current >= 0 ? child(current) : nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!items()) return QAccessibleWidget::childAt(x, y);
    // Readers ask in screen coordinates while item boxes are in the widget's, the reverse of the
    // mapping in ItemAccessible::rect(). Where boxes overlap, the lowest index wins.
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < items()->accessibleItemCount(); ++i)
      if (items()->accessibleItemRect(i).contains(at)) return child(i);
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (pressable()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name != pressAction() || !pressable()) return QAccessibleWidget::doAction(name);
    if (auto* b = qobject_cast<QAbstractButton*>(widget())) {
      b->click();
      return;
    }
    // A control that is not a QAbstractButton has no click(), so it gets Return pressed and
    // released, and its own key handling does the work.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(widget(), &key);
    }
  }

  // QAccessibleValueInterface
  QVariant currentValue() const override { return value()->accessibleValue(); }
  void setCurrentValue(const QVariant& v) override { value()->setAccessibleValue(v.toDouble()); }
  QVariant maximumValue() const override { return value()->accessibleMaximum(); }
  QVariant minimumValue() const override { return value()->accessibleMinimum(); }
  QVariant minimumStepSize() const override { return 0; }

private:
  // Goes by role() rather than the stored role: a link whose focus policy is NoFocus reads as
  // static text there, so it offers no press either.
  bool pressable() const {
    switch (role()) {
      case QAccessible::Button:
      case QAccessible::PageTab:
      case QAccessible::Link:
      case QAccessible::CheckBox:
      case QAccessible::RadioButton:
      case QAccessible::ButtonMenu:
      case QAccessible::ButtonDropDown:
        return widget()->isEnabled();
      default:
        return false;
    }
  }
  AccessibleValue* value() const { return dynamic_cast<AccessibleValue*>(widget()); }
  AccessibleItems* items() const { return dynamic_cast<AccessibleItems*>(widget()); }

  mutable QHash<int, QAccessible::Id> items_;
};

// Returning null passes the object on to Qt's other factories, so widgets without a role keep
// their usual interface.
QAccessibleInterface* roleFactory(const QString&, QObject* o) {
  if (!o || !o->isWidgetType()) return nullptr;
  const QVariant role = o->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new RoleAccessible(static_cast<QWidget*>(o), QAccessible::Role(role.toInt()));
}

}  // namespace

namespace a11y {

void setRole(QWidget* w, QAccessible::Role role) {
  if (!w) return;
  w->setProperty(kRoleProperty, int(role));
  // Qt's own factory answers first for the classes it knows (a push button, a label): the
  // interface is put in its place at once.
  QAccessible::registerAccessibleInterface(new RoleAccessible(w, role));
}

void setChecked(QWidget* w, QAccessible::Role role, bool checked) {
  if (!w) return;
  // Stored before setRole() registers the interface, so its first state already includes the mark.
  w->setProperty(kCheckedProperty, checked);
  setRole(w, role);
}

void itemFocused(QWidget* w, int item) {
  // A focus event for a widget without the keyboard focus would pull the reader away from where
  // the user is. The index is zero-based, as in child().
  if (!w || item < 0 || !QAccessible::isActive() || !w->hasFocus()) return;
  QAccessibleEvent event(w, QAccessible::Focus);
  event.setChild(item);
  QAccessible::updateAccessibility(&event);
}

void installFactory() {
  // Later calls do nothing, so the factory is not added to Qt's list twice.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(roleFactory);
}

}  // namespace a11y
