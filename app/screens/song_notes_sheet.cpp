/*
 * Lays out song notes as one scrolling column and opens it in a modal sheet. Each note gives a
 * header row, with its mark and link button only where the note has them, followed by its rendered
 * text. The widgets are parented under the scroll area, which is returned without a parent, so the
 * caller has to give it one, as showSongNotesSheet does through ModalSheet.
 */
#include "screens/song_notes_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "blocks/note_markdown.h"
#include "blocks/podium_widgets.h"
#include "ui/app_icons.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

namespace {
constexpr uint kNoteSourceIcon = 0xE89E;
}  // namespace

QWidget* buildSongNotesSheet(const QList<SongNote>& notes) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(20, 0, 20, 16);
  col->setSpacing(0);
  auto* heading = new QLabel(t.contextNotes(), box);
  QFont large = heading->font();
  large.setPointSizeF(large.pointSizeF() * 1.35);
  heading->setFont(large);
  col->addWidget(heading);
  col->addSpacing(8);
  for (const SongNote& note : notes) {
    auto* header = new QWidget(box);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(6);
    if (note.title && !note.title->isEmpty()) {
      auto* title = new QLabel(header);
      // Plain text, so that markup in a title is shown as written and not interpreted.
      title->setTextFormat(Qt::PlainText);
      QFont f = title->font();
      f.setWeight(QFont::DemiBold);
      title->setFont(f);
      // Measured after the bolder font is set; with the lighter one the cut would come too late.
      // Titles are limited to 420 pixels.
      title->setText(title->fontMetrics().elidedText(*note.title, Qt::ElideRight, 420));
      hl->addWidget(title, 1);
    } else {
      // Takes the title's place, so the mark and button stay at the right edge.
      hl->addStretch(1);
    }
    if (note.placed) {
      auto* placed = new QLabel(header);
      placed->setPixmap(AppIcons::pixmap(kPodiumIcon, s.primary, 16, placed->devicePixelRatioF()));
      placed->setToolTip(t.notePlacedBadge());
      hl->addWidget(placed);
    }
    if (note.url && !note.url->isEmpty()) {
      const QString url = *note.url;
      auto* open = new QToolButton(header);
      open->setAutoRaise(true);
      open->setIcon(AppIcons::icon(kNoteSourceIcon, s.onSurfaceVariant, 16));
      open->setIconSize(QSize(16, 16));
      // The site the note comes from.
      open->setToolTip(QUrl(url.trimmed()).host());
      // The address is copied because the loop's note is gone by the time of a click.
      QObject::connect(open, &QToolButton::clicked, open,
                       [open, url] { openExternalLink(open, url); });
      hl->addWidget(open);
    }
    col->addWidget(header);
    col->addSpacing(4);
    auto* text = new NoteMarkdown(note.note, [box](const QString& a) { openExternalLink(box, a); },
                                  box);
    col->addWidget(text);
    col->addSpacing(14);
  }
  col->addStretch(1);
  scroll->setWidget(box);
  // Must follow setWidget, which turns the background fill on again.
  box->setAutoFillBackground(false);
  return scroll;
}

void showSongNotesSheet(QWidget* context, const QList<SongNote>& notes) {
  SheetSize size;
  size.maxFraction = 0.7;
  ModalSheet::open(context, buildSongNotesSheet(notes), size);
}
