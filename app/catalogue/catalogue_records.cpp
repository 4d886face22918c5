#include "catalogue/catalogue_records.h"

#include "catalogue/json_read.h"

#include <QJsonObject>
#include <cmath>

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
  return {tolerant::text(o.value(QLatin1String("file"))),
          tolerant::integer(o.value(QLatin1String("subsong"))),
          tolerant::text(o.value(QLatin1String("title"))),
          tolerant::integer(o.value(QLatin1String("length_ms"))),
          tolerant::text(o.value(QLatin1String("artist")))};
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
  return PlaylistTrackMeta{tolerant::integer(o.value(QLatin1String("rank"))),
                           tolerant::text(o.value(QLatin1String("production"))),
                           tolerant::text(o.value(QLatin1String("group"))),
                           tolerant::text(o.value(QLatin1String("party"))),
                           tolerant::integer(o.value(QLatin1String("year")))};
}

std::optional<CompoPodium> CompoPodium::fromJson(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  const auto rank = tolerant::integer(o.value(QLatin1String("rank")));
  if (!rank || *rank < 1 || *rank > 3) return std::nullopt;
  CompoPodium p;
  p.rank = int(*rank);
  p.via = tolerant::text(o.value(QLatin1String("via"))).value_or(QStringLiteral("self"));
  p.competitionId = tolerant::integer(o.value(QLatin1String("competition_id")));
  p.competitionName = tolerant::text(o.value(QLatin1String("competition_name")));
  p.party = tolerant::text(o.value(QLatin1String("party")));
  p.playlistId = tolerant::text(o.value(QLatin1String("playlist_id")));
  p.playlistName = tolerant::text(o.value(QLatin1String("playlist_name")));
  p.production = tolerant::text(o.value(QLatin1String("production")));
  return p;
}
