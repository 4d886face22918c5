#pragma once
// Navigator: a stack of pages shown one at a time, as each tab keeps its own history.
// The root page carries the name "/"; every push may carry a route name (empty = none).
// Pages are owned by the navigator and deleted after they are popped. Each push may leave a
// callback that runs once its page has been popped (not when the navigator itself dies).
// GUI thread.

#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <functional>
#include <vector>

// A page that takes the user's back action itself while it is in a state of its own (a
// selection, say): handleBack answers true when it did, and the page stays.
class BackHandler {
public:
  virtual ~BackHandler() = default;
  virtual bool handleBack() = 0;
};

class Navigator : public QStackedWidget {
  Q_OBJECT
public:
  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // The navigator a page (or a widget inside one) is shown by; null when none.
  static Navigator* of(QWidget* inside);

  // Replaces the whole stack by this one page, named "/".
  void setRoot(QWidget* page);
  void push(QWidget* page, const QString& routeName = {}, std::function<void()> onPopped = {});
  // False at the root.
  bool pop();
  // The user's back action (the back button, Escape): the top page may take it first (a
  // BackHandler); otherwise it is popped. True when something happened.
  bool back();
  void popToRoot();

  bool canPop() const { return entries_.size() > 1; }
  int depth() const { return int(entries_.size()); }
  QWidget* topPage() const;
  QWidget* rootPage() const;
  // Names of the routes, bottom first (the root is "/").
  QStringList routeNames() const;

signals:
  void routePushed(const QString& name);
  void routePopped(const QString& name);

private:
  struct Entry {
    QPointer<QWidget> page;
    QString name;
    std::function<void()> onPopped;
  };
  void dropTop();

  std::vector<Entry> entries_;
};
