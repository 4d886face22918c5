#pragma once
// Dialogs: the small window-modal questions the screens ask (confirm, choose). They open
// without a nested event loop and answer by future, so a screen awaits them like any other
// asynchronous step. Texts are shown as plain text. GUI thread.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace Dialogs {

// True for the confirm button; false for cancel, Escape or closing the dialog.
QFuture<bool> confirm(QWidget* parent, const QString& title, const QString& body,
                      const QString& confirmLabel, const QString& cancelLabel,
                      bool destructive = false);

// The index of the chosen button, or -1 when dismissed.
QFuture<int> choose(QWidget* parent, const QString& title, const QString& body,
                    const QStringList& buttons);

// One text field under a title, focused and pre-filled with initial: the trimmed text on
// Enter or the OK button (possibly empty), none on cancel, Escape or closing.
QFuture<std::optional<QString>> promptText(QWidget* parent, const QString& title,
                                           const QString& initial, const QString& okLabel,
                                           const QString& cancelLabel,
                                           const QString& placeholder = {});

// Once dlg closes, the keys go back to the control that had them when it opened, in its
// window made active again: where no window manager hands activation back to the parent, no
// window would be active and no key would reach a control.
void handBackKeysOnClose(QDialog* dlg);

}  // namespace Dialogs
