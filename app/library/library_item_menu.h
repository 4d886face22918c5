#pragma once
// The remove menu of a library item (a long press, a right click or the Delete key) and the
// confirmation that every removal asks first. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// A sheet headed by the title with one entry, "Remove from library"; when chosen and then
// confirmed, onRemove runs. Dismissing either step removes nothing.
QCoro::Task<void> showLibraryItemMenu(QPointer<QWidget> context, QString title,
                                      std::function<void()> onRemove);

// "Remove from library" with the title as body; true only for "Delete".
QCoro::Task<bool> confirmLibraryRemoval(QPointer<QWidget> context, QString title);

// The sheet's content (tests press its entry).
QWidget* buildLibraryItemMenu(const QString& title);
