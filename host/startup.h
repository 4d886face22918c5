#pragma once
// Start-up of the application inside the host's window: brings the process-wide services
// up in their order (pending data reset, settings, library database, library roots, the
// automatic clean-up started in the background, queue store, engine data folder, engine),
// then builds the root widget with the shell, hands it to the window and starts handing
// it the files waiting in the host.
// UI thread; runs once, after the event loop has started.

#include <QCoro/QCoroTask>

class MainWindow;

QCoro::Task<void> startApplication(MainWindow& window);
// The shell's disposal at quit: stops the player and writes the pending queue.
void stopApplication();
