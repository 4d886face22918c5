/*
 * Builds the records of a song's context from one JSON answer and words the labels of its
 * productions. SongContext::fromJson reads the song row from the answer itself, then passes each
 * list to objectsOf with the reader for its elements. The readers for videos, notes and scores
 * return none when the value they depend on is absent. usedIn and ownProduction later divide the
 * productions by kind.
 */
#include "catalogue/song_context.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

Artist Artist::fromJson(const QJsonObject& o) {
  return {reqText(o, "id"_L1, "artist"), reqText(o, "name"_L1, "artist")};
}

// Tests both texts before calling fromJson, so an incomplete artist in a list gives none instead
// of an exception that would end the whole read.
std::optional<Artist> Artist::ifWellFormed(const QJsonObject& o) {
  if (!o.value("id"_L1).isString() || !o.value("name"_L1).isString()) return std::nullopt;
  return fromJson(o);
}

std::optional<SongVideo> SongVideo::fromJson(const QJsonObject& o) {
  const auto url = optText(o, "url"_L1);
  if (!url || url->isEmpty()) return std::nullopt;
  SongVideo v;
  v.url = *url;
  v.provider = optText(o, "provider"_L1).value_or(QString());
  v.thumbnail = optText(o, "thumbnail"_L1);
  v.title = optText(o, "title"_L1);
  v.kind = optText(o, "kind"_L1).value_or("own"_L1);
  v.placed = isTrue(o, "placed"_L1);
  v.videoId = optText(o, "video_id"_L1);
  v.productionId = optInt(o, "production_id"_L1);
  v.songId = optText(o, "song_id"_L1);
  v.startSeconds = optInt(o, "start_seconds"_L1);
  return v;
}

std::optional<SongNote> SongNote::fromJson(const QJsonObject& o) {
  // Trimmed before the test, so a note of spaces alone counts as empty and is dropped.
  const QString note = optText(o, "note"_L1).value_or(QString()).trimmed();
  if (note.isEmpty()) return std::nullopt;
  SongNote n;
  n.note = note;
  n.kind = optText(o, "kind"_L1).value_or("own"_L1);
  n.title = optText(o, "title"_L1);
  n.url = optText(o, "url"_L1);
  n.placed = isTrue(o, "placed"_L1);
  return n;
}

std::optional<SubsongScore> SubsongScore::fromJson(const QJsonObject& o) {
  const auto subsong = optInt(o, "subsong"_L1);
  if (!subsong) return std::nullopt;
  return SubsongScore{*subsong, optInt(o, "popularity"_L1), optDouble(o, "rating"_L1)};
}

std::optional<qint64> releaseYear(const std::optional<QString>& date) {
  if (!date || date->size() < 4) return std::nullopt;
  bool ok = false;
  // The conversion must accept all four characters: "93-5" gives none, not 93.
  const qint64 y = date->left(4).toLongLong(&ok);
  return ok ? std::optional<qint64>(y) : std::nullopt;
}

QString productionSubtitle(const QStringList& types, const QStringList& groups,
                           std::optional<qint64> year) {
  // Each type becomes a part of its own, while the groups share one: types Demo and Intro, groups
  // A and B and 1993 give "Demo · Intro · A, B · 1993".
  QStringList parts = types;
  if (!groups.isEmpty()) parts.append(groups.join(L(", ")));
  if (year) parts.append(QString::number(*year));
  return parts.join(L(" \u00b7 "));
}

ProductionRef ProductionRef::fromJson(const QJsonObject& o) {
  ProductionRef p;
  // 0 stands for a production without a readable id.
  p.id = firstInt(o, {"id", "production_id"}).value_or(0);
  p.title = optText(o, "title"_L1);
  // The default differs from that of videos and notes: a production without a kind is listed by
  // usedIn and passed over by ownProduction.
  p.kind = optText(o, "kind"_L1).value_or("used_in"_L1);
  p.types = textList(o.value("types"_L1));
  p.groups = textList(o.value("groups"_L1));
  p.releaseDate = optText(o, "release_date"_L1);
  p.url = firstText(o, {"url", "demozoo_url"});
  p.artworkUrl = optText(o, "artwork_url"_L1);
  return p;
}

std::optional<qint64> ProductionRef::year() const { return releaseYear(releaseDate); }

QString ProductionRef::subtitle() const { return productionSubtitle(types, groups, year()); }

// Only the first group is named: title X, groups A and B and 1993 give "X (A, 1993)". With neither
// group nor year the brackets are left out.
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
  const QList<Artist> artists = objectsOf<Artist>(answer.value("artists"_L1),
                                                  L("song context artists"), Artist::ifWellFormed);
  QJsonArray names;
  for (const Artist& a : artists) names.append(a.name);
  QJsonObject songRow = answer;
  // The row is a copy of the answer whose artist_names is replaced by the names of the well-formed
  // artists, so an artist dropped above is missing here too.
  songRow.insert("artist_names"_L1, names);
  c.song = SearchResult::fromJson(songRow);
  if (const QJsonValue tags = answer.value("tags"_L1); tags.isObject()) {
    const QJsonObject t = tags.toObject();
    for (auto it = t.begin(); it != t.end(); ++it) {
      // A category that isn't an array is skipped, but an array without any text still enters the
      // map, with an empty list.
      if (!it.value().isArray()) continue;
      QStringList list;
      for (const QJsonValue& e : it.value().toArray())
        if (e.isString()) list.append(e.toString());
      c.tags.insert(it.key(), list);
    }
  }
  c.videos = objectsOf<SongVideo>(answer.value("videos"_L1), L("song videos"), SongVideo::fromJson);
  c.notes = objectsOf<SongNote>(answer.value("notes"_L1), L("song notes"), SongNote::fromJson);
  c.productions = objectsOf<ProductionRef>(answer.value("productions"_L1), L("song productions"),
                                           ProductionRef::fromJson);
  // Keyed by subsong number for lookup; if a number repeats, the score inserted last replaces the
  // earlier one.
  for (const SubsongScore& s : objectsOf<SubsongScore>(answer.value("subsong_scores"_L1),
                                                       L("subsong scores"), SubsongScore::fromJson))
    c.subsongScores.insert(s.subsong, s);
  return c;
}

QList<ProductionRef> SongContext::usedIn() const {
  QList<ProductionRef> out;
  for (const ProductionRef& p : productions)
    if (p.kind != "own"_L1) out.append(p);
  return out;
}

// Returns the first match in list order when several productions are marked "own".
std::optional<ProductionRef> SongContext::ownProduction() const {
  for (const ProductionRef& p : productions)
    if (p.kind == "own"_L1) return p;
  return std::nullopt;
}
