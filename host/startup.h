#pragma once
// Start-up of the application inside the host's window: brings the process-wide services
// up in their order (settings, library database, library roots, queue store, engine data
// folder, engine), then builds the root widget with the shell and hands it to the window.
// UI thread; runs once, after the event loop has started.

#include <QCoro/QCoroTask>

class MainWindow;

QCoro::Task<void> startApplication(MainWindow& window);
// The shell's disposal at quit: stops the player and writes the pending queue.
void stopApplication();
