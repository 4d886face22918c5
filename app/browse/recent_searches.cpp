/*
 * Turns a search's criteria into one line of text for the recent list and back.
 * encodeRecentQuery() returns the bare query when nothing else is set and a JSON object otherwise;
 * decodeRecentQuery() reads both forms and builds the label. The two share the key names, so a
 * change to a key must be made in both.
 */
#include "browse/recent_searches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "blocks/podiums.h"

namespace {

// QJsonDocument writes arrays and objects but no bare strings, so the text is wrapped in an array
// and the brackets are cut off: ["ab"] becomes "ab", with its quotes and any escapes.
QString jsonString(const QString& s) {
  const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString jsonStrings(const QStringList& list) {
  return QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QString plainYear(std::optional<qint64> y) { return y ? QString::number(*y) : QStringLiteral("…"); }

}  // namespace

bool RecentQuery::hasFacets() const {
  // An optional counts as soon as it is set, so podium 0 is a facet while a rating of 0 is none.
  return !tags.isEmpty() || yearMin || yearMax || ratingMin > 0 || podium;
}

QString encodeRecentQuery(const RecentQuery& r) {
  if (!r.hasFacets() && !r.collection) return r.q;
  // Written by hand: a QJsonObject would sort its keys.
  QStringList parts;
  const auto add = [&](const char* key, const QString& value) {
    parts << jsonString(QString::fromLatin1(key)) + QLatin1Char(':') + value;
  };
  if (!r.q.isEmpty()) add("q", jsonString(r.q));
  if (!r.tags.isEmpty()) {
    add("tags", jsonStrings(r.tags));
    // One category per tag, "" where there is none, so that positions match the tags. Without a
    // single category the key is left out.
    QStringList cats;
    bool any = false;
    for (int i = 0; i < r.tags.size(); ++i) {
      const QString c = r.categories.value(i);
      any = any || !c.isEmpty();
      cats << c;
    }
    if (any) add("tcat", jsonStrings(cats));
  }
  if (r.yearMin) add("ymin", QString::number(*r.yearMin));
  if (r.yearMax) add("ymax", QString::number(*r.yearMax));
  if (r.ratingMin > 0) add("rmin", QString::number(r.ratingMin));
  if (r.podium) add("pod", QString::number(*r.podium));
  if (r.collection) add("col", jsonString(*r.collection));
  return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

RecentSearchEntry decodeRecentQuery(const QString& raw) {
  RecentSearchEntry plain{raw, false, {}};
  plain.query.q = raw;
  if (!raw.startsWith(QLatin1Char('{'))) return plain;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return plain;
  const QJsonObject o = doc.object();
  RecentSearchEntry e;
  e.structured = true;
  RecentQuery& r = e.query;
  if (o.value(QLatin1String("q")).isString()) r.q = o.value(QLatin1String("q")).toString();
  for (const QJsonValue& v : o.value(QLatin1String("tags")).toArray())
    if (v.isString()) r.tags << v.toString();
  QStringList cats;
  for (const QJsonValue& v : o.value(QLatin1String("tcat")).toArray())
    if (v.isString()) cats << v.toString();
  r.categories = cats;
  const auto year = [&](const char* key) -> std::optional<qint64> {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key and a value that is no number both give no year.
    if (!v.isDouble()) return std::nullopt;
    return qint64(v.toDouble());
  };
  r.yearMin = year("ymin");
  r.yearMax = year("ymax");
  if (o.value(QLatin1String("rmin")).isDouble())
    r.ratingMin = o.value(QLatin1String("rmin")).toDouble();
  r.podium = podiumFromStored(o.value(QLatin1String("pod")));
  if (o.value(QLatin1String("col")).isString())
    r.collection = o.value(QLatin1String("col")).toString();

  QStringList label;
  if (!r.q.isEmpty()) label << r.q;
  label << r.tags;
  if (r.yearMin || r.yearMax)
    label << plainYear(r.yearMin) + QStringLiteral("–") + plainYear(r.yearMax);
  if (r.ratingMin > 0) label << QStringLiteral("★≥") + QString::number(r.ratingMin, 'f', 1);
  if (r.collection) label << *r.collection;
  // For the text "ab" from 1990 on, the label is "ab · 1990–…". The podium adds no part, so
  // {"pod":1} is shown as its raw text.
  e.label = label.isEmpty() ? raw : label.join(QStringLiteral(" · "));
  return e;
}
