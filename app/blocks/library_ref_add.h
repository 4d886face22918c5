#pragma once
// The screens' side of adding a track to the library: the identity rules decide which id
// may be stored; this asks the user to import a file that lives in a temporary place,
// imports it, and shows the refusals. Also the label of library entries whose file is not
// on this computer. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

// The id to add, or none when nothing must be added (the user has been told why).
QCoro::Task<std::optional<QString>> ensureLibraryRefForAdd(QPointer<QWidget> context,
                                                           QString refId);

// "On another device" until the account is known to have no e-mail, then "File missing".
QString libraryElsewhereLabel();
