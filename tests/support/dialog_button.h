#pragma once
// Answers the dialog that is open as the user does: by the text of one of its buttons.
#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include "support/event_wait.h"

// Clicks the button reading label in the open dialog once one shows it; false when none
// does within ms.
inline bool clickDialogButton(const QString& label, int ms = 5000) {
  QPushButton* button = nullptr;
  testwait::waitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (qobject_cast<QDialog*>(w) && w->isVisible())
            for (QPushButton* b : w->findChildren<QPushButton*>())
              if (b->text() == label) button = b;
        return button != nullptr;
      },
      ms);
  if (button) button->click();
  return button != nullptr;
}
