#pragma once
// DenseEntry: one line of the sound-font and ROM lists: a leading widget, a title and a
// subtitle (plain text, at most `subtitleLines` lines), an optional trailing widget. With an
// action it is focusable, and a click or Enter or Space on it runs the action.
// takeEntriesLater empties such a list: its entries leave at once and are deleted later,
// since one of them may be the one whose click is being handled. GUI thread.

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

class DenseEntry : public QWidget {
  Q_OBJECT
public:
  DenseEntry(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
             std::function<void()> action, QWidget* parent, int subtitleLines = 2);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  std::function<void()> action_;
};

void takeEntriesLater(QVBoxLayout* column);

// The keys in a list whose entries are made anew (on every settings change, after a choice
// or a deletion). park() before the entries are taken: when one of them holds the keys, the
// list holds them meanwhile. settle() once the new entries are in: they take the list's place
// in the Tab order (new controls would otherwise come after the rest of the page), and the
// keys go back to the entry of the same key, else to the one at the same place. Entries are
// the list's direct children that carry a key (setKey).
class EntryKeys {
public:
  explicit EntryKeys(QWidget* list) : list_(list) {}
  static void setKey(QWidget* entry, const QString& key);
  void park();
  void settle();

private:
  QList<QWidget*> entries() const;

  QWidget* list_;
  std::optional<QString> key_;  // while the list holds the keys
  int index_ = 0;
};
