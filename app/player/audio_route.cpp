/*
 * Lists the audio outputs as tappable rows inside a modal sheet. show() reads the devices once and
 * hands them to the list widget; a tap goes through choose(), which either finishes the sheet or
 * refills the rows from a fresh query. Reading and switching go through two injected functions, so
 * the widget does not call the engine itself.
 */
#include "player/audio_route.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

AudioOutputs AudioOutputs::engine() {
  return {[] { return QuavenAudio::instance().outputDevices(); },
          [](int index) { return QuavenAudio::instance().setOutputDevice(index); }};
}

namespace {

constexpr uint kCheck = 0xE156;

class DeviceList : public QWidget {
public:
  DeviceList(AudioOutputs outputs, QList<AudioOutputDevice> devices)
      : outputs_(std::move(outputs)), rows_(new QVBoxLayout) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 8);
    lay->setSpacing(0);
    auto* heading = new QLabel(l10n().settingsAudioOutput(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setWeight(QFont::Medium);
    heading->setFont(f);
    heading->setContentsMargins(20, 0, 20, 8);
    lay->addWidget(heading);
    rows_->setSpacing(0);
    lay->addLayout(rows_);
    fill(devices);
  }

private:
  void fill(const QList<AudioOutputDevice>& devices) {
    // The layout item is deleted at once but the row only later, because choose() refills the list
    // from inside that row's clicked signal; deleting the sender there would pull it away under
    // its own handler.
    while (QLayoutItem* item = rows_->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    bool anySelected = false;
    for (const AudioOutputDevice& d : devices) anySelected = anySelected || d.selected;
    // When no device is marked as selected, the system default counts as the current output and
    // gets the check mark; -1 is the index that select takes for it.
    addRow(l10n().audioOutputSystemDefault(), AppIcons::kSpeakerOutlined, !anySelected, -1);
    for (const AudioOutputDevice& d : devices)
      addRow(d.name, d.isDefault ? AppIcons::kSpeaker : AppIcons::kSpeakerOutlined, d.selected,
             d.index);
    // Rows added to a shown list show once the event loop runs: the sheet fits them then.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (ModalSheet* sheet = ModalSheet::of(this)) sheet->fitToContent();
        },
        Qt::QueuedConnection);
  }

  void addRow(const QString& name, uint icon, bool checked, int index) {
    auto* row = new ListRow(name, this);
    row->setDense(true);
    row->setLeadingIcon(icon);
    row->setIndent(8);
    if (checked) row->setTrailingIcon(kCheck, Theme::current().primary);
    row->setObjectName(QStringLiteral("route-device-%1").arg(index));
    connect(row, &QAbstractButton::clicked, this, [this, index, name] { choose(index, name); });
    rows_->addWidget(row);
  }

  void choose(int index, const QString& name) {
    // A missing select function counts as a refusal.
    if (outputs_.select && outputs_.select(index)) {
      if (ModalSheet* sheet = ModalSheet::of(this)) sheet->finish();
      return;
    }
    logLine(logPlayer(), QStringLiteral("[audio-route] switch refused: ") + name);
    AppSnack::showOn(
        AppSnack::rootWindow() ? AppSnack::rootWindow() : window(),
        l10n().searchError(l10n().settingsAudioOutput() + QStringLiteral(" — ") + name),
        std::nullopt, true);
    // What the engine plays to now, not what was asked for.
    fill(outputs_.list ? outputs_.list() : QList<AudioOutputDevice>{});
  }

  AudioOutputs outputs_;
  QVBoxLayout* rows_;
};

}  // namespace

namespace AudioRoute {

QFuture<void> show(QWidget* anchor, AudioOutputs outputs) {
  const QList<AudioOutputDevice> devices =
      outputs.list ? outputs.list() : QList<AudioOutputDevice>{};
  // Tested before the widget is made, since an empty list would still produce the system default
  // row.
  if (devices.isEmpty() || !anchor) return QtFuture::makeReadyFuture();
  auto* content = new DeviceList(std::move(outputs), devices);
  content->setObjectName(QStringLiteral("audio-route-sheet"));
  ModalSheet* sheet = ModalSheet::open(anchor, content);
  if (!sheet) return QtFuture::makeReadyFuture();
  // Drops the sheet's result value; callers learn only that it has closed.
  return sheet->result().then([](const QVariant&) {});
}

}  // namespace AudioRoute
