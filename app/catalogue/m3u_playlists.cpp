/*
 * Reads m3u playlists: the entries that point to music files, the header's album data, and single
 * tags. EntryParser holds the entry grammar; parseM3uToSubsongs() feeds it from a text and
 * readM3uEntries() straight from a file, and rows() turns the collected entries into numbered
 * subsongs at the end. The lookup functions go from a music file to the best playlist in its
 * folder and then to its rows or header, sharing an optional M3uLookupCache that keeps listings,
 * texts and results. Reading errors are thrown, but localM3uInfo() and localM3uEntryFor() turn
 * them into none.
 */
#include "catalogue/m3u_playlists.h"

#include "catalogue/quaven_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <cmath>
#include <stdexcept>

namespace m3u {

namespace {

// U+FEFF, the byte order mark, is no space to Qt; left at a line's start it would hide a "#".
bool isBlank(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

QString trimmed(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.mid(a, b - a);
}

QString trimmedRight(const QString& s) {
  qsizetype b = s.size();
  while (b > 0 && isBlank(s[b - 1])) --b;
  return s.left(b);
}

QStringList lines(const QString& text) {
  QStringList out = text.split(QLatin1Char('\n'));
  for (QString& l : out)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  return out;
}

std::optional<QString> nonEmpty(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// A decimal integer with an optional sign, or hexadecimal after "0x"; -1 when unreadable.
int parseTrack(const QString& field) {
  const QString f = trimmed(field);
  bool ok = false;
  int value = -1;
  if (f.startsWith(QLatin1Char('$'))) {
    value = f.mid(1).toInt(&ok, 16);
    return ok ? value : -1;
  }
  QString digits = f;
  int sign = 1;
  // The sign is taken off first so that a hexadecimal number can have one: "-0x10" gives -16. A
  // second sign, as in "+-3", then fails the digit test and gives -1.
  if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
    if (digits[0] == QLatin1Char('-')) sign = -1;
    digits = digits.mid(1);
  }
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    value = digits.mid(2).toInt(&ok, 16);
  else if (!digits.isEmpty() && digits[0].isDigit())
    value = digits.toInt(&ok, 10);
  return ok ? sign * value : -1;
}

const QSet<QString>& numberedAsTheyStand() {
  // Playlists whose first entry has one of these extensions keep their track numbers unshifted in
  // rows().
  static const QSet<QString> s{"kss", "mgs", "bgm", "mpk", "mbm", "opx", "mus", "hes", "sgc"};
  return s;
}

QString resolveEntry(const QString& raw, const QString& dir, EntryScope scope) {
  if (scope == EntryScope::AnyPath && raw.startsWith(QLatin1Char('/'))) return raw;
  // Only the part after the last "/" is used: "sub/a.kss" hands "a.kss" to safeSegment(), and the
  // result is joined to dir. An absolute path ends up there as well unless the scope is AnyPath.
  return QDir(dir).filePath(QuavenDb::safeSegment(trimmed(raw.section(QLatin1Char('/'), -1))));
}

QString baseName(const QString& path) { return path.section(QLatin1Char('/'), -1); }

QString stemOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

QString extOf(const QString& name) {
  const QString base = baseName(name);
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : base.mid(dot + 1).toLower();
}

QString textOf(const QString& file, M3uLookupCache* cache) {
  if (cache) {
    const auto it = cache->texts.constFind(file);
    if (it != cache->texts.constEnd()) return *it;
  }
  // Stored only after a successful read: one that throws leaves no entry, and the next call tries
  // again.
  const QString text = readM3uText(file);
  if (cache) cache->texts.insert(file, text);
  return text;
}

}  // namespace

QString decodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringConverter::Utf8);
  // The decoding runs in the conversion to QString, so the type must be spelled out: with auto,
  // hasError() would be asked before any byte was decoded. One bad sequence makes the whole text
  // Latin-1, not a mixture.
  const QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

QString readM3uText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString() + ": " +
                             f.errorString().toStdString());
  if (f.size() > kMaxTextBytes)
    throw std::runtime_error("playlist too large: " + path.toStdString());
  // Reads one byte past the limit, so a file that grew after the size check, or whose size is not
  // reported, is still refused.
  const QByteArray bytes = f.read(kMaxTextBytes + 1);
  if (bytes.size() > kMaxTextBytes)
    throw std::runtime_error("playlist too large: " + path.toStdString());
  return decodeText(bytes);
}

QStringList splitEscapedCsv(const QString& text) {
  QStringList fields;
  QString cur;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Only a backslash right before a comma is special: "a\,b,c" gives "a,b" and "c", and other
    // backslashes stay as they are.
    if (c == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char(',')) {
      cur += QLatin1Char(',');
      ++i;
    } else if (c == QLatin1Char(',')) {
      fields << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  fields << cur;
  return fields;
}

std::optional<qint64> parseM3uDuration(const QString& field) {
  const QString f = trimmed(field);
  if (f.isEmpty()) return std::nullopt;
  if (f.contains(QLatin1Char(':'))) {
    double total = 0;
    for (const QString& part : f.split(QLatin1Char(':'))) {
      bool ok = false;
      const double v = trimmed(part).toDouble(&ok);
      // Each part moves the earlier ones up by sixty: "1:02:03" runs through 1, 62 and 3723
      // seconds. An unreadable part counts as 0, so "x:30" is 30 seconds.
      total = total * 60 + (ok && std::isfinite(v) ? v : 0.0);
    }
    const qint64 ms = std::llround(total * 1000);
    return ms > 0 ? std::optional<qint64>(ms) : std::nullopt;
  }
  bool ok = false;
  const double v = f.toDouble(&ok);
  if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
  // A plain number above 1000 is taken as milliseconds, otherwise as seconds: "200" gives 200000
  // and "1500" gives 1500.
  return v > 1000 ? std::llround(v) : std::llround(v * 1000);
}

namespace {

// "# %TITLE% name", any case, blanks optional before "%" and required after the key.
const QRegularExpression& titleDirective() {
  static const QRegularExpression re(QStringLiteral("^#\\s*%\\s*TITLE%?\\s+(.+)$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

}  // namespace

namespace {

// The entry grammar, fed one line at a time: the text parser and the stream reader share it.
class EntryParser {
public:
  EntryParser(QString dir, EntryScope scope, int maxEntries)
      : dir_(std::move(dir)), scope_(scope), maxEntries_(maxEntries) {}

  // False once the bound is reached: an entry beyond it was seen (more() is then true).
  bool feed(const QString& rawLine) {
    const QString line = trimmed(rawLine);
    if (line.isEmpty()) return true;
    if (line.startsWith(QLatin1String("#EXTINF:"))) {
      const QString rest = line.mid(8);
      const qsizetype comma = rest.indexOf(QLatin1Char(','));
      // Without a comma the line is ignored, and a title or duration pending from before stays.
      if (comma < 0) return true;
      bool ok = false;
      const double secs = trimmed(rest.left(comma)).toDouble(&ok);
      // The number is read as seconds whatever its size, without the guess parseM3uDuration()
      // makes for large ones; -1 and 0 give no duration.
      pendingDuration_ = ok && std::isfinite(secs) && secs > 0
                             ? std::optional<qint64>(std::llround(secs * 1000))
                             : std::nullopt;
      pendingTitle_ = nonEmpty(trimmed(rest.mid(comma + 1)));
      return true;
    }
    if (line.startsWith(QLatin1Char('#'))) {
      const auto m = titleDirective().match(line);
      if (m.hasMatch())
        if (const QString t = trimmed(m.captured(1)); !t.isEmpty()) pendingTitle_ = t;
      return true;
    }
    // Tested only when a path line comes up, so a playlist with exactly maxEntries entries, even
    // with comments after them, leaves more() false.
    if (maxEntries_ >= 0 && entries_.size() >= maxEntries_) {
      more_ = true;
      return false;
    }
    Entry e;
    QString path = line;
    if (const qsizetype sep = line.indexOf(QLatin1String("::")); sep >= 0) {
      path = line.left(sep);
      // In "a.kss::KSS,$0A,Boss,1:05" the first field is skipped, then track 10, title "Boss" and
      // 65000 ms are read. Missing fields stay unset.
      const QStringList fields = splitEscapedCsv(line.mid(sep + 2));
      if (fields.size() > 1) e.track = parseTrack(fields[1]);
      if (fields.size() > 2) e.title = nonEmpty(trimmed(fields[2]));
      if (fields.size() > 3) e.durationMs = parseM3uDuration(fields[3]);
    }
    e.path = resolveEntry(path, dir_, scope_);
    // The entry's own fields win over what the lines above it announced.
    if (!e.title) e.title = pendingTitle_;
    if (!e.durationMs) e.durationMs = pendingDuration_;
    entries_ << e;
    // Title and duration belong to one entry; kept, they would pass to the next one.
    pendingTitle_.reset();
    pendingDuration_.reset();
    return true;
  }

  bool more() const { return more_; }

  QList<SubsongInfo> rows() const {
    if (entries_.isEmpty()) return {};
    int lowest = -1;
    for (const Entry& e : entries_)
      if (e.track >= 0 && (lowest < 0 || e.track < lowest)) lowest = e.track;
    if (lowest < 0) lowest = 1;
    // Numbers that start at 1 or above are shifted down by one, so 1, 2, 3 become 0, 1, 2; a list
    // containing track 0 is left as it is. The first entry's extension decides for the whole list.
    const int offset = numberedAsTheyStand().contains(extOf(entries_.first().path)) ? 0
                       : lowest != 0                                                ? 1
                                                                                    : 0;
    QSet<QString> distinct;
    for (const Entry& e : entries_) distinct.insert(e.path.toLower());
    QList<SubsongInfo> out;
    for (int i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      // Without a track number, one file listed three times gives subsongs 0, 1, 2 by position,
      // while in a list naming different files such entries get 0. Track numbers below -1 are
      // raised to 0 by the max() that follows.
      int sub = e.track != -1 ? e.track - offset : (distinct.size() > 1 ? 0 : i);
      SubsongInfo s;
      s.index = i;
      s.path = e.path;
      s.sub = std::max(0, sub);
      s.title = e.title;
      if (e.durationMs) s.durationMs = int(std::min<qint64>(*e.durationMs, INT32_MAX));
      out << s;
    }
    return out;
  }

private:
  struct Entry {
    QString path;
    int track = -1;
    std::optional<QString> title;
    std::optional<qint64> durationMs;
  };
  QString dir_;
  EntryScope scope_;
  int maxEntries_;
  QList<Entry> entries_;
  std::optional<QString> pendingTitle_;
  std::optional<qint64> pendingDuration_;
  bool more_ = false;
};

// One pass of the stream reader in one encoding; false when a line is not strict UTF-8 while
// utf8 is asked for (the whole read then starts again as Latin-1).
bool readEntries(QFile& f, EntryParser& parser, bool utf8) {
  // A line longer than any path or title a playlist holds is skipped, never kept whole.
  constexpr qint64 kMaxLine = 64 << 10;
  while (!f.atEnd()) {
    // readLine's bound counts a terminating NUL: this reads at most kMaxLine + 1 bytes.
    QByteArray line = f.readLine(kMaxLine + 2);
    if (line.isEmpty()) break;
    // A piece of 65537 bytes that ends in a newline is a whole line and is kept; without one, the
    // rest of the line is read and thrown away so that the next read starts on a fresh line.
    if (line.size() > kMaxLine && !line.endsWith('\n')) {
      while (!f.atEnd() && !f.readLine(kMaxLine + 2).endsWith('\n')) {
      }
      continue;
    }
    QString text;
    if (utf8) {
      // A new decoder per line is enough: the newline byte never occurs inside a UTF-8 sequence,
      // so no character is cut.
      QStringDecoder decode(QStringConverter::Utf8);
      text = decode(line);
      if (decode.hasError()) return false;
    } else {
      text = QString::fromLatin1(line);
    }
    if (!parser.feed(text)) break;
  }
  return true;
}

}  // namespace

QList<SubsongInfo> parseM3uToSubsongs(const QString& text, const QString& dir, EntryScope scope,
                                      int maxEntries, bool* more) {
  EntryParser parser(dir, scope, maxEntries);
  // Line by line without splitting the whole text first: a bounded read of a playlist of a
  // million lines stops where its bound is.
  for (qsizetype at = 0; at <= text.size();) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = text.size();
    const bool goOn = parser.feed(QStringView(text).mid(at, end - at).toString());
    // After the last line this becomes size + 1, which ends the loop; text ending in a newline
    // yields one more empty line that feed() ignores.
    at = end + 1;
    if (!goOn) break;
  }
  if (more) *more = parser.more();
  return parser.rows();
}

QList<SubsongInfo> readM3uEntries(const QString& path, const QString& dir, EntryScope scope,
                                  int maxEntries, bool* more) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString() + ": " +
                             f.errorString().toStdString());
  EntryParser parser(dir, scope, maxEntries);
  if (!readEntries(f, parser, true)) {
    // The first parser may already hold entries from before the bad line; going on with it would
    // list them twice.
    parser = EntryParser(dir, scope, maxEntries);
    if (!f.seek(0)) throw std::runtime_error("cannot read " + path.toStdString());
    readEntries(f, parser, false);
  }
  if (more) *more = parser.more();
  return parser.rows();
}

QStringList splitM3uArtists(const QString& text) {
  static const QRegularExpression kSep(QStringLiteral(",|\\bet\\b|\\band\\b|&"),
                                       QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (const QString& piece : text.split(kSep))
    if (const QString t = trimmed(piece); !t.isEmpty()) out << t;
  // Text of separators alone is returned as one name. Blank text would give a list with one empty
  // name, so parseM3uInfo() passes only values that are not empty.
  if (out.isEmpty()) out << trimmed(text);
  return out;
}

M3uInfo parseM3uInfo(const QString& text) {
  static const QRegularExpression kDirective(
      QStringLiteral("^#(PLAYLIST|EXTALB|EXTART|EXTGENRE|EXTIMG)\\s*:\\s*(.*)$"),
      QRegularExpression::CaseInsensitiveOption);
  // The key has at most 40 characters, and a colon followed by "/" is no separator, so a web
  // address is not split into key and value.
  static const QRegularExpression kFreeField(QStringLiteral("^([^:/]{1,40}):(?!/)\\s*(.+)$"));
  M3uInfo info;
  for (const QString& raw : lines(text)) {
    const QString line = trimmedRight(raw);
    if (trimmed(line).isEmpty()) continue;
    // The header ends at the first path or #EXTINF line; comments further down are not read as
    // album data.
    if (!line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("#EXTINF"))) break;
    if (line.startsWith(QLatin1String("#EXTM3U"), Qt::CaseInsensitive)) continue;
    if (const auto m = kDirective.match(line); m.hasMatch()) {
      const QString value = trimmed(m.captured(2));
      if (value.isEmpty()) continue;
      const QString key = m.captured(1).toUpper();
      if (key == QLatin1String("PLAYLIST"))
        info.playlist = value;
      else if (key == QLatin1String("EXTALB"))
        info.album = value;
      else if (key == QLatin1String("EXTART"))
        info.artists = splitM3uArtists(value);
      else if (key == QLatin1String("EXTGENRE"))
        info.genre = value;
      else
        info.image = value;
      continue;
    }
    const QString body = line.mid(1);
    const QString t = trimmed(body);
    if (t.isEmpty()) continue;
    // Two blanks after "#" continue the last free field: "# Note: one" and "#  two" give "one" and
    // "two" joined by a newline. With no field yet, the line is tried as a field of its own.
    if (body.startsWith(QLatin1String("  ")) && !info.fields.isEmpty()) {
      info.fields.last().second += QLatin1Char('\n') + t;
      continue;
    }
    if (const auto m = kFreeField.match(t); m.hasMatch()) {
      const QString key = trimmed(m.captured(1)), value = trimmed(m.captured(2));
      if (!key.isEmpty() && !value.isEmpty()) info.fields.append({key, value});
    }
  }
  // Runs after the whole header, so an EXTART line wins wherever it stands in it; else the first
  // field with a composer key is split into names.
  if (info.artists.isEmpty()) {
    static const QSet<QString> kComposerKeys{"composer",    "composers",    "composer(s)",
                                             "compositeur", "compositeurs", "music",
                                             "music by",    "musique"};
    for (const auto& [key, value] : info.fields)
      if (kComposerKeys.contains(key.toLower())) {
        info.artists = splitM3uArtists(value);
        break;
      }
  }
  return info;
}

std::optional<int> parseM3uYear(const QString& text) {
  static const QRegularExpression kDate(QStringLiteral("^#\\s*@DATE\\s+(\\d{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kCopyright(QStringLiteral("^#\\s*Copyright\\s+(\\d{4})\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
  for (const QString& raw : lines(text)) {
    const QString line = trimmed(raw);
    auto m = kDate.match(line);
    if (!m.hasMatch()) m = kCopyright.match(line);
    if (m.hasMatch()) return m.captured(1).toInt();
  }
  return std::nullopt;
}

QStringList parseM3uArtists(const QString& text) {
  // The header is asked first; the search below goes through the whole text, comments between
  // entries included.
  if (QStringList a = parseM3uInfo(text).artists; !a.isEmpty()) return a;
  static const QRegularExpression kLine(
      QStringLiteral("^#\\s*(?:Music\\s+by|@COMPOSER|@ARTIST)\\s+(.+)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kLeadingAnd(QStringLiteral("^and\\s+"),
                                              QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kLeadingAmp(QStringLiteral("^&\\s+"));
  for (const QString& raw : lines(text)) {
    const auto m = kLine.match(trimmed(raw));
    if (!m.hasMatch()) continue;
    const QString capture = trimmed(m.captured(1));
    if (capture.isEmpty()) continue;
    QStringList out;
    // Splits at commas only, so "A, B, and C" gives A, B, C but "A and B" stays one name, unlike
    // in splitM3uArtists().
    for (QString piece : capture.split(QLatin1Char(','))) {
      piece = trimmed(piece);  // ", and X" names X, not "and X"
      piece.remove(kLeadingAnd);
      piece.remove(kLeadingAmp);
      if (const QString t = trimmed(piece); !t.isEmpty()) out << t;
    }
    return out.isEmpty() ? QStringList{capture} : out;
  }
  return {};
}

QHash<QString, QString> tagTitles(const QString& text) {
  QHash<QString, QString> out;
  QString pending;
  for (const QString& raw : lines(text)) {
    const QString line = trimmed(raw);
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      if (const auto m = titleDirective().match(line); m.hasMatch())
        pending = trimmed(m.captured(1));
      continue;
    }
    // The key is the bare file name in lower case: a "# %TITLE% Boss" line followed by "sub\A.kss"
    // stores "a.kss" with "Boss". A file titled twice keeps its last title.
    if (!pending.isEmpty())
      out.insert(baseName(QString(line).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower(),
                 pending);
    // Cleared after each file line, so that a file without a title of its own does not take over
    // the one before.
    pending.clear();
  }
  return out;
}

std::optional<QString> directive(const QString& text, const QString& tag) {
  // The tag is escaped to be matched as plain text; the multiline option lets ^ and $ match at
  // each line, and only the first match counts, even if its value is blank.
  const QRegularExpression re(
      QStringLiteral("^#\\s*@\\s*") + QRegularExpression::escape(tag) +
          QStringLiteral("%?\\s+(.+)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QString v = trimmed(m.captured(1));
  return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

int countM3uEntries(const QString& text) {
  int n = 0;
  for (const QString& l : text.split(QLatin1Char('\n'))) {
    const QString t = trimmed(l);
    if (!t.isEmpty() && !t.startsWith(QLatin1Char('#'))) ++n;
  }
  return n;
}

std::optional<QString> pickPlaylistM3u(const QStringList& files,
                                       const std::optional<QString>& stemForTie,
                                       M3uLookupCache* cache) {
  std::optional<QString> fallback, choice;
  // Starts below zero so that a playlist without entries is still chosen over !tags.m3u.
  int best = -1;
  for (const QString& file : files) {
    const QString name = baseName(file).toLower();
    if (name == QLatin1String("!tags.m3u")) {
      if (!fallback) fallback = file;
      continue;
    }
    int count = 0;
    if (cache && cache->entryCounts.contains(file)) {
      count = cache->entryCounts.value(file);
    } else {
      count = countM3uEntries(textOf(file, cache));
      if (cache) cache->entryCounts.insert(file, count);
    }
    // stemForTie must be lower-case, as name is. With "a.m3u" and "game.m3u" at 12 entries each,
    // the stem "game" takes the later file; without a stem match the earlier one stays.
    if (count > best || (count == best && stemForTie && *stemForTie == stemOf(name))) {
      best = count;
      choice = file;
    }
  }
  return choice ? choice : fallback;
}

std::optional<QString> findM3uForFile(const QString& dir, const QString& filePath,
                                      M3uLookupCache* cache) {
  const QString stem = stemOf(baseName(filePath)).toLower();
  QStringList candidates;
  if (cache && cache->dirFiles.contains(dir)) {
    candidates = cache->dirFiles.value(dir);
  } else {
    // Sorted by name, which settles the ties in pickPlaylistM3u() that the stem does not.
    const QFileInfoList listing =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : listing) {
      const QString ext = fi.suffix().toLower();
      if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8"))
        candidates << fi.absoluteFilePath();
    }
    if (cache) cache->dirFiles.insert(dir, candidates);
  }
  return pickPlaylistM3u(candidates, stem, cache);
}

std::optional<QList<SubsongInfo>> probeLocalM3u(const QString& path, M3uLookupCache* cache) {
  const QString dir = QFileInfo(path).absolutePath();
  const auto playlist = findM3uForFile(dir, path, cache);
  if (!playlist) return std::nullopt;
  QList<SubsongInfo> rows;
  if (cache && cache->subsongs.contains(*playlist)) {
    rows = cache->subsongs.value(*playlist);
  } else {
    rows = parseM3uToSubsongs(textOf(*playlist, cache), dir);
    if (cache) cache->subsongs.insert(*playlist, rows);
  }
  if (rows.isEmpty()) return std::nullopt;
  return rows;
}

std::optional<M3uInfo> localM3uInfo(const QString& path, M3uLookupCache* cache) {
  try {
    const auto playlist = findM3uForFile(QFileInfo(path).absolutePath(), path, cache);
    if (!playlist) return std::nullopt;
    if (cache && cache->infos.contains(*playlist)) return cache->infos.value(*playlist);
    std::optional<M3uInfo> info = parseM3uInfo(textOf(*playlist, cache));
    // Turned into none before it is stored, so a playlist without header data is not parsed again.
    if (info->isEmpty()) info.reset();
    if (cache) cache->infos.insert(*playlist, info);
    return info;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<SubsongInfo> localM3uEntryFor(const QString& path, M3uLookupCache* cache) {
  try {
    const auto rows = probeLocalM3u(path, cache);
    if (!rows) return std::nullopt;
    const QString name = baseName(path).toLower();
    std::optional<SubsongInfo> found;
    for (const SubsongInfo& r : *rows) {
      if (baseName(r.path).toLower() != name) continue;
      // With two rows for one file name, no single entry describes the file, so neither is
      // returned.
      if (found) return std::nullopt;
      found = r;
    }
    return found;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace m3u
