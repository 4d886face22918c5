#pragma once
// Start-up of the application inside the host's window: brings the process-wide services
// up in their order (pending data reset; the preferences, the library database and the
// engine's data folder together, the engine starting on a pool thread; library roots, the
// artwork-name migration and the automatic clean-up started in the background, queue store),
// then builds the root widget with the shell, hands it to the host's window and starts
// handing it the files waiting in the host. A data folder that cannot be prepared ends the
// start-up with a message in the window instead of the shell. The account is read from the keyring
// once the first frame is out. UI thread; runs once. Called once the window shows (the
// executable loads this library then): everything up to the first wait runs at once, the
// rest once the event loop runs.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FilePicker;
class QWidget;

// showRoot: the host's window takes the root widget (it becomes its content).
QCoro::Task<void> startApplication(std::function<void(QWidget* root)> showRoot);
// The same with the pages' file panels given (none: the desktop's dialogs).
QCoro::Task<void> startApplicationWith(std::function<void(QWidget* root)> showRoot,
                                       FilePicker* files);
// The quit: the root the start made goes, and with it all it owns, in its order (AppRoot).
void stopApplication();
// For a process that ends at once without the quit (its display has gone, or the quit ran
// out of time): what the quit would keep is written (the queue, the play's listened time,
// the settings); nothing is torn down.
void keepForExit();

// The one-time renaming of old-style artwork sidecars below the online library, on a pool
// thread; skipped once appSupport holds its marker. Silent: the answer is whether it ran
// through (a failed run leaves no marker and is tried again at the next start).
QFuture<bool> startArtworkNameMigration(const QString& appSupport);

// The engine's start off the UI thread: its audio output loads on a pool thread through
// that thread's own binding (a binding is used only on the thread that made it). The answer
// is whether the engine started.
QFuture<bool> startEngineInBackground();
// The engine's data folder (dataDir) prepared on a pool thread: the assets shipped beside the
// program copied in (all of them at a first start or a new version), the shipped presets
// linked. The answer is why it could not be (none: ready); the start-up then ends with a
// message in the window.
QFuture<std::optional<QString>> prepareDataDirInBackground(const QString& dataDir);

// Texts of the host's launch notices (see host/launch_notices.h), in the system's language;
// a later launch, which never starts the application, sets that language here first.
QString launchUnreadableNamesText(const QStringList& names);
QString launchPlayerNotAnsweringText();
// A launch's notice as the application's transient error message, once its window shows.
void showLaunchNotice(const QString& text);
