/*
 * Reduces an artwork picture to a main colour and, if another hue weighs enough, an accent. A
 * request is answered from the kept outcomes, else joins the running extraction of its key, else
 * starts a coroutine that obtains the small picture and groups its pixels on a worker thread. The
 * kept outcomes and running futures are shared without a lock, so they are touched on the UI
 * thread alone; worker code gets copies. An outcome is stored before its future finishes, so a
 * waiting caller that asks again finds it.
 */
#include "player/artwork_palette.h"

#include "catalogue/catalogue_timing.h"
#include "player/artwork_fetch.h"
#include "player/colour_spaces.h"
#include "player/sound_platform.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr QSize kSmall(64, 64);
constexpr qint64 kTimeLimitMs = 8'000;
// Half-widths of a cluster's window: one centred on lightness 0.5 takes pixels from 0.28 to 0.72.
constexpr double kHueWindow = 24.0, kSatWindow = 0.34, kLightWindow = 0.22;

// Identity of a file's content as far as a later retry cares.
struct FileStamp {
  QDateTime modified;
  qint64 size = -1;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A missing file gives none, and two of those compare equal, so a file that is still missing
// counts as unchanged.
std::optional<FileStamp> stampOf(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.isFile()) return std::nullopt;
  return FileStamp{fi.lastModified(), fi.size()};
}

// No tint with fileUnreadable false is a final answer for the run; with it true, the next request
// compares the stamp and may read again.
struct Outcome {
  std::optional<ArtworkTint> tint;
  bool fileUnreadable = false;         // a file that failed to decode...
  std::optional<FileStamp> fileStamp;  // ...in this state (none: it did not exist)
};

struct State {
  QHash<QString, Outcome> cache;
  QHash<QString, QFuture<std::optional<ArtworkTint>>> pending;
};

State& state() {
  static State s;
  return s;
}

// Context of the continuations that touch the state: the UI thread.
QObject* uiContext() {
  static QObject* o = new QObject;
  return o;
}

// Parallel arrays: index i is the same pixel in each, so they must grow together. claimed is sized
// once the others are filled.
struct Pixels {
  std::vector<float> hue, sat, light, weight;
  std::vector<quint8> claimed;
  std::size_t size() const { return hue.size(); }
};

struct Cluster {
  double hue, sat, light, weight;
};

bool inWindow(const Pixels& px, std::size_t i, double h, double s, double l) {
  return hueDistance(px.hue[i], h) <= kHueWindow && std::abs(px.sat[i] - s) <= kSatWindow &&
         std::abs(px.light[i] - l) <= kLightWindow;
}

// Finds the heaviest group among unclaimed pixels: the fullest histogram bin gives a starting
// centre, which then moves to the weighted mean of its window. The group's pixels are claimed, so
// the next call finds another.
std::optional<Cluster> seek(Pixels& px) {
  std::array<float, 288> hist{};
  double total = 0.0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (px.claimed[i]) continue;
    // Bins are 15° of hue by a third of saturation by a quarter of lightness. Hue 200, saturation
    // 0.5, lightness 0.4 fall in 13, 1, 1, index 161, whose centre is 202.5°, 0.5, 0.375. The
    // clamps put a saturation of exactly 1 in the last bin.
    const int hb = std::clamp(int(std::floor(px.hue[i] * 24.0 / 360.0)), 0, 23);
    const int sb = std::clamp(int(std::floor(px.sat[i] * 3.0)), 0, 2);
    const int lb = std::clamp(int(std::floor(px.light[i] * 4.0)), 0, 3);
    hist[std::size_t((hb * 3 + sb) * 4 + lb)] += px.weight[i];
    total += px.weight[i];
  }
  if (total <= 0.0) return std::nullopt;
  std::size_t peak = 0;
  for (std::size_t b = 1; b < hist.size(); ++b)
    if (hist[b] > hist[peak]) peak = b;
  const int hb = int(peak / 12), sb = int(peak / 4 % 3), lb = int(peak % 4);
  double h = (hb + 0.5) * 15.0, s = (sb + 0.5) / 3.0, l = (lb + 0.5) / 4.0;
  double lastW = 0.0;
  for (int round = 0; round < 4; ++round) {
    double w = 0, wc = 0, ws = 0, wsat = 0, wl = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (px.claimed[i] || !inWindow(px, i, h, s, l)) continue;
      // Hue is averaged as a direction because it wraps: 350° and 10° of equal weight give 0°,
      // where a plain mean would give 180°.
      const double rad = px.hue[i] * std::numbers::pi / 180.0;
      w += px.weight[i];
      wc += px.weight[i] * std::cos(rad);
      ws += px.weight[i] * std::sin(rad);
      wsat += px.weight[i] * px.sat[i];
      wl += px.weight[i] * px.light[i];
    }
    if (w <= 0.0) break;
    double nh = std::atan2(ws, wc) * 180.0 / std::numbers::pi;
    if (nh < 0) nh += 360.0;
    const double ns = wsat / w, nl = wl / w;
    // The factor 90 puts saturation and lightness on the scale of degrees: a shift of 0.01 counts
    // as 0.9, enough for another round.
    const double moved = hueDistance(nh, h) + 90.0 * std::abs(ns - s) + 90.0 * std::abs(nl - l);
    h = nh, s = ns, l = nl;
    lastW = w;
    if (moved < 0.5) break;
  }
  if (lastW <= 0.0) return std::nullopt;
  // Claims around the final centre, while lastW was summed around the one before it; the two
  // windows can differ slightly.
  for (std::size_t i = 0; i < px.size(); ++i)
    if (!px.claimed[i] && inWindow(px, i, h, s, l)) px.claimed[i] = 1;
  return Cluster{h, s, l, lastW};
}

QColor colourOf(const Cluster& c) { return hsl::toColor({c.hue, c.sat, c.light}); }

// Decodes a file (read whole, as bounded as any artwork body) or a placeholder asset small.
Outcome extractFrom(const ArtworkSource& source) {
  Outcome out;
  QByteArray bytes;
  if (source.kind == ArtworkSource::Kind::File) {
    // Stamped before reading, so a file that grows meanwhile differs from its stamp at the next
    // request and is read again.
    out.fileStamp = stampOf(source.location);
    QFile f(source.location);
    if (out.fileStamp && out.fileStamp->size <= kMaxArtworkBytes && f.open(QIODevice::ReadOnly))
      bytes = f.readAll();
  } else {
    bytes = placeholderBytes(source.location);
  }
  const QImage small = decodeArtworkBytes(bytes, kSmall, ArtworkScaling::Exact);
  if (small.isNull()) {
    // Only files are marked for a retry; a placeholder that fails to decode is kept as having no
    // colour.
    out.fileUnreadable = source.kind == ArtworkSource::Kind::File;
    return out;
  }
  out.tint = ArtworkPalette::extract(small);
  return out;
}

// The parameters are copies because they must outlive the caller's arguments across the waits.
QCoro::Task<Outcome> compute(ArtworkSource source, std::optional<Outcome> previousFailure) {
  if (previousFailure) {
    // The file failed before: unchanged, it fails again without being read.
    const QString path = source.location;
    auto stat = QtConcurrent::run([path] { return stampOf(path); });
    const auto now = co_await stat;
    if (now == previousFailure->fileStamp) co_return *previousFailure;
  }
  if (source.kind == ArtworkSource::Kind::Remote) {
    auto decode = ArtworkImages::instance().load(source, kSmall, ArtworkScaling::Within);
    const QImage small = co_await decode;
    auto extraction = QtConcurrent::run([small] {
      Outcome out;
      out.tint = ArtworkPalette::extract(small);
      return out;
    });
    co_return co_await extraction;
  }
  auto extraction = QtConcurrent::run([source] { return extractFrom(source); });
  co_return co_await extraction;
}

QCoro::Task<void> run(std::shared_ptr<QPromise<std::optional<ArtworkTint>>> promise,
                      ArtworkSource source, QString key, std::optional<Outcome> previousFailure) {
  // Shared by the time limit and the coroutine: the first to settle wins, and the later one must
  // not finish the promise again or remove the pending entry of a newer run.
  auto settled = std::make_shared<bool>(false);
  auto settle = [promise, settled, key](std::optional<ArtworkTint> tint) {
    if (*settled) return false;
    *settled = true;
    state().pending.remove(key);
    promise->addResult(tint);
    promise->finish();
    return true;
  };
  // Too slow: none, not kept, so that a later call tries again.
  QTimer::singleShot(catalogue_timing::scaled(kTimeLimitMs), uiContext(),
                     [settle] { settle(std::nullopt); });
  Outcome outcome;
  try {
    auto computing = compute(source, previousFailure);
    outcome = co_await computing;
  } catch (...) {
    outcome = Outcome{};  // a failure inside the extraction is a picture without colour
  }
  // Copied out before outcome is moved into the cache.
  const auto tint = outcome.tint;
  if (!*settled) state().cache.insert(key, std::move(outcome));
  settle(tint);
}

}  // namespace

size_t qHash(const ArtworkTint& t, size_t seed) {
  // The presence flag is hashed too, since a missing accent and a fully transparent black one both
  // contribute 0.
  return qHashMulti(seed, t.primary.rgba(), t.accent ? t.accent->rgba() : 0u, t.accent.has_value());
}

std::optional<ArtworkTint> ArtworkPalette::extract(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // Fixes the byte order to red, green, blue, alpha on every machine, which the indexing of p
  // below relies on.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  const std::size_t count = std::size_t(rgba.width()) * std::size_t(rgba.height());
  Pixels px;
  px.hue.reserve(count), px.sat.reserve(count), px.light.reserve(count), px.weight.reserve(count);
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* row = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x) {
      const uchar* p = row + 4 * x;
      if (p[3] < 128) continue;
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
      const double l = (mx + mn) / 2.0, d = mx - mn;
      // Drops near-black, near-white and grey pixels. This also keeps the divisions below valid: d
      // is not zero and the saturation's divisor is at least 0.12. For example 200, 100, 50 gives
      // lightness 0.49, saturation 0.6 and hue 20°.
      if (l < 0.06 || l > 0.94 || d == 0.0) continue;
      const double s = d / (1.0 - std::abs(2.0 * l - 1.0));
      if (s < 0.06) continue;
      double h;
      if (mx == r)
        h = 60.0 * std::fmod(std::fmod((g - b) / d, 6.0) + 6.0, 6.0);
      else if (mx == g)
        h = 60.0 * ((b - r) / d + 2.0);
      else
        h = 60.0 * ((r - g) / d + 4.0);
      if (h < 0) h += 360.0;
      px.hue.push_back(float(h));
      px.sat.push_back(float(s));
      px.light.push_back(float(l));
      // Vivid pixels count up to half as much again: saturation 0.6 weighs 1.3.
      px.weight.push_back(float(1.0 + 0.5 * s));
    }
  }
  if (px.size() == 0) return std::nullopt;
  px.claimed.assign(px.size(), 0);

  std::vector<Cluster> clusters;
  for (int i = 0; i < 3; ++i) {
    const auto c = seek(px);
    if (!c) break;
    clusters.push_back(*c);
  }
  if (clusters.empty()) return std::nullopt;
  // Clusters come in order of their starting bin, not of their window's weight, so the heaviest
  // may not be first.
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.weight > b.weight; });

  ArtworkTint tint{colourOf(clusters.front()), std::nullopt};
  // With weights 1000, 300 and 150 the threshold is 220: the second can be the accent if its hue
  // is far enough, the third cannot.
  const double threshold = 0.22 * clusters.front().weight;
  for (std::size_t i = 1; i < clusters.size(); ++i) {
    if (clusters[i].weight < threshold) break;
    if (hueDistance(clusters[i].hue, clusters.front().hue) >= 25.0) {
      tint.accent = colourOf(clusters[i]);
      break;
    }
  }
  return tint;
}

QFuture<std::optional<ArtworkTint>> ArtworkPalette::tint(const ArtworkSource& source,
                                                         const QString& key) {
  State& s = state();
  std::optional<Outcome> previousFailure;
  if (const auto it = s.cache.constFind(key); it != s.cache.constEnd()) {
    if (!it->fileUnreadable) return QtFuture::makeReadyFuture(it->tint);
    previousFailure = it.value();
  }
  if (const auto it = s.pending.constFind(key); it != s.pending.constEnd()) return it.value();
  if (source.isNull()) return QtFuture::makeReadyFuture(std::optional<ArtworkTint>());
  auto promise = std::make_shared<QPromise<std::optional<ArtworkTint>>>();
  promise->start();
  QFuture<std::optional<ArtworkTint>> future = promise->future();
  // Registered before run starts, because the coroutine runs at once up to its first wait and its
  // settling removes this entry. The dropped task carries on by itself.
  s.pending.insert(key, future);
  run(promise, source, key, previousFailure);
  return future;
}

QFuture<std::optional<QColor>> ArtworkPalette::dominantColor(const ArtworkSource& source,
                                                             const QString& key) {
  return tint(source, key).then([](const std::optional<ArtworkTint>& t) {
    return t ? std::optional<QColor>(t->primary) : std::nullopt;
  });
}

void ArtworkPalette::forgetAll() {
  // Running extractions are not cancelled: one that ends within its time limit still stores its
  // outcome afterwards.
  state().cache.clear();
  state().pending.clear();
}
