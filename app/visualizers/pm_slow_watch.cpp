#include "visualizers/pm_slow_watch.h"

#include "engine/quaven_audio.h"
#include "platform/app_log.h"
#include "visualizers/preset_manager.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>

PmSlowWatch::PmSlowWatch(QuavenAudio& audio, QObject* parent, Clock clock)
    : QObject(parent), audio_(audio), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &PmSlowWatch::check);
  strikeReset_.setSingleShot(true);
  connect(&strikeReset_, &QTimer::timeout, this, &PmSlowWatch::resetStrikes);
}

void PmSlowWatch::setWanted(bool wanted) {
  if (wanted && !poll_.isActive()) poll_.start();
  if (!wanted) {
    poll_.stop();
    strikeReset_.stop();
  }
}

void PmSlowWatch::setForeground(bool foreground) {
  if (foreground && !foreground_) {
    // What the engine judged while nothing was seen is stale.
    audio_.projectmTakeSlowVerdict();
    graceUntil_ = clock_() + kGraceMs;
  }
  foreground_ = foreground;
}

void PmSlowWatch::check() {
  if (busy_ || !audio_.projectmTakeSlowVerdict() || !foreground_ || clock_() < graceUntil_) return;
  const QString path = audio_.projectmPresetPath();
  const QString name = audio_.projectmPresetName();
  if (!path.isEmpty() && path == lastSlowPath_) return;
  judge(path, name);
}

QCoro::Task<void> PmSlowWatch::judge(QString path, QString name) {
  QPointer<PmSlowWatch> self(this);
  busy_ = true;
  logLine(logVisualizers(), QStringLiteral("[viz] preset trop lent (%1/%2): %3")
                              .arg(strikes_ + 1)
                              .arg(kStrikeLimit)
                              .arg(name));
  ++strikes_;
  strikeReset_.stop();
  try {
    if (strikes_ >= kStrikeLimit) {
      if (!path.isEmpty()) {
        auto blocking = PresetManager::instance().blockSlowPreset(path);
        co_await std::move(blocking);
      }
      if (!self) co_return;
      strikes_ = 0;
      emit struckOut();
    } else {
      if (!path.isEmpty()) {
        auto blocking = PresetManager::instance().blockSlowPreset(path);
        co_await std::move(blocking);
      }
      if (!self) co_return;
      lastSlowPath_ = path;
      graceUntil_ = clock_() + kGraceMs;
      audio_.vizWake();
      audio_.projectmNextPreset();
      emit presetDropped(name.isEmpty() ? QStringLiteral("?") : name);
      strikeReset_.start(kStrikeResetMs);
    }
  } catch (const std::exception& e) {
    logLine(logVisualizers(),
            QStringLiteral("[viz] preset set aside failed: ") + QString::fromUtf8(e.what()));
  }
  if (self) busy_ = false;
}
