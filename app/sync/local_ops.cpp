/*
 * Keeps a stack of running operations and turns its top entry into the banner's text. A change
 * replaces the top entry by an edited copy and then passes through notify, which decides whether
 * listeners hear of it now. Calls on an empty stack do nothing, so a stray phase, progress or end
 * is harmless.
 */
#include "sync/local_ops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include "l10n/app_localizations.h"

// A given newTotal wins over dropTotal; with neither, the old total stays. The count is replaced
// in each case.
LocalOpState LocalOpState::copyWith(int newDone, std::optional<int> newTotal,
                                    std::optional<LocalOpPhase> newPhase, bool dropTotal) const {
  LocalOpState s = *this;
  s.done = newDone;
  if (newTotal)
    s.total = newTotal;
  else if (dropTotal)
    s.total.reset();
  if (newPhase) s.phase = *newPhase;
  return s;
}

QString localOpStatusText(const LocalOpState& s) {
  const AppLocalizations& t = l10n();
  QString title;
  if (s.kind == LocalOpKind::import)
    title = s.label ? t.localOpsImporting(*s.label) : t.localOpsImportingSelection();
  else
    title = t.localOpsDeleting(s.label.value_or(QString()));
  QString phase;
  switch (s.phase) {
    case LocalOpPhase::copying:
      phase = t.localOpsPhaseCopying();
      break;
    case LocalOpPhase::extracting:
      phase = t.localOpsPhaseExtracting();
      break;
    case LocalOpPhase::registering:
      phase = t.localOpsPhaseRegistering();
      break;
    case LocalOpPhase::deleting:
      phase = t.localOpsPhaseDeleting();
      break;
  }
  // With a total the count reads "3 / 10", without one just "3", and at 0 without a total it is
  // left out along with its separator.
  QString count;
  if (s.total)
    count = QString::number(s.done) + QStringLiteral(" / ") + QString::number(*s.total);
  else if (s.done > 0)
    count = QString::number(s.done);
  QString text = title + QStringLiteral(" · ") + phase;
  if (!count.isEmpty()) text += QStringLiteral(" · ") + count;
  return text;
}

LocalOps* LocalOps::instance() {
  static LocalOps* ops = [] {
    auto* o = new LocalOps();
    // Lives for the whole run on the UI thread, whichever thread asked first.
    if (auto* app = QCoreApplication::instance()) o->moveToThread(app->thread());
    return o;
  }();
  return ops;
}

LocalOps::LocalOps(Clock clock, QObject* parent)
    : QObject(parent),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
}

std::optional<LocalOpState> LocalOps::current() const {
  if (stack_.empty()) return std::nullopt;
  return stack_.back();
}

void LocalOps::begin(LocalOpKind kind, std::optional<QString> label) {
  LocalOpState s;
  s.kind = kind;
  s.label = std::move(label);
  s.phase = kind == LocalOpKind::delete_ ? LocalOpPhase::deleting : LocalOpPhase::copying;
  stack_.push_back(s);
  notify(true);
}

void LocalOps::phase(LocalOpPhase p, std::optional<int> total) {
  if (stack_.empty()) return;
  // The count restarts at 0, and a phase given no total drops the previous phase's, which would
  // otherwise be shown against the new count.
  stack_.back() = stack_.back().copyWith(0, total, p, !total.has_value());
  notify(true);
}

void LocalOps::progress(int done) {
  if (stack_.empty()) return;
  stack_.back() = stack_.back().copyWith(done, stack_.back().total);
  notify(false);
}

void LocalOps::end() {
  if (stack_.empty()) return;
  stack_.pop_back();
  notify(true);
}

void LocalOps::notify(bool forced) {
  const qint64 now = clock_();
  // If the last notification was at 1000, progress at 1099 is held back and at 1100 goes out.
  // Held-back calls leave lastNotifyMs_ alone, so a steady stream cannot postpone the next one.
  if (!forced && now - lastNotifyMs_ < kProgressIntervalMs) return;
  lastNotifyMs_ = now;
  emit changed();
}

void LocalOps::post(std::function<void(LocalOps&)> f) {
  LocalOps* ops = instance();
  if (QThread::currentThread() == ops->thread()) {
    f(*ops);
    return;
  }
  // Queued calls from one thread run in the order they were posted, so a worker's begin comes
  // before its end.
  QMetaObject::invokeMethod(
      ops, [ops, f = std::move(f)] { f(*ops); }, Qt::QueuedConnection);
}
