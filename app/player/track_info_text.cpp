/*
 * Gathers the facts about a tune and turns them into one block of plain text. gather is a
 * coroutine that fills a TrackInfoFacts from the engine, the caches and the metadata services;
 * build then joins the sections made from those facts and does no lookup of its own. A missing
 * fact makes its section an empty string, so build needs no special case for it. Localised wording
 * comes in through TrackInfoTexts, while labels such as "Author: " are fixed English.
 */
#include "player/track_info_text.h"

#include <QFileInfo>

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"

namespace {

// A missing value and an empty one count the same here, so callers may dereference the optional
// after a true result.
bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// Twenty horizontal line characters and a line break; sidSection puts it between the file-wide and
// the subtune entry when both have text.
const QString kDivider = QString(20, QChar(0x2500)) + QLatin1Char('\n');

// The cover lines of a STIL entry: its list, or else the one cover its single fields make.
QList<SidCover> coversOf(const QList<SidCover>& list, const std::optional<QString>& title,
                         const std::optional<QString>& artist) {
  if (!list.isEmpty()) return list;
  if (!present(title) && !present(artist)) return {};
  SidCover one;
  one.title = title;
  one.artist = artist;
  return {one};
}

// An artist without a title still gives a line, through the one-argument wording; with neither the
// result is empty and callers must skip it.
QString coverLine(const SidCover& c, const TrackInfoTexts& texts) {
  if (present(c.title) && present(c.artist)) return texts.coverOf(*c.title, *c.artist);
  if (present(c.title)) return texts.cover(*c.title);
  if (present(c.artist)) return texts.cover(*c.artist);
  return {};
}

QString sidSection(const TrackInfoFacts& f, const TrackInfoTexts& texts) {
  std::optional<SidSubsongCache> subtune;
  if (f.sidSubtunes) {
    for (const SidSubsongCache& e : *f.sidSubtunes) {
      // Cache entries count subtunes from 1 and the player from 0: entry 1 belongs to subsongIdx
      // 0.
      if (e.subsongIdx - 1 == f.subsongIdx) {
        subtune = e;
        break;
      }
    }
  }
  const QString g = f.sidGlobal ? trackinfo::stilBlock(*f.sidGlobal, texts) : QString();
  // The file-wide text goes in as skip, so the subtune block holds just what the file-wide block
  // has not already said. If nothing new is left it is empty and the divider is dropped.
  const QString s = subtune ? trackinfo::stilBlock(*subtune, texts, g) : QString();
  if (g.isEmpty() && s.isEmpty()) return {};
  QString out = QStringLiteral("\nSTIL:\n") + g;
  if (!g.isEmpty() && !s.isEmpty()) out += kDivider;
  return out + s;
}

QString uadeSection(const TrackInfoFacts& f) {
  if (!f.uade) return {};
  const UadeInfo& u = *f.uade;
  QStringList lines;
  if (!u.authors.isEmpty())
    lines << QStringLiteral("Author: ") + u.authors.join(QStringLiteral(", "));
  if (present(u.album)) lines << QStringLiteral("Album: ") + *u.album;
  if (u.year) lines << QStringLiteral("Year: ") + QString::number(*u.year);
  const std::optional<qint64> ms = uadeDurationMsFor(u, f.subsongIdx);
  // An unknown or zero duration gives no line. 125000 ms gives 2 whole minutes and 125 % 60 = 5
  // seconds, padded to "2:05".
  if (ms && *ms > 0) {
    lines << QStringLiteral("Length: %1:%2")
                 .arg(*ms / 60000)
                 .arg((*ms / 1000) % 60, 2, 10, QLatin1Char('0'));
  }
  if (lines.isEmpty()) return {};
  return QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString sapSection(const TrackInfoFacts& f, const TrackInfoTexts& texts) {
  if (!f.sap || !f.sap->hasStil()) return {};
  const StilEntry& e = f.sap->stil;
  QString out = QStringLiteral("\nSTIL:\n");
  if (present(e.name)) out += QStringLiteral("Name: ") + *e.name + QLatin1Char('\n');
  if (present(e.author)) out += QStringLiteral("Author: ") + *e.author + QLatin1Char('\n');
  // The entry's comment can also be the note of one of its covers. It is then printed under that
  // cover, and this flag keeps it from appearing again at the end.
  bool commentIsANote = false;
  for (const SidCover& c : coversOf(e.covers, e.title, e.artist)) {
    const QString line = coverLine(c, texts);
    if (!line.isEmpty()) out += line + QLatin1Char('\n');
    if (present(c.comment)) {
      out += *c.comment + QLatin1Char('\n');
      if (c.comment == e.comment) commentIsANote = true;
    }
  }
  if (present(e.comment) && !commentIsANote) out += *e.comment + QLatin1Char('\n');
  return out;
}

QString m3uSection(const TrackInfoFacts& f) {
  if (f.isCatalogue || !f.m3u) return {};
  const M3uInfo& m = *f.m3u;
  QStringList lines;
  if (present(m.album)) lines << QStringLiteral("Album: ") + *m.album;
  if (!m.artists.isEmpty())
    lines << QStringLiteral("Artist: ") + m.artists.join(QStringLiteral(", "));
  if (present(m.genre)) lines << QStringLiteral("Genre: ") + *m.genre;
  // A playlist named like its album would only repeat the Album line.
  if (present(m.playlist) && m.playlist != m.album)
    lines << QStringLiteral("Playlist: ") + *m.playlist;
  for (const auto& [key, value] : m.fields) {
    if (trackinfo::m3uFieldIsRedundant(value, m)) continue;
    QString v = value;
    // Continuation lines of a value are indented by two spaces so that they don't look like fields
    // of their own. The copy is needed because replace changes the string in place.
    lines << key + QStringLiteral(": ") + v.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
  }
  if (lines.isEmpty()) return {};
  return QStringLiteral("\nM3U:\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString filesSection(const TrackInfoFacts& f) {
  if (f.files.isEmpty()) return {};
  QStringList lines;
  for (const LoadedFile& file : f.files)
    lines << file.name + QStringLiteral("  (") + trackinfo::humanSize(file.size) + QLatin1Char(')');
  return QStringLiteral("\nFiles:\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

// Both functions keep a reference to t, so t must outlive the returned texts and every copy of
// them. noInformation is fetched right away.
TrackInfoTexts TrackInfoTexts::from(const AppLocalizations& t) {
  TrackInfoTexts texts;
  texts.coverOf = [&t](const QString& title, const QString& artist) {
    return t.stilCoverOf(title, artist);
  };
  texts.cover = [&t](const QString& title) { return t.stilCover(title); };
  texts.noInformation = t.playerNoTrackInfo();
  return texts;
}

namespace trackinfo {

// The unit changes at 1024, and kilobytes keep one decimal below 10: 1536 gives 1.5, so "1.5 KB",
// while 15360 gives "15 KB".
QString humanSize(qint64 n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  const double kb = n / 1024.0;
  if (kb < 1024) return QString::number(kb, 'f', kb < 10 ? 1 : 0) + QStringLiteral(" KB");
  return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

QString stilBlock(const SidSubsongCache& e, const TrackInfoTexts& texts, const QString& skip) {
  QString block;
  // Each line arrives with its line break, and the test is a plain substring search over skip and
  // the block so far. "Author: X\n" in the file-wide text therefore drops the same line here.
  const auto add = [&](const QString& line) {
    if (line.isEmpty() || skip.contains(line) || block.contains(line)) return;
    block += line;
  };
  if (present(e.stilName)) add(QStringLiteral("Name: ") + *e.stilName + QLatin1Char('\n'));
  if (present(e.stilAuthor)) add(QStringLiteral("Author: ") + *e.stilAuthor + QLatin1Char('\n'));
  for (const SidCover& c : coversOf(e.stilCovers, e.stilTitle, e.stilArtist)) {
    const QString line = coverLine(c, texts);
    if (!line.isEmpty()) add(line + QLatin1Char('\n'));
    if (present(c.comment)) add(*c.comment + QLatin1Char('\n'));
  }
  if (present(e.stilComment)) add(*e.stilComment + QLatin1Char('\n'));
  return block;
}

// True when the value repeats something m3uSection prints on a line of its own. An absent album,
// playlist or genre never equals the value.
bool m3uFieldIsRedundant(const QString& value, const M3uInfo& info) {
  const QString v = value.trimmed();
  if (v == info.album || v == info.playlist || v == info.genre) return true;
  // Both sides are joined with the same separator after splitting, so a different way of
  // separating the artists in the raw value doesn't matter.
  if (!info.artists.isEmpty() &&
      m3u::splitM3uArtists(v).join(QStringLiteral(", ")) == info.artists.join(QStringLiteral(", ")))
    return true;
  return false;
}

// Each non-empty section starts and ends with a line break, which leaves an empty line between
// neighbours; trimming removes the surplus at both ends. The fallback text appears when nothing
// but white space came together.
QString build(const TrackInfoFacts& f, const TrackInfoTexts& texts) {
  QString text = f.trackMessage;
  text += sidSection(f, texts);
  text += uadeSection(f);
  text += sapSection(f, texts);
  text += m3uSection(f);
  text += filesSection(f);
  text = text.trimmed();
  return text.isEmpty() ? texts.noInformation : text;
}

bool isSidPath(const QString& path) {
  static const QStringList kSidExts = {QStringLiteral("sid"), QStringLiteral("psid"),
                                       QStringLiteral("rsid"), QStringLiteral("mus")};
  const QString name = path.section(QLatin1Char('/'), -1);
  // The dot test matters because section returns the whole name when there is no dot: a file
  // called just "sid" would otherwise pass.
  return name.contains(QLatin1Char('.')) &&
         kSidExts.contains(name.section(QLatin1Char('.'), -1).toLower());
}

// Answers from cheap facts without a lookup, so it can be true for a tune for which build later
// finds no information.
bool available(const QString& trackMessage, const QString& filePath, const QString& backend,
               bool hasCatalogueTags) {
  return !trackMessage.isEmpty() || isSidPath(filePath) || backend == QLatin1String("asap") ||
         hasCatalogueTags;
}

// The subject is taken by value because the coroutine outlives the call that started it. Lookups
// run one after another, each with its own try block, so a failure in one leaves the others to go
// on.
QCoro::Task<TrackInfoFacts> gather(Subject subject, QuavenAudio& audio) {
  TrackInfoFacts f;
  f.subsongIdx = subject.subsongIdx;
  f.isCatalogue = subject.isCatalogue;
  // The engine is read before the first co_await, so message and files belong to the same moment,
  // and audio is not used after a suspension.
  f.trackMessage = audio.trackMessage();
  f.files = audio.loadedFiles();
  const QString path = subject.filePath;
  if (path.isEmpty()) co_return f;

  if (isSidPath(path)) {
    try {
      // The digest reads the file: a worker's own binding does it.
      auto digest = [path] { return QuavenAudio::instance().sidMd5(path); };
      const QString md5 = co_await offThread(std::move(digest));
      if (!md5.isEmpty()) {
        LocalDb* db = QuavenDb::library();
        QCoro::Task<std::optional<QList<SidSubsongCache>>> subtunes = db->getSidInfoCache(md5);
        f.sidSubtunes = co_await std::move(subtunes);
        QCoro::Task<std::optional<SidSubsongCache>> global = db->getSidGlobalStilCache(md5);
        f.sidGlobal = co_await std::move(global);
      }
    } catch (const std::exception&) {
      // The second query can throw after the first has filled its field; both are cleared so that
      // the SID facts are either complete or absent.
      f.sidSubtunes.reset();
      f.sidGlobal.reset();
    }
  }
  if (subject.backend == QLatin1String("uade")) {
    try {
      QCoro::Task<std::optional<UadeInfo>> uade = UadeInfoService::instance().forPath(path);
      f.uade = co_await std::move(uade);
    } catch (const std::exception&) {
    }
  }
  if (subject.backend == QLatin1String("asap")) {
    try {
      QCoro::Task<std::optional<SapInfo>> sap = SapInfoService::instance().forPath(path);
      f.sap = co_await std::move(sap);
    } catch (const std::exception&) {
    }
  }
  if (!subject.isCatalogue) {
    auto lookup = [path] { return m3u::localM3uInfo(path); };
    try {
      f.m3u = co_await offThread(std::move(lookup));
    } catch (const std::exception&) {
    }
  }
  // The engine named no files, so the track's own path stands in, provided it is an existing
  // regular file. The disk access runs on a worker.
  if (f.files.isEmpty()) {
    auto stat = [path]() -> std::optional<LoadedFile> {
      const QFileInfo info(path);
      if (!info.isFile()) return std::nullopt;
      return LoadedFile{info.fileName(), info.size()};
    };
    try {
      if (const auto own = co_await offThread(std::move(stat))) f.files << *own;
    } catch (const std::exception&) {
    }
  }
  co_return f;
}

}  // namespace trackinfo
