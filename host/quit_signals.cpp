/*
 * Moves termination signals out of signal context into the Qt event loop. The handler writes the
 * signal number as one byte to a pipe, and a socket notifier reads it back and emits
 * quitRequested. The pipe is process-wide because a signal handler has no object to reach.
 */
#include "quit_signals.h"

#include "platform/app_log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signo) {
  // write may change errno under the code that was interrupted.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (gPipe[0] >= 0) return;  // another instance owns the handlers
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    logLine(logHost(), "[host] no quit-signal pipe; signals keep their default action");
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) emit quitRequested(byte);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  // Default actions return before the pipe closes, so no later signal writes to a closed
  // descriptor.
  for (int s : kSignals) ::signal(s, SIG_DFL);
  delete notifier_;
  notifier_ = nullptr;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}
