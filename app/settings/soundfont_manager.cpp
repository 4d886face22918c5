/*
 * Keeps SoundFont files in one folder, fetched from the catalogue or copied from a local path, and
 * keeps the stored choice and the engine in step with them. A font is known by its id: the file is
 * the id plus ".sf2", and an imported one has the prefix "local-" and a ".name" file beside it for
 * its readable name. init sets the folder and has to come first. Downloads and imports both check
 * the header before a file takes its final name, and the slow file work runs off the calling
 * thread.
 */
#include "settings/soundfont_manager.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "catalogue/catalogue_timing.h"
#include "catalogue/fetched_file.h"
#include "catalogue/http_transport.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "catalogue/reply_wait.h"
#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "settings/storage_files.h"

namespace {

const QString kFontSuffix = QStringLiteral(".sf2");
const QString kNameSuffix = QStringLiteral(".name");
const QString kLocalPrefix = QStringLiteral("local-");
constexpr qint64 kChunk = 256 * 1024;
constexpr int kAnswerWaitMs = 20000;
constexpr int kSilenceMs = 30000;

QString text(const char* s) { return QString::fromUtf8(s); }

// Streams the asset's body into a temporary file in `folder` and answers it once the
// whole body is there and is what the catalogue announced.
QCoro::Task<FetchedFile> fetchFont(RemoteAsset asset, QString folder,
                                   std::function<void(double)> onProgress) {
  using namespace catalogue_net;
  const QUrl url(asset.url);
  if (!QuavenDb::isAllowedDownloadUrl(url))
    throw SoundfontError("refused address: " + url.toDisplayString().toStdString());
  HttpRequest request;
  request.url = url;
  ReplyPtr reply = httpTransport().send(request);
  reply->setReadBufferSize(kChunk * 4);
  // Two limits apply: one for the answer to begin, here, and one for each silence while the body
  // arrives. The second starts anew at every wait, so a slow download may last as long as bytes
  // keep coming.
  const ReplyEvent answered =
      co_await ReplyWait(reply.get(), catalogue_timing::scaled(kAnswerWaitMs), true);
  if (answered == ReplyEvent::Timeout) throw SoundfontError("no answer within 20 s");
  const std::optional<int> status = reply->status();
  if (!status) throw SoundfontError(reply->errorString().toStdString());
  if (*status != 200) throw SoundfontError("HTTP " + std::to_string(*status));
  const std::optional<qint64> length = reply->contentLength();
  const qint64 total = length && *length > 0 ? *length : asset.sizeBytes;

  if (!QDir().mkpath(folder)) throw SoundfontError("cannot create " + folder.toStdString());
  // The temporary file sits in the target folder, so that it can take its final name within one
  // volume, and it is removed with its owner when a check below throws.
  auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.download-XXXXXX"));
  if (!file->open()) throw SoundfontError("cannot write in " + folder.toStdString());
  QCryptographicHash digest(QCryptographicHash::Sha256);
  QByteArray head;
  qint64 received = 0;
  for (;;) {
    const ReplyEvent event =
        co_await ReplyWait(reply.get(), catalogue_timing::scaled(kSilenceMs), false);
    if (event == ReplyEvent::Timeout) throw SoundfontError("no data for 30 s");
    QByteArray chunk;
    // Drains everything that has arrived before waiting again, and also after Finished, as the
    // last bytes may come with that event.
    while (!(chunk = reply->read(kChunk)).isEmpty()) {
      if (file->write(chunk) != chunk.size())
        throw SoundfontError("cannot write in " + folder.toStdString());
      digest.addData(chunk);
      // Collects the first 12 bytes for the header check, however the chunks fall: after one of 5
      // bytes, the next gives 7.
      if (head.size() < 12) head += chunk.left(12 - head.size());
      received += chunk.size();
      // Capped at 1.0, since the catalogue's figure, used when the reply gives no length, may be
      // too low: 1200 bytes received of 1000 announced still reads as 1.0.
      if (total > 0) onProgress(std::min(1.0, double(received) / double(total)));
    }
    if (event == ReplyEvent::Finished) break;
  }
  if (reply->error() != TransferError::None)
    throw SoundfontError(reply->errorString().toStdString());
  if (length && received != *length)
    throw SoundfontError(QStringLiteral("the download ended after %1 of %2 bytes")
                             .arg(received)
                             .arg(*length)
                             .toStdString());
  const QString want = asset.sha256.value_or(QString()).trimmed().toLower();
  const QString got = QString::fromLatin1(digest.result().toHex());
  if (!want.isEmpty() && got != want)
    throw SoundfontError("sha256 mismatch (got " + got.toStdString() + ")");
  if (!soundfonts::hasSoundFontHeader(head, received))
    throw SoundfontError("not a SoundFont 2 file");
  // Empties the file object's own buffer, because download syncs the file by its path and would
  // otherwise miss the last bytes.
  file->flush();
  co_return FetchedFile(std::move(file));
}

// Copies an accepted file into the folder under a free "local-" id; answers the id.
QString copyIntoFolder(const QString& path, const QString& folder) {
  const QFileInfo source(path);
  if (!source.isFile()) throw SoundfontFormatError("file not found");
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly))
    throw SoundfontReadError("cannot read " + path.toStdString());
  // peek leaves the read position at the start, so the copy below still includes these 12 bytes.
  if (!soundfonts::hasSoundFontHeader(in.peek(12), source.size()))
    throw SoundfontFormatError("not a SoundFont 2 file");

  const QString name = source.completeBaseName();
  const QString base = kLocalPrefix + soundfonts::slugify(name);
  QString id = base;
  // The first copy takes the plain id and later ones count from 2: local-piano, local-piano-2,
  // local-piano-3.
  for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + id + kFontSuffix); ++n)
    id = base + QLatin1Char('-') + QString::number(n);
  if (!QDir().mkpath(folder)) throw SoundfontError("cannot create " + folder.toStdString());

  // The bytes go to a temporary file until commit, so a throw before it leaves no half-written
  // font under the id.
  QSaveFile out(folder + QLatin1Char('/') + id + kFontSuffix);
  if (!out.open(QIODevice::WriteOnly))
    throw SoundfontError("cannot write in " + folder.toStdString());
  QByteArray chunk;
  while (!(chunk = in.read(kChunk)).isEmpty())
    if (out.write(chunk) != chunk.size()) throw SoundfontError("cannot write " + id.toStdString());
  if (in.error() != QFileDevice::NoError)
    throw SoundfontReadError("cannot read " + path.toStdString());
  if (!out.commit()) throw SoundfontError("cannot write " + id.toStdString());
  QSaveFile label(folder + QLatin1Char('/') + id + kNameSuffix);
  if (!label.open(QIODevice::WriteOnly) || label.write(name.toUtf8()) < 0 || !label.commit())
    logLine(logSettings(), QStringLiteral("[soundfont] name not kept for ") + id);
  return id;
}

}  // namespace

namespace soundfonts {

// Keeps a-z and 0-9 after lowering and turns each run of other characters into one dash, with none
// at either end: "Grand Piano (v2)" becomes "grand-piano-v2". A name with nothing to keep becomes
// "soundfont".
QString slugify(const QString& name) {
  QString out;
  for (const QChar c : name.toLower()) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
      out += c;
    else if (!out.isEmpty() && !out.endsWith(u'-'))
      out += u'-';
  }
  while (out.endsWith(u'-')) out.chop(1);
  return out.isEmpty() ? QStringLiteral("soundfont") : out;
}

// An id becomes part of a file path, so separators are refused with everything else outside this
// set, and so are names made only of dots, such as "..".
bool isSafeId(const QString& id) {
  bool onlyDots = true;
  for (const QChar c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
    onlyDots = onlyDots && c == u'.';
  }
  return !id.isEmpty() && !onlyDots;
}

bool hasSoundFontHeader(const QByteArray& head, qint64 fileSize) {
  if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "sfbk") return false;
  const auto* b = reinterpret_cast<const uchar*>(head.constData());
  // The size field is little-endian and leaves out the 8 bytes before the chunk's content: 00 10
  // 00 00 reads as 4096 and needs a file of at least 4104 bytes. Widening to qint64 first keeps a
  // high top byte from turning the result negative.
  const qint64 chunk = qint64(b[4]) | qint64(b[5]) << 8 | qint64(b[6]) << 16 | qint64(b[7]) << 24;
  return chunk + 8 <= fileSize;  // a file cut short claims more than it holds
}

}  // namespace soundfonts

void SoundfontManager::init(const QString& dataFolder, QuavenAudio* engine) {
  folder_ = dataFolder + QStringLiteral("/soundfonts");
  engine_ = engine;
}

// Empty before init and for an unusable id; isInstalled reads that as absent and download refuses
// it. The file itself need not exist.
QString SoundfontManager::pathFor(const QString& id) const {
  if (folder_.isEmpty() || !soundfonts::isSafeId(id)) return {};
  return folder_ + QLatin1Char('/') + id + kFontSuffix;
}

bool SoundfontManager::isInstalled(const QString& id) const {
  const QString path = pathFor(id);
  return !path.isEmpty() && QFileInfo(path).isFile();
}

void SoundfontManager::select(const QString& id) {
  if (!isInstalled(id)) return;
  if (UserSettings* s = UserSettings::instance()) s->setMidiSoundfont(id);
  if (engine_) engine_->setMidiSoundfont(pathFor(id));
}

QCoro::Task<QList<RemoteAsset>> SoundfontManager::catalogue() {
  co_return co_await QuavenDb::listAssets();
}

// Gives the engine the stored font if its file is there. Otherwise it fetches and selects the
// catalogue's flagged default, or the first entry if none is flagged, unless default.sf2 or that
// pick is already on disk. A failed fetch is only logged, so start-up goes on without a network.
QCoro::Task<void> SoundfontManager::applyStartup() {
  UserSettings* s = UserSettings::instance();
  const std::optional<QString> chosen = s ? s->midiSoundfont() : std::nullopt;
  if (chosen && isInstalled(*chosen)) {
    if (engine_) engine_->setMidiSoundfont(pathFor(*chosen));
    co_return;
  }
  if (QFileInfo(folder_ + QStringLiteral("/default") + kFontSuffix).isFile()) co_return;
  const QPointer<SoundfontManager> alive(this);
  try {
    const QList<RemoteAsset> assets = co_await QuavenDb::listAssets();
    if (!alive) co_return;
    const auto flagged = std::find_if(assets.cbegin(), assets.cend(),
                                      [](const RemoteAsset& a) { return a.isDefault; });
    if (assets.isEmpty()) co_return;
    const RemoteAsset pick = flagged != assets.cend() ? *flagged : assets.first();
    if (isInstalled(pick.slug)) co_return;
    QCoro::Task<void> fetching = download(pick);
    co_await std::move(fetching);
    if (!alive) co_return;
    select(pick.slug);
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[soundfont] startup default download skipped: ") + text(e.what()));
  }
}

void SoundfontManager::setProgress(const QString& id, std::optional<double> fraction) {
  if (fraction)
    progress_.insert(id, *fraction);
  else
    progress_.remove(id);
  emit progressChanged();
}

// The entry in progress_ doubles as the lock for a slug: it is set before the first wait, so a
// second call meanwhile throws, and it is taken out again on success or failure. Other standard
// exceptions from the transfer reach the caller as SoundfontError.
QCoro::Task<void> SoundfontManager::download(RemoteAsset asset) {
  const QString slug = asset.slug;
  const QString target = pathFor(slug);
  if (target.isEmpty()) throw SoundfontError("unusable sound font name: " + slug.toStdString());
  if (progress_.contains(slug)) throw SoundfontError("already downloading");
  setProgress(slug, 0.0);
  const QPointer<SoundfontManager> alive(this);
  const QString folder = folder_;
  std::exception_ptr failure;
  try {
    auto onProgress = [alive, slug](double f) {
      if (alive) alive->setProgress(slug, f);
    };
    QCoro::Task<FetchedFile> fetching = fetchFont(asset, folder, std::move(onProgress));
    FetchedFile body = co_await std::move(fetching);
    // A manager gone meanwhile (the quit) keeps nothing: the unfinished file goes with body.
    if (!alive) co_return;
    // The body reaches the disk, then its name: a crash leaves the old file or the new one.
    auto sync = [temp = body.path()] { return fileops::syncFile(temp); };
    if (!co_await offThread(std::move(sync)))
      throw SoundfontError("cannot write " + target.toStdString());
    if (!alive) co_return;
    body.commitTo(target, folder, false);
  } catch (...) {
    // Held rather than rethrown at once, so that the progress entry goes first and a retry is
    // possible.
    failure = std::current_exception();
  }
  if (alive) setProgress(slug, std::nullopt);
  if (!failure) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const SoundfontError&) {
    throw;
  } catch (const std::exception& e) {
    throw SoundfontError(e.what());
  }
}

QCoro::Task<QString> SoundfontManager::importLocal(QString path) {
  const QString folder = folder_;
  auto copy = [path, folder] { return copyIntoFolder(path, folder); };
  co_return co_await offThread(std::move(copy));
}

QCoro::Task<void> SoundfontManager::remove(QString id) {
  const QString path = pathFor(id);
  if (path.isEmpty()) co_return;
  const QString label = folder_ + QLatin1Char('/') + id + kNameSuffix;
  auto erase = [path, label] {
    QFile::remove(path);
    QFile::remove(label);
  };
  co_await offThread(std::move(erase));
  UserSettings* s = UserSettings::instance();
  if (s && s->midiSoundfont() == id) {
    s->setMidiSoundfont(std::nullopt);
    if (engine_) engine_->setMidiSoundfont(QString());
  }
}

QList<LocalSoundfont> SoundfontManager::localFonts() const {
  QList<LocalSoundfont> out;
  if (folder_.isEmpty()) return out;
  const QDir dir(folder_);
  const QFileInfoList files = dir.entryInfoList({kLocalPrefix + QLatin1Char('*') + kFontSuffix},
                                                QDir::Files | QDir::Hidden);
  for (const QFileInfo& f : files) {
    LocalSoundfont font;
    font.id = f.fileName().chopped(kFontSuffix.size());
    font.sizeBytes = f.size();
    // Without a label that opens, the name comes from the id: local-piano shows as piano.
    QFile label(dir.filePath(font.id + kNameSuffix));
    if (label.open(QIODevice::ReadOnly))
      font.displayName = QString::fromUtf8(label.readAll()).trimmed();
    else
      font.displayName = font.id.mid(kLocalPrefix.size());
    out.append(font);
  }
  std::sort(out.begin(), out.end(), [](const LocalSoundfont& a, const LocalSoundfont& b) {
    return a.displayName.compare(b.displayName, Qt::CaseInsensitive) < 0;
  });
  return out;
}

// For use after files were deleted: it keeps a choice whose file is still there, otherwise clears
// the setting, and gives the engine an empty path even when nothing was chosen.
void SoundfontManager::forgetChoice() {
  UserSettings* s = UserSettings::instance();
  const std::optional<QString> chosen = s ? s->midiSoundfont() : std::nullopt;
  if (chosen && isInstalled(*chosen)) return;  // its file stayed: still usable
  if (chosen) s->setMidiSoundfont(std::nullopt);
  if (engine_) engine_->setMidiSoundfont(QString());
}

QCoro::Task<bool> SoundfontManager::clearAll() {
  const QString folder = folder_;
  bool ok = true;
  if (!folder.isEmpty()) {
    auto removal =
        QtConcurrent::run([folder] { return storagefiles::clearFolderInside(folder, folder); });
    // A failed removal does not end the work: forgetChoice below looks at the file itself, and the
    // caller gets the failure as false.
    ok = co_await removal;
  }
  // Neither the setting nor the engine may still name a font whose file is gone.
  forgetChoice();
  co_return ok;
}
