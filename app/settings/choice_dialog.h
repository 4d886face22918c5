#pragma once
// A simple dialog that lists choices, one row each (an optional icon, the label, an optional
// subtitle), the current one marked; a click on a row closes it with that row's index. A
// click outside, Escape or closing answers none. GUI thread.

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

struct ChoiceItem {
  QString label;
  QString subtitle;
  uint icon = 0;  // settings_icons.h code point, 0 for none
};

enum class ChoiceMark { Check, Radio };

namespace ChoiceDialog {
QFuture<std::optional<int>> ask(QWidget* parent, const QString& title, const QList<ChoiceItem>& items,
                                int current, ChoiceMark mark = ChoiceMark::Check);
}  // namespace ChoiceDialog
