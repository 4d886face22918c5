#pragma once
// CollapsibleNote: a catalogue note that opens and closes in place. Collapsed, a tappable row
// shows the note as one plain paragraph cut to two lines (with an optional leading icon) and
// an expand chevron; expanded, the row keeps only the icon and a collapse chevron, and the
// note shows in full (NoteMarkdown, links opened with openExternalLink) in a box of at most
// a given share of the window's height that scrolls. Used by the group page and a party's
// notes on the search screen. GUI thread.

#include <QWidget>
#include <optional>

class ClampedText;
class QScrollArea;
class QToolButton;

class CollapsibleNote : public QWidget {
  Q_OBJECT
public:
  struct Look {
    std::optional<uint> leadingIcon;  // an AppIcons code point, 16 px
    double pointSize = 0;             // 0: the widget's font
    double maxHeightFraction = 0.3;   // of the window, for the expanded note
  };
  CollapsibleNote(const QString& note, Look look, QWidget* parent = nullptr);

  void setNote(const QString& note);
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // The row a click toggles, and the collapsed text (tests).
  QWidget* head() const { return head_; }
  const ClampedText* collapsedText() const { return line_; }

signals:
  void toggled(bool expanded);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;

private:
  void refresh();

  QString note_;
  Look look_;
  bool expanded_ = false;
  QWidget* head_;
  ClampedText* line_;
  QToolButton* chevron_;
  QScrollArea* full_;
};
