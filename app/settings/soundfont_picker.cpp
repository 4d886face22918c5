/*
 * Shows the sound fonts as a column of entries built from three sources: the catalogue listing
 * kept here, the manager's downloads and imported fonts, and the saved choice. Entries are not
 * updated in place; rebuild() replaces the whole column whenever one of the sources may have
 * changed. A click runs tap(), selectLocal(), removeFont() or importLocal(), which leave the work
 * to SoundfontManager and then rebuild. The coroutines hold the picker through a QPointer, because
 * it can be destroyed while they wait; what must finish without it, such as logging or choosing a
 * downloaded font, does not depend on that pointer.
 */
#include "settings/soundfont_picker.h"

#include "ui/accessible_roles.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"
#include "persistence/user_settings.h"
#include "platform/file_pickers.h"
#include "platform/app_log.h"
#include "playback/download_and_play.h"
#include "playback/player_messages.h"
#include "settings/dense_entry.h"
#include "settings/settings_icons.h"
#include "settings/soundfont_manager.h"
#include "ui/accessible_roles.h"
#include "ui/app_snack.h"
#include "ui/spinner.h"

namespace {

// What went wrong, in the words the player uses for the catalogue and its downloads; the
// failure's own text is for the log. A failure those words don't name is the server's.
QString wordedReason(std::exception_ptr failure, const QString& title) {
  // An empty title means the catalogue listing failed, not one font's download. The wording that
  // names a font would then have nothing to name, so the server error takes its place.
  FailureWords words = wordedFailure(failure, title);
  if (title.isEmpty() && words.key == playermsg::kDownloadFailedNamed)
    words = {playermsg::kServerError, {}, 4};
  return renderPlayerMessage(words.key, words.args);
}

// How far a download has come, as a ring filling clockwise.
class FractionRing : public QWidget {
public:
  // The fraction is fixed for the ring's life: each progress signal rebuilds the column, and that
  // makes a new ring with the new value.
  FractionRing(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
    setFixedSize(24, 24);
    setObjectName(QStringLiteral("download-progress"));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 3 wide and centred on the outline, so 1.5 lies outside the box. An inset of 2.5
    // leaves 1 pixel clear at the widget's edge, and antialiasing is not cut off.
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QColor track = palette().color(QPalette::PlaceholderText);
    track.setAlphaF(0.3);
    p.setPen(QPen(track, 3));
    p.drawEllipse(box);
    p.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: 90 * 16 starts
    // at the top and the minus sign turns clockwise. A fraction of 0.25 gives -1440, a quarter
    // turn. The clamp limits the sweep to one full turn.
    p.drawArc(box, 90 * 16, -int(360 * 16 * std::clamp(fraction_, 0.0, 1.0)));
  }

private:
  double fraction_;
};

// The loading and error lines are made here too, with an empty action.
DenseEntry* pickerEntry(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
                        std::function<void()> action, QWidget* parent) {
  auto* e = new DenseEntry(leading, title, subtitle, trailing, std::move(action), parent);
  e->setObjectName(QStringLiteral("soundfont-entry"));
  return e;
}

QWidget* icon(uint code, QPalette::ColorRole role, QWidget* parent) {
  return new IconView(code, role, 22, parent);
}

}  // namespace

SoundfontPicker::SoundfontPicker(FilePicker* files, QWidget* parent)
    : SettingsRowBase(parent), files_(files) {
  setObjectName(QStringLiteral("soundfont-picker"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The manager's signal names no font, so any progress step rebuilds the whole column.
  connect(&SoundfontManager::instance(), &SoundfontManager::progressChanged, this,
          &SoundfontPicker::rebuild);
  // Neither assets_ nor error_ is set yet, so this first build shows the loading line, with the
  // imported fonts already below it.
  rebuild();
  loading_.emplace(load());
}

QString SoundfontPicker::sizeText(qint64 bytes) {
  // The unit changes at exactly 1 MiB: 1572864 bytes give "1.5" in MB, while 524288 give "512" in
  // kB. One byte short of the limit still counts as kB and rounds to "1024".
  constexpr qint64 kMiB = 1048576;
  if (bytes >= kMiB) return l10n().settingsSizeMb(QString::number(double(bytes) / kMiB, 'f', 1));
  return l10n().settingsSizeKb(QString::number(double(bytes) / 1024, 'f', 0));
}

// The argument is not needed: rebuild() reads the choice from UserSettings::instance() itself.
void SoundfontPicker::refresh(const UserSettings&) { rebuild(); }

QCoro::Task<void> SoundfontPicker::load() {
  QPointer<SoundfontPicker> self(this);
  try {
    QCoro::Task<QList<RemoteAsset>> listing = SoundfontManager::instance().catalogue();
    QList<RemoteAsset> assets = co_await std::move(listing);
    // The picker may have gone during the wait, so no member is touched before this check.
    if (!self) co_return;
    assets_ = std::move(assets);
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[soundfont] catalogue failed: ") + QString::fromUtf8(e.what()));
    if (!self) co_return;
    // std::current_exception() has a value only inside the handler, so the wording is made here
    // and not after it.
    error_ = wordedReason(std::current_exception(), QString());
  }
  // Reached after success and failure alike; just one of assets_ and error_ is set by then, and
  // that ends the loading line.
  rebuild();
}

void SoundfontPicker::rebuild() {
  setUpdatesEnabled(false);
  // The keys are parked before the old entries go and settled once the new ones are in place. The
  // ids given with EntryKeys::setKey() stay the same from one build to the next, which lets an
  // entry be matched with its successor.
  keys_.park();
  // rebuild() can run inside the click of a button in this very column, as selectLocal() does, so
  // the old entries have to outlive this call.
  takeEntriesLater(column_);
  const AppLocalizations& t = l10n();
  const UserSettings* s = UserSettings::instance();
  // Without settings there is no current id. An empty optional equals no id, so no entry is then
  // marked as chosen.
  const std::optional<QString> current = s ? s->midiSoundfont() : std::nullopt;
  if (error_) {
    auto* warning = new IconView(SettingsIcon::Warning, QPalette::Link, 22, this);
    warning->setErrorTint(true);
    column_->addWidget(pickerEntry(warning,
                                   t.settingsSoundfontCatalogueError(*error_), {}, nullptr, {},
                                   this));
  } else if (!assets_) {
    column_->addWidget(pickerEntry(new Spinner(20, 2.5, this), t.settingsSoundfontLoading(), {},
                                   nullptr, {}, this));
  } else {
    for (const RemoteAsset& a : *assets_) column_->addWidget(catalogueEntry(a, current));
  }
  // Imported fonts are listed in every state, so they can be chosen while the catalogue is loading
  // or has failed.
  for (const LocalSoundfont& f : SoundfontManager::instance().localFonts())
    column_->addWidget(localEntry(f, current));
  QPointer<SoundfontPicker> self(this);
  if (files_) {
    QWidget* import = pickerEntry(icon(SettingsIcon::Upload, QPalette::WindowText, this),
                                  t.settingsSoundfontImport(), t.settingsSoundfontImportSubtitle(),
                                  nullptr,
                                  [self] {
                                    if (self) self->importLocal();
                                  },
                                  this);
    EntryKeys::setKey(import, QStringLiteral("import"));
    column_->addWidget(import);
  }
  keys_.settle();
  setUpdatesEnabled(true);
}

QWidget* SoundfontPicker::catalogueEntry(const RemoteAsset& asset,
                                         const std::optional<QString>& current) {
  SoundfontManager& m = SoundfontManager::instance();
  const QMap<QString, double> progress = m.progress();
  const bool downloading = progress.contains(asset.slug);
  const bool installed = m.isInstalled(asset.slug);
  // This does not ask whether the file is there: a chosen font that is missing shows a checked but
  // disabled radio button and the download icon.
  const bool chosen = current == asset.slug;
  QPointer<SoundfontPicker> self(this);
  // The asset is captured by value, since the action lives on in the entry after the reference
  // passed in has ended.
  auto tapIt = [self, asset] {
    if (self) self->tap(asset);
  };

  auto* radio = new QRadioButton(this);
  radio->setFocusPolicy(Qt::NoFocus);  // the entry is the Tab stop that chooses
  radio->setChecked(chosen);
  radio->setEnabled(installed && !downloading);
  radio->setAccessibleName(asset.name);
  connect(radio, &QRadioButton::clicked, this, [radio, tapIt, chosen] {
    radio->setChecked(chosen);  // the choice shows once the manager has made it
    tapIt();
  });
  QWidget* trailing = nullptr;
  // The order of the cases matters: a running download comes before everything else. The chosen
  // font gets a tick in place of the delete button, so another must be chosen before it can be
  // deleted here.
  if (downloading) {
    trailing = new FractionRing(progress.value(asset.slug), this);
  } else if (installed && chosen) {
    trailing = icon(SettingsIcon::Checked, QPalette::Highlight, this);
  } else if (installed) {
    auto* del = new IconButton(SettingsIcon::Delete, QPalette::PlaceholderText, 20, this);
    del->setObjectName(QStringLiteral("soundfont-delete"));
    del->setAutoRaise(true);
    del->setToolTip(l10n().settingsSoundfontDelete());
    connect(del, &QToolButton::clicked, this, [self, slug = asset.slug] {
      if (self) self->removeFont(slug);
    });
    trailing = del;
  } else {
    trailing = icon(SettingsIcon::Download, QPalette::PlaceholderText, this);
  }
  QString subtitle = sizeText(asset.sizeBytes);
  if (asset.description && !asset.description->isEmpty())
    subtitle += QStringLiteral(" — ") + *asset.description;
  // While the font downloads the entry keeps the keys; tap() ignores it then.
  QWidget* entry = pickerEntry(radio, asset.name, subtitle, trailing, tapIt, this);
  a11y::setChecked(entry, QAccessible::RadioButton, chosen);
  // The prefix keeps a catalogue slug and an imported id apart even if their text is the same.
  EntryKeys::setKey(entry, QStringLiteral("catalogue:") + asset.slug);
  return entry;
}

QWidget* SoundfontPicker::localEntry(const LocalSoundfont& font,
                                     const std::optional<QString>& current) {
  const bool chosen = current == font.id;
  QPointer<SoundfontPicker> self(this);
  auto choose = [self, id = font.id] {
    if (self) self->selectLocal(id);
  };
  auto* radio = new QRadioButton(this);
  radio->setFocusPolicy(Qt::NoFocus);
  radio->setChecked(chosen);
  radio->setAccessibleName(font.displayName);
  // Unlike the catalogue's radio button this one is not set back first: selectLocal() rebuilds
  // before it returns, and the new button takes its state from the saved choice.
  connect(radio, &QRadioButton::clicked, this, choose);
  QWidget* trailing = nullptr;
  if (chosen) {
    trailing = icon(SettingsIcon::Checked, QPalette::Highlight, this);
  } else {
    auto* del = new IconButton(SettingsIcon::Delete, QPalette::PlaceholderText, 20, this);
    del->setObjectName(QStringLiteral("soundfont-delete"));
    del->setAutoRaise(true);
    del->setToolTip(l10n().settingsSoundfontDelete());
    connect(del, &QToolButton::clicked, this, [self, id = font.id] {
      if (self) self->removeFont(id);
    });
    trailing = del;
  }
  const QString subtitle =
      sizeText(font.sizeBytes) + QStringLiteral(" — ") + l10n().settingsSoundfontImported();
  QWidget* entry = pickerEntry(radio, font.displayName, subtitle, trailing, choose, this);
  a11y::setChecked(entry, QAccessible::RadioButton, chosen);
  EntryKeys::setKey(entry, QStringLiteral("local:") + font.id);
  return entry;
}

// The asset is taken by value, so the coroutine's own copy lasts through the download whatever
// happens to the entry or to assets_.
QCoro::Task<void> SoundfontPicker::tap(RemoteAsset asset) {
  QPointer<SoundfontPicker> self(this);
  SoundfontManager& m = SoundfontManager::instance();
  // A second click during the download ends here, so the same font is not fetched twice at once.
  if (m.progress().contains(asset.slug)) co_return;
  try {
    if (!m.isInstalled(asset.slug)) {
      QCoro::Task<void> fetching = m.download(asset);
      co_await std::move(fetching);
    }
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[soundfont] download failed: ") + QString::fromUtf8(e.what()));
    if (self)
      AppSnack::show(self,
                     l10n().settingsSoundfontDownloadFailed(
                         wordedReason(std::current_exception(), asset.name)),
                     4000);
    // A failed download leaves the earlier choice as it was.
    co_return;
  }
  // This needs no picker: a font whose download ends after the page was closed is still chosen.
  m.select(asset.slug);
  if (self) self->rebuild();
}

void SoundfontPicker::selectLocal(const QString& id) {
  SoundfontManager::instance().select(id);
  rebuild();
}

QCoro::Task<void> SoundfontPicker::removeFont(QString id) {
  QPointer<SoundfontPicker> self(this);
  try {
    QCoro::Task<void> removing = SoundfontManager::instance().remove(id);
    co_await std::move(removing);
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[soundfont] delete failed: ") + QString::fromUtf8(e.what()));
  }
  // A failed deletion is only logged. The rebuild asks the manager again, so a font that is still
  // there keeps its entry.
  if (self) self->rebuild();
}

QCoro::Task<void> SoundfontPicker::importLocal() {
  QPointer<SoundfontPicker> self(this);
  // The window for messages is picked before the wait, because window() cannot be asked once the
  // picker has gone.
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  const QString start = PickerMemory::startDir(PickerSlot::soundfont).value_or(QDir::homePath());
  if (!files_) co_return;
  const QString path = files_->openFile(window(), l10n().settingsSoundfontImport(), start,
                                        QStringLiteral("SoundFont (*.sf2 *.SF2)"));
  PickerMemory::rememberFile(PickerSlot::soundfont, path);
  // An empty path means the panel was cancelled, which is no error and shows no message.
  if (path.isEmpty()) co_return;
  try {
    QCoro::Task<QString> importing = SoundfontManager::instance().importLocal(path);
    const QString id = co_await std::move(importing);
    SoundfontManager::instance().select(id);
  } catch (const SoundfontFormatError&) {
    // SoundfontFormatError is not a SoundfontError but is a std::exception, so its handler must
    // stand before the general one to get its own message.
    AppSnack::showOn(messenger, l10n().settingsSoundfontInvalid(), std::nullopt, true);
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[soundfont] import failed: ") + QString::fromUtf8(e.what()));
    const AppLocalizations& t = l10n();
    // Tells a file that could not be read from a copy that could not be kept, since the user has
    // to act differently on each.
    const bool unreadable = dynamic_cast<const SoundfontReadError*>(&e) != nullptr;
    AppSnack::showOn(messenger,
                     t.settingsSoundfontImportFailed(unreadable ? t.settingsSoundfontUnreadable()
                                                                : t.settingsSoundfontNotSaved()),
                     std::nullopt, true);
  }
  if (self) self->rebuild();
}
