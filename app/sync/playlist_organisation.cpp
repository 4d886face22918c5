// The saved catalogue playlists mirrored with the account's list, and the folder tree of
// playlists kept in the account's "playlist_folders" value.
#include "sync/playlist_sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "sync/sync_context.h"

namespace {

const QString kFoldersKey = QStringLiteral("playlist_folders");

// Where one playlist sits in the folder tree: no folder means the top level, and at tells when
// that last changed. An at of 0 loses to any later one in the merge.
struct Assign {
  std::optional<QString> folder;
  qint64 at = 0;
};

// Reads both stored forms, an object with folder and at or a bare folder id. A bare "f1" gives
// folder f1 at 0, an object with a null folder and at 5 gives the top level at 5, and a value of
// another kind gives the top level at 0.
Assign readAssign(const QJsonValue& v) {
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    const QJsonValue f = o.value(QStringLiteral("folder"));
    const QJsonValue at = o.value(QStringLiteral("at"));
    return {f.isString() ? std::optional<QString>(f.toString()) : std::nullopt,
            at.isDouble() ? qint64(at.toDouble()) : 0};
  }
  return {v.isString() ? std::optional<QString>(v.toString()) : std::nullopt, 0};
}

// Rewrites a value recursively so that equal contents print as equal text: 5.0 and 5 both become
// the integer 5. Arrays keep their order, which therefore counts in a comparison.
QJsonValue canon(const QJsonValue& v) {
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    QJsonObject out;  // keeps its keys in ascending order
    for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), canon(it.value()));
    return out;
  }
  if (v.isArray()) {
    QJsonArray out;
    for (const QJsonValue& e : v.toArray()) out.append(canon(e));
    return out;
  }
  if (v.isDouble()) {
    const double d = v.toDouble();
    // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every whole
    // number exactly. Larger values, infinities and NaN stay as they are.
    if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15) return qint64(d);
  }
  return v;
}

// Describes this device's tree in the account's format. Playlists are keyed by their id on the
// account, so one without a link has no key and is left out.
QJsonObject localOrganisation(const QList<PlaylistFolder>& folders,
                              const QList<UserPlaylist>& playlists,
                              const QList<LibraryItem>& saved) {
  QJsonArray fs;
  for (const PlaylistFolder& f : folders)
    fs.append(QJsonObject{{QStringLiteral("id"), f.id},
                          {QStringLiteral("name"), f.name},
                          {QStringLiteral("parent"), f.parentId ? QJsonValue(*f.parentId) : QJsonValue()}});
  QJsonObject assign;
  // A top-level playlist gets an explicit null folder with its time, so that a move out of a
  // folder can win over an older assignment.
  const auto entry = [](const std::optional<QString>& folder, qint64 at) {
    return QJsonObject{{QStringLiteral("folder"), folder ? QJsonValue(*folder) : QJsonValue()},
                       {QStringLiteral("at"), at}};
  };
  for (const UserPlaylist& p : playlists)
    if (p.isSynced()) assign.insert(*p.serverId, entry(p.folderId, p.folderChangedAt));
  for (const LibraryItem& i : saved) assign.insert(i.refId, entry(i.folderId, i.folderChangedAt));
  return {{QStringLiteral("folders"), fs}, {QStringLiteral("assign"), assign}};
}

// Writes a merged tree into the local tables: the current rows are read first, then folders and
// assignments go in one batch. Folders are inserted or updated and none is deleted; a playlist
// without an assignment keeps its folder.
QCoro::Task<void> applyOrganisation(LocalDb* db, QJsonObject merged) {
  // Folders parents first; a folder whose parent is not listed keeps that parent id.
  QHash<QString, QJsonObject> byId;
  QStringList order;
  for (const QJsonValue& v : merged.value(QStringLiteral("folders")).toArray()) {
    const QJsonObject o = v.toObject();
    if (!v.isObject() || !o.value(QStringLiteral("id")).isString()) continue;
    const QString id = o.value(QStringLiteral("id")).toString();
    if (!byId.contains(id)) order.append(id);
    byId.insert(id, o);
  }
  QSet<QString> inserted;
  QList<PlaylistFolder> writes;
  std::function<void(const QString&)> insert = [&](const QString& id) {
    if (!byId.contains(id) || inserted.contains(id)) return;
    // Marked before the parent is visited, which ends a cycle: with A under B and B under A,
    // insert(A) goes to B, B finds A marked and is written, then A follows.
    inserted.insert(id);
    const QJsonObject o = byId.value(id);
    const QJsonValue parent = o.value(QStringLiteral("parent"));
    if (parent.isString()) insert(parent.toString());
    const QJsonValue name = o.value(QStringLiteral("name"));
    writes.append({id, name.isString() ? name.toString() : QStringLiteral("?"),
                   parent.isString() ? std::optional<QString>(parent.toString()) : std::nullopt});
  };
  for (const QString& id : order) insert(id);
  const QJsonValue assignValue = merged.value(QStringLiteral("assign"));
  const QJsonObject assign = assignValue.toObject();
  auto playlistsReading = db->getPlaylists();
  const QList<UserPlaylist> playlists = co_await playlistsReading;
  auto savedReading = db->getLibraryItems(QStringLiteral("playlist"));
  const QList<LibraryItem> saved = co_await savedReading;
  auto writing = db->runBatchWrites([writes, assign, hasAssign = assignValue.isObject(), playlists,
                                     saved](sqlite3* c) {
    for (const PlaylistFolder& f : writes) localdb::upsertPlaylistFolder(c, f.id, f.name, f.parentId);
    if (!hasAssign) return;
    for (const UserPlaylist& p : playlists) {
      if (!p.isSynced() || !assign.contains(*p.serverId)) continue;
      const Assign a = readAssign(assign.value(*p.serverId));
      // Rows that already match are not written. The merged time is passed along rather than the
      // present one, so this device does not appear to have made the move itself.
      if (a.folder != p.folderId || a.at != p.folderChangedAt)
        localdb::movePlaylistToFolder(c, p.id, a.folder, a.at);
    }
    for (const LibraryItem& i : saved) {
      if (!assign.contains(i.refId)) continue;
      const Assign a = readAssign(assign.value(i.refId));
      if (a.folder != i.folderId || a.at != i.folderChangedAt)
        localdb::setLibraryItemFolder(c, i.refId, a.folder, a.at);
    }
  });
  co_await writing;
}

}  // namespace

// Works in three steps: local playlists the account does not list are saved there, those it marks
// as not in the library are removed here, and its others are added here. Returns how many were new
// to this device.
QCoro::Task<int> PlaylistSync::syncLibraryPlaylists(LocalDb* db) {
  if (!syncHasToken()) co_return 0;
  // Counted before the account is asked. While changes still wait for delivery, the account may
  // call a playlist unsaved that was just saved here, so removals need a count of 0.
  auto counting = db->pendingSyncCount();
  const bool pendingEmpty = co_await counting == 0;
  auto reading = db->getLibraryItems(QStringLiteral("playlist"));
  const QList<LibraryItem> locals = co_await reading;
  QHash<QString, LibraryItem> localById;
  for (const LibraryItem& i : locals) localById.insert(i.refId, i);
  auto listing = QuavenDb::userPlaylists();
  const QList<Playlist> servers = co_await listing;
  QSet<QString> serverIds;
  for (const Playlist& p : servers) serverIds.insert(p.id);
  for (const LibraryItem& i : locals)
    if (!serverIds.contains(i.refId)) {
      auto saving = QuavenDb::setLibrary(i.refId, QStringLiteral("playlist"), true);
      co_await saving;
    }
  if (pendingEmpty)
    for (const Playlist& p : servers)
      if (p.inLibrary == false && localById.contains(p.id)) {
        auto removing = db->removeFromLibrary(QStringLiteral("playlist"), p.id);
        co_await removing;
      }
  int added = 0;
  for (const Playlist& p : servers) {
    if (p.inLibrary == false) continue;
    const bool known = localById.contains(p.id);
    const bool author = p.authorName && !p.authorName->isEmpty();
    const bool localArtistEmpty = localById.value(p.id).artist.value_or(QString()).isEmpty();
    // A known playlist is written again only to fill in a missing author name.
    if (known && !(author && localArtistEmpty)) continue;
    localdb::AddToLibrary a;
    a.type = QStringLiteral("playlist");
    a.refId = p.id;
    a.name = p.name;
    a.artworkUrl = p.coverUrl;
    if (p.trackCount > 0) a.formatExt = QString::number(p.trackCount);
    a.artist = p.authorName;
    auto adding = db->addToLibrary(a);
    co_await adding;
    if (!known) ++added;
  }
  co_return added;
}

bool PlaylistSync::sameJson(const QJsonValue& a, const QJsonValue& b) {
  // A JSON document has an array or an object at its top, so the value is wrapped in an array;
  // null and plain strings can then be compared too.
  const auto text = [](const QJsonValue& v) {
    return QJsonDocument(QJsonArray{canon(v)}).toJson(QJsonDocument::Compact);
  };
  return text(a) == text(b);
}

// Joins both trees without removing anything: a folder known to either side stays. For assignments
// the later at wins and a tie goes to the local side: remote 12 against local 10 keeps the remote
// one, 10 against 10 the local one.
QJsonObject PlaylistSync::mergeOrganisation(const QJsonValue& remote, const QJsonValue& local) {
  QStringList folderOrder;
  QHash<QString, QJsonObject> folders;
  QJsonObject assign;
  QHash<QString, qint64> assignAt;
  const auto ingest = [&](const QJsonValue& v, bool isLocal) {
    if (!v.isObject()) return;
    const QJsonObject o = v.toObject();
    for (const QJsonValue& f : o.value(QStringLiteral("folders")).toArray()) {
      const QJsonObject fo = f.toObject();
      if (!f.isObject() || !fo.value(QStringLiteral("id")).isString()) continue;
      const QString id = fo.value(QStringLiteral("id")).toString();
      if (!folders.contains(id)) folderOrder.append(id);
      folders.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), fo.value(QStringLiteral("name"))},
                                     {QStringLiteral("parent"), fo.value(QStringLiteral("parent"))}});
    }
    const QJsonObject a = o.value(QStringLiteral("assign")).toObject();
    for (auto it = a.begin(); it != a.end(); ++it) {
      const Assign in = readAssign(it.value());
      if (assignAt.contains(it.key())) {
        const qint64 stored = assignAt.value(it.key());
        if (stored > in.at || (stored == in.at && !isLocal)) continue;
      }
      assignAt.insert(it.key(), in.at);
      assign.insert(it.key(),
                    QJsonObject{{QStringLiteral("folder"), in.folder ? QJsonValue(*in.folder) : QJsonValue()},
                                {QStringLiteral("at"), in.at}});
    }
  };
  // The order matters. Remote folders come first, so a merge that changes nothing keeps the
  // account's folder order and compares equal; the local side comes second, so its folder names
  // and parents replace the remote ones.
  ingest(remote, false);
  ingest(local, true);
  QJsonArray fs;
  for (const QString& id : folderOrder) fs.append(folders.value(id));
  return {{QStringLiteral("folders"), fs}, {QStringLiteral("assign"), assign}};
}

QCoro::Task<void> PlaylistSync::syncOrganisation(LocalDb* db, QMap<QString, UserStateEntry> state) {
  if (!syncHasToken()) co_return;
  const bool hasRemote = state.contains(kFoldersKey);
  const QJsonValue remote = hasRemote ? state.value(kFoldersKey).value : QJsonValue();
  const std::optional<ServiceTime> version =
      hasRemote ? state.value(kFoldersKey).updatedAt : std::nullopt;
  auto foldersReading = db->getAllPlaylistFolders();
  const QList<PlaylistFolder> folders = co_await foldersReading;
  auto playlistsReading = db->getPlaylists();
  const QList<UserPlaylist> playlists = co_await playlistsReading;
  auto savedReading = db->getLibraryItems(QStringLiteral("playlist"));
  const QList<LibraryItem> saved = co_await savedReading;
  const QJsonObject local = localOrganisation(folders, playlists, saved);
  QJsonObject merged = mergeOrganisation(remote, local);
  // Nothing to send, but the account may hold moves or folders this device lacks, so the merge is
  // applied all the same.
  if (hasRemote && sameJson(remote, merged)) {
    co_await applyOrganisation(db, merged);
    co_return;
  }
  // Sent with the version the account's value was read at. An entry in the answer means the value
  // had changed meanwhile, and the second merge starts from that entry. The retry happens once.
  auto writing = QuavenDb::setUserState(kFoldersKey, merged, version);
  const std::optional<UserStateEntry> conflict = co_await writing;
  if (conflict) {
    merged = mergeOrganisation(conflict->value, local);
    auto again = QuavenDb::setUserState(kFoldersKey, merged, conflict->updatedAt);
    co_await again;
  }
  // Runs after the account's write, so a write that throws leaves the local tables as they were.
  co_await applyOrganisation(db, merged);
}
