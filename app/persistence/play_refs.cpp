#include "persistence/play_refs.h"

namespace localdb {

namespace {
// The ref of the track that id (an expression) joins, as `t.id = id` matches it.
QString refOf(const QString& id) {
  return QStringLiteral("(SELECT r.ref FROM track_refs r WHERE r.track_id = %1)").arg(id);
}

// Numbers NEW.id and refers the plays already naming it (written while its row was gone).
// A NULL id is ignored: it joins no play.
QString numberNewId() {
  return "INSERT OR IGNORE INTO track_refs (track_id) VALUES (NEW.id); "
         "UPDATE play_events SET track_ref = " +
         refOf("NEW.id") + " WHERE track_id = NEW.id AND track_ref IS NOT " + refOf("NEW.id") +
         ";";
}
}  // namespace

const QStringList& playRefStatements() {
  static const QStringList list = {
      "CREATE TABLE IF NOT EXISTS track_refs (ref INTEGER PRIMARY KEY AUTOINCREMENT, "
      "track_id TEXT NOT NULL UNIQUE)",
      "CREATE TRIGGER IF NOT EXISTS trg_track_refs_insert AFTER INSERT ON tracks BEGIN " +
          numberNewId() + " END",
      "CREATE TRIGGER IF NOT EXISTS trg_track_refs_delete AFTER DELETE ON tracks BEGIN "
      "DELETE FROM track_refs WHERE track_id = OLD.id; END",
      // A renamed track is a new number: plays of the old id no longer join it.
      "CREATE TRIGGER IF NOT EXISTS trg_track_refs_rename AFTER UPDATE OF id ON tracks WHEN "
      "OLD.id IS NOT NEW.id BEGIN DELETE FROM track_refs WHERE track_id = OLD.id; " +
          numberNewId() + " END",
      "CREATE TRIGGER IF NOT EXISTS trg_play_refs_insert AFTER INSERT ON play_events WHEN "
      "NEW.track_ref IS NOT " +
          refOf("NEW.track_id") + " BEGIN UPDATE play_events SET track_ref = " +
          refOf("NEW.track_id") + " WHERE id = NEW.id; END",
      "CREATE TRIGGER IF NOT EXISTS trg_play_refs_update AFTER UPDATE OF track_id, track_ref ON "
      "play_events WHEN NEW.track_ref IS NOT " +
          refOf("NEW.track_id") + " BEGIN UPDATE play_events SET track_ref = " +
          refOf("NEW.track_id") + " WHERE id = NEW.id; END",
  };
  return list;
}

void fillPlayRefs(sqlite3* db) {
  transaction(db, [&] {
    exec(db, "DELETE FROM track_refs");
    exec(db, "INSERT INTO track_refs (track_id) SELECT id FROM tracks WHERE id IS NOT NULL");
    exec(db, "UPDATE play_events SET track_ref = " + refOf("play_events.track_id"));
  });
}

}  // namespace localdb
