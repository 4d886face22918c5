#pragma once
// What a later launch, which has no window of its own, tells the user in a dialog where the
// log alone would leave them guessing: files it was given whose names it cannot read, and a
// running player on the same profile that does not answer (it hangs, or its socket is gone).
// In that case it starts no second player: the first one's profile stays as it is. The texts
// come from the caller (the host links no text tables). GUI thread.

#include <QString>
#include <QStringList>

class SingleInstance;

namespace LaunchNotices {

// A dialog showing text as plain text; returns once the user has closed it.
void tell(const QString& text);

// A later launch: hands paths to the running player and answers whether it took them; when it
// does not answer, tells the user unreachableText first.
bool handOverOrTell(SingleInstance& instance, const QStringList& paths,
                    const QString& unreachableText);

}  // namespace LaunchNotices
