// The keyboard in any window: layers (a sheet over a page) keep Tab and Escape to themselves
// and give the focus back; the focus ring follows the keyboard; Return presses buttons; the
// menu key opens a row's options; an icon button's tooltip names it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QApplication>
#include <QFuture>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "test_util.h"
#include "ui/accessible_roles.h"
#include "ui/keyboard_access.h"
#include "ui/layer_stack.h"
#include "ui/modal_sheet.h"
#include "ui/row_keys.h"
#include "ui/shared_widgets.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"

namespace {

// A page that counts the keys that reach it unanswered (its own back action).
class Page : public QWidget {
public:
  int escapes = 0;
  int spaces = 0;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) ++escapes;
    if (e->key() == Qt::Key_Space) ++spaces;
    e->accept();
  }
};

struct Window {
  Window() {
    page = new Page;
    auto* lay = new QVBoxLayout(page);
    a = new QPushButton(QStringLiteral("A"), page);
    field = new QLineEdit(page);
    b = new QPushButton(QStringLiteral("B"), page);
    lay->addWidget(a);
    lay->addWidget(field);
    lay->addWidget(b);
    auto* top = new QVBoxLayout(&window);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(page);
    window.resize(500, 600);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // A sheet of two buttons, opened from whatever has the focus.
  ModalSheet* openSheet(const QString& name) {
    auto* content = new QWidget;
    content->setObjectName(name);
    auto* lay = new QVBoxLayout(content);
    lay->addWidget(new QPushButton(name + QStringLiteral(" 1")));
    lay->addWidget(new QPushButton(name + QStringLiteral(" 2")));
    return ModalSheet::open(page, content);
  }
  QWidget window;
  Page* page;
  QPushButton* a;
  QLineEdit* field;
  QPushButton* b;
};

// A key as the window delivers it: to the focused control, else to the window.
void press(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  QTest::keyClick(to, Qt::Key(key), mods);
}

// What a list's screen does with a right click on its rows.
class MenuWatch : public QObject {
public:
  MenuWatch(QWidget* viewport, std::function<void(QPoint)> menu) : menu_(std::move(menu)) {
    viewport->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ContextMenu) return false;
    menu_(static_cast<QContextMenuEvent*>(e)->pos());
    return true;
  }

private:
  std::function<void(QPoint)> menu_;
};

QString focusText() {
  auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  return b ? b->text() : QString();
}

}  // namespace

TEST(Layers, EscapeClosesTheTopmostSheetWhereverTheFocusIs) {
  Window w;
  ModalSheet* lower = w.openSheet(QStringLiteral("lower"));
  ModalSheet* upper = w.openSheet(QStringLiteral("upper"));
  QFuture<QVariant> lowerResult = lower->result(), upperResult = upper->result();
  // The focus left outside both sheets, on the page below.
  w.field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.field);
  press(&w.window, Qt::Key_Escape);
  EXPECT_TRUE(upperResult.isFinished()) << "the topmost sheet stayed open";
  EXPECT_FALSE(lowerResult.isFinished()) << "Escape closed the sheet below too";
  EXPECT_EQ(w.page->escapes, 0) << "the page below took Escape";
  press(&w.window, Qt::Key_Escape);
  EXPECT_TRUE(lowerResult.isFinished());
  EXPECT_EQ(w.page->escapes, 0);
  waitUntil([&] { return w.window.findChildren<ModalSheet*>().isEmpty(); }, 2000);
  // With no sheet left the page has Escape again.
  w.a->setFocus();
  press(&w.window, Qt::Key_Escape);
  EXPECT_EQ(w.page->escapes, 1);
}

TEST(Layers, TabStaysInTheSheetAndTheFocusGoesBackToItsOpener) {
  Window w;
  w.b->setFocus();
  ModalSheet* sheet = w.openSheet(QStringLiteral("sheet"));
  EXPECT_EQ(focusText(), QStringLiteral("sheet 1")) << "the sheet did not take the focus";
  QStringList seen;
  for (int i = 0; i < 6; ++i) {
    press(&w.window, Qt::Key_Tab);
    seen << focusText();
  }
  press(&w.window, Qt::Key_Backtab);
  seen << focusText();
  EXPECT_EQ(seen, QStringList({"sheet 2", "sheet 1", "sheet 2", "sheet 1", "sheet 2", "sheet 1",
                               "sheet 2"}))
      << "Tab left the sheet for the page hidden below it";
  // Answered: the keyboard is back on what opened it.
  sheet->finish(1);
  EXPECT_EQ(QApplication::focusWidget(), w.b);
}

TEST(Layers, AFocusThatFallsBelowTheSheetComesBack) {
  Window w;
  ModalSheet* sheet = w.openSheet(QStringLiteral("sheet"));
  press(&w.window, Qt::Key_Tab);
  ASSERT_EQ(focusText(), QStringLiteral("sheet 2"));
  // The focused control hides: Qt hands the focus on along the window's chain.
  QApplication::focusWidget()->hide();
  spin(30);
  EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()))
      << "the focus stayed below the sheet, on " << focusText().toStdString();
}

TEST(Layers, AFocusLeftNowhereStillClosesTheSheet) {
  Window w;
  ModalSheet* sheet = w.openSheet(QStringLiteral("sheet"));
  QFuture<QVariant> result = sheet->result();
  QApplication::focusWidget()->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  press(&w.window, Qt::Key_Escape);
  EXPECT_TRUE(result.isFinished());
}

// A control that takes Escape itself (a drag it cancels).
class EscapeTaker : public QPushButton {
public:
  using QPushButton::QPushButton;
  int escapes = 0;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() != Qt::Key_Escape) return QPushButton::keyPressEvent(e);
    ++escapes;
    e->accept();
  }
};

// A pane (a queue beside the page, or over part of a sheet) closes alone on Escape while the
// keyboard is inside it, after its controls had their turn; what holds it never sees that key.
TEST(Layers, EscapeInAPaneClosesOnlyThePane) {
  Window w;
  struct Pane {
    QWidget* pane;
    QPushButton* button;
    EscapeTaker* taker;
  };
  const auto makePane = [](QWidget* parent, int* closes) {
    auto* pane = new QWidget(parent);
    auto* lay = new QVBoxLayout(pane);
    Pane p{pane, new QPushButton(QStringLiteral("in pane"), pane),
           new EscapeTaker(QStringLiteral("taker"), pane)};
    lay->addWidget(p.button);
    lay->addWidget(p.taker);
    layers::setPane(pane, [pane, closes] {
      ++*closes;
      pane->hide();
    });
    return p;
  };
  int closes = 0;
  const Pane beside = makePane(w.page, &closes);
  QWidget* pane = beside.pane;
  w.page->layout()->addWidget(pane);
  spin(20);
  EscapeTaker* taker = beside.taker;
  taker->setFocus();
  press(&w.window, Qt::Key_Escape);
  EXPECT_EQ(taker->escapes, 1);
  EXPECT_EQ(closes, 0) << "the pane closed on a key its control took";
  beside.button->setFocus();
  press(&w.window, Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(pane->isVisible());
  EXPECT_EQ(w.page->escapes, 0) << "the page went back with the pane";
  w.a->setFocus();
  press(&w.window, Qt::Key_Escape);
  EXPECT_EQ(w.page->escapes, 1) << "outside the pane, the page has Escape";

  // In a sheet: the pane goes first, then the sheet.
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  int sheetPaneCloses = 0;
  const Pane inSheet = makePane(content, &sheetPaneCloses);
  lay->addWidget(inSheet.pane);
  ModalSheet* sheet = ModalSheet::open(w.page, content);
  QFuture<QVariant> result = sheet->result();
  inSheet.button->setFocus();
  press(&w.window, Qt::Key_Escape);
  EXPECT_EQ(sheetPaneCloses, 1);
  EXPECT_FALSE(result.isFinished()) << "the sheet closed with its pane";
  press(&w.window, Qt::Key_Escape);
  EXPECT_TRUE(result.isFinished());
  EXPECT_EQ(w.page->escapes, 1);
}

TEST(FocusRing, FollowsTheKeyboardAroundControlsAndListRowsAndHidesOnAClick) {
  keyboardaccess::install();
  Window w;
  auto* list = new QListWidget(w.page);
  list->addItems({"one", "two", "three"});
  w.page->layout()->addWidget(list);
  spin(20);
  w.a->setFocus();
  spin(30);
  QTest::mouseClick(w.a, Qt::LeftButton);
  spin(30);
  FocusRing* ring = FocusRing::of(&w.window);
  EXPECT_TRUE(!ring || !ring->isVisible()) << "a ring after a click";

  press(&w.window, Qt::Key_Tab);  // to the field
  press(&w.window, Qt::Key_Tab);  // to B
  ASSERT_EQ(QApplication::focusWidget(), w.b);
  spin(30);
  ring = FocusRing::of(&w.window);
  ASSERT_TRUE(ring && ring->isVisible()) << "no ring after Tab";
  EXPECT_EQ(ring->target(), QRect(w.b->mapTo(&w.window, QPoint(0, 0)), w.b->size()));
  EXPECT_TRUE(ring->geometry().contains(ring->target()));
  const QColor bg = w.b->palette().color(w.b->backgroundRole());
  EXPECT_GE(contrastRatio(ring->color(), bg), 3.0);
  EXPECT_EQ(w.window.children().constLast(), ring) << "the ring is under other widgets";

  // In a list, around the current row as the arrows move it.
  press(&w.window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list);
  press(&w.window, Qt::Key_Down);
  spin(30);
  const QRect row = list->visualRect(list->currentIndex());
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(ring->target(),
            QRect(list->viewport()->mapTo(&w.window, row.topLeft()), row.size()));

  QTest::mousePress(w.a, Qt::LeftButton);
  QTest::mouseRelease(w.a, Qt::LeftButton);
  spin(30);
  EXPECT_FALSE(ring->isVisible()) << "the ring stayed after a click";
}

TEST(KeyboardAccess, TabPassesAScrollingPageForItsControlsAndKeepsOneWithNone) {
  keyboardaccess::install();
  Window w;
  const auto page = [&](bool controls) {
    auto* area = new QScrollArea(w.page);
    auto* inner = new QWidget;
    auto* lay = new QVBoxLayout(inner);
    if (controls)
      for (int i = 0; i < 12; ++i) lay->addWidget(new QPushButton(QStringLiteral("row %1").arg(i)));
    else
      lay->addWidget(new QLabel(QStringLiteral("text only")));
    area->setWidget(inner);
    area->setFixedHeight(120);
    w.page->layout()->addWidget(area);
    return area;
  };
  QScrollArea* rows = page(true);
  QScrollArea* text = page(false);
  spin(30);
  w.b->setFocus(Qt::TabFocusReason);
  press(&w.window, Qt::Key_Tab);
  spin(30);
  EXPECT_EQ(focusText(), QStringLiteral("row 0")) << "Tab stopped on the page around the rows";
  for (int i = 1; i < 12; ++i) press(&w.window, Qt::Key_Tab);
  spin(30);
  ASSERT_EQ(focusText(), QStringLiteral("row 11"));
  QWidget* last = QApplication::focusWidget();
  EXPECT_TRUE(rows->viewport()->rect().contains(
      QRect(last->mapTo(rows->viewport(), QPoint(0, 0)), last->size())))
      << "the row reached by Tab is out of view";
  press(&w.window, Qt::Key_Tab);
  spin(30);
  EXPECT_EQ(QApplication::focusWidget(), text) << "a page of text only lost its stop";
  press(&w.window, Qt::Key_Backtab);
  spin(30);
  EXPECT_EQ(focusText(), QStringLiteral("row 11"));
}

// The focus that moves by itself (its control hidden, a page pushed) shows no ring and does
// not pass a scrolling page as a Tab would: only the keys make the focus visible.
TEST(FocusRing, AFocusMovedWithoutTheKeyboardShowsNoRing) {
  keyboardaccess::install();
  Window w;
  auto* area = new QScrollArea(w.page);
  auto* inner = new QWidget;
  auto* lay = new QVBoxLayout(inner);
  for (int i = 0; i < 4; ++i) lay->addWidget(new QPushButton(QStringLiteral("row %1").arg(i)));
  area->setWidget(inner);
  w.page->layout()->addWidget(area);
  spin(30);
  QTest::mouseClick(w.b, Qt::LeftButton);
  w.b->setFocus(Qt::MouseFocusReason);
  spin(30);
  // Qt hands the focus of a hidden control on to the next one as if by Tab.
  w.b->hide();
  spin(60);
  FocusRing* ring = FocusRing::of(&w.window);
  EXPECT_TRUE(!ring || !ring->isVisible()) << "a ring without a key pressed";
  EXPECT_EQ(QApplication::focusWidget(), area);
  // The keys still show it.
  press(&w.window, Qt::Key_Tab);
  spin(30);
  ring = FocusRing::of(&w.window);
  EXPECT_TRUE(ring && ring->isVisible());
}

TEST(KeyboardAccess, ReturnPressesTheFocusedButtonAndTheMenuKeyOpensRowOptions) {
  keyboardaccess::install();
  Window w;
  int clicks = 0;
  QObject::connect(w.b, &QPushButton::clicked, [&] { ++clicks; });
  w.b->setFocus();
  press(&w.window, Qt::Key_Return);
  press(&w.window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 2);

  auto* list = new QListWidget(w.page);
  list->addItems({"one", "two", "three"});
  w.page->layout()->addWidget(list);
  spin(20);
  QList<int> opened, options;
  rowkeys::install(
      list, [&](const QModelIndex& i) { opened << i.row(); },
      [&](const QModelIndex& i) { options << i.row(); });
  list->setFocus(Qt::TabFocusReason);
  press(&w.window, Qt::Key_Down);
  press(&w.window, Qt::Key_Return);
  press(&w.window, Qt::Key_Menu);
  press(&w.window, Qt::Key_Down);
  press(&w.window, Qt::Key_F10, Qt::ShiftModifier);
  // Space presses the row as Return does: it never reaches the page (play and pause).
  press(&w.window, Qt::Key_Space);
  EXPECT_EQ(opened, QList<int>({1, 2}));
  EXPECT_EQ(options, QList<int>({1, 2}));
  EXPECT_EQ(w.page->spaces, 0);

  // A list without options of its own: the menu key opens what a right click on the row does.
  auto* plain = new QListWidget(w.page);
  plain->addItems({"a", "b"});
  w.page->layout()->addWidget(plain);
  spin(20);
  QList<int> menus;
  MenuWatch watch(plain->viewport(), [&](const QPoint& at) { menus << plain->indexAt(at).row(); });
  plain->setFocus(Qt::TabFocusReason);
  press(&w.window, Qt::Key_Down);
  press(&w.window, Qt::Key_Menu);
  EXPECT_EQ(menus, QList<int>({1}));
}

// A list reached by the keys while its rows still load shows where they are once they come.
TEST(KeyboardAccess, AListReachedBeforeItsRowsShowsTheFirstOneWhenTheyCome) {
  keyboardaccess::install();
  Window w;
  auto* list = new QListWidget(w.page);
  w.page->layout()->addWidget(list);
  spin(20);
  w.b->setFocus(Qt::TabFocusReason);
  press(&w.window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list);
  list->addItems({"one", "two"});  // the page's rows arrive
  spin(50);
  EXPECT_EQ(list->currentRow(), 0);
  FocusRing* ring = FocusRing::of(&w.window);
  ASSERT_TRUE(ring && ring->isVisible());
  const QRect row = list->visualRect(list->model()->index(0, 0));
  EXPECT_EQ(ring->target(), QRect(list->viewport()->mapTo(&w.window, row.topLeft()), row.size()))
      << "the ring is not on the first row";
}

namespace {
// A control that paints itself and answers Return, as the app's painted buttons do.
class PaintedButton : public QWidget {
public:
  int presses = 0;
  explicit PaintedButton(QWidget* parent) : QWidget(parent) {
    a11y::setRole(this, QAccessible::Button);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Play"));
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return) ++presses;
    else QWidget::keyPressEvent(e);
  }
};

// A strip of painted cards.
class PaintedCards : public QWidget, public AccessibleItems {
public:
  QList<int> activated;
  explicit PaintedCards(QWidget* parent) : QWidget(parent) {
    a11y::setRole(this, QAccessible::List);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(300, 100);
  }
  int accessibleItemCount() const override { return 3; }
  QString accessibleItemName(int i) const override { return QStringLiteral("card %1").arg(i); }
  QRect accessibleItemRect(int i) const override { return QRect(i * 100, 0, 100, 100); }
  int accessibleCurrentItem() const override { return 1; }
  void activateAccessibleItem(int i) override { activated << i; }
};
}  // namespace

// What a screen reader finds in controls that paint themselves: a button it can press (and
// the window's Space presses too), a tab that is selected rather than ticked, a strip's cards
// as named items.
TEST(KeyboardAccess, PaintedControlsAreReadByTheirRoles) {
  keyboardaccess::install();
  Window w;
  auto* button = new PaintedButton(w.page);
  auto* tab = new QPushButton(QStringLiteral("Home"), w.page);
  a11y::setRole(tab, QAccessible::PageTab);
  tab->setCheckable(true);
  tab->setChecked(true);
  auto* cards = new PaintedCards(w.page);
  for (QWidget* x : {static_cast<QWidget*>(button), static_cast<QWidget*>(tab),
                     static_cast<QWidget*>(cards)})
    w.page->layout()->addWidget(x);
  spin(20);

  QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
  EXPECT_EQ(b->role(), QAccessible::Button);
  ASSERT_TRUE(b->actionInterface());
  EXPECT_TRUE(b->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(button->presses, 1);
  button->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(keyboardaccess::pressFocused());
  EXPECT_EQ(button->presses, 2);
  w.field->setFocus();
  EXPECT_FALSE(keyboardaccess::pressFocused()) << "a text field is no control to press";

  QAccessibleInterface* t = QAccessible::queryAccessibleInterface(tab);
  EXPECT_EQ(t->role(), QAccessible::PageTab);
  EXPECT_TRUE(t->state().selected);
  EXPECT_FALSE(t->state().checkable) << "a tab read as a box to tick";

  QAccessibleInterface* c = QAccessible::queryAccessibleInterface(cards);
  EXPECT_EQ(c->role(), QAccessible::List);
  ASSERT_EQ(c->childCount(), 3);
  QStringList names;
  for (int i = 0; i < 3; ++i) names << c->child(i)->text(QAccessible::Name);
  EXPECT_EQ(names, QStringList({"card 0", "card 1", "card 2"}));
  EXPECT_EQ(c->child(2)->rect().topLeft(), cards->mapToGlobal(QPoint(200, 0)));
  cards->setFocus();
  ASSERT_TRUE(c->focusChild());
  EXPECT_EQ(c->focusChild()->text(QAccessible::Name), QStringLiteral("card 1"));
  EXPECT_EQ(c->indexOfChild(c->focusChild()), 1);
  c->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(cards->activated, QList<int>({2}));
}

// The keyboard's focus is the application's ring alone: a focused button or tab bar draws
// nothing of its own.
TEST(FocusRing, ControlsDrawNoFocusMarkOfTheirOwn) {
  keyboardaccess::install();
  Theme::apply(qApp, Theme::current());
  Window w;
  auto* tabs = new QTabBar(w.page);
  tabs->addTab(QStringLiteral("All"));
  tabs->addTab(QStringLiteral("Albums"));
  styleUnderlineTabs(tabs);
  w.page->layout()->addWidget(tabs);
  spin(30);
  // Each reached by Tab from the control before it, as Qt marks only a focus the keys moved.
  const std::pair<QWidget*, QWidget*> cases[] = {{w.field, w.b}, {w.b, tabs}};
  for (auto [from, x] : cases) {
    from->setFocus();
    spin(30);
    const QImage plain = x->grab().toImage();
    press(&w.window, Qt::Key_Tab);
    spin(30);
    ASSERT_TRUE(x->hasFocus());
    EXPECT_EQ(x->grab().toImage(), plain) << x->metaObject()->className() << " marks its own focus";
  }
}

TEST(KeyboardAccess, AnIconButtonIsNamedByItsTooltipUnlessNamedItself) {
  keyboardaccess::install();
  QWidget w;
  auto* icon = new QToolButton(&w);
  auto* named = new QToolButton(&w);
  const auto name = [](QWidget* x) {
    return QAccessible::queryAccessibleInterface(x)->text(QAccessible::Name);
  };
  icon->setToolTip(QStringLiteral("Shuffle"));
  EXPECT_EQ(name(icon), QStringLiteral("Shuffle"));
  icon->setToolTip(QStringLiteral("Shuffle on"));
  EXPECT_EQ(name(icon), QStringLiteral("Shuffle on")) << "the name kept an old tooltip";
  named->setAccessibleName(QStringLiteral("Loop"));
  named->setToolTip(QStringLiteral("Loop: queue"));
  EXPECT_EQ(name(named), QStringLiteral("Loop"));
}

TEST(KeyboardAccess, TheFieldsClearButtonIsReachedAndKeepsTheFocusInTheField) {
  Window w;
  auto* field = new CancelField([](QWidget* p) { return new QLineEdit(p); }, {}, 18.0, w.page);
  w.page->layout()->addWidget(field);
  spin(20);
  field->field()->setFocus();
  QTest::keyClicks(field->field(), QStringLiteral("chip"));
  press(&w.window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), field->clearButton()) << "the clear button is no stop";
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(field->clearButton())
                   ->text(QAccessible::Name)
                   .isEmpty());
  press(&w.window, Qt::Key_Space);
  EXPECT_TRUE(field->field()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), field->field());
}
