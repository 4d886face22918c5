/*
 * Turns a note into rich text for a label and opens the addresses found in such notes. A note is
 * first brought into the Markdown subset, then cut into spans, and each span is escaped and
 * wrapped by its kind. One check, externalLinkTarget(), decides both which links are made
 * clickable and which addresses reach the browser.
 */
#include "blocks/note_markdown.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include "catalogue/service_link.h"
#include "l10n/app_localizations.h"
#include "blocks/note_text.h"
#include "ui/app_snack.h"
#include "ui/theme.h"

NoteMarkdown::NoteMarkdown(const QString& note, std::function<void(const QString&)> onLink,
                           QWidget* parent)
    : QLabel(parent), onLink_(std::move(onLink)) {
  setWordWrap(true);
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With this on, QLabel would open links itself and not emit linkActivated, so onLink_ would not
  // be called.
  setOpenExternalLinks(false);
  connect(this, &QLabel::linkActivated, this, [this](const QString& address) {
    if (onLink_) onLink_(address);
  });
  setNote(note);
}

void NoteMarkdown::setNote(const QString& note) {
  setText(richTextOf(note, Theme::current().primary));
}

QString NoteMarkdown::richTextOf(const QString& note, const QColor& linkColor) {
  const auto escaped = [](const QString& s) {
    // Escaping comes before the line breaks are put in; the other way round the break tags would
    // be escaped too and shown as text.
    return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
  };
  QString html;
  for (const NoteSpan& span : noteSpans(noteHtmlToMarkdown(note))) {
    switch (span.kind) {
      case NoteSpan::Plain:
        html += escaped(span.text);
        break;
      case NoteSpan::Bold:
        html += QStringLiteral("<span style=\"font-weight:600\">") + escaped(span.text) +
                QStringLiteral("</span>");
        break;
      case NoteSpan::Italic:
        html += QStringLiteral("<i>") + escaped(span.text) + QStringLiteral("</i>");
        break;
      case NoteSpan::Link:
        if (externalLinkTarget(span.address))
          html += QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                      .arg(span.address.toHtmlEscaped(), cssColor(linkColor), escaped(span.text));
        else
          html += escaped(span.text);
        break;
    }
  }
  return html;
}

std::optional<QUrl> externalLinkTarget(const QString& address) {
  QString a = address.trimmed();
  if (a.isEmpty()) return std::nullopt;
  if (!a.contains(QLatin1String("://"))) {
    // "mailto:", "javascript:" and the like name a scheme of their own: never prefixed into
    // a web address ("host:port" is not a scheme).
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:(?![0-9])"));
    if (scheme.match(a).hasMatch()) return std::nullopt;
    a.prepend(QStringLiteral("https://"));
  }
  // Notes, charts and productions open web pages only.
  return webLink(a);
}

void openExternalLink(QWidget* context, const QString& address) {
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context;
  const QString shown = address.trimmed();
  const auto target = externalLinkTarget(address);
  if (target && QDesktopServices::openUrl(*target)) return;
  if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(shown);
  AppSnack::showOn(messenger, l10n().settingsLinkCopied(shown), 2000);
}
