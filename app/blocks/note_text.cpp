/*
 * Rewrites HTML notes into a small Markdown subset by a fixed chain of replacements, and cuts that
 * subset into spans. The order of the chain matters: links and known tags are converted while they
 * still exist, leftover tags are removed next, and character references are decoded after that.
 * Spacing is tidied last, when all line breaks are in place. The plain line for banners starts
 * from the same Markdown, so it accepts both forms of note.
 */
#include "blocks/note_text.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using RE = QRegularExpression;
constexpr auto kCi = RE::CaseInsensitiveOption;
constexpr auto kAll = RE::DotMatchesEverythingOption;

const QRegularExpression& tokenPattern() {
  // Groups 1 and 2 are a link's label and address, 3 is bold, 4 is italic; noteSpans() tells the
  // kinds apart by these numbers. Bold may run over a line break, italic may not.
  static const RE re(QStringLiteral(R"(\[([^\]]+)\]\(([^)\s]+)\)|\*\*([^*]+)\*\*|\*([^*\n]+)\*)"));
  return re;
}

QString replaceAll(QString s, const RE& re, const QString& with) { return s.replace(re, with); }

// s with each match of re replaced by what with makes of it.
template <class With>
QString replaceEach(const QString& s, const RE& re, With with) {
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(s);
  while (it.hasNext()) {
    const auto m = it.next();
    // Copies the text between the previous match and this one; the rest after the last match is
    // added behind the loop.
    out += s.mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    out += with(m);
  }
  out += s.mid(last);
  return out;
}

bool isCharacter(uint code) {
  if (code == 0 || code > 0x10FFFF) return false;
  if (code >= 0xD800 && code <= 0xDFFF) return false;                   // surrogates
  // The mask finds the last two codes of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) return false;  // nonchars
  return true;
}

QString decodeReferences(const QString& s) {
  static const QHash<QString, uint> names{
      {"amp", 0x26},    {"lt", 0x3C},       {"gt", 0x3E},      {"quot", 0x22},    {"apos", 0x27},
      {"nbsp", 0xA0},   {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB},
      {"raquo", 0xBB},  {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
      {"deg", 0xB0},    {"eacute", 0xE9},   {"egrave", 0xE8},  {"agrave", 0xE0},  {"ccedil", 0xE7},
      {"uuml", 0xFC},   {"ouml", 0xF6},     {"auml", 0xE4},    {"szlig", 0xDF},   {"copy", 0xA9},
      {"trade", 0x2122}};
  static const RE ref(QStringLiteral("&(#x[0-9a-fA-F]{1,5}|#\\d{1,5}|[a-zA-Z][a-zA-Z0-9]{1,9});"));
  // "&#8217;" has the body "#8217", which is 0x2019, the right single quote. The text is walked
  // once and results are not read again, so "&amp;lt;" ends as "&lt;".
  return replaceEach(s, ref, [](const QRegularExpressionMatch& m) {
    const QString body = m.captured(1);
    std::optional<uint> code;
    bool ok = false;
    if (body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)) {
      const uint v = body.mid(2).toUInt(&ok, 16);
      if (ok) code = v;
    } else if (body.startsWith(QLatin1Char('#'))) {
      const uint v = body.mid(1).toUInt(&ok, 10);
      if (ok) code = v;
    } else if (names.contains(body)) {
      code = names.value(body);
    }
    // A number that is no character (NUL, a surrogate, a noncharacter, beyond Unicode) is
    // dropped; an unknown name stays as it was written.
    if (!code) return m.captured(0);
    if (!isCharacter(*code)) return QString();
    // One code point may take two QChars, which fromUcs4 takes care of.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(&*code), 1);
  });
}

}  // namespace

QString noteHtmlToMarkdown(const QString& text) {
  static const RE htmlLike(
      QStringLiteral("<[a-zA-Z/!]|&(?:[a-zA-Z][a-zA-Z0-9]{1,9}|#\\d{1,5}|#x[0-9a-fA-F]{1,5});"));
  // Text without a tag or a reference comes back as it is, with its spacing untouched and not
  // trimmed.
  if (!text.contains(htmlLike)) return text;
  static const RE tags(QStringLiteral("<!--.*?-->|</?[a-zA-Z][^>]*>"), kAll);
  static const RE link(QStringLiteral(R"(<a\b[^>]*?href\s*=\s*["']([^"']+)["'][^>]*>(.*?)</a\s*>)"),
                       kCi | kAll);
  QString s = replaceEach(text, link, [](const QRegularExpressionMatch& m) -> QString {
    const QString address = m.captured(1).trimmed();
    QString label = replaceAll(m.captured(2), tags, QString()).trimmed();
    if (label.isEmpty()) label = address;
    // Brackets would end the label early in tokenPattern(), so they are taken out. A label without
    // text was replaced by the address just before.
    label.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return QLatin1Char('[') + label + QStringLiteral("](") + address + QLatin1Char(')');
  });
  // Opening and closing tags become the same mark. Only tags without attributes match; the others
  // are removed with the leftover tags below.
  s = replaceAll(s, RE(QStringLiteral(R"(</?(?:b|strong)\s*>)"), kCi), QStringLiteral("**"));
  s = replaceAll(s, RE(QStringLiteral(R"(</?(?:i|em)\s*>)"), kCi), QStringLiteral("*"));
  s = replaceAll(s, RE(QStringLiteral(R"(<br\s*/?>)"), kCi), QStringLiteral("\n"));
  s = replaceAll(s, RE(QStringLiteral(R"(</(?:p|div|h[1-6]|tr|blockquote)\s*>)"), kCi),
                 QStringLiteral("\n\n"));
  s = replaceAll(s, RE(QStringLiteral(R"(<li\b[^>]*>)"), kCi), QStringLiteral("\n• "));
  s = replaceAll(s, RE(QStringLiteral(R"(</li\s*>)"), kCi), QString());
  s = replaceAll(s, RE(QStringLiteral(R"(</(?:ul|ol)\s*>)"), kCi), QStringLiteral("\n"));
  // Must follow the conversions above, since it deletes every tag still there, and come before
  // decoding, or a decoded "<" could be taken for the start of a tag.
  s = replaceAll(s, tags, QString());
  s = decodeReferences(s);
  // Blanks before a line break go first, so that lines holding only blanks count as empty in the
  // next step: "a\n \n\nb" becomes "a\n\n\nb" and then "a\n\nb".
  s = replaceAll(s, RE(QStringLiteral("[ \\t]+\\n")), QStringLiteral("\n"));
  s = replaceAll(s, RE(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n"));
  return s.trimmed();
}

QString noteToPlainLine(const QString& text) {
  QString s = noteHtmlToMarkdown(text);
  // Keeps a link's label and drops its address.
  s.replace(RE(QStringLiteral(R"(\[([^\]]*)\]\((?:[^)\s]*)\))")), QStringLiteral("\\1"));
  s.replace(RE(QStringLiteral(R"(\*\*([^*]*)\*\*)")), QStringLiteral("\\1"));
  // Any run of blanks around line breaks becomes one space: "one \n\n two" gives "one two".
  s.replace(RE(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
  return s.trimmed();
}

QList<NoteSpan> noteSpans(const QString& markdown) {
  QList<NoteSpan> spans;
  qsizetype last = 0;
  // Text between matches becomes plain spans. "a **b** c" matches from 2 to 7 and gives plain "a
  // ", bold "b" and plain " c".
  auto it = tokenPattern().globalMatch(markdown);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedStart() > last)
      spans.append({NoteSpan::Plain, markdown.mid(last, m.capturedStart() - last), {}});
    last = m.capturedEnd();
    // capturedStart() is -1 for a group that took no part in the match, which shows which
    // alternative was found.
    if (m.capturedStart(1) >= 0)
      spans.append({NoteSpan::Link, m.captured(1), m.captured(2)});
    else if (m.capturedStart(3) >= 0)
      spans.append({NoteSpan::Bold, m.captured(3), {}});
    else
      spans.append({NoteSpan::Italic, m.captured(4), {}});
  }
  if (last < markdown.size()) spans.append({NoteSpan::Plain, markdown.mid(last), {}});
  return spans;
}
