/*
 * Shows chips and a text about the playing track and keeps both in step with the controller. The
 * changed and positionChanged signals both lead to onControllerChanged, which compares the
 * recorded key, tags, production count and sounding instruments with the present ones and redoes
 * what differs. A new key starts buildText, a coroutine that gathers facts, sets text_ and calls
 * renderText; a change of instruments renders the same text_ again. Clicking a chip runs onClose_
 * first and its navigation afterwards.
 */
#include "player/track_info_sheet.h"

#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/track_enrichment.h"
#include "player/player_sheet_style.h"
#include "player/track_info_text.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/modal_sheet.h"
#include "ui/router.h"

namespace {

constexpr uint kProductionIcon = 0xF1F5;
constexpr uint kGroupIcon = 0xE2EE;

// No file gives an empty key, which equals the initial key_, so a sheet opened without a track
// starts no text build.
QString keyOf(const PlayerController* c) {
  if (!c || !c->hasFile()) return {};
  return c->filePath() + QLatin1Char('#') + QString::number(c->subsongIdx());
}

// (category, tag) in the map's order.
QList<QPair<QString, QString>> flatTags(TrackEnrichment& e) {
  // Flattened so that one list comparison notices a changed category, tag or order.
  QList<QPair<QString, QString>> flat;
  for (auto it = e.tags().cbegin(); it != e.tags().cend(); ++it)
    for (const QString& tag : it.value()) flat.append({it.key(), tag});
  return flat;
}

// Leaves out the kind that rebuildChips skips, so an added production of kind own causes no
// rebuild.
qsizetype productionCount(TrackEnrichment& e) {
  return std::count_if(e.productions().cbegin(), e.productions().cend(),
                       [](const ProductionRef& p) { return p.kind != QLatin1String("own"); });
}

}  // namespace

TrackInfoSheet::TrackInfoSheet(PlayerController* controller, QuavenAudio& audio, Router* router,
                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      audio_(audio),
      router_(router),
      onClose_(std::move(onClose)) {
  playersheet::applyPalette(this);
  const ColorScheme s = playersheet::scheme();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(4, 0, 4, 8);
  col->setSpacing(12);
  col->addWidget(playersheet::label(l10n().playerTrackInfo(), this, 1.15, QFont::Bold));
  chips_ = new QWidget(this);
  new FlowLayout(chips_, 6, 4);
  chips_->layout()->setContentsMargins(0, 0, 0, 0);
  col->addWidget(chips_);
  view_ = new QTextEdit(this);
  view_->setReadOnly(true);
  view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setLineWrapMode(QTextEdit::WidgetWidth);
  view_->viewport()->setAutoFillBackground(false);
  view_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; }")
                           .arg(cssColor(s.onSurface)));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);
  view_->setFont(mono);
  col->addWidget(view_, 1);

  if (controller_) {
    connect(controller_, &PlayerController::changed, this, &TrackInfoSheet::onControllerChanged);
    connect(controller_, &PlayerController::positionChanged, this,
            &TrackInfoSheet::onControllerChanged);
  }
  rebuildChips();
  onControllerChanged();
}

void TrackInfoSheet::show(QWidget* context, PlayerController* controller, QuavenAudio& audio,
                          Router* router, std::function<void()> leavePlayer) {
  auto* content = new TrackInfoSheet(controller, audio, router, {});
  QPointer<TrackInfoSheet> weak(content);
  // Set after construction because the callback needs a pointer to the content. weak turns null
  // once the content is deleted; leavePlayer still runs then.
  content->onClose_ = [weak, leavePlayer = std::move(leavePlayer)] {
    if (ModalSheet* sheet = weak ? ModalSheet::of(weak) : nullptr) sheet->finish();
    if (leavePlayer) leavePlayer();
  };
  ModalSheet::open(context, content, playersheet::size(0.95, 0.6));
}

void TrackInfoSheet::onControllerChanged() {
  const QString key = keyOf(controller_);
  if (key != key_) {
    // Must be set before buildText, which compares its own key with key_ when the facts arrive.
    key_ = key;
    rebuildChips();
    buildText(key);
    return;
  }
  if (controller_ && (flatTags(controller_->enrichment()) != tags_ ||
                      productionCount(controller_->enrichment()) != productionCount_))
    rebuildChips();
  // Position ticks: only the sounding instruments may change.
  if (controller_ && controller_->backendName() == QLatin1String("libopenmpt")) {
    const QSet<int> active = audio_.openmptActiveInstruments();
    // Position signals come often and rendering refills the whole document, so it is done just
    // when the set has changed.
    if (active != active_) {
      active_ = active;
      renderText();
    }
  }
}

void TrackInfoSheet::rebuildChips() {
  auto* flow = static_cast<FlowLayout*>(chips_->layout());
  flow->clear();
  // Reset before the null test, so that the record matches the emptied row even when the
  // controller is gone.
  tags_.clear();
  productionCount_ = 0;
  if (!controller_) return;
  TrackEnrichment& e = controller_->enrichment();
  tags_ = flatTags(e);
  productionCount_ = productionCount(e);
  // Wraps a chip's action so that the sheet and the player are told to close before the navigation
  // starts.
  const auto leave = [this](std::function<void()> go) {
    return [this, go] {
      if (onClose_) onClose_();
      go();
    };
  };
  // A local copy lets the actions capture the pointer itself and need nothing from this sheet,
  // which is closing when they run.
  Router* router = router_;
  const auto addChip = [&](Route route, const QString& label, std::optional<uint> icon,
                           std::function<void()> action) {
    if (!router || !router->can(route)) return;
    auto* chip = new Chip(label, chips_);
    chip->setCompact(true);
    chip->setIconSize(14);
    if (icon) chip->setIconCode(*icon);
    connect(chip, &Chip::clicked, this, leave(std::move(action)));
    flow->addWidget(chip);
  };
  for (const ProductionRef& p : e.productions()) {
    if (p.kind == QLatin1String("own")) continue;
    const QString id = QString::number(p.id), title = p.title.value_or(QString());
    addChip(Route::Production, p.label(), kProductionIcon,
            [router, id, title] { router->openProduction(id, title); });
  }
  for (auto it = e.tags().cbegin(); it != e.tags().cend(); ++it) {
    const QString category = it.key();
    const bool group = category == QLatin1String("group");
    for (const QString& tag : it.value()) {
      if (group)
        addChip(Route::Group, tag, kGroupIcon, [router, tag] { router->openGroup(tag, QString()); });
      else
        addChip(Route::TagSearch, tag, std::nullopt,
                [router, tag, category] { router->openTagSearch(tag, category); });
    }
  }
  // An empty row is hidden so that it takes no room in the column.
  chips_->setVisible(flow->count() > 0);
  playersheet::spreadPalette(this);
}

QCoro::Task<void> TrackInfoSheet::buildText(QString key) {
  // Makes earlier calls out of date. After tracks A, B and A again, the first answer has the right
  // key but generation 1 against 3, so the key alone would let it through.
  const quint64 generation = ++generation_;
  QPointer<TrackInfoSheet> self(this);
  trackinfo::Subject subject;
  if (controller_ && controller_->hasFile()) {
    subject.filePath = controller_->filePath();
    subject.subsongIdx = controller_->subsongIdx();
    subject.isCatalogue = !controller_->onlineId().isEmpty();
    subject.backend = controller_->backendName();
  }
  TrackInfoFacts facts;
  try {
    QCoro::Task<TrackInfoFacts> gathering = trackinfo::gather(subject, audio_);
    facts = co_await std::move(gathering);
  } catch (const std::exception& e) {
    // After a failure facts keeps its default values, and the text is still built from them.
    logLine(logPlayer(), QStringLiteral("[track-info] ") + QString::fromUtf8(e.what()));
  }
  // A late answer for an earlier track, or for a closed sheet, is dropped.
  if (!self || generation != generation_ || key != key_) co_return;
  text_ = trackinfo::build(facts, TrackInfoTexts::from(l10n()));
  if (controller_ && controller_->backendName() == QLatin1String("libopenmpt"))
    active_ = audio_.openmptActiveInstruments();
  renderText();
  emit textReady();
}

void TrackInfoSheet::renderText() {
  const ColorScheme s = playersheet::scheme();
  // Remembered because the refill and the cursor reset below move the view; it is restored last,
  // after both.
  const int scroll = view_->verticalScrollBar() ? view_->verticalScrollBar()->value() : 0;
  view_->clear();
  QTextCursor cursor(view_->document());
  QTextBlockFormat block;
  block.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
  QTextCharFormat plain;
  plain.setForeground(s.onSurface);
  QTextCharFormat lit = plain;
  lit.setForeground(s.primary);
  lit.setFontWeight(QFont::Bold);

  // With nothing sounding, the lines go in unchanged and without a gutter.
  const bool marking = !active_.isEmpty();
  static const QRegularExpression numbered(QStringLiteral("^(\\d+):"));
  bool inList = false;
  const QStringList lines = text_.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    // A cleared document still has one block, which takes the first line; inserting another for it
    // would leave a blank line at the top.
    if (i == 0)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    if (!marking) {
      cursor.insertText(line, plain);
      continue;
    }
    // The headings must match whole lines of text_ exactly. The next empty line ends the list, so
    // numbered lines elsewhere stay unmarked.
    if (line == QLatin1String("Instruments:") || line == QLatin1String("Samples:")) {
      inList = true;
    } else if (line.isEmpty()) {
      inList = false;
    } else if (inList) {
      const auto m = numbered.match(line);
      if (m.hasMatch()) {
        // A two-character gutter: a dot before the instruments sounding now.
        const bool on = active_.contains(m.captured(1).toInt());
        // With 3 in active_, the line "3: Bass" gets the dot, bold type and the primary colour.
        // Other numbered lines in the list get two spaces, so that the numbers stay in line.
        cursor.insertText(on ? QStringLiteral("\u25CF ") : QStringLiteral("  "), on ? lit : plain);
        cursor.insertText(line, on ? lit : plain);
        continue;
      }
    }
    cursor.insertText(line, plain);
  }
  // The view's own cursor rode along with the insertions to the end, and the view follows
  // its cursor: put it back at the top so the text opens there.
  view_->setTextCursor(QTextCursor(view_->document()));
  if (view_->verticalScrollBar()) view_->verticalScrollBar()->setValue(scroll);
}
