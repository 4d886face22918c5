// The projectM preset catalogue: packs, their browse tree, curated playlists, the ranking
// and the counter of uses.
#include "catalogue/quaven_db_calls.h"

#include <QJsonArray>
#include <algorithm>

using namespace catalogue_calls;
using json_read::objectsOf;

namespace {
// Most ids one logPresetUses call sends; ids beyond it are dropped, not sent in a second call.
constexpr int kMaxUses = 500;
const QStringList kLim{QStringLiteral("lim")};

// A number, or an object's "count", else "counted"; 0 for anything else.
qint64 usesCounted(const QJsonValue& answer) {
  if (answer.isDouble()) return json_read::integerPart(answer.toDouble());
  // The keys are tried in order and a value that is no number is passed over: {"count": "7",
  // "counted": 3} gives 3.
  for (const char* key : {"count", "counted"})
    if (const QJsonValue n = answer.toObject().value(QLatin1String(key)); n.isDouble())
      return json_read::integerPart(n.toDouble());
  return 0;
}
}  // namespace

// Fetches one page of at most 200 rows, starting at offset. splitTreeRows deals the mixed rows out
// into folders and presets, and what it returns becomes the page's total.
QCoro::Task<PresetBrowsePage> QuavenDb::browsePresets(QString folder, QString pack, qint64 offset,
                                                      std::optional<QString> q) {
  QJsonObject p;
  p.insert(L("p_pack"), pack);
  p.insert(L("p_folder"), folder);
  putText(p, "q", q);
  p.insert(L("lim"), 200);
  p.insert(L("off"), double(offset));
  const QJsonValue answer = co_await rpc(L("browse_presets"), p);
  PresetBrowsePage page;
  page.totalCount = splitTreeRows(answer, L("browse_presets"), page.folders, page.presets);
  co_return page;
}

QCoro::Task<QList<PresetPack>> QuavenDb::listPresetPacks() {
  const QJsonValue answer = co_await rpc(L("list_preset_packs"), QJsonObject());
  co_return objectsOf<PresetPack>(answer, L("list_preset_packs"), PresetPack::fromJson);
}

QCoro::Task<QList<PresetPlaylistInfo>> QuavenDb::listPresetPlaylists() {
  const QJsonValue answer = co_await rpc(L("list_preset_playlists"), QJsonObject());
  co_return objectsOf<PresetPlaylistInfo>(answer, L("list_preset_playlists"),
                                          PresetPlaylistInfo::fromJson);
}

QCoro::Task<QList<PresetInfo>> QuavenDb::getPresetPlaylistItems(QString playlistId) {
  QJsonObject p;
  p.insert(L("p_id"), playlistId);
  const QJsonValue answer = co_await rpc(L("get_preset_playlist_items"), p);
  QList<PresetInfo> items =
      objectsOf<PresetInfo>(answer, L("get_preset_playlist_items"), PresetInfo::fromJson);
  // An item without a position sorts as 0, so ahead of position 1. The sort is stable: items with
  // equal positions keep the order of the answer.
  std::stable_sort(items.begin(), items.end(), [](const PresetInfo& a, const PresetInfo& b) {
    return a.position.value_or(0) < b.position.value_or(0);
  });
  co_return items;
}

QCoro::Task<QList<PresetInfo>> QuavenDb::mostPopularPresets(qint64 days) {
  QJsonObject p;
  p.insert(L("p_days"), double(days));
  p.insert(L("lim"), 100);
  const QJsonValue answer = co_await rpcOptional(L("most_popular_presets"), p, kLim);
  co_return objectsOf<PresetInfo>(answer, L("most_popular_presets"), PresetInfo::fromJson);
}

QCoro::Task<qint64> QuavenDb::logPresetUses(QStringList presetIds) {
  // An empty list costs no call and reports 0 uses.
  if (presetIds.isEmpty()) co_return 0;
  QJsonObject p;
  // mid() keeps the head of the list: of 620 ids the first 500 go out. The result is the number
  // the answer reports, which need not equal the number of ids sent.
  p.insert(L("p_preset_ids"), QJsonArray::fromStringList(presetIds.mid(0, kMaxUses)));
  co_return usesCounted(co_await rpc(L("log_preset_uses"), p));
}
