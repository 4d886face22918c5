// The loopback catalogue's projectM presets: packs, their folders, curated playlists, the
// ranking and the counter of uses.
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <algorithm>

namespace {

// Answers the preset RPCs from the server's CatalogueData: each handler reads its arguments from
// the request, walks the stored presets, packs or playlists, and returns JSON. presetRow turns a
// stored preset into an answer row for browsing, playlists and the ranking, so the URL, hash and
// use count are made in one place. log_preset_uses raises the counters in presetUses, and later
// rows and rankings read them back. The handlers hold a plain pointer to the data, so it must
// outlive them.
QJsonObject presetRow(const CatalogueData& d, const QJsonObject& preset, const QString& base) {
  QJsonObject r = preset;
  // Only the ranking needs the older uses; they come off this copy, and the stored preset keeps
  // them.
  r.remove(QStringLiteral("_older_uses"));
  const QString path = QStringLiteral("/files/presets/") + str(preset, "path");
  r.insert(QStringLiteral("download_url"), base + path);
  // Hashes the bytes stored under the same path the URL names, so a client can check what it
  // downloads.
  r.insert(QStringLiteral("sha256"), sha256Hex(d.file(path)));
  // An id with no entry in presetUses reads as 0.
  r.insert(QStringLiteral("stats"), QJsonObject{{QStringLiteral("total_uses"),
                                                 d.presetUses.value(str(preset, "preset_id"))}});
  return r;
}

QList<QJsonObject> folderRows(const CatalogueData& d, const QJsonObject& p, const QString& base) {
  QList<QPair<QString, QJsonObject>> items;
  for (const QJsonObject& preset : d.presets) {
    // Only the last path part is searched: for "a/b/wave.milk", q is looked up in "wave.milk", not
    // in the folder names.
    const QString path = str(preset, "path");
    if (str(preset, "pack") != str(p, "p_pack") ||
        !containsCi(path.section(QLatin1Char('/'), -1), str(p, "q")))
      continue;
    // The folder is the path without its last part, "a/b" in that case; a preset at the pack's top
    // level gets an empty folder.
    items.append(
        {path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, -2) : QString(),
         presetRow(d, preset, base)});
  }
  return treeLevel(items, str(p, "p_folder"), QStringLiteral("path"),
                   QStringLiteral("dir_preset_count"));
}

}  // namespace

void installPresetHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("browse_presets"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    return ServerResponse::json(pageOf(folderRows(*d, p, CatalogueServer::originOf(req)), p,
                                       QStringLiteral("lim"), QStringLiteral("off")));
  });
  s->setRpc(QStringLiteral("list_preset_packs"), [d](const ServerRequest& req) {
    QJsonArray out;
    const QString origin = CatalogueServer::originOf(req);
    // The loop copies each pack on purpose: take() below removes the private keys, and on a
    // reference the next request would no longer find them.
    for (QJsonObject pack : d->presetPacks) {
      const QString slug = str(pack, "slug");
      qint64 count = 0, bytesOfPresets = 0;
      for (const QJsonObject& preset : d->presets)
        if (str(preset, "pack") == slug) {
          ++count;
          bytesOfPresets += d->file(QStringLiteral("/files/presets/") + str(preset, "path")).size();
        }
      pack.insert(QStringLiteral("preset_count"), count);
      // A granular pack has no archive: its presets come one by one.
      if (pack.take(QStringLiteral("_granular")).toBool()) {
        pack.insert(QStringLiteral("total_bytes"), bytesOfPresets);
        // A default QJsonValue is JSON null, so the key is present but holds no URL.
        pack.insert(QStringLiteral("archive_url"), QJsonValue());
        // With no archive to hash, the number of presets makes the value: three presets give
        // "granular-3".
        pack.insert(QStringLiteral("content_hash"), QStringLiteral("granular-%1").arg(count));
      } else {
        const QString archive = QStringLiteral("/files/presets/%1.zip").arg(slug);
        const QByteArray bytes = d->file(archive);
        pack.insert(QStringLiteral("total_bytes"), bytes.size());
        pack.insert(QStringLiteral("archive_url"), origin + archive);
        pack.insert(QStringLiteral("content_hash"), sha256Hex(bytes));
      }
      // Packs may share one texture archive.
      const QString textures = pack.take(QStringLiteral("_textures")).toString();
      if (!textures.isEmpty()) {
        const QString path = QStringLiteral("/files/presets/%1.zip").arg(textures);
        const QByteArray bytes = d->file(path);
        pack.insert(QStringLiteral("textures_url"), origin + path);
        pack.insert(QStringLiteral("textures_hash"), sha256Hex(bytes));
        pack.insert(QStringLiteral("textures_count"), 2);
        pack.insert(QStringLiteral("textures_bytes"), bytes.size());
      } else {
        // No textures_url or textures_hash is added in this case, only the two zeros.
        pack.insert(QStringLiteral("textures_count"), 0);
        pack.insert(QStringLiteral("textures_bytes"), 0);
      }
      out.append(pack);
    }
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("list_preset_playlists"), [d](const ServerRequest&) {
    QJsonArray out;
    for (const QJsonObject& pl : d->presetPlaylists)
      out.append(QJsonObject{
          {QStringLiteral("id"), pl.value(QStringLiteral("id"))},
          {QStringLiteral("name"), pl.value(QStringLiteral("name"))},
          {QStringLiteral("item_count"), pl.value(QStringLiteral("_items")).toArray().size()}});
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_preset_playlist_items"), [d](const ServerRequest& req) {
    // An unknown playlist id gives a null pointer, and the answer is then an empty array, not an
    // error.
    const QJsonObject* pl =
        d->find(d->presetPlaylists, QStringLiteral("id"), req.json().value(QStringLiteral("p_id")));
    QJsonArray out;
    // Each item is a pair, [preset id, position]. Rows follow the order of _items, and an item
    // whose preset is not found is skipped.
    for (const QJsonValue& item : pl ? pl->value(QStringLiteral("_items")).toArray() : QJsonArray())
      if (const QJsonObject* preset =
              d->find(d->presets, QStringLiteral("preset_id"), item.toArray().at(0))) {
        QJsonObject r = presetRow(*d, *preset, CatalogueServer::originOf(req));
        r.insert(QStringLiteral("item_position"), item.toArray().at(1));
        out.append(r);
      }
    return ServerResponse::json(out);
  });
  // Uses logged here count in every period; the data set's older uses ([days ago, count])
  // only in the periods that reach back to them. Presets unused in the period are left out.
  s->setRpc(QStringLiteral("most_popular_presets"), [d](const ServerRequest& req) {
    // A missing or non-integer p_days means 30 days.
    const qint64 days = req.json().value(QStringLiteral("p_days")).toInteger(30);
    QList<QPair<qint64, QJsonObject>> rows;
    for (const QJsonObject& preset : d->presets) {
      qint64 uses = d->presetUses.value(str(preset, "preset_id"));
      // The bound is strict: with p_days 7, 2 logged uses and older uses [3, 5] and [7, 10], the
      // total is 2 + 5 = 7.
      for (const QJsonValue& older : preset.value(QStringLiteral("_older_uses")).toArray())
        if (older.toArray().at(0).toInteger() < days) uses += older.toArray().at(1).toInteger();
      if (uses <= 0) continue;
      QJsonObject r = presetRow(*d, preset, CatalogueServer::originOf(req));
      // Replaces the stats from presetRow, which hold the logged uses alone, with the total for
      // the period.
      r.insert(QStringLiteral("stats"), QJsonObject{{QStringLiteral("total_uses"), uses}});
      rows.append({uses, r});
    }
    // Stable, so presets with equal uses keep the data set's order and repeated requests agree.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QJsonObject> out;
    for (const auto& r : rows) out.append(r.second);
    return ServerResponse::json(
        arrayOf(out.mid(0, req.json().value(QStringLiteral("lim")).toInt(100))));
  });
  s->setRpc(QStringLiteral("log_preset_uses"), [d](const ServerRequest& req) {
    qint64 counted = 0;
    // Unknown ids are neither stored nor counted, while a repeated id counts each time: a known id
    // sent twice with one unknown id answers 2.
    for (const QJsonValue& id : req.json().value(QStringLiteral("p_preset_ids")).toArray())
      if (d->find(d->presets, QStringLiteral("preset_id"), id)) {
        ++d->presetUses[id.toString()];
        ++counted;
      }
    return ServerResponse::json(QJsonObject{{QStringLiteral("count"), counted}});
  });
}
