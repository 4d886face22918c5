#include "persistence/stats_tracks.h"

#include "persistence/listening_stats_sql.h"

#include <QMutex>
#include <array>
#include <charconv>
#include <string_view>

namespace localdb::stats {

using namespace sqlvalue;

void noteAlbumName(AlbumIds& uuid, int name, int albumId, const Interner& values) {
  if (name < 0 || albumId < 0 || values.emptyText(name) || values.emptyText(albumId)) return;
  const auto [it, added] = uuid.try_emplace(name, albumId);
  if (!added && it->second != albumId) it->second = -2;
}

namespace {

// The first folder below the download folder of a local file, else 'local'.
QByteArrayView localCollection(QByteArrayView path) {
  static const std::string_view kOnline("/online/");
  static const QByteArrayView kLocal("local");
  const std::string_view p(path.data(), size_t(path.size()));
  const size_t at = p.find(kOnline);
  if (at == std::string_view::npos) return kLocal;
  const std::string_view rest = p.substr(at + kOnline.size());
  const size_t slash = rest.find('/');
  if (rest.empty() || slash == std::string_view::npos) return kLocal;
  return QByteArrayView(rest.data(), qsizetype(slash));
}

// The text of a subsong as SQLite gives it: an integer written here, without SQLite's
// copy of it as text.
QByteArrayView subsongText(sqlite3_value* v, std::array<char, 24>& buffer) {
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return valueBytes(v);
  const auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), sqlite3_value_int64(v)).ptr;
  return QByteArrayView(buffer.data(), end - buffer.data());
}

// The track key as the event list computes it, written into the arena.
Slice putTrackKey(Arena& arena, sqlite3_value** row) {
  using namespace sql;
  if (nonEmptyValue(row[tExtKey]))
    return arena.put(SQLITE_TEXT, {"ext:", valueBytes(row[tExtKey])});
  std::array<char, 24> buffer;
  if (sqlite3_value_type(row[tOnlineId]) != SQLITE_NULL) {
    const QByteArrayView online = valueBytes(row[tOnlineId]);
    if (online.contains('#')) return arena.put(SQLITE_TEXT, {"song:", online});
    if (!online.isEmpty())
      return arena.put(SQLITE_TEXT, {"song:", online, "#", subsongText(row[tSubsong], buffer)});
  }
  return arena.put(SQLITE_TEXT,
                   {"file:", valueBytes(row[tFilePath]), "|", valueBytes(row[tEntryPath]), "|",
                    subsongText(row[tSubsong], buffer)});
}

// Formats as the event list names them, worked out by SQLite once per stored value: a
// library holds a few, and the SQL functions cost more than the rest of a track's row.
class Formats {
public:
  Formats(sqlite3* db, Interner& named) : named_(named), st_(db, sql::formatOf()) {}
  int of(sqlite3_value* stored) {
    const int raw = stored_.id(stored, last_);
    int& named = raw < 0 ? ofNull_ : at(raw);
    if (named < 0) {
      st_.reset();
      (raw < 0 ? Value() : stored_.value(raw)).bind(st_.handle(), 1);
      if (!st_.step()) throw DbError("no format");
      named = named_.id(st_.handle(), 0);
    }
    return named;
  }

private:
  int& at(int raw) {
    if (size_t(raw) >= namedByRaw_.size()) namedByRaw_.resize(size_t(raw) + 1, -1);
    return namedByRaw_[size_t(raw)];
  }
  Interner& named_;
  Statement st_;
  Interner stored_;
  int last_ = -1;
  std::vector<int> namedByRaw_;
  int ofNull_ = -1;
};

std::shared_ptr<StatsTracks> readTracks(sqlite3* db, const TracksState& state) {
  using namespace sql;
  auto t = std::make_shared<StatsTracks>();
  t->state = state;
  const size_t count =
      size_t(integer(queryValue(db, QStringLiteral("SELECT COUNT(*) FROM tracks"))));
  // Growing by doubling would copy a large library's tracks and text several times.
  t->tracks.reserve(count);
  t->arena.reserve(count * 96);
  t->keyTexts.reserve(count);
  t->keys.reserve(count);
  t->ids.reserve(count);
  t->byRef.reserve(count + 1);
  Formats formats(db, t->formats);
  int lastAlbumId = -1, lastAlbumName = -1;
  foldRows(db, tracks(), {}, [&](sqlite3_value** row) {
    StatsTracks::Track track;
    track.artist = t->artists.id(row[tArtist]);
    track.albumId = t->albums.id(row[tAlbumId], lastAlbumId);
    track.albumName = t->albums.id(row[tAlbumName], lastAlbumName);
    noteAlbumName(t->albumIds, track.albumName, track.albumId, t->albums);
    // A NULL id joins no play; its album still counts for the names above.
    if (sqlite3_value_type(row[tId]) == SQLITE_NULL) return;
    track.id = t->arena.put(row[tId]);
    track.k = putTrackKey(t->arena, row);
    track.key = t->keys.insert(t->arena, track.k, int(t->keyTexts.size()));
    if (track.key == int(t->keyTexts.size())) t->keyTexts.push_back(track.k);
    track.artwork = t->arena.put(row[tArtwork]);
    track.format = formats.of(row[tFormat]);
    track.collection = t->collections.text(localCollection(
        sqlite3_value_type(row[tFilePath]) == SQLITE_NULL ? QByteArrayView()
                                                          : valueBytes(row[tFilePath])));
    track.durationMs = optInt64(row[tDurationMs]);
    t->ids.insert(t->arena, track.id, int(t->tracks.size()));
    t->tracks.push_back(track);
  });
  // A scan of the refs and a lookup of each id here cost a fraction of joining them with
  // the tracks. Refs are mostly numbered in the order the tracks were added, the order the
  // table gives them: the track after the last one matched is tried before the lookup,
  // which would touch memory at random. A ref whose id is no track's was left by a row
  // replaced by another of the same file.
  size_t next = 0;
  foldRows(db, trackRefs(), {}, [&](sqlite3_value** row) {
    const int type = sqlite3_value_type(row[1]);
    const QByteArrayView id = type == SQLITE_NULL ? QByteArrayView() : valueBytes(row[1]);
    int index = -1;
    if (next < t->tracks.size() && t->tracks[next].id.type == type &&
        sameBytes(t->arena.view(t->tracks[next].id), id))
      index = int(next);
    else
      index = t->indexOf(type, id);
    const qint64 ref = sqlite3_value_int64(row[0]);
    if (index < 0 || ref < 0) return;
    next = size_t(index) + 1;
    if (quint64(ref) >= t->byRef.size()) t->byRef.resize(size_t(ref) + 1, -1);
    t->byRef[size_t(ref)] = index;
  });
  return t;
}

struct Kept {
  QMutex mutex;
  std::shared_ptr<const StatsTracks> tracks;
};
Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

std::shared_ptr<const StatsTracks> statsTracks(sqlite3* db, bool keep) {
  const TracksState state = tracksState(db);
  Kept& k = kept();
  {
    const QMutexLocker lock(&k.mutex);
    if (k.tracks && k.tracks->state == state) return k.tracks;
  }
  std::shared_ptr<const StatsTracks> read = readTracks(db, state);
  if (keep) {
    const QMutexLocker lock(&k.mutex);
    k.tracks = read;
  }
  return read;
}

}  // namespace localdb::stats
