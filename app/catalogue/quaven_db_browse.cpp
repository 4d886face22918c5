// Browsing the catalogue: songs by filters, a collection's folder tree, tags and their
// categories, collections and their names, the groups and overview of a collection, and
// the table reads of collections, artists and demoparty notes.
#include "catalogue/quaven_db_calls.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

using namespace catalogue_calls;
using json_read::objectsOf;

namespace {

// Used for the reads of collections and artists; the party notes send the full headers() instead.
QuavenDb::Headers acceptOnly() {
  return {{QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

// base + path + "?" + the pairs, each value encoded as a URL query component.
QString tableUrl(const QString& path, const QList<QPair<QString, QString>>& query) {
  QUrlQuery q;
  // Takes the values unencoded, because the encoding happens when the query is turned into text.
  // Encoding them beforehand would encode them twice.
  q.setQueryItems(query);
  return QuavenDb::baseUrl() + path + QLatin1Char('?') + q.toString(QUrl::FullyEncoded);
}

QCoro::Task<QJsonValue> getTable(QString url, QuavenDb::Headers hdrs, qint64 timeoutMs,
                                 QString label) {
  const RpcAnswer answer = co_await QuavenDb::getJson(url, hdrs, timeoutMs);
  // Logged before json200 looks at the answer, so the status is on record even if reading it
  // fails.
  QuavenDb::log(QStringLiteral("[QuavenDb] %1 \u2190 %2").arg(label).arg(answer.status));
  co_return json200(answer, label);
}

QString partyNotesUrl(const QString& field, const QString& party) {
  // For the field "name" and the party "Foo" the query reads name=eq.Foo&select=notes&limit=1, an
  // exact match on one column.
  return tableUrl(L("/demoparties"),
                  {{field, L("eq.") + party}, {L("select"), L("notes")}, {L("limit"), L("1")}});
}

QString collectionsUrl() {
  return tableUrl(L("/collections"),
                  {{L("select"), L("slug,name,files_count")}, {L("order"), L("name.asc")}});
}

// The notes of the first row when they hold something other than white space.
QCoro::Task<std::optional<QString>> partyNotesBy(QString field, QString party) {
  const RpcAnswer answer =
      co_await QuavenDb::getJson(partyNotesUrl(field, party), QuavenDb::headers(), 15000);
  // A status other than 200 counts as no notes instead of an error, so getPartyNotes still goes on
  // to its second lookup.
  if (answer.status != 200) co_return std::nullopt;
  const QJsonValue rows = json200(answer, L("demoparties"));
  if (!rows.isArray() || rows.toArray().isEmpty() || !rows.toArray().at(0).isObject())
    co_return std::nullopt;
  co_return json_read::blankIsNone(rows.toArray().at(0).toObject().value(L("notes")));
}

}  // namespace

QCoro::Task<QList<SearchResult>> QuavenDb::browse(qint64 limit, CatalogueFilters f) {
  FilterKeys k;
  // There is no search text in a browse call, which is why the query key is off and filterBody
  // gets an empty string.
  k.query = false;
  k.browse = true;
  k.seed = true;
  k.defaultSort = L("name");
  const RpcAnswer answer = co_await postFilterAnswer(
      L("browse_music"), filterBody(QString(), limit, f, k), kCollectionsPodium, 15000);
  // The podium choice is applied to the rows already received, after the answer has been read.
  co_return podiumFiltered(songRows(answer, L("browse_music")), f.podium);
}

QCoro::Task<FolderPage> QuavenDb::browseFolder(QString collection, QString folder, qint64 limit,
                                               std::optional<QString> query, qint64 offset) {
  QJsonObject p;
  p.insert(L("collection_slug"), collection);
  p.insert(L("folder"), folder);
  putText(p, "q", query);
  p.insert(L("lim"), double(limit));
  p.insert(L("off"), double(offset));
  const RpcAnswer answer = co_await post(L("browse_folder"), p, plainHeaders(), 15000);
  FolderPage page;
  // One answer mixes folders and tracks: splitTreeRows sorts them into the page's two lists and
  // returns the total.
  page.total = splitTreeRows(listOf(json200(answer, L("browse_folder")), L("browse_folder")),
                             L("browse_folder"), page.folders, page.tracks);
  co_return page;
}

QCoro::Task<QList<TagItem>> QuavenDb::listTags(std::optional<QString> category, qint64 limit,
                                               std::optional<QString> query, qint64 offset) {
  QJsonObject p;
  // Blank text is treated as no search, so the key is left out.
  if (query && !query->trimmed().isEmpty()) p.insert(L("q"), query->trimmed());
  putText(p, "category", category);
  p.insert(L("by_usage"), true);
  p.insert(L("lim"), double(limit));
  p.insert(L("from_offset"), double(offset));
  co_return co_await listCall<TagItem>(L("list_tags"), p, plainHeaders(), 15000, TagItem::fromJson);
}

QCoro::Task<QStringList> QuavenDb::listTagCategories() {
  const RpcAnswer answer = co_await postJson(rpcUrl(L("list_tag_categories")),
                                             QByteArrayLiteral("{}"), plainHeaders(), 15000);
  log(QStringLiteral("[QuavenDb] list_tag_categories \u2190 %1").arg(answer.status));
  struct Used {
    QString category;
    qint64 usage;
  };
  QList<Used> used =
      rowsOf<Used>(json200(answer, L("POST /rpc/list_tag_categories")), L("list_tag_categories"),
                   [](const QJsonObject& o) -> std::optional<Used> {
                     const auto category = json_read::optText(o, QLatin1StringView("category"));
                     const auto usage = json_read::optInt(o, QLatin1StringView("usage_count"));
                     const auto tags = json_read::optInt(o, QLatin1StringView("tag_count"));
                     if (!category || category->isEmpty()) return std::nullopt;
                     // The usage count ranks a category; the number of tags stands in only when
                     // usage is absent, and 0 when both are. A usage of 0 with 12 tags therefore
                     // ranks as 0, not 12.
                     return Used{*category, usage ? *usage : tags.value_or(0)};
                   });
  // Sorts by falling usage, and the stable sort keeps equal ones in the order of the answer: A 5,
  // B 9, C 5 becomes B, A, C.
  std::stable_sort(used.begin(), used.end(),
                   [](const Used& a, const Used& b) { return a.usage > b.usage; });
  QStringList out;
  for (const Used& u : used) out.append(u.category);
  co_return out;
}

QCoro::Task<QList<Collection>> QuavenDb::fetchCollections() {
  const QJsonValue answer =
      co_await getTable(collectionsUrl(), acceptOnly(), 20000, L("fetchCollections"));
  const QList<Collection> rows =
      rowsOf<Collection>(answer, L("fetchCollections"), Collection::fromJson);
  QMap<QString, QString> names;
  for (const Collection& c : rows) names.insert(c.slug, c.name);
  // Replaces the whole shared map, so collections that are gone lose their names. It happens after
  // the rows have been read, so a call that throws leaves the earlier names in place for
  // collectionLabel.
  collectionNames() = names;
  co_return rows;
}

QString QuavenDb::collectionLabel(const QString& slug) {
  // Falls back to the slug itself, so there is something to show before fetchCollections has run
  // or for an unknown collection.
  return collectionNames().value(slug, slug);
}

bool QuavenDb::collectionHasFolderTree(const QString& slug) {
  static const QStringList trees{L("modland"), L("hvsc"), L("asma"), L("unexotica"), L("sc68")};
  // The comparison is case-sensitive, and the prefix covers a whole family of slugs without
  // listing them. A new collection with a folder tree must be added above unless its slug starts
  // with vx_.
  return trees.contains(slug) || slug.startsWith(QLatin1String("vx_"));
}

QCoro::Task<QList<CollectionGroupRow>> QuavenDb::listCollectionGroups(QString slug,
                                                                      std::optional<QString> query,
                                                                      qint64 offset) {
  QJsonObject p;
  p.insert(L("p_slug"), slug);
  putText(p, "q", query);
  // The page size is fixed at 100, so a caller pages by raising the offset in steps of 100.
  p.insert(L("lim"), 100);
  p.insert(L("from_offset"), double(offset));
  co_return co_await listCall<CollectionGroupRow>(L("list_collection_groups"), p, plainHeaders(),
                                                  15000, CollectionGroupRow::fromJson);
}

QCoro::Task<std::optional<CollectionOverview>> QuavenDb::getCollectionOverview(QString slug) {
  QJsonObject p;
  p.insert(L("p_slug"), slug);
  co_return co_await recordOrNone<CollectionOverview>(
      L("get_collection_overview"), p, plainHeaders(), 15000, L("getCollectionOverview"));
}

QCoro::Task<QList<Artist>> QuavenDb::fetchArtists(QString query) {
  QString url = baseUrl() + L("/artists?select=id,name&order=name.asc&limit=5&offset=0");
  // The text is percent-encoded before it joins the hand-built URL; otherwise an & in a name would
  // start a new parameter. The asterisks around it are wildcards: "ab c" becomes
  // name=ilike.*ab%20c*. Without text, the first five artists by name come back.
  if (!query.isEmpty())
    url += L("&name=ilike.*") + QString::fromLatin1(QUrl::toPercentEncoding(query)) + L("*");
  const QJsonValue answer = co_await getTable(url, acceptOnly(), 20000, L("fetchArtists"));
  co_return rowsOf<Artist>(answer, L("fetchArtists"), Artist::fromJson);
}

QCoro::Task<std::optional<QString>> QuavenDb::getPartyNotes(QString party) {
  try {
    // The party's own name is tried first and its series second, so notes on the single party win.
    // An exception in the first lookup skips the second and ends in none.
    if (auto notes = co_await partyNotesBy(L("name"), party)) co_return notes;
    co_return co_await partyNotesBy(L("series"), party);
  } catch (const std::exception& e) {
    log(L("[QuavenDb] getPartyNotes ERROR: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}
