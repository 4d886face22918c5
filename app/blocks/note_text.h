#pragma once
// Catalogue notes: HTML fragments copied from demoscene databases turned into the small
// Markdown subset the program renders (links, bold, italic, plain text with line breaks),
// the subset cut into spans for the renderer, and one plain line for collapsed banners.
// Plain functions, any thread.

#include <QList>
#include <QString>

QString noteHtmlToMarkdown(const QString& text);
QString noteToPlainLine(const QString& text);

struct NoteSpan {
  enum Kind { Plain, Link, Bold, Italic };
  Kind kind = Plain;
  QString text;
  QString address;  // links only, as written in the note
};
// The spans of a note already in the Markdown subset, in order.
QList<NoteSpan> noteSpans(const QString& markdown);
