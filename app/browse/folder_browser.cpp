/*
 * Lists one folder page by page and filters it in one of two ways. In local mode the filter
 * narrows the loaded rows at once, while further pages are fetched one after another through
 * afterPage() and a delayed search adds deeper folders. In recursive mode the text becomes the
 * server's query and the list is reloaded. FolderRows keeps the loaded folders, files and deeper
 * matches apart and computes the visible rows from them. Replies can arrive after the text or mode
 * has changed, so the coroutines check the state again when they resume.
 */
#include "browse/folder_browser.h"

#include <QSet>
#include <cctype>
#include <QUrl>

#include "browse/song_browser.h"
#include "blocks/catalogue_texts.h"
#include "platform/app_log.h"

// Decodes percent escapes, or returns the whole text unchanged if any of them is malformed.
// "a%20b" becomes "a b", while "100%" stays as it is because no two hex digits follow the sign.
QString folderDisplayName(const QString& slug, const QString& text) {
  if (slug.startsWith(QLatin1String("vx_")) || !text.contains(QLatin1Char('%'))) return text;
  // A malformed escape is shown as stored.
  const QByteArray raw = text.toUtf8();
  // Decoding collects bytes, not characters, since one character may span several escapes:
  // "%C3%A9" gives two bytes that only together form "é".
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
      return text;
    out += char(QByteArray::fromHex(raw.mid(i + 1, 2)).at(0));
    i += 2;
  }
  const QString decoded = QString::fromUtf8(out);
  // Bytes that are not valid UTF-8, such as a lone "%FF", decode to the replacement character; the
  // stored text is shown then.
  return decoded.contains(QChar::ReplacementCharacter) ? text : decoded;
}

// ---------------------------------------------------------------- rows

FolderRows::FolderRows(QString slug, QObject* parent)
    : PagedListModel(parent), slug_(std::move(slug)) {}

// Compares what the user sees, so typing "a b" finds a name stored as "a%20b". Case is ignored.
bool FolderRows::matches(const QString& text) const {
  return folderDisplayName(slug_, text).toLower().contains(filter_.toLower());
}

// Folders are told apart by path, so one that is both loaded and found deeper down appears once.
// The deeper ones are not matched again here: they are the server's answer to the search.
QList<FolderItem> FolderRows::computeVisible() const {
  if (filter_.isEmpty()) return dirs_ + files_;
  QList<FolderItem> out;
  QSet<QString> paths;
  for (const FolderItem& d : dirs_)
    if (matches(d.dir->name)) {
      out << d;
      paths.insert(d.dir->dirPath);
    }
  for (const FolderEntry& e : deeper_)
    if (!paths.contains(e.dirPath)) {
      out << FolderItem{e, {}};
      paths.insert(e.dirPath);
    }
  for (const FolderItem& f : files_)
    if (matches(f.file.displayTitle()) || matches(f.file.filename)) out << f;
  return out;
}

// The filter and the deeper folders survive a replacement, so the new rows are narrowed straight
// away.
void FolderRows::replaceRows(QList<FolderItem> rows) {
  beginResetModel();
  dirs_.clear();
  files_.clear();
  for (FolderItem& r : rows) (r.dir ? dirs_ : files_).append(std::move(r));
  visible_ = computeVisible();
  endResetModel();
}

void FolderRows::appendRows(const QList<FolderItem>& rows) {
  bool newDirs = false;
  for (const FolderItem& r : rows) {
    (r.dir ? dirs_ : files_).append(r);
    newDirs = newDirs || r.dir;
  }
  const QList<FolderItem> next = computeVisible();
  // Rows that only add to the end keep the view's place; folders after files do not.
  if (!filter_.isEmpty() || (newDirs && !files_.isEmpty()) || next.size() < visible_.size()) {
    beginResetModel();
    visible_ = next;
    endResetModel();
    return;
  }
  if (next.size() == visible_.size()) return;
  // With 200 folders shown and no files, a page of 30 folders and 170 files adds rows 200 to 399.
  // The last index is inclusive, hence the minus one.
  beginInsertRows({}, int(visible_.size()), int(next.size()) - 1);
  visible_ = next;
  endInsertRows();
}

void FolderRows::setLocalFilter(const QString& filter, QList<FolderEntry> deeper) {
  beginResetModel();
  filter_ = filter;
  deeper_ = filter.isEmpty() ? QList<FolderEntry>() : std::move(deeper);
  visible_ = computeVisible();
  endResetModel();
}

// The pointer leads into visible_, so use it before the rows or the filter change next. Folders
// and indices of other models give null.
const SearchResult* FolderRows::fileAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= itemCount()) return nullptr;
  const FolderItem& item = visible_.at(index.row());
  return item.dir ? nullptr : &item.file;
}

// Includes the files that the local filter hides.
QList<SearchResult> FolderRows::loadedFileRows() const {
  QList<SearchResult> out;
  for (const FolderItem& f : files_) out << f.file;
  return out;
}

// ---------------------------------------------------------------- browser

FolderBrowser::FolderBrowser(SearchClient* client, QString slug, QString path, QObject* parent)
    : PagedBrowser(
          new FolderRows(slug),
          [client, slug, path](QString query, qint64 offset) {
            return fetch(client, slug, path, std::move(query), offset);
          },
          [](qint64 loaded, qint64 pageRows, qint64 total, bool first) {
            // Of 450 entries, the first two pages leave 200 and 400 loaded and ask for more; the
            // third reaches 450 and stops. A short later page also stops it, even if the total
            // promises more.
            return loaded < total && (first || pageRows >= kPageSize);
          },
          parent),
      client_(client),
      slug_(slug),
      path_(path),
      timer_(new QTimer(this)) {
  model()->setParent(this);
  // One timer serves both the server query and the sub-folder search. Setting timerAction_
  // replaces whatever was waiting, so at most one of them is pending.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (timerAction_) timerAction_();
  });
}

QCoro::Task<BrowserPage<FolderItem>> FolderBrowser::fetch(SearchClient* client, QString slug,
                                                          QString path, QString query,
                                                          qint64 offset) {
  auto request = client->browseFolder(slug, path, kPageSize,
                                      query.isEmpty() ? std::nullopt : std::optional(query), offset);
  const FolderPage page = co_await request;
  BrowserPage<FolderItem> out;
  for (const FolderEntry& d : page.folders) out.rows << FolderItem{d, {}};
  for (const SearchResult& f : page.tracks) out.rows << FolderItem{std::nullopt, f};
  out.total = page.total;
  co_return out;
}

QString FolderBrowser::breadcrumb() const {
  return folderDisplayName(slug_, path_).replace(QLatin1Char('/'), QStringLiteral(" › "));
}

// Each change stops the timer first, so only text left alone for the delay reaches the server.
// Local mode narrows the loaded rows without waiting and delays just the sub-folder search.
void FolderBrowser::onFilterChanged(const QString& text) {
  timer_->stop();
  // Words typed while the folder loads again are the ones to filter it by once it is in.
  if (refilterAfterLoad_) refilterAfterLoad_ = text;
  if (recursive_) {
    timerAction_ = [this, text] {
      filterText_ = text.trimmed();
      serverQuery_ = filterText_.isEmpty() ? std::nullopt : std::optional(filterText_);
      setQuery(serverQuery_.value_or(QString()));
      reload();
    };
    timer_->start(kServerDebounceMs);
    return;
  }
  filterText_ = text.trimmed();
  // A sub-folder search still under way needs no cancelling: its reply is dropped while the filter
  // is empty, and the next text takes a new number.
  if (filterText_.isEmpty()) {
    subtree_.clear();
    model()->setLocalFilter(QString(), {});
    emit changed();
    return;
  }
  model()->setLocalFilter(filterText_, subtree_);
  loadingAll_ = true;
  continueLoadAll();
  const quint64 search = ++searchGeneration_;
  timerAction_ = [this, search, query = filterText_] { searchSubtree(search, query); };
  timer_->start(kSubtreeDelayMs);
  emit changed();
}

// Asks for one page at a time; afterPage() calls it again when that page is in. It ends at 3,000
// rows, which is 15 full pages, or when the filter is cleared, the mode changes or nothing is
// left.
void FolderBrowser::continueLoadAll() {
  if (!loadingAll_) return;
  if (recursive_ || filterText_.isEmpty() || !hasMore() || loading() ||
      loaded() >= kLocalFilterRows) {
    loadingAll_ = false;
    return;
  }
  if (!loadingMore()) loadMore();
}

void FolderBrowser::afterPage() {
  if (refilterAfterLoad_) {
    const QString text = *refilterAfterLoad_;
    // Reset before the call, because onFilterChanged() stores the text again while this is set and
    // every later page would restart the filter.
    refilterAfterLoad_.reset();
    onFilterChanged(text);
    return;
  }
  if (!recursive_ && !filterText_.isEmpty()) model()->setLocalFilter(filterText_, subtree_);
  continueLoadAll();
}

// text is taken by value, since the timer action that holds the original may be replaced while the
// request runs. A failure is only logged, and the matches among the loaded rows stay.
QCoro::Task<void> FolderBrowser::searchSubtree(quint64 search, QString text) {
  QPointer<BrowserPaging> self(this);
  try {
    auto request = client_->browseFolder(slug_, path_, kSubtreePage, text, 0);
    const FolderPage page = co_await request;
    // The reply counts only if the browser still exists, no newer search has begun and a local
    // filter is still in force.
    if (!self || search != searchGeneration_ || filterText_.isEmpty() || recursive_) co_return;
    subtree_ = page.folders;
    model()->setLocalFilter(filterText_, subtree_);
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[folder] sub-folder search failed: ") +
                              browserErrorText(e));
  }
}

void FolderBrowser::setRecursive(bool on, const QString& fieldText) {
  timer_->stop();
  refilterAfterLoad_.reset();  // what a load that never came in was to filter by
  recursive_ = on;
  loadingAll_ = false;
  filterText_ = fieldText.trimmed();
  if (filterText_.isEmpty()) {
    serverQuery_.reset();
    setQuery(QString());
    emit changed();
    return;
  }
  serverQuery_ = on ? std::optional(filterText_) : std::nullopt;
  setQuery(serverQuery_.value_or(QString()));
  // The rows of the new list are filtered by what the field holds once they are in.
  subtree_.clear();
  model()->setLocalFilter(QString(), {});
  // Switching off loads the plain listing first. afterPage() then hands this text to
  // onFilterChanged(), which starts the local filter, the further pages and the sub-folder search.
  if (!on) refilterAfterLoad_ = fieldText;
  reload();
}

void FolderBrowser::setSinks(std::function<void(const QList<SearchResult>&)> play,
                             std::function<void(const QString&)> failed) {
  play_ = std::move(play);
  failed_ = std::move(failed);
}

// One play request runs at a time; a second call returns at once. busy_ is cleared after success
// and failure alike, and both changes are signalled.
QCoro::Task<void> FolderBrowser::playSubtree(bool shuffle, std::optional<int> count) {
  if (busy_) co_return;
  QPointer<BrowserPaging> self(this);
  busy_ = true;
  emit changed();
  CatalogueFilters f;
  f.collection = slug_;
  // The closing slash keeps siblings out: "x/ab/" does not cover "x/abc/". At the root there is no
  // prefix, so the whole collection is meant.
  if (!path_.isEmpty()) f.pathPrefix = path_ + QLatin1Char('/');
  f.sortBy = shuffle ? QStringLiteral("random") : QStringLiteral("title");
  if (shuffle) f.seed = randomSeedMicros();
  try {
    auto request = client_->browse(count.value_or(kPlayLimit), f);
    const QList<SearchResult> rows = co_await request;
    if (self && play_ && !rows.isEmpty()) play_(rows);
  } catch (const std::exception& e) {
    if (self && failed_) failed_(catalogueFailureText(e, QStringLiteral("folder play")));
  }
  // The browser may have gone during the request, so its fields are touched only after this check;
  // the two sinks above are tested the same way.
  if (!self) co_return;
  busy_ = false;
  emit changed();
}
