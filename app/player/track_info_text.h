#pragma once
// The track information text: the engine's message about the file, the STIL entries of a
// SID tune, what the catalogue knows of a UADE module, the STIL of an ASAP tune, the fields
// of a local M3U playlist that lists the file, and the files the engine loaded. The rules
// work on facts already looked up (TrackInfoFacts), so they stand apart from the lookups;
// gatherTrackInfoFacts does those (disk and digest work off the UI thread). No widgets.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "catalogue/format_metadata.h"
#include "catalogue/m3u_playlists.h"
#include "engine/engine_types.h"
#include "persistence/format_caches.h"

class AppLocalizations;
class QuavenAudio;

struct TrackInfoFacts {
  QString trackMessage;
  int subsongIdx = 0;
  bool isCatalogue = false;  // a catalogue song never shows a local playlist
  // SID: every per-subtune entry of the tune and the file-wide one.
  std::optional<QList<SidSubsongCache>> sidSubtunes;
  std::optional<SidSubsongCache> sidGlobal;
  std::optional<UadeInfo> uade;
  std::optional<SapInfo> sap;
  std::optional<M3uInfo> m3u;
  // What the engine loaded, or else the file itself when it exists.
  QList<LoadedFile> files;
};

// The localised pieces of the text.
struct TrackInfoTexts {
  std::function<QString(const QString& title, const QString& artist)> coverOf;
  std::function<QString(const QString& title)> cover;
  QString noInformation;
  static TrackInfoTexts from(const AppLocalizations& t);
};

namespace trackinfo {

// "1536 B", "1.5 KB", "15 KB", "3.0 MB".
QString humanSize(qint64 bytes);
// One STIL entry; a line already contained in skip or in the block so far is left out.
QString stilBlock(const SidSubsongCache& entry, const TrackInfoTexts& texts,
                  const QString& skip = {});
bool m3uFieldIsRedundant(const QString& value, const M3uInfo& info);
QString build(const TrackInfoFacts& facts, const TrackInfoTexts& texts);

// A SID tune by its extension ("sid", "psid", "rsid", "mus", any case).
bool isSidPath(const QString& path);
// Whether the sheet has anything to show: the engine's message, a SID tune's STIL, an ASAP
// tune's, or the catalogue's tags.
bool available(const QString& trackMessage, const QString& filePath, const QString& backend,
               bool hasCatalogueTags);

// The subject of a lookup: the player's current track.
struct Subject {
  QString filePath;
  int subsongIdx = 0;
  bool isCatalogue = false;
  QString backend;
};
// Asks the engine, the library's caches and the catalogue's metadata services; a lookup
// that fails leaves its part empty. UI thread (the engine binding is the caller's).
QCoro::Task<TrackInfoFacts> gather(Subject subject, QuavenAudio& audio);

}  // namespace trackinfo
