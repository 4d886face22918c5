/*
 * Builds the artist, group and production records from JSON objects, field by field and leniently:
 * an absent text becomes an unset optional or an empty string, and an absent count becomes 0 or
 * stays unset. The helpers at the top read single texts, name lists and tag lists, and the
 * fromJson functions combine them with the shared json_read readers. Group membership can come
 * from an artist's tags, which nonGroupTags and groupNames split by category.
 */
#include "catalogue/artist_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

namespace {

// A name of a name-list element: a text, or an object's "name", "label", "value" or "tag"
// (the first that is not null), each only when it has something other than white space.
std::optional<QString> elementName(const QJsonValue& e) {
  if (e.isString()) return blankIsNone(e);
  if (!e.isObject()) return std::nullopt;
  // One value is chosen first and tested for blankness afterwards, so there is no second try: with
  // a blank "name" and a filled "label" the element yields nothing.
  return blankIsNone(firstPresent(e.toObject(), {"name", "label", "value", "tag"}));
}

// Anything but an array gives an empty list, and elements without a usable name are dropped, so
// positions in the result need not match those in the JSON.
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
      const QJsonValue c = e.toObject().value("category"_L1);
      // An empty category is stored as none, the same as a missing one, so callers have a single
      // case to handle.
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
  d.name = asText(o.value("name"_L1)).value_or(QString());
  d.country = textOf(o, "country");
  d.bio = textOf(o, "bio");
  d.birthDate = textOf(o, "birth_date");
  d.birthSource = textOf(o, "birth_source");
  d.realName = textOf(o, "real_name");
  d.aliases = nameList(o.value("aliases"_L1));
  d.countries = nameList(o.value("countries"_L1));
  d.groups = nameList(o.value("groups"_L1));
  d.interviewUrl = textOf(o, "interview_url");
  d.amp = objectsOf<ArtistAmp>(o.value("amp"_L1), L("artist amp"), [](const QJsonObject& e) {
    return ArtistAmp{asText(e.value("handle"_L1)).value_or(QString()),
                     intOr(e, "module_count"_L1, 0)};
  });
  d.songCount = optInt(o, "song_count"_L1);
  d.collections = nameList(o.value("collections"_L1));
  d.tags = tagList(o.value("tags"_L1));
  d.notes = textOf(o, "notes");
  d.notesUrl = textOf(o, "notes_url");
  return d;
}

// Leaves out name, birthSource, songCount and notesUrl: a record holding just these still counts
// as empty. A new field that is worth showing by itself has to be added here.
bool ArtistDetails::isEmpty() const {
  return !country && !bio && !birthDate && !realName && !interviewUrl && !notes &&
         aliases.isEmpty() && countries.isEmpty() && groups.isEmpty() && amp.isEmpty() &&
         collections.isEmpty() && tags.isEmpty();
}

// An unset category compares unequal to "group", so untagged kinds land here. With groupNames this
// splits the tags completely, each going to exactly one side.
QList<ArtistTag> ArtistDetails::nonGroupTags() const {
  QList<ArtistTag> out;
  for (const ArtistTag& t : tags)
    if (t.category != "group"_L1) out.append(t);
  return out;
}

QStringList ArtistDetails::groupNames() const {
  QStringList out;
  for (const ArtistTag& t : tags)
    if (t.category == "group"_L1) out.append(t.name);
  return out;
}

GroupCounts GroupCounts::fromJson(const QJsonObject& o) {
  // The values are matched to the members by position. All five are qint64, so a swapped pair
  // would compile and simply show wrong counts.
  return {intOr(o, "songs"_L1, 0), intOr(o, "artists"_L1, 0), intOr(o, "albums"_L1, 0),
          intOr(o, "playlists"_L1, 0), intOr(o, "productions"_L1, 0)};
}

GroupDetails GroupDetails::fromJson(const QJsonObject& o) {
  GroupDetails g;
  g.name = asText(o.value("name"_L1)).value_or(QString());
  g.note = textOf(o, "note");
  g.notesUrl = textOf(o, "notes_url");
  g.artists = objectsOf<Artist>(o.value("artists"_L1), L("group artists"), Artist::ifWellFormed);
  // The fallback is the length of the list parsed just above, so artists has to be filled first:
  // three artists and no "artist_count" give 3.
  g.artistCount = intOr(o, "artist_count"_L1, g.artists.size());
  if (const QJsonValue c = o.value("counts"_L1); c.isObject())
    g.counts = GroupCounts::fromJson(c.toObject());
  return g;
}

ProductionDetails ProductionDetails::fromJson(const QJsonObject& o) {
  ProductionDetails p;
  // "id" is asked for before "production_id"; with neither, the id is 0.
  p.id = firstInt(o, {"id", "production_id"}).value_or(0);
  p.title = asText(o.value("title"_L1)).value_or(QString());
  p.types = textList(o.value("types"_L1));
  p.groups = textList(o.value("groups"_L1));
  p.releaseDate = optText(o, "release_date"_L1);
  p.link = firstText(o, {"url", "demozoo_url"});
  p.picture = firstText(o, {"artwork_url", "screenshot_url"});
  p.videos =
      objectsOf<SongVideo>(o.value("videos"_L1), L("production videos"), SongVideo::fromJson);
  return p;
}
