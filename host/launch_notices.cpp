#include "launch_notices.h"

#include "single_instance.h"

#include "platform/app_log.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

namespace LaunchNotices {

void tell(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // file names are outside input
  box.exec();
}

bool handOverOrTell(SingleInstance& instance, const QStringList& paths,
                    const QString& unreachableText) {
  bool accepted = false, finished = false;
  QEventLoop wait;
  QObject::connect(&instance, &SingleInstance::handOverFinished, &wait, [&](bool ok) {
    accepted = ok;
    finished = true;
    wait.quit();
  });
  instance.handOver(paths);
  if (!finished) wait.exec();  // a hand-over that fails at once has answered already
  if (accepted) return true;
  // Two players on one profile would write the same database and settings.
  logLine(logHost(),
          "[host] another player runs on this profile and did not answer; not starting a "
          "second one");
  tell(unreachableText);
  return false;
}

}  // namespace LaunchNotices
