/*
 * Reads a ZIP archive twice and writes its audio, images and playlists below one album folder. The
 * first pass gathers the member names, because the shared top folder is known only once the last
 * name is read. The second turns each member into a relative path and streams it through a
 * temporary file into place. The byte count and the best playlist so far carry over between
 * members, so one Unpacker serves one run. The first failure ends the run with an error text, and
 * files already placed stay.
 */
#include "album_unpack.h"

#include "catalogue/archive_extraction.h"
#include "catalogue/m3u_playlists.h"
#include "catalogue/quaven_db.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cstring>
#include <memory>

namespace albumzip {

namespace {

constexpr qint64 kMaxEntries = 50000;
// The cast comes before the shift, since a plain int 4 shifted by 30 bits would overflow; the
// value is 4,294,967,296 bytes.
constexpr qint64 kMaxTotalBytes = qint64(4) << 30;

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

// libarchive's text belongs to the reader and may be null, so it is copied into a QString while
// the reader still lives.
QString errorOf(archive* a) {
  const char* e = archive_error_string(a);
  return e ? QString::fromUtf8(e) : QStringLiteral("unknown error");
}

Reader openZip(const QString& path, QString& error) {
  Reader a(archive_read_new());
  if (!a) {
    error = QStringLiteral("out of memory");
    return nullptr;
  }
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 64 * 1024) !=
      ARCHIVE_OK) {
    error = QStringLiteral("cannot open archive: ") + errorOf(a.get());
    return nullptr;
  }
  return a;
}

// Folders, symbolic links, hard links and encrypted members are passed over without an error.
bool isMember(archive_entry* e) {
  return archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) &&
         !archive_entry_is_encrypted(e);
}

// Backslashes count as separators too, and empty parts vanish: "\Album\\01.mp3" gives "Album" and
// "01.mp3".
QStringList nameParts(const QString& name) {
  return QString(name)
      .replace(QLatin1Char('\\'), QLatin1Char('/'))
      .split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString extOf(const QString& base) {
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : base.mid(dot + 1).toLower();
}

bool isImageExt(const QString& ext) {
  static const QStringList s{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                             QStringLiteral("webp"), QStringLiteral("gif")};
  return s.contains(ext);
}

class Unpacker {
public:
  Unpacker(QString archivePath, QString albumDir)
      : archivePath_(std::move(archivePath)), dir_(std::move(albumDir)) {}

  Outcome run() {
    Outcome out;
    QStringList names;
    if (!listMembers(names, out.error)) return out;
    const QString root = commonRoot(names);
    Reader a = openZip(archivePath_, out.error);
    if (!a) return out;
    archive_entry* e = nullptr;
    for (;;) {
      const int rc = archive_read_next_header(a.get(), &e);
      if (rc == ARCHIVE_EOF) break;
      // Codes below ARCHIVE_WARN are failures; a mere warning still delivers an entry, so the loop
      // goes on.
      if (rc < ARCHIVE_WARN) {
        out.error = QStringLiteral("cannot read archive: ") + errorOf(a.get());
        return out;
      }
      if (!isMember(e)) continue;
      if (!member(a.get(), e, root, out.error)) return out;
    }
    out.ok = true;
    out.playlist = chosen_ ? chosen_ : tags_;
    return out;
  }

private:
  bool listMembers(QStringList& names, QString& error) {
    Reader a = openZip(archivePath_, error);
    if (!a) return false;
    archive_entry* e = nullptr;
    qint64 entries = 0;
    for (;;) {
      const int rc = archive_read_next_header(a.get(), &e);
      if (rc == ARCHIVE_EOF) return true;
      if (rc < ARCHIVE_WARN) {
        error = QStringLiteral("cannot read archive: ") + errorOf(a.get());
        return false;
      }
      // Counted before isMember(), so folders and links use up the limit too: entry 50,000 passes,
      // entry 50,001 fails.
      if (++entries > kMaxEntries) {
        error = QStringLiteral("archive has more than %1 entries").arg(kMaxEntries);
        return false;
      }
      if (isMember(e))
        names << memberName(archive_entry_pathname_utf8(e), archive_entry_pathname(e));
    }
  }

  // The first folder that every member lies in, when each has one.
  static QString commonRoot(const QStringList& names) {
    QString root;
    for (const QString& n : names) {
      const QStringList parts = nameParts(n);
      // A member at the top level means there is no shared folder. "Album/01.mp3" and
      // "Album/cd2/02.mp3" give "Album"; with "info.txt" beside them the root is empty.
      if (parts.size() < 2) return {};
      if (root.isEmpty())
        root = parts.first();
      else if (parts.first() != root)
        return {};
    }
    return root;
  }

  bool member(archive* a, archive_entry* e, const QString& root, QString& error) {
    const QString name = memberName(archive_entry_pathname_utf8(e), archive_entry_pathname(e));
    QStringList parts;
    // Dot parts are dropped, not resolved, so "a/../01.mp3" becomes "a/01.mp3".
    for (const QString& p : nameParts(name))
      if (p != QLatin1String(".") && p != QLatin1String("..")) parts << p;
    if (parts.size() > 1 && parts.first() == root) parts.removeFirst();
    if (parts.isEmpty()) return true;
    // Sanitising waits until the root is removed, because root holds the unsanitised name.
    for (QString& p : parts) p = QuavenDb::safeSegment(p);
    const QString rel = parts.join(QLatin1Char('/'));
    const QString ext = extOf(parts.last());
    if (archives::isExtractedAudioExt(ext)) return place(a, rel, nullptr, error);
    // Images lose their folder and name, so of several with one extension the first in the archive
    // wins: "scans/back.jpg" after "front.jpg" finds artwork.jpg present and is not written.
    if (isImageExt(ext)) return place(a, QStringLiteral("artwork.") + ext, nullptr, error);
    if (ext != QLatin1String("m3u") && ext != QLatin1String("m3u8")) return true;
    QByteArray text;
    if (!place(a, rel, &text, error)) return false;
    // A tags playlist is held apart and serves only when no other playlist was chosen; the first
    // one counts.
    if (parts.last().toLower() == QLatin1String("!tags.m3u")) {
      if (!tags_) tags_ = text;
    } else if (const int n = m3u::countM3uEntries(m3u::decodeText(text)); n > best_) {
      // best_ starts at -1, so even a playlist with 0 entries is chosen, and on a tie the earlier
      // one stays: of 3, 12 and 12 entries the second is kept.
      best_ = n;
      chosen_ = text;
    }
    return true;
  }

  // Writes the member's bytes at rel unless a file is there; keep, when given, receives the
  // bytes of a playlist (those over the playlist cap are neither kept nor written).
  bool place(archive* a, const QString& rel, QByteArray* keep, QString& error) {
    const QString target = dir_ + QLatin1Char('/') + rel;
    if (!QuavenDb::isInsideRoot(target, dir_)) {
      error = QStringLiteral("refused member outside the album folder: ") + rel;
      return false;
    }
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    const bool present = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
    // A playlist already on disk is still read, because its bytes may order the album.
    if (present && !keep) return true;
    const QString parent = QFileInfo(target).absolutePath();
    if (!present && (!QDir().mkpath(parent) || !QuavenDb::isInsideRoot(target, dir_))) {
      error = QStringLiteral("cannot create the folder of ") + rel;
      return false;
    }
    std::unique_ptr<QTemporaryFile> tmp;
    if (!present) {
      // Created beside the target so that the final rename stays on one file system. An early
      // return destroys tmp, which removes the partial file.
      tmp = std::make_unique<QTemporaryFile>(parent + QStringLiteral("/_tmp_unpack_XXXXXX"));
      if (!tmp->open()) {
        error = QStringLiteral("cannot write ") + rel + QStringLiteral(": ") + tmp->errorString();
        return false;
      }
    }
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int rc = archive_read_data_block(a, &buf, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        error = QStringLiteral("cannot read ") + rel + QStringLiteral(": ") + errorOf(a);
        return false;
      }
      const qint64 end = qint64(offset) + qint64(size);
      if (offset < 0 || end > kMaxTotalBytes - written_) {
        error = QStringLiteral("archive expands beyond %1 bytes").arg(kMaxTotalBytes);
        return false;
      }
      if (keep) {
        if (end > m3u::kMaxTextBytes) return skipRest(a, rel, error);
        // Blocks of a sparse member may leave gaps, which are filled with zeros. A block of 100
        // bytes at offset 300 grows an empty buffer to 400 bytes, the first 300 of them zero.
        if (keep->size() < end) keep->resize(end, '\0');
        std::memcpy(keep->data() + offset, buf, size);
      }
      if (tmp && (!tmp->seek(offset) ||
                  tmp->write(static_cast<const char*>(buf), qint64(size)) != qint64(size))) {
        error = QStringLiteral("cannot write ") + rel + QStringLiteral(": ") + tmp->errorString();
        return false;
      }
      written_ += qint64(size);
    }
    if (tmp) {
      // Buffered bytes are forced out before the rename, so a full disk shows up here and not as a
      // short file under the final name.
      if (!tmp->flush()) {
        error = QStringLiteral("cannot write ") + rel + QStringLiteral(": ") + tmp->errorString();
        return false;
      }
      tmp->close();
      // Never replaces: a file that appeared meanwhile stays, the copy is dropped.
      if (tmp->rename(target)) tmp->setAutoRemove(false);
    }
    return true;
  }

  // A playlist too large to be one: its bytes are read past and nothing is kept.
  bool skipRest(archive* a, const QString& rel, QString& error) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int rc = archive_read_data_block(a, &buf, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      if (rc < ARCHIVE_WARN) {
        error = QStringLiteral("cannot read ") + rel + QStringLiteral(": ") + errorOf(a);
        return false;
      }
    }
  }

  QString archivePath_, dir_;
  qint64 written_ = 0;
  int best_ = -1;
  std::optional<QByteArray> chosen_, tags_;
};

}  // namespace

// Tries libarchive's own UTF-8, then the raw bytes as strict UTF-8, then code page 437, which
// comes last because it has a character for every byte and so cannot fail. For the bytes 4D 81, 81
// cannot start a UTF-8 sequence, so the decoder reports an error; index 0x81 - 0x80 = 1 gives
// U+00FC and the name reads "Mü".
QString memberName(const char* utf8, const char* raw) {
  if (utf8) return QString::fromUtf8(utf8);
  if (!raw) return {};
  const QByteArray bytes(raw);
  QStringDecoder strict(QStringConverter::Utf8);
  const QString asUtf8 = strict(bytes);
  if (!strict.hasError()) return asUtf8;
  QString out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += b < 0x80 ? QChar(b) : QChar(kCp437High[b - 0x80]);
  }
  return out;
}

Outcome unpack(const QString& archivePath, const QString& albumDir) {
  if (!QDir().mkpath(albumDir)) {
    Outcome out;
    out.error = QStringLiteral("cannot create ") + albumDir;
    return out;
  }
  // The folder is made absolute here, so each target built from it is absolute as well.
  return Unpacker(archivePath, QDir(albumDir).absolutePath()).run();
}

}  // namespace albumzip
