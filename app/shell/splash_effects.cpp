/*
 * Holds the table of the intro's effects, the ways of choosing one, the picture's place in the
 * window, and the QPainter overlays that three of the effects lay over their program's frame. Each
 * overlay takes its opacity from splashDissolveAlpha and works out every position from the frame's
 * t and seed, so frames can be skipped or repeated. Star buckets, the laser plan and ball sprites
 * are kept in unlocked statics between frames, so the overlays must all be called from one thread.
 * Timings and grid numbers are shared with the effects' programs and must change together with
 * them.
 */
#include "shell/splash_effects.h"

#include <QColor>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

double frac(double v) { return v - std::floor(v); }
// Expects c already within 0 to 1; the callers clamp it.
double smoothstep(double c) { return c * c * (3.0 - 2.0 * c); }
int channel(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

// A curve from a at f = 0 to b at f = 1, pulled towards control without touching it: halfway, the
// control point weighs one half and each end a quarter.
QPointF quadratic(QPointF a, QPointF control, QPointF b, double f) {
  const double g = 1.0 - f;
  return a * (g * g) + control * (2.0 * g * f) + b * (f * f);
}

// ---------------------------------------------------------------- star field

constexpr int kStars = 3600;
// Eight brightness steps times two colours; starfieldBucket gives the index.
constexpr int kBuckets = 16;
// The limit for one bucket in one frame; drawStars drops stars beyond it.
constexpr int kBucketPoints = 512;

struct Star {
  float a, b;  // direction
  float c;     // depth phase
  float d;     // appearance time
  bool pink;
};

// Built once from a fixed seed, so the sky is the same in every run. The order of the next() calls
// is part of the result: adding or moving one changes every later star.
const std::array<Star, kStars>& stars() {
  static const std::array<Star, kStars> table = [] {
    std::array<Star, kStars> s{};
    std::mt19937_64 rng(388821);
    // The top 53 bits scaled by 2 to the power -53 give an evenly spread double from 0 up to but
    // not including 1.
    const auto next = [&rng] { return double(rng() >> 11) * 0x1.0p-53; };
    for (int i = 0; i < kStars; ++i) {
      Star& star = s[size_t(i)];
      // Steps by irrational-looking fractions spread the directions evenly over -1 to 1, without
      // the clumps that plain random numbers leave.
      star.a = float(frac(i * 0.7548776662466927 + 0.5) * 2 - 1);
      star.b = float(frac(i * 0.5698402909980532 + 0.5) * 2 - 1);
      star.c = float(next());
      // Stars appear in index order, the last near t = 0.55; star 1800 of 3600 comes at about
      // 0.275.
      star.d = float((i + next()) * 0.55 / kStars);
      star.pink = next() > 0.8;
    }
    return s;
  }();
  return table;
}

// Stars sorted by pen, so each colour and brightness needs one drawPoints call. Only the first
// count entries of a bucket are valid; the rest are left from earlier frames.
struct StarBuckets {
  std::array<std::array<QPointF, kBucketPoints>, kBuckets> points;
  std::array<int, kBuckets> count{};
};

StarBuckets& starBuckets() {
  // Static because the arrays take about 128 KiB, too much to set up on the stack for each frame.
  static StarBuckets buckets;
  return buckets;
}

void drawStars(QPainter& p, QSizeF size, double t, double alpha) {
  StarBuckets& sb = starBuckets();
  sb.count.fill(0);
  const double w = size.width(), h = size.height();
  const double cx = w / 2, cy = h / 2, radius = 0.5 * std::hypot(w, h);
  // Distance flown so far; the squared term makes the flight speed up, from 0.42 * t at first to
  // 1.68 in all at t = 1.
  const double z = 0.42 * t * (1 + 3 * t);
  for (const Star& s : stars()) {
    if (!(t > s.d)) continue;
    // Depth, near at 0 and far at just under 1. A star that passes the viewer wraps round to the
    // far end: c = 0.3 with z = 0.5 gives 0.8.
    const double f = frac(double(s.c) - z);
    const int bucket = splashfx::starfieldBucket(f, s.pink);
    if (bucket < 0) continue;
    // The 0.08 keeps the distance finite at f = 0, where it is 12.5 times the radius.
    const double dist = radius / (f + 0.08);
    const double x = s.a * dist + cx, y = s.b * dist + cy;
    // The margin of 4 keeps stars whose centre is just outside but whose square still reaches into
    // the window.
    if (x < -4 || x > w + 4 || y < -4 || y > h + 4) continue;
    int& n = sb.count[size_t(bucket)];
    if (n >= kBucketPoints) continue;
    sb.points[size_t(bucket)][size_t(n++)] = QPointF(x, y);
  }
  const QColor tints[2] = {QColor(255, 255, 255), QColor(255, 158, 209)};
  // Starts at 1 because starfieldBucket turns the faintest step away, so buckets 0 and 1 stay
  // empty.
  for (int b = 1; b <= 7; ++b) {
    // The middle of the brightness step. Step 7 gives 0.9375 and full alpha; step 1 gives 0.1875
    // and an alpha near 0.05.
    const double d = (b + 0.5) / 8;
    const double a = std::min(1.4 * d * d, 1.0) * alpha;
    for (int pink = 0; pink < 2; ++pink) {
      const int bucket = 2 * b + pink;
      const int n = sb.count[size_t(bucket)];
      if (a <= 0.004 || n == 0) continue;
      QColor c = tints[pink];
      c.setAlphaF(float(a));
      p.setPen(QPen(c, (0.6 * d + 1) * 2, Qt::SolidLine, Qt::SquareCap));
      p.drawPoints(sb.points[size_t(bucket)].data(), n);
    }
  }
}

// The word, written on cell by cell from a point that runs along the window's edge.
void drawWriteOn(QPainter& p, QSizeF size, const SplashFrame& frame, double alpha) {
  // The same block of 72 by 16 cells, starting at column 28 and row 74 of 128, that the starfield
  // program uncovers. If the two differ, squares land where no lettering appears.
  constexpr int kCols = 72, kRows = 16, kN = kCols * kRows, kFirstCol = 28, kFirstRow = 74;
  constexpr int kFlight = 180;
  const double t = frame.t;
  const double head = (t - 0.2) / 0.52 * kN;
  // Nothing is in flight before the first cell has started or after the last has landed.
  if (head <= -kFlight || head >= kN + 1) return;
  // Rounded to float first because the program computes with floats; otherwise a seed close to a
  // multiple of 1/8 could choose another order here than there.
  const int k = int(std::floor(splashfx::f32(frame.seed) * 8));
  const bool rowByRow = k & 1, mirrorCol = k & 2, mirrorRow = k & 4;
  const double base = splashfx::sinHash(frame.seed * 9 + 2);
  const QPointF rim = splashfx::rimPoint(size, base + 0.9 * t);
  const double bend = 0.3 * size.height() * std::sin(2 * M_PI * (base + 0.35 * t));
  // The first cell the program does not show yet; it shows everything up to floor(head).
  const int first = int(std::floor(head)) + 1;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < kFlight; ++i) {
    const int n = first + i;
    if (n < 0 || n >= kN) continue;
    // 0 for a cell 180 places ahead of the head, which is still on the rim, and 1 when the head
    // reaches it.
    const double f = 1 - (n - head) / kFlight;
    int col = rowByRow ? n % kCols : n / kRows;
    int row = rowByRow ? n / kCols : n % kRows;
    if (mirrorCol) col = kCols - 1 - col;
    if (mirrorRow) row = kRows - 1 - row;
    const double u = (col + kFirstCol + 0.5) / 128, v = (row + kFirstRow + 0.5) / 128;
    const auto px = frame.logoPixelAt(u, v);
    // Skips empty and faint cells, so only the lettering itself flies.
    if (!px || qAlpha(*px) < 90) continue;
    const QPointF target(frame.logo.left() + u * kSplashLogoSide,
                         frame.logo.top() + v * kSplashLogoSide);
    const QPointF d = target - rim;
    const double len = std::hypot(d.x(), d.y());
    // A target on the rim point has no direction; an empty normal avoids dividing by zero.
    const QPointF normal = len < 0.001 ? QPointF() : QPointF(d.y(), -d.x()) / len;
    const QPointF control = (rim + target) / 2 + normal * bend;
    const QPointF pos = quadratic(rim, control, target, f);
    // Half the side of the square: 2.2 at the start and 1/256 of the picture on landing, so it
    // then fills exactly one of the 128 cells. It never goes below 1.
    const double s = std::max(2.2 + f * (kSplashLogoSide / 256 - 2.2), 1.0);
    QColor c = QColor::fromRgb(qRed(*px), qGreen(*px), qBlue(*px));
    c.setAlphaF(float(alpha));
    p.fillRect(QRectF(pos.x() - s, pos.y() - s, 2 * s, 2 * s), c);
  }
}

// ---------------------------------------------------------------- laser

struct LzHit {
  double u, v;
};

// One lane per beam, its hits in engraving order as fractions of the picture. The phase shifts the
// guns along the rim; the size is the window the plan was made for, kept to notice a resize.
struct LzPlan {
  std::vector<std::vector<LzHit>> lanes;
  int laneCount = 0;
  double phase = 0;
  QSizeF size;
};

std::optional<LzPlan>& lzPlan() {
  static std::optional<LzPlan> plan;
  return plan;
}

double& lzPlanSeed() {
  // NaN equals no seed, so it can never pass for the seed of a built plan.
  static double seed = std::numeric_limits<double>::quiet_NaN();
  return seed;
}

LzPlan lzBuildPlan(const SplashFrame& frame, QSizeF size) {
  // Cells of a 224 by 224 grid over the picture, limited to the band the laser program heats.
  constexpr int kGrid = 224, kX0 = 50, kX1 = 174, kY0 = 131, kY1 = 156;
  const int W = frame.width, H = frame.height;
  std::vector<std::vector<LzHit>> columns;  // hits of each column, in column order
  for (int x = kX0; x <= kX1; ++x) {
    std::vector<LzHit> hits;
    const int px0 = int(std::floor(double(x) / kGrid * W));
    // At least one picture pixel per cell, even where a cell is smaller than a pixel. With W =
    // 100, column 50 covers pixel 22 alone.
    const int px1 = std::max(int(std::ceil(double(x + 1) / kGrid * W)), px0 + 1);
    for (int y = kY0; y <= kY1; ++y) {
      const int py0 = int(std::floor(double(y) / kGrid * H));
      const int py1 = std::max(int(std::ceil(double(y + 1) / kGrid * H)), py0 + 1);
      int ink = 0;
      for (int py = py0; py < py1; ++py)
        for (int px = px0; px < px1; ++px)
          if (const auto c = frame.logoPixelAt((px + 0.5) / W, (py + 0.5) / H))
            ink = std::max(ink, qAlpha(*c));
      // The most opaque pixel decides, so a thin stroke crossing a cell still counts as ink.
      if (ink >= 24) hits.push_back({(x + 0.5) / kGrid, (y + 0.5) / kGrid});
    }
    columns.push_back(std::move(hits));
  }
  std::vector<std::vector<LzHit>> groups;
  bool inRun = false;
  for (auto& hits : columns) {
    if (hits.empty()) {
      inRun = false;
      continue;
    }
    // Neighbouring columns with ink form one group, usually a letter, and an empty column ends it.
    // A beam thus finishes one group before moving to its next.
    if (!inRun) groups.emplace_back();
    inRun = true;
    groups.back().insert(groups.back().end(), hits.begin(), hits.end());
  }
  // For a seed from 0 up to 1 this is 0 to 63. Seed 0.5 gives 32, hence up to 3 lanes and a phase
  // of 8/16.
  const int r = int(std::floor(splashfx::f32(frame.seed) * 64));
  LzPlan plan;
  // No more lanes than groups, but at least one even without ink, since the count is used as a
  // divisor below and when the guns are placed.
  plan.laneCount = std::min(r % 3 + 1, std::max(int(groups.size()), 1));
  plan.phase = (r / 4) / 16.0;
  plan.size = size;
  plan.lanes.resize(size_t(plan.laneCount));
  for (size_t g = 0; g < groups.size(); ++g) {
    auto& hits = groups[g];
    // Engraves each group from top to bottom and, within a row, from left to right.
    std::stable_sort(hits.begin(), hits.end(), [](const LzHit& a, const LzHit& b) {
      return a.v != b.v ? a.v < b.v : a.u < b.u;
    });
    // Groups are dealt out in turn: with 3 lanes, groups 0 and 3 go to the first.
    auto& lane = plan.lanes[g % size_t(plan.laneCount)];
    lane.insert(lane.end(), hits.begin(), hits.end());
  }
  return plan;
}

void fillSquare(QPainter& p, QPointF centre, double side, const QColor& c) {
  p.fillRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), c);
}

QColor rgba(int r, int g, int b, double a) {
  QColor c(r, g, b);
  c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
  return c;
}

// ---------------------------------------------------------------- vector balls

struct Letter {
  int width;
  std::vector<QPoint> dots;  // (column, row)
};

const std::array<Letter, 6>& letters() {
  // "quaven" on a grid five rows high.
  static const std::array<Letter, 6> word = [] {
    const auto parse = [](std::initializer_list<const char*> rows) {
      Letter l{0, {}};
      int y = 0;
      for (const char* row : rows) {
        l.width = std::max(l.width, int(std::strlen(row)));
        for (int x = 0; row[x]; ++x)
          if (row[x] == '#') l.dots.push_back(QPoint(x, y));
        ++y;
      }
      return l;
    };
    return std::array<Letter, 6>{
        parse({"###", "#.#", "###", "..#", "..#"}),
        parse({"#.#", "#.#", "#.#", "#.#", "###"}),
        parse({".#.", "#.#", "###", "#.#", "#.#"}),
        parse({"#...#", "#...#", ".#.#.", ".#.#.", "..#.."}),
        parse({"###", "#..", "##.", "#..", "###"}),
        parse({"##.", "#.#", "#.#", "#.#", "#.#"}),
    };
  }();
  return word;
}

// Every ball is the same shaded disc, so each colour is drawn once per size and stamped:
// 78 focal gradients a frame took most of a frame's time in a large window.
const QImage& ballSprite(double r, const QColor& base, qreal dpr) {
  struct Sprite {
    double r = -1;
    qreal dpr = 0;
    QRgb base = 0;
    QImage image;
  };
  // One slot for white and one for any other colour, so the two colours of the word do not evict
  // each other within a frame. The returned reference holds the new picture after the next redraw
  // of its slot.
  static Sprite sprites[2];
  Sprite& s = sprites[base == QColor(Qt::white) ? 0 : 1];
  // Exact comparison is enough: an unchanged window computes the same radius again, and a mismatch
  // only costs a redraw.
  if (s.r == r && s.dpr == dpr && s.base == base.rgba()) return s.image;
  s.r = r;
  s.dpr = dpr;
  s.base = base.rgba();
  const int side = int(std::ceil(2 * r * dpr));
  s.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  // Must be set before the painter is opened, so that the disc can be drawn in logical units on a
  // device-sized image.
  s.image.setDevicePixelRatio(dpr);
  s.image.fill(Qt::transparent);
  const QColor dark(int(std::lround(base.red() * 0.22)), int(std::lround(base.green() * 0.22)),
                    int(std::lround(base.blue() * 0.22)));
  QPainter p(&s.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c(r, r);
  // The focal point sits up and to the left of the centre, which makes the disc look like a ball
  // lit from there.
  QRadialGradient shade(c, r, c + QPointF(-0.45 * r, -0.4 * r), 0.05 * r);
  shade.setColorAt(0, Qt::white);
  shade.setColorAt(0.42, base);
  shade.setColorAt(1, dark);
  p.setBrush(shade);
  p.drawEllipse(c, r, r);
  return s.image;
}

}  // namespace

// ---------------------------------------------------------------- frame

std::optional<quint32> SplashFrame::logoPixelAt(double u, double v) const {
  // Without pixels there is no colour, and callers must handle the empty result.
  if (!pixels || width <= 0 || height <= 0) return std::nullopt;
  // Clamping makes u = 1 the last column instead of one past it. Rows are read as tightly packed,
  // four bytes to a pixel.
  const int x = std::clamp(int(std::floor(u * width)), 0, width - 1);
  const int y = std::clamp(int(std::floor(v * height)), 0, height - 1);
  const uchar* px = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
  return qRgba(px[0], px[1], px[2], px[3]);
}

QColor SplashFrame::brandPink() const {
  // Samples a single point in the upper part of the picture; if it is missing or more than half
  // transparent, the fixed pink is used.
  const auto px = logoPixelAt(0.5, 0.32);
  if (!px || qAlpha(*px) < 128) return QColor(245, 46, 147);
  return QColor(qRed(*px), qGreen(*px), qBlue(*px));
}

QRectF SplashFrame::logoSrc() const { return QRectF(0, 0, width, height * kSplashLogoTopFraction); }

// ---------------------------------------------------------------- table

const std::array<SplashEffect, 7>& splashEffects() {
  // The order matters: splashEffectIndexAt returns positions in this table, so moving a row
  // changes which part of the window chooses it. Asset names must match those in programFor
  // exactly.
  static const std::array<SplashEffect, 7> table = {{
      {"shaders/splash_fx_raster.frag", 1600, nullptr, false},
      {"shaders/splash_fx_copper.frag", 3000, nullptr, false},
      {"shaders/splash_fx_twister.frag", 3000, nullptr, false},
      {"shaders/splash_fx_vectorballs.frag", 3600, splashVectorBallsOverlay, true},
      {"shaders/splash_fx_starfield.frag", 3600, splashStarfieldOverlay, true},
      {"shaders/splash_fx_laser.frag", 3600, splashLaserOverlay, true},
      {"shaders/splash_fx_rotozoom.frag", 4200, nullptr, false},
  }};
  return table;
}

const SplashEffect& pickRandomEffect() {
  // The bound must equal the table's length.
  return splashEffects()[size_t(QRandomGenerator::global()->bounded(7))];
}

std::optional<int> splashEffectIndexAt(QPointF position, QSizeF size) {
  // Written as negations so that NaN sizes are refused along with zero and negative ones.
  if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
  // Splits the window into 3 columns and 5 rows; position and size must be in the same unit, and a
  // position outside counts for the nearest cell. In a window of 900 by 1500, (500, 400) is column
  // 1, row 1, index 4.
  const int column = std::clamp(int(std::floor(position.x() / size.width() * 3)), 0, 2);
  const int row = std::clamp(int(std::floor(position.y() / size.height() * 5)), 0, 4);
  const int index = row * 3 + column;
  // The seven effects fill the first two rows and the left cell of the third; the rest of the
  // window chooses nothing.
  if (index >= 7) return std::nullopt;
  return index;
}

QRectF splashLogoRect(QSizeF window) {
  // In a window smaller than the picture, left and top go negative and the picture is cut evenly
  // on both sides.
  return QRectF((window.width() - kSplashLogoSide) / 2, (window.height() - kSplashLogoSide) / 2,
                kSplashLogoSide, kSplashLogoSide);
}

QPointF splashLogoCentre(QSizeF window) {
  const QRectF r = splashLogoRect(window);
  // Not the middle of the square but a fixed point within it, about which the rotozoom and twister
  // programs turn and from which the vector balls fly out.
  return QPointF(r.left() + 125, r.top() + 95);
}

double splashDissolveAlpha(double t) {
  // Covers the same span as the programs' dissolve, 0.82 to 1, but fades the overlay as a whole
  // instead of square by square: 0.5 at t = 0.91.
  const double u = std::clamp((t - 0.82) / 0.18, 0.0, 1.0);
  return 1 - smoothstep(u);
}

// ---------------------------------------------------------------- overlays

void splashStarfieldOverlay(QPainter& p, QSizeF size, const SplashFrame& frame) {
  const double alpha = splashDissolveAlpha(frame.t);
  if (alpha <= 0) return;
  p.save();
  drawStars(p, size, frame.t, alpha);
  drawWriteOn(p, size, frame, alpha);
  p.restore();
}

void splashLaserOverlay(QPainter& p, QSizeF size, const SplashFrame& frame) {
  const double alpha = splashDissolveAlpha(frame.t);
  if (alpha <= 0) return;
  // Engraving runs from t = 0.13 to 0.75. The value is left to grow past 1 so that the last cells
  // keep cooling and the last sparks finish their flight.
  const double prog = (frame.t - 0.13) / 0.62;
  if (prog <= 0) return;
  auto& plan = lzPlan();
  // The plan depends on seed and picture, not on t, so it is kept until the window's size or the
  // seed changes.
  if (!plan || plan->size != size || frame.seed != lzPlanSeed()) {
    LzPlan fresh = lzBuildPlan(frame, size);
    if (std::all_of(fresh.lanes.begin(), fresh.lanes.end(),
                    [](const auto& lane) { return lane.empty(); }))
      return;  // no pixels yet: try again next frame
    plan = std::move(fresh);
    lzPlanSeed() = frame.seed;
  }
  const double cell = kSplashLogoSide / 224, unit = kSplashLogoSide / 128;
  const auto pointOf = [&frame](const LzHit& hit) {
    return QPointF(frame.logo.left() + hit.u * kSplashLogoSide,
                   frame.logo.top() + hit.v * kSplashLogoSide);
  };
  p.save();
  p.setPen(Qt::NoPen);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Engraved cells and their cooling glow.
  for (const auto& lane : plan->lanes) {
    const int L = int(lane.size());
    // Number of cells the beam has passed, held at L once the engraving is over.
    const int k = std::min(int(std::floor(L * prog)), L);
    for (int j = 0; j < k; ++j) {
      const LzHit& hit = lane[size_t(j)];
      const QPointF P = pointOf(hit);
      if (frame.image) {
        const double W = frame.image->width(), H = frame.image->height();
        // The hit is a cell's centre, so half a cell, 1/448, is taken off to reach its corner.
        const QRectF src((hit.u - 1.0 / 448) * W, (hit.v - 1.0 / 448) * H, W / 224, H / 224);
        p.setOpacity(alpha);
        // The extra half pixel makes neighbouring cells overlap, which hides seams at fractional
        // positions.
        p.drawImage(QRectF(P.x() - cell / 2, P.y() - cell / 2, cell + 0.5, cell + 0.5),
                    *frame.image, src);
        p.setOpacity(1);
      }
      // Time since the beam passed cell j, turned back into units of t and divided by the cooling
      // time of 0.16. With L = 100, prog = 0.5 and j = 40 it is 0.062 / 0.16, about 0.39.
      const double c = std::clamp((L * prog - j) / L * 0.62 / 0.16, 0.0, 1.0);
      const double s = smoothstep(c);
      if (s < 1) {
        // Runs out three times as fast as the glow, so the colour drops from near white to red
        // early while the square goes on fading and shrinking.
        const double e = 1 - std::min(3 * c, 1.0);
        fillSquare(
            p, P, cell + 0.55 * unit * (1 - s) + 0.5,
            rgba(255, channel(185 * e + 70), channel(210 * e * e + 10), (1 - s) * (1 - s) * alpha));
      }
    }
  }
  // Beams from the guns on the rim, and the sparks the engraving throws.
  p.setRenderHint(QPainter::Antialiasing);
  const int n = plan->laneCount;
  for (int i = 0; i < n; ++i) {
    const auto& lane = plan->lanes[size_t(i)];
    if (lane.empty()) continue;
    const int L = int(lane.size());
    const double H = L * prog;
    // Guns stand evenly spaced along the rim, a third of the way round from each other when there
    // are three.
    const QPointF gun = splashfx::rimPoint(size, double(i) / n + plan->phase);
    if (prog < 1) {
      const QPointF target = pointOf(lane[size_t(std::clamp(int(std::floor(H)), 0, L - 1))]);
      const struct {
        double width;
        QColor color;
      } beams[] = {{7, rgba(255, 20, 0, 0.2 * alpha)},
                   {3, rgba(255, 70, 20, 0.55 * alpha)},
                   {1, rgba(255, 190, 150, 0.85 * alpha)}};
      for (const auto& beam : beams) {
        p.setPen(QPen(beam.color, beam.width));
        p.drawLine(gun, target);
      }
      p.setPen(Qt::NoPen);
      fillSquare(p, target, 2.4 * unit, rgba(255, 236, 214, alpha));
    }
    const int last = std::min(int(std::floor(H)), L - 1);
    // Sparks live for 0.13 of t, about 21% of a lane, so older cells need no look: for L = 100 the
    // loop starts 21 cells behind the head.
    for (int m = std::max(0, int(std::floor(H)) - int(std::ceil(L * 0.13 / 0.62))); m <= last;
         ++m) {
      const double age = (H - m) / L * 0.62;
      if (!(age >= 0 && age <= 0.13)) continue;
      const double a = age / 0.13;
      const double side = std::max((1.7 - a) * unit, 1.2);
      const QColor color =
          rgba(255, channel(235 - 175 * a), channel(190 - 190 * a), (1 - a) * (1 - a) * alpha);
      const QPointF P = pointOf(lane[size_t(m)]);
      for (int q = 0; q < 2; ++q) {
        // Hashing the cell, spark and gun numbers gives every spark the same path in each frame
        // without storing any particles.
        const double h1 = splashfx::sinHash(11.3 * q + 3.7 * m + 5.1 * i);
        const double h2 = splashfx::sinHash(2.9 * q + 8.1 * m + 7.7 * i);
        // Between 1.15 and 1.85 times pi, which points upwards because y grows downwards; the
        // squared term below then pulls the spark back down.
        const double angle = (0.7 * h1 + 1.15) * M_PI;
        const double speed = (0.65 * h2 + 0.35) * 1150;
        const QPointF centre(P.x() + std::cos(angle) * speed * age,
                             P.y() + std::sin(angle) * speed * age + 9000 * age * age);
        p.setRenderHint(QPainter::Antialiasing, false);
        fillSquare(p, centre, side, color);
      }
    }
    // Switched off for the small squares above; the next gun's beams need it on again.
    p.setRenderHint(QPainter::Antialiasing);
  }
  p.restore();
}

void splashVectorBallsOverlay(QPainter& p, QSizeF size, const SplashFrame& frame) {
  const double alpha = splashDissolveAlpha(frame.t);
  if (alpha <= 0) return;
  const auto& word = letters();
  std::array<int, 6> firstColumn{};
  int W = 0;
  for (size_t g = 0; g < word.size(); ++g) {
    firstColumn[g] = W;
    // One empty column between letters and none after the last: the six letters come to 25
    // columns.
    W += word[g].width + (g + 1 < word.size() ? 1 : 0);
  }
  const double w = size.width(), h = size.height();
  const double y0 = frame.logo.top() + kSplashLogoSide * kSplashLogoTopFraction + 0.045 * h;
  // The spacing is the smaller of what fits 88% of the width and what fits five rows above 94% of
  // the height. The radius below is more than half of it, so neighbouring balls overlap.
  const double s = std::min(0.88 * w / W, (0.94 * h - y0) / 5);
  const double r = 0.72 * s;
  const double x0 = w / 2 - ((W - 1) / 2.0) * s;
  const double t = frame.t - 0.06;
  const QColor pink = frame.brandPink();
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int g = 0; g < 6; ++g) {
    const Letter& letter = word[size_t(g)];
    const QImage& ball = ballSprite(r, (g == 2 || g == 3) ? pink : QColor(Qt::white), dpr);
    for (int j = 0; j < 13; ++j) {
      const int i = 13 * g + j;
      // Every letter gets 13 balls though none has that many dots; the surplus starts again from
      // the first dot. The v has 9, so its balls 9 to 12 land on dots 0 to 3.
      const QPoint dot = letter.dots[size_t(j) % letter.dots.size()];
      const QPointF target((firstColumn[size_t(g)] + dot.x()) * s + x0, dot.y() * s + y0);
      // Letters start 0.045 apart and balls 0.005 apart, plus a small fixed scatter. Even the last
      // ball lands by about t = 0.73, before the dissolve.
      const double lt = t - 0.045 * g - 0.005 * j - frac(i * 0.7548777) * 0.02;
      const double prog = std::clamp(lt / 0.36, 0.0, 1.0);
      if (prog <= 0) continue;
      const double e = smoothstep(prog);
      QPointF dir(frac(i * 0.618034) - 0.5, frac(i * 0.324718) - 0.5);
      const double len = std::hypot(dir.x(), dir.y());
      // Falls back to a fixed direction when the scattered one is too short to normalise.
      dir = len < 0.001 ? QPointF(1, 0) : dir / len;
      const QPointF via = frame.centre + dir * (frac(i * 0.5545497) * 0.75 + 0.35) * h * 0.55;
      const QPointF pos = quadratic(frame.centre, via, target, e);
      // Fades each ball in over the first tenth of its flight, so the crowd does not pop up at the
      // centre.
      const double q = smoothstep(std::clamp(prog / 0.1, 0.0, 1.0)) * alpha;
      if (q <= 0) continue;
      p.setOpacity(q);
      p.drawImage(QRectF(pos.x() - r, pos.y() - r, 2 * r, 2 * r), ball);
    }
  }
  p.restore();
}

// ---------------------------------------------------------------- helpers

namespace splashfx {

// The same x gives the same value from 0 to 1 in every frame, which keeps flying pieces on their
// paths.
double sinHash(double x) { return frac(std::sin(x * 12.9898) * 43758.5453); }

QPointF rimPoint(QSizeF size, double p) {
  const double w = size.width(), h = size.height();
  // p counts laps of the edge, clockwise from the top left corner, and whole laps drop out. In a
  // window of 200 by 100, p = 0.5 gives d = 300, the bottom right corner.
  const double d = frac(p) * 2 * (w + h);
  if (d < w) return QPointF(d, 0);
  if (d < w + h) return QPointF(w, d - w);
  if (d < 2 * w + h) return QPointF(2 * w + h - d, h);
  return QPointF(0, 2 * (w + h) - d);
}

double f32(double x) { return double(float(x)); }

int starfieldBucket(double f, bool pink) {
  // (1 − f) × 8 reaches 8 for f = 0 and for fractions too small to move it; no ninth
  // step exists, so those stars take the brightest one.
  const int b = std::min(int(std::floor((1 - f) * 8)), 7);
  // Step 0, the farthest eighth of the depth, is not drawn. Otherwise even indices are white and
  // odd ones pink: f = 0.5 gives step 4, bucket 8 or 9.
  if (b <= 0) return -1;
  return 2 * b + (pink ? 1 : 0);
}

}  // namespace splashfx
