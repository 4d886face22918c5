#pragma once
// NoteMarkdown shows a catalogue note (HTML or the Markdown subset) as rich text built from
// its spans: the note's own text is escaped, only links that openableLink() accepts become
// links (any other address stays plain text), and a click on one calls the link action.
// openExternalLink opens an address in the browser, with "https://" in front when it has no
// scheme, and only for http and https; otherwise, or when the browser cannot be started,
// the address goes to the clipboard with the "copied" message. GUI thread.

#include <QLabel>
#include <functional>

class NoteMarkdown : public QLabel {
  Q_OBJECT
public:
  NoteMarkdown(const QString& note, std::function<void(const QString& address)> onLink,
               QWidget* parent = nullptr);
  void setNote(const QString& note);

  // The rich text of a note (tests read it).
  static QString richTextOf(const QString& note, const QColor& linkColor);

private:
  std::function<void(const QString&)> onLink_;
};

// The address as it is opened: trimmed, "https://" in front without a scheme; none when
// it is not an http or https address with a host.
std::optional<QUrl> externalLinkTarget(const QString& address);
void openExternalLink(QWidget* context, const QString& address);
