#pragma once
// Pure rules of starting a queue: the short-subsong filter, generic subsong numbering, the
// default subsong of a SID/SAP header, the 2,000-entry window, path helpers. No state.

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/engine_types.h"

// Keeps items at least minMs long (absent durations count as long enough); a filter that
// would leave nothing keeps everything.
template <typename T>
std::vector<T> filterShortSubsongs(const std::vector<T>& items,
                                   const std::function<std::optional<qint64>(const T&)>& durationOf,
                                   qint64 minMs, bool* changed = nullptr) {
  if (changed) *changed = false;
  if (minMs <= 0 || items.size() < 2) return items;
  std::vector<T> kept;
  for (const T& it : items) {
    const auto d = durationOf(it);
    if (d.value_or(minMs) >= minMs) kept.push_back(it);
  }
  if (kept.empty() || kept.size() == items.size()) return items;
  if (changed) *changed = true;
  return kept;
}

// Applies the filter only to a list that is entirely the subsongs of one file; the chosen
// start item is never dropped. Answers the list and the start index within it.
template <typename T, typename Key>
std::pair<std::vector<T>, std::optional<int>> filterQueueSubsongs(
    const std::vector<T>& items, std::optional<int> startIndex,
    const std::function<Key(const T&)>& keyOf,
    const std::function<std::optional<qint64>(const T&)>& durationOf, qint64 minMs) {
  if (minMs <= 0 || items.size() < 2) return {items, startIndex};
  const Key first = keyOf(items.front());
  for (const T& it : items)
    if (!(keyOf(it) == first)) return {items, startIndex};
  const bool hasStart = startIndex && *startIndex >= 0 && *startIndex < int(items.size());
  const size_t startPos = hasStart ? size_t(*startIndex) : items.size();
  // Filter by position so that equal values still keep the chosen one.
  std::vector<size_t> positions(items.size());
  for (size_t i = 0; i < items.size(); ++i) positions[i] = i;
  bool changed = false;
  const auto keptPos = filterShortSubsongs<size_t>(
      positions,
      [&](const size_t& p) -> std::optional<qint64> {
        if (p == startPos) return std::nullopt;
        return durationOf(items[p]);
      },
      minMs, &changed);
  if (!changed) return {items, startIndex};
  std::vector<T> out;
  std::optional<int> newStart = startIndex;
  for (size_t k = 0; k < keptPos.size(); ++k) {
    if (keptPos[k] == startPos) newStart = int(k);
    out.push_back(items[keptPos[k]]);
  }
  return {out, newStart};
}

// The positions of the items a queue start would drop as too short (none when the list is
// not one file's subsongs or the filter keeps everything); for the subsong lists' marks.
template <typename T, typename Key>
std::vector<size_t> skippedQueueSubsongs(
    const std::vector<T>& items, const std::function<Key(const T&)>& keyOf,
    const std::function<std::optional<qint64>(const T&)>& durationOf, qint64 minMs) {
  std::vector<size_t> positions(items.size());
  for (size_t i = 0; i < items.size(); ++i) positions[i] = i;
  const auto kept = filterQueueSubsongs<size_t, Key>(
      positions, std::nullopt, [&](const size_t& p) { return keyOf(items[p]); },
      [&](const size_t& p) { return durationOf(items[p]); }, minMs);
  std::vector<size_t> skipped;
  for (size_t i = 0, k = 0; i < items.size(); ++i) {
    if (k < kept.first.size() && kept.first[k] == i)
      ++k;
    else
      skipped.push_back(i);
  }
  return skipped;
}

// 0..count-1, or 1..count for the formats that number from 1.
std::vector<int> genericSubsongIndices(const QString& formatExt, int count);
// The engine numbers to offer for a file of count subsongs: the probe's, when it finds exactly
// count, else the generic numbers of the file's extension (none for a name without a dot).
// The probe runs on the calling thread; a probe that throws counts as none.
QList<int> subsongIndicesFor(const QString& path,
                             const std::function<QList<SubsongInfo>(const QString&)>& probe,
                             int count);

// Zero-based default subsong from a PSID/RSID or SAP header; none for the first subsong.
std::optional<int> defaultSubsongFromHeader(const QString& path);

// The window of at most cap rows kept around the start: {first row kept, start within it}.
struct CapWindow {
  int from = 0;
  int count = 0;
  std::optional<int> start;
  bool capped = false;
};
CapWindow capWindow(int total, std::optional<int> startIndex, int cap);

// The text after the last "." of the whole path, "" when none (case kept).
QString pathExt(const QString& path);

// (collection, platform) of a path under a folder "online".
std::pair<QString, QString> albumContextFromPath(
    const QString& path, const QString& ext,
    const std::function<bool(const QString&)>& collectionIsAlbumGrain);

bool isSidExtension(const QString& ext);
