#pragma once
// What a launch tells the user in a dialog, where the log alone would leave them guessing:
// files it was given whose names it cannot read, and a running player on the same profile
// that does not answer a later launch (it hangs, or its socket is gone). In that case the
// later launch starts no second player: the first one's profile stays as it is. The texts
// come from the caller (the host links no text tables). GUI thread.

#include <QString>
#include <QStringList>

class QWidget;
class SingleInstance;

namespace LaunchNotices {

// A dialog showing text as plain text: window-modal to parent and left open when there is
// one, else on its own, and the call returns once the user has closed it.
void tell(QWidget* parent, const QString& text);

// A later launch: hands paths to the running player and answers whether it took them; when it
// does not answer, tells the user unreachableText first.
bool handOverOrTell(SingleInstance& instance, const QStringList& paths,
                    const QString& unreachableText);

}  // namespace LaunchNotices
