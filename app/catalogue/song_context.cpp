#include "catalogue/song_context.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

Artist Artist::fromJson(const QJsonObject& o) {
  return {reqText(o, L("id"), "artist"), reqText(o, L("name"), "artist")};
}

std::optional<Artist> Artist::ifWellFormed(const QJsonObject& o) {
  if (!o.value(L("id")).isString() || !o.value(L("name")).isString()) return std::nullopt;
  return fromJson(o);
}

std::optional<SongVideo> SongVideo::fromJson(const QJsonObject& o) {
  const auto url = optText(o, L("url"));
  if (!url || url->isEmpty()) return std::nullopt;
  SongVideo v;
  v.url = *url;
  v.provider = optText(o, L("provider")).value_or(QString());
  v.thumbnail = optText(o, L("thumbnail"));
  v.title = optText(o, L("title"));
  v.kind = optText(o, L("kind")).value_or(L("own"));
  v.placed = isTrue(o, L("placed"));
  v.videoId = optText(o, L("video_id"));
  v.productionId = optInt(o, L("production_id"));
  v.songId = optText(o, L("song_id"));
  v.startSeconds = optInt(o, L("start_seconds"));
  return v;
}

std::optional<SongNote> SongNote::fromJson(const QJsonObject& o) {
  const QString note = optText(o, L("note")).value_or(QString()).trimmed();
  if (note.isEmpty()) return std::nullopt;
  SongNote n;
  n.note = note;
  n.kind = optText(o, L("kind")).value_or(L("own"));
  n.title = optText(o, L("title"));
  n.url = optText(o, L("url"));
  n.placed = isTrue(o, L("placed"));
  return n;
}

std::optional<SubsongScore> SubsongScore::fromJson(const QJsonObject& o) {
  const auto subsong = optInt(o, L("subsong"));
  if (!subsong) return std::nullopt;
  return SubsongScore{*subsong, optInt(o, L("popularity")), optDouble(o, L("rating"))};
}

std::optional<qint64> releaseYear(const std::optional<QString>& date) {
  if (!date || date->size() < 4) return std::nullopt;
  bool ok = false;
  const qint64 y = date->left(4).toLongLong(&ok);
  return ok ? std::optional<qint64>(y) : std::nullopt;
}

QString productionSubtitle(const QStringList& types, const QStringList& groups,
                           std::optional<qint64> year) {
  QStringList parts = types;
  if (!groups.isEmpty()) parts.append(groups.join(L(", ")));
  if (year) parts.append(QString::number(*year));
  return parts.join(L(" \u00b7 "));
}

ProductionRef ProductionRef::fromJson(const QJsonObject& o) {
  ProductionRef p;
  p.id = firstInt(o, {"id", "production_id"}).value_or(0);
  p.title = optText(o, L("title"));
  p.kind = optText(o, L("kind")).value_or(L("used_in"));
  p.types = textList(o.value(L("types")));
  p.groups = textList(o.value(L("groups")));
  p.releaseDate = optText(o, L("release_date"));
  p.url = firstText(o, {"url", "demozoo_url"});
  p.artworkUrl = optText(o, L("artwork_url"));
  return p;
}

std::optional<qint64> ProductionRef::year() const { return releaseYear(releaseDate); }

QString ProductionRef::subtitle() const { return productionSubtitle(types, groups, year()); }

QString ProductionRef::label() const {
  const QString t = title.value_or(QString());
  QStringList inner;
  if (!groups.isEmpty()) inner.append(groups.first());
  if (const auto y = year()) inner.append(QString::number(*y));
  if (inner.isEmpty()) return t;
  return t + L(" (") + inner.join(L(", ")) + L(")");
}

SongContext SongContext::fromJson(const QJsonObject& answer) {
  SongContext c;
  const QList<Artist> artists = objectsOf<Artist>(answer.value(L("artists")),
                                                  L("song context artists"), Artist::ifWellFormed);
  QJsonArray names;
  for (const Artist& a : artists) names.append(a.name);
  QJsonObject songRow = answer;
  songRow.insert(L("artist_names"), names);
  c.song = SearchResult::fromJson(songRow);
  if (const QJsonValue tags = answer.value(L("tags")); tags.isObject()) {
    const QJsonObject t = tags.toObject();
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (!it.value().isArray()) continue;
      QStringList list;
      for (const QJsonValue& e : it.value().toArray())
        if (e.isString()) list.append(e.toString());
      c.tags.insert(it.key(), list);
    }
  }
  c.videos = objectsOf<SongVideo>(answer.value(L("videos")), L("song videos"), SongVideo::fromJson);
  c.notes = objectsOf<SongNote>(answer.value(L("notes")), L("song notes"), SongNote::fromJson);
  c.productions = objectsOf<ProductionRef>(answer.value(L("productions")), L("song productions"),
                                           ProductionRef::fromJson);
  for (const SubsongScore& s : objectsOf<SubsongScore>(answer.value(L("subsong_scores")),
                                                       L("subsong scores"), SubsongScore::fromJson))
    c.subsongScores.insert(s.subsong, s);
  return c;
}

QList<ProductionRef> SongContext::usedIn() const {
  QList<ProductionRef> out;
  for (const ProductionRef& p : productions)
    if (p.kind != QLatin1String("own")) out.append(p);
  return out;
}

std::optional<ProductionRef> SongContext::ownProduction() const {
  for (const ProductionRef& p : productions)
    if (p.kind == QLatin1String("own")) return p;
  return std::nullopt;
}
