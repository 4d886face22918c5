#include "catalogue/artist_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

namespace {

// A name of a name-list element: a text, or an object's "name", "label", "value" or "tag"
// (the first that is not null), each only when it has something other than white space.
std::optional<QString> elementName(const QJsonValue& e) {
  if (e.isString()) return blankIsNone(e);
  if (!e.isObject()) return std::nullopt;
  return blankIsNone(firstPresent(e.toObject(), {"name", "label", "value", "tag"}));
}

QStringList nameList(const QJsonValue& v) {
  QStringList out;
  if (!v.isArray()) return out;
  for (const QJsonValue& e : v.toArray())
    if (const auto n = elementName(e)) out.append(*n);
  return out;
}

QList<ArtistTag> tagList(const QJsonValue& v) {
  QList<ArtistTag> out;
  if (!v.isArray()) return out;
  for (const QJsonValue& e : v.toArray()) {
    const auto n = elementName(e);
    if (!n) continue;
    ArtistTag t{*n, std::nullopt};
    if (e.isObject()) {
      const QJsonValue c = e.toObject().value(L("category"));
      if (c.isString() && !c.toString().isEmpty()) t.category = c.toString();
    }
    out.append(t);
  }
  return out;
}

std::optional<QString> textOf(const QJsonObject& o, const char* key) {
  return blankIsNone(o.value(QLatin1String(key)));
}

}  // namespace

ArtistDetails ArtistDetails::fromJson(const QJsonObject& o) {
  ArtistDetails d;
  d.name = asText(o.value(L("name"))).value_or(QString());
  d.country = textOf(o, "country");
  d.bio = textOf(o, "bio");
  d.birthDate = textOf(o, "birth_date");
  d.birthSource = textOf(o, "birth_source");
  d.realName = textOf(o, "real_name");
  d.aliases = nameList(o.value(L("aliases")));
  d.countries = nameList(o.value(L("countries")));
  d.groups = nameList(o.value(L("groups")));
  d.interviewUrl = textOf(o, "interview_url");
  d.amp = objectsOf<ArtistAmp>(o.value(L("amp")), L("artist amp"), [](const QJsonObject& e) {
    return ArtistAmp{asText(e.value(L("handle"))).value_or(QString()),
                     intOr(e, L("module_count"), 0)};
  });
  d.songCount = optInt(o, L("song_count"));
  d.collections = nameList(o.value(L("collections")));
  d.tags = tagList(o.value(L("tags")));
  d.notes = textOf(o, "notes");
  d.notesUrl = textOf(o, "notes_url");
  return d;
}

bool ArtistDetails::isEmpty() const {
  return !country && !bio && !birthDate && !realName && !interviewUrl && !notes &&
         aliases.isEmpty() && countries.isEmpty() && groups.isEmpty() && amp.isEmpty() &&
         collections.isEmpty() && tags.isEmpty();
}

QList<ArtistTag> ArtistDetails::nonGroupTags() const {
  QList<ArtistTag> out;
  for (const ArtistTag& t : tags)
    if (t.category != QLatin1String("group")) out.append(t);
  return out;
}

QStringList ArtistDetails::groupNames() const {
  QStringList out;
  for (const ArtistTag& t : tags)
    if (t.category == QLatin1String("group")) out.append(t.name);
  return out;
}

GroupCounts GroupCounts::fromJson(const QJsonObject& o) {
  return {intOr(o, L("songs"), 0), intOr(o, L("artists"), 0), intOr(o, L("albums"), 0),
          intOr(o, L("playlists"), 0), intOr(o, L("productions"), 0)};
}

GroupDetails GroupDetails::fromJson(const QJsonObject& o) {
  GroupDetails g;
  g.name = asText(o.value(L("name"))).value_or(QString());
  g.note = textOf(o, "note");
  g.notesUrl = textOf(o, "notes_url");
  g.artists = objectsOf<Artist>(o.value(L("artists")), L("group artists"), Artist::ifWellFormed);
  g.artistCount = intOr(o, L("artist_count"), g.artists.size());
  if (const QJsonValue c = o.value(L("counts")); c.isObject())
    g.counts = GroupCounts::fromJson(c.toObject());
  return g;
}

ProductionDetails ProductionDetails::fromJson(const QJsonObject& o) {
  ProductionDetails p;
  p.id = firstInt(o, {"id", "production_id"}).value_or(0);
  p.title = asText(o.value(L("title"))).value_or(QString());
  p.types = textList(o.value(L("types")));
  p.groups = textList(o.value(L("groups")));
  p.releaseDate = optText(o, L("release_date"));
  p.link = firstText(o, {"url", "demozoo_url"});
  p.picture = firstText(o, {"artwork_url", "screenshot_url"});
  p.videos =
      objectsOf<SongVideo>(o.value(L("videos")), L("production videos"), SongVideo::fromJson);
  return p;
}
