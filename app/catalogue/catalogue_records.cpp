#include "catalogue/catalogue_records.h"

#include "catalogue/json_read.h"

#include <QJsonObject>
#include <cmath>

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

QString byteSizeLabel(qint64 n) {
  if (n < 1024) return QStringLiteral("%1 B").arg(n);
  if (n < 1048576) return QStringLiteral("%1 KB").arg(std::llround(double(n) / 1024.0));
  return QStringLiteral("%1 MB").arg(QString::number(double(n) / 1048576.0, 'f', 1));
}

namespace tolerant {
std::optional<QString> text(const QJsonValue& v) {
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<qint64> integer(const QJsonValue& v) {
  return v.isDouble() ? std::optional<qint64>(json_read::integerPart(v.toDouble())) : std::nullopt;
}
}  // namespace tolerant

AlbumSubsong AlbumSubsong::fromJson(const QJsonValue& v) {
  const QJsonObject o = v.toObject();
  return {tolerant::text(o.value("file"_L1)), tolerant::integer(o.value("subsong"_L1)),
          tolerant::text(o.value("title"_L1)), tolerant::integer(o.value("length_ms"_L1)),
          tolerant::text(o.value("artist"_L1))};
}

std::optional<PlaylistTrackMeta> PlaylistTrackMeta::fromJson(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  bool any = false;
  for (const char* key : {"rank", "production", "group", "party", "year", "kind"}) {
    const QJsonValue x = o.value(QLatin1String(key));
    any = any || !(x.isUndefined() || x.isNull());
  }
  if (!any) return std::nullopt;
  return PlaylistTrackMeta{tolerant::integer(o.value("rank"_L1)),
                           tolerant::text(o.value("production"_L1)),
                           tolerant::text(o.value("group"_L1)), tolerant::text(o.value("party"_L1)),
                           tolerant::integer(o.value("year"_L1))};
}

std::optional<CompoPodium> CompoPodium::fromJson(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  const auto rank = tolerant::integer(o.value("rank"_L1));
  if (!rank || *rank < 1 || *rank > 3) return std::nullopt;
  CompoPodium p;
  p.rank = int(*rank);
  p.via = tolerant::text(o.value("via"_L1)).value_or(QStringLiteral("self"));
  p.competitionId = tolerant::integer(o.value("competition_id"_L1));
  p.competitionName = tolerant::text(o.value("competition_name"_L1));
  p.party = tolerant::text(o.value("party"_L1));
  p.playlistId = tolerant::text(o.value("playlist_id"_L1));
  p.playlistName = tolerant::text(o.value("playlist_name"_L1));
  p.production = tolerant::text(o.value("production"_L1));
  return p;
}
