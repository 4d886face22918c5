/*
 * Works out which subsongs a file offers, which one it starts with, which part of a long list is
 * kept, and what a path tells about its collection. The functions share no state and can be called
 * in any order. Only defaultSubsongFromHeader() opens a file itself; subsongIndicesFor() leaves
 * that to the probe it is given and falls back on genericSubsongIndices().
 */
#include "playback/subsong_rules.h"

#include <QFile>
#include <QRegularExpression>

std::vector<int> genericSubsongIndices(const QString& formatExt, int count) {
  const QString ext = formatExt.toLower();
  // A count of 3 gives 1, 2, 3 for these two formats and 0, 1, 2 for others; a count of 0 or less
  // gives an empty list.
  const int base = (ext == QLatin1String("sndh") || ext == QLatin1String("sc68")) ? 1 : 0;
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(base + i);
  return out;
}

QList<int> subsongIndicesFor(const QString& path,
                             const std::function<QList<SubsongInfo>(const QString&)>& probe,
                             int count) {
  QList<int> out;
  if (probe) {
    try {
      const QList<SubsongInfo> found = probe(path);
      // A probe that finds another number of subsongs is not used even in part, so the result has
      // exactly count entries.
      if (found.size() == count)
        for (const SubsongInfo& s : found) out << s.sub;
    } catch (const std::exception&) {
      // no answer from the engine: the generic numbers
    }
  }
  if (!out.isEmpty() || count <= 0) return out;
  // Looking at the last component alone keeps a dot in a folder name from being read as the start
  // of an extension.
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  for (int i : genericSubsongIndices(dot < 0 ? QString() : name.mid(dot + 1), count)) out << i;
  return out;
}

std::optional<int> defaultSubsongFromHeader(const QString& path) {
  const QString ext = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  QFile f(path);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
  if (ext == QLatin1String("sid") || ext == QLatin1String("psid") || ext == QLatin1String("rsid")) {
    const QByteArray h = f.read(18);
    if (h.size() < 18) return std::nullopt;
    if (!h.startsWith("PSID") && !h.startsWith("RSID")) return std::nullopt;
    // The start song is a big-endian number counted from 1 in bytes 16 and 17: 0x00 0x03 is song
    // 3, answered as 2. The quint8 casts keep a byte of 0x80 or more from turning negative.
    const int start = (quint8(h[16]) << 8) | quint8(h[17]);
    return start <= 1 ? std::nullopt : std::optional<int>(start - 1);
  }
  if (ext == QLatin1String("sap")) {
    QByteArray h = f.read(512);
    if (h.size() < 4 || !h.startsWith("SAP") || (h[3] != '\r' && h[3] != '\n')) return std::nullopt;
    // The text header ends where the binary part begins, with 0xFF; cutting there keeps program
    // bytes from being matched as header lines.
    const int ff = h.indexOf(char(0xff));
    if (ff >= 0) h.truncate(ff);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression defsong(QStringLiteral("^DEFSONG\\s+(\\d+)"));
    for (const QString& line : QString::fromLatin1(h).split(lineBreak)) {
      const auto m = defsong.match(line.trimmed());
      if (!m.hasMatch()) continue;
      bool ok = false;
      const int v = m.captured(1).toInt(&ok);
      // DEFSONG already counts from 0, so unlike the SID number it is returned as it is; 0 is the
      // first subsong and gives none. The first such line decides.
      return ok && v > 0 ? std::optional<int>(v) : std::nullopt;
    }
  }
  return std::nullopt;
}

CapWindow capWindow(int total, std::optional<int> startIndex, int cap) {
  CapWindow w;
  w.count = total;
  w.start = startIndex;
  if (total <= cap) return w;
  const int c = std::clamp(startIndex.value_or(0), 0, total - 1);
  // The window begins at the start row unless too few rows follow it. With 5000 rows and a cap of
  // 2000, start 100 gives from 100 and start 0, while start 4500 gives from 3000 and start 1500.
  w.from = std::min(c, total - cap);
  w.count = cap;
  if (startIndex) w.start = c - w.from;
  w.capped = true;
  return w;
}

QString pathExt(const QString& path) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : path.mid(dot + 1);
}

std::pair<QString, QString> albumContextFromPath(
    const QString& path, const QString& ext,
    const std::function<bool(const QString&)>& collectionIsAlbumGrain) {
  const QStringList parts = path.split(QLatin1Char('/'));
  const int online = parts.indexOf(QStringLiteral("online"));
  if (online < 0) return {};
  if (online + 1 >= parts.size()) return {};
  const QString collection = parts[online + 1];
  // The test gets the name in lower case, but the answer keeps the folder's own spelling.
  if (collectionIsAlbumGrain && collectionIsAlbumGrain(collection.toLower()))
    return {collection, {}};
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  // A UUID folder right below the collection ends the search: no platform is read from deeper
  // folders.
  if (online + 2 < parts.size() && uuid.match(parts[online + 2].toLower()).hasMatch())
    return {collection, {}};
  if (online + 3 < parts.size()) {
    const QString platform = parts[online + 3];
    const QString e = ext.isEmpty() ? pathExt(path) : ext;
    // A folder named after the file's format says nothing about a platform:
    // "online/Coll/x/mod/a.mod" gives only "Coll", while "online/Coll/x/Amiga/a.mod" gives "Coll"
    // and "Amiga".
    if (platform.compare(e, Qt::CaseInsensitive) == 0) return {collection, {}};
    return {collection, platform};
  }
  return {collection, {}};
}

// Takes the extension without its dot, in any case: "SID" is found, ".sid" is not.
bool isSidExtension(const QString& ext) {
  static const QStringList sid = {"sid", "psid", "rsid", "mus", "str", "dat", "prg", "p00"};
  return sid.contains(ext.toLower());
}
