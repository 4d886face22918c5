#pragma once
// Start-up of the application inside the host's window: brings the process-wide services
// up in their order (pending data reset; the settings and the library database together
// while the engine starts and its data folder is prepared on a pool thread; library roots,
// the automatic clean-up started in the background, queue store), then builds the root widget with
// the shell, hands it to the window and starts handing it the files waiting in the host.
// UI thread; runs once. Called before the window shows: everything up to the first wait
// runs at once, the rest once the event loop runs.

#include <QCoro/QCoroTask>

class MainWindow;

QCoro::Task<void> startApplication(MainWindow& window);
// The shell's disposal at quit: stops the player and writes the pending queue.
void stopApplication();
