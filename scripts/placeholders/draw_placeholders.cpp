// Draws the 25 platform placeholder pictures (assets/placeholders/<id>.png): a device of
// the platform in light line art over a gradient of its colours, with its name below.
// Run once after a change and commit the pictures:
//   cmake --build build --target quaven_draw_placeholders
//   build/scripts/placeholders/quaven_draw_placeholders assets/placeholders
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Each entry of a fixed table becomes one square picture, saved as a PNG. main() hands the entries
// one by one to draw(), which paints the background, wraps the painter and the entry's colours in
// a Pen, picks a draw function by device kind and adds the name last. The draw functions work in
// absolute pixels on the 512 canvas and share one painter, so what is painted later covers what
// came before. They also share its pen and brush, which some helpers change and leave changed, so
// code that strokes a line sets both first.
constexpr int kSize = 512;

// Chosen per table entry and used only in switches, so the order has no meaning. A new kind needs
// a case in draw() or in drawPad(): draw() sends kinds it doesn't list to drawPad(), which paints
// nothing for one it doesn't know, leaving a picture of background and name alone.
enum class Device {
  Note,
  Wedge,        // a keyboard computer in one case
  WedgeFloppy,  // the same with a disk slot at the side
  KeyboardMouse,
  Desktop,  // system unit and monitor
  Tower,
  PadRect,
  PadBone,
  PadThree,
  PadCrescent,
  PadSix,
  PadVmu,
  PadSmall,
  PadGrips,
  HandheldTall,
  HandheldWide,
  HandheldTwin,
  HandheldSlim,
  SoundCard,
  Piano,
};

// Filled by position in the table, so the order of the fields matters: top, bottom and accent are
// all plain colours, and a swap would compile. The id is the file name without its ending, and
// draw() also compares it to choose between variants of one device.
struct Look {
  const char* id;
  const char* label;
  QColor top, bottom;
  Device device;
  QColor accent;
};

// Ids have to be unique, as a second entry with the same id would overwrite the first picture.
// Colours given as one hex number are opaque, which the background fill in draw() relies on.
const Look kLooks[] = {
    {"quaven", "QUAVEN", QColor(0x4a2a72), QColor(0x160a1e), Device::Note, QColor(0xb58cf0)},
    {"c64", "C64", QColor(0x5150c0), QColor(0x24226a), Device::Wedge, QColor(0x8a89f0)},
    {"nes", "NES", QColor(0xb8262c), QColor(0x4e0f13), Device::PadRect, QColor(0xe04848)},
    {"snes", "SNES", QColor(0x6d52a8), QColor(0x2c1d4d), Device::PadBone, QColor(0xa58ee0)},
    {"gameboy", "GAME BOY", QColor(0x5f8430), QColor(0x243811), Device::HandheldTall,
     QColor(0x9bbc0f)},
    {"gba", "GBA", QColor(0x5242b0), QColor(0x201850), Device::HandheldWide, QColor(0x8f80ff)},
    {"nds", "DS", QColor(0x3f72a4), QColor(0x182f4a), Device::HandheldTwin, QColor(0x7fb2e8)},
    {"n64", "N64", QColor(0x23835a), QColor(0x0c3522), Device::PadThree, QColor(0xf2c94c)},
    {"amiga", "AMIGA", QColor(0xc84a2e), QColor(0x561b10), Device::KeyboardMouse, QColor(0xff8a5c)},
    {"atarist", "ATARI ST", QColor(0x2f7394), QColor(0x113041), Device::WedgeFloppy,
     QColor(0x6fc1e6)},
    {"atari8", "ATARI 8-BIT", QColor(0x8f5e2d), QColor(0x3a2411), Device::Wedge, QColor(0xe0a060)},
    {"msx", "MSX", QColor(0x2f62ad), QColor(0x112649), Device::Wedge, QColor(0x78a8f0)},
    {"zxspectrum", "ZX SPECTRUM", QColor(0x34343e), QColor(0x0e0e12), Device::Wedge,
     QColor(0xff4040)},
    {"amstradcpc", "AMSTRAD CPC", QColor(0x2a8c8c), QColor(0x0f3b3b), Device::WedgeFloppy,
     QColor(0x6fe0d8)},
    {"pc98", "PC-98", QColor(0x7b808c), QColor(0x33363c), Device::Desktop, QColor(0xd0d6e0)},
    {"x68000", "X68000", QColor(0x5a6472), QColor(0x1e2227), Device::Tower, QColor(0xc8d0dc)},
    {"fmtowns", "FM TOWNS", QColor(0x868c98), QColor(0x383b42), Device::Desktop, QColor(0xe6e9f0)},
    {"segagenesis", "GENESIS", QColor(0x35353a), QColor(0x0b0b0d), Device::PadCrescent,
     QColor(0xe03030)},
    {"segasaturn", "SATURN", QColor(0x3e4d70), QColor(0x161c2e), Device::PadSix, QColor(0x9fb3e6)},
    {"segadreamcast", "DREAMCAST", QColor(0xe07d22), QColor(0x7a3506), Device::PadVmu,
     QColor(0xffb060)},
    {"pcengine", "PC ENGINE", QColor(0x922e60), QColor(0x3a1025), Device::PadSmall,
     QColor(0xf080b8)},
    {"wonderswan", "WONDERSWAN", QColor(0x3b91b8), QColor(0x123b4e), Device::HandheldSlim,
     QColor(0x8fd8f8)},
    {"playstation", "PLAYSTATION", QColor(0x4d5864), QColor(0x1a1f25), Device::PadGrips,
     QColor(0xb8c4d0)},
    {"adlib", "ADLIB", QColor(0x2f8036), QColor(0x0e3214), Device::SoundCard, QColor(0xf0c040)},
    {"midi", "MIDI", QColor(0xa83f6f), QColor(0x44142b), Device::Piano, QColor(0xff9cc8)},
};

// Shapes are filled light; details take the picture's dark colour.
struct Pen {
  // A reference, so the draw functions work on the painter made in draw(), and a Pen must not
  // outlive it. It also has to come first in the braces there, followed by light, dark and accent.
  QPainter& p;
  QColor light{245, 244, 250};
  QColor dark;
  QColor accent;

  // Paints the shape twice: once moved 10 down in black at alpha 70 of 255, then in place in the
  // light colour. Each body brings its own shadow, so a body painted over another one shades it,
  // and details must follow their body or they are covered.
  void body(const QPainterPath& path) {
    // Without the save and restore the shift would stay in the painter and move everything painted
    // afterwards 10 further down with each body.
    p.save();
    p.translate(0, 10);
    p.fillPath(path, QColor(0, 0, 0, 70));  // a soft shadow below
    p.restore();
    p.fillPath(path, light);
  }
  void body(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    body(path);
  }
  // Fills through fillPath, which takes its colour as an argument and leaves the painter's pen and
  // brush alone. Calls can therefore sit between stroked lines without disturbing them.
  void detail(const QRectF& r, qreal radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
  }
  void disc(QPointF c, qreal r, const QColor& col) {
    // Unlike detail(), this leaves the painter with no pen and with the disc's colour as brush. A
    // line drawn afterwards would be invisible, and an open path would be filled, unless the
    // caller sets both again.
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(c, r, r);
  }
  // Two bars crossing at c, each reaching `arm` to both sides. An arm of 30 gives bars of 60 by 21
  // with corners of 4.2.
  void dpad(QPointF c, qreal arm, const QColor& col) {
    const qreal w = arm * 0.7;
    detail(QRectF(c.x() - arm, c.y() - w / 2, arm * 2, w), w * 0.2, col);
    detail(QRectF(c.x() - w / 2, c.y() - arm, w, arm * 2), w * 0.2, col);
  }
  // Divides the area into equal cells and leaves 2 free on every side of a key, so cells must be
  // more than 4 wide and high. For 256 by 88 with 4 rows of 12, a cell is 21.3 by 22 and a key
  // 17.3 by 18.
  void keys(const QRectF& area, int rows, int cols, const QColor& col) {
    const qreal gx = area.width() / cols, gy = area.height() / rows;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Odd rows move right by 0.3 of a cell, as on a staggered keyboard. A single row is row 0
        // and stays unshifted.
        const qreal inset = (r % 2) * gx * 0.3;
        // The last key of a shifted row would stick out of the area by that same 0.3 of a cell, so
        // it is left out: with 12 columns, odd rows have 11 keys.
        if (inset > 0 && c == cols - 1) continue;
        detail(QRectF(area.left() + c * gx + inset + 2, area.top() + r * gy + 2, gx - 4, gy - 4), 3,
               col);
      }
  }
};

// Variants of the one-case computer, chosen in draw() from the id. The scoped enums keep this type
// apart from the enumerator Device::Wedge.
enum class Wedge { Breadbox, Cartridge, Floppy, Tape, Rainbow };

// A keyboard computer in one case, seen from the front and a little above: the top slopes
// back, the front face is a shade darker.
void drawWedge(Pen& d, Wedge kind) {
  QPainterPath top;
  top.moveTo(92, 290);
  top.lineTo(130, 150);
  top.lineTo(382, 150);
  top.lineTo(420, 290);
  top.closeSubpath();
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(92, 150, 328, 150), 22, 22);
  QPainterPath caseShape = kind == Wedge::Breadbox ? rounded : top.united(rounded);
  QPainterPath front;
  front.addRoundedRect(QRectF(84, 284, 344, 46), 12, 12);
  d.body(caseShape.united(front));
  // Shades the front face from y 300 down to its lower edge at 330, leaving a light strip of 16
  // above as the front edge of the top.
  d.detail(QRectF(84, 300, 344, 30), 10, d.light.darker(112));
  const QColor keyCol = d.dark.lighter(115);
  // These two kinds have something to the right of the keys. The key block then ends at x 338
  // instead of 384, clear of the slot or deck that starts at 350 or later, and two columns fewer
  // keep the keys nearly the same size: 210 / 10 = 21 against 256 / 12 = 21.3.
  const bool side = kind == Wedge::Floppy || kind == Wedge::Tape;
  const QRectF keys(128, 176, side ? 210 : 256, 88);
  d.keys(keys, 4, side ? 10 : 12, keyCol);
  // The space bar, 40 in from both ends of the key block, so it follows the narrower block too.
  d.detail(QRectF(keys.left() + 40, 268, keys.width() - 80, 14), 4, keyCol);
  switch (kind) {
    case Wedge::Floppy:
      d.detail(QRectF(352, 190, 52, 8), 3, d.dark);
      d.detail(QRectF(360, 214, 36, 36), 4, d.dark.lighter(130));
      break;
    case Wedge::Tape:
      d.detail(QRectF(350, 176, 58, 92), 6, d.dark);
      d.disc(QPointF(366, 222), 9, d.accent);
      d.disc(QPointF(392, 222), 9, d.accent);
      break;
    case Wedge::Cartridge:
      // Lies across the top edge of the case at y 150, from 138 to 154, so it reads as an opening
      // in the upper edge.
      d.detail(QRectF(186, 138, 140, 16), 4, d.dark);
      break;
    case Wedge::Rainbow: {
      const QColor bands[] = {QColor(0xe03030), QColor(0xf0a020), QColor(0xf0e040),
                              QColor(0x30b050), QColor(0x30a0e0)};
      // Slanted stripes 8 wide at a step of 10, which leaves gaps of 2. Each leans 34 to the right
      // on its way up from y 298 to 160. The count has to match the length of bands.
      for (int i = 0; i < 5; ++i) {
        QPainterPath band;
        const qreal x = 352 + i * 10;
        band.moveTo(x, 298);
        band.lineTo(x + 34, 160);
        band.lineTo(x + 42, 160);
        band.lineTo(x + 8, 298);
        band.closeSubpath();
        d.p.fillPath(band, bands[i]);
      }
      break;
    }
    case Wedge::Breadbox:
      break;
  }
  // After the switch, so every kind gets it, on top of the shaded front.
  d.disc(QPointF(380, 314), 5, d.accent);  // power light
}

void drawKeyboardMouse(Pen& d) {
  d.body(QRectF(70, 196, 300, 110), 14);
  d.keys(QRectF(88, 212, 264, 60), 4, 14, d.dark.lighter(115));
  d.detail(QRectF(140, 278, 150, 14), 4, d.dark.lighter(115));
  QPainterPath mouse;
  mouse.addRoundedRect(QRectF(392, 206, 58, 92), 28, 28);
  d.body(mouse);
  d.detail(QRectF(419, 212, 4, 32), 2, d.dark);
  QPainterPath cable;
  // Starts at the middle of the mouse's top edge: 392 + 58 / 2 = 421.
  cable.moveTo(421, 206);
  cable.cubicTo(421, 160, 360, 170, 330, 190);
  d.p.setPen(QPen(d.light, 5, Qt::SolidLine, Qt::RoundCap));
  // drawPath() fills as well as strokes, and a fill would close the open curve with a straight
  // edge and colour the area between.
  d.p.setBrush(Qt::NoBrush);
  d.p.drawPath(cable);
  // A disk beside the keyboard: music of the platform came on floppies.
  d.body(QRectF(84, 102, 78, 78), 6);
  d.detail(QRectF(102, 102, 42, 26), 2, d.dark.lighter(130));
  d.detail(QRectF(96, 146, 54, 30), 3, d.accent);
}

// Two layouts: a monitor on the left with an upright unit beside it, or a monitor standing on a
// flat unit with a keyboard in front. `disc` only matters in the second, where it puts a round
// disc in place of two drive slots.
void drawDesktop(Pen& d, bool tower, bool disc) {
  if (tower) {
    d.body(QRectF(330, 118, 96, 210), 10);
    d.detail(QRectF(346, 140, 64, 8), 3, d.dark);
    d.detail(QRectF(346, 158, 64, 8), 3, d.dark);
    d.disc(QPointF(378, 300), 7, d.accent);
    d.body(QRectF(82, 110, 230, 170), 14);
    d.detail(QRectF(98, 124, 198, 132), 6, d.dark);
    d.detail(QRectF(170, 280, 54, 24), 2, d.light.darker(108));
    d.body(QRectF(112, 300, 180, 26), 6);
  } else {
    d.body(QRectF(96, 86, 320, 186), 16);
    d.detail(QRectF(114, 102, 284, 150), 8, d.dark);
    // Painted after the monitor and 10 into its lower edge (262 against 272), so the monitor seems
    // to stand on it.
    d.body(QRectF(78, 262, 356, 52), 10);
    if (disc) {
      d.disc(QPointF(380, 288), 18, d.dark);
      d.disc(QPointF(380, 288), 5, d.light);
    } else {
      d.detail(QRectF(300, 274, 100, 8), 3, d.dark);
      d.detail(QRectF(300, 292, 100, 8), 3, d.dark);
    }
    d.detail(QRectF(100, 278, 70, 8), 3, d.dark);
    d.body(QRectF(110, 326, 292, 30), 8);
    d.keys(QRectF(118, 330, 276, 22), 1, 16, d.dark.lighter(115));
  }
  // A line of notes on the screen.
  QPainterPath wave;
  // Repeats the rectangles of the two screens painted above. If one of those moves, this has to
  // move with it or the wave leaves its screen.
  const QRectF scr = tower ? QRectF(98, 124, 198, 132) : QRectF(114, 102, 284, 150);
  // Sixty short segments, starting and ending 16 inside the screen's sides. The first sine makes
  // two and a half waves, and the second fades them to nothing at both ends. At most they rise
  // 0.22 of the height: on the screen 150 high with its centre at y 177, the middle point (t =
  // 0.5) lies 33 higher, at 144.
  for (int i = 0; i <= 60; ++i) {
    const qreal t = i / 60.0;
    const QPointF pt(
        scr.left() + 16 + t * (scr.width() - 32),
        scr.center().y() - std::sin(t * M_PI * 5) * scr.height() * 0.22 * std::sin(t * M_PI));
    // A path without a starting moveTo() begins at the origin, which would add a line from the
    // picture's top left corner.
    i == 0 ? wave.moveTo(pt) : wave.lineTo(pt);
  }
  d.p.setPen(QPen(d.accent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  d.p.setBrush(Qt::NoBrush);
  d.p.drawPath(wave);
}

// Two circles as wide as r is high, joined by a bar of 0.84 of that height. For 372 by 156 the
// circles have radius 78 and the bar is 216 long. r has to be wider than it is high, or no bar is
// left between the circle centres.
QPainterPath bone(const QRectF& r) {
  QPainterPath path;
  // The bar overlaps half of each circle. Under the default odd-even rule those overlaps would
  // count as outside and become holes. simplified() then merges the parts into one outline.
  path.setFillRule(Qt::WindingFill);
  const qreal rad = r.height() / 2;
  path.addEllipse(QRectF(r.left(), r.top(), r.height(), r.height()));
  path.addEllipse(QRectF(r.right() - r.height(), r.top(), r.height(), r.height()));
  path.addRect(
      QRectF(r.left() + rad, r.top() + r.height() * 0.08, r.width() - 2 * rad, r.height() * 0.84));
  return path.simplified();
}

// Colours go clockwise from the top: top, right, bottom, left. The array reference makes the
// compiler insist on exactly four.
void faceButtons(Pen& d, QPointF c, qreal spread, qreal r, const QColor (&cols)[4]) {
  d.disc(c + QPointF(0, -spread), r, cols[0]);
  d.disc(c + QPointF(spread, 0), r, cols[1]);
  d.disc(c + QPointF(0, spread), r, cols[2]);
  d.disc(c + QPointF(-spread, 0), r, cols[3]);
}

void drawPad(Pen& d, Device kind) {
  const QColor dk = d.dark;
  switch (kind) {
    case Device::PadRect: {
      d.body(QRectF(86, 160, 340, 150), 12);
      d.detail(QRectF(100, 174, 312, 122), 6, dk.lighter(120));
      d.detail(QRectF(114, 188, 284, 94), 6, d.light.darker(110));
      d.dpad(QPointF(162, 235), 30, dk);
      d.detail(QRectF(222, 250, 26, 9), 4, dk);
      d.detail(QRectF(258, 250, 26, 9), 4, dk);
      d.disc(QPointF(320, 242), 17, d.accent);
      d.disc(QPointF(364, 242), 17, d.accent);
      break;
    }
    case Device::PadBone: {
      d.body(bone(QRectF(70, 160, 372, 156)));
      d.dpad(QPointF(150, 238), 34, dk);
      const QColor cols[4] = {d.accent, d.accent.darker(130), d.accent.lighter(120),
                              d.accent.darker(110)};
      faceButtons(d, QPointF(362, 238), 30, 15, cols);
      d.detail(QRectF(220, 244, 28, 9), 4, dk);
      d.detail(QRectF(262, 244, 28, 9), 4, dk);
      break;
    }
    case Device::PadThree: {
      QPainterPath path;
      // Needed for the same reason as in bone(): the three grips overlap the crossbar, and the
      // overlaps would otherwise be cut out.
      path.setFillRule(Qt::WindingFill);
      path.addRoundedRect(QRectF(86, 150, 340, 96), 44, 44);
      path.addRoundedRect(QRectF(86, 170, 80, 170), 36, 36);
      path.addRoundedRect(QRectF(216, 180, 80, 176), 36, 36);
      path.addRoundedRect(QRectF(346, 170, 80, 170), 36, 36);
      d.body(path.simplified());
      d.dpad(QPointF(128, 206), 24, dk);
      d.disc(QPointF(256, 240), 16, dk);
      d.disc(QPointF(256, 240), 8, dk.lighter(150));
      d.disc(QPointF(356, 222), 12, d.accent);
      d.disc(QPointF(388, 200), 12, d.accent);
      d.disc(QPointF(376, 176), 9, d.accent.darker(120));
      d.disc(QPointF(400, 176), 9, d.accent.darker(120));
      break;
    }
    case Device::PadCrescent: {
      QPainterPath path;
      // Left and right mirror each other around x 256, so a point x on one side has its twin at
      // 512 - x. The last curve ends where the first began, which closes the outline.
      path.moveTo(96, 200);
      path.cubicTo(96, 140, 416, 140, 416, 200);
      path.cubicTo(430, 290, 380, 330, 330, 318);
      path.cubicTo(300, 300, 212, 300, 182, 318);
      path.cubicTo(132, 330, 82, 290, 96, 200);
      d.body(path);
      d.dpad(QPointF(168, 228), 32, dk);
      d.disc(QPointF(306, 250), 15, d.accent);
      d.disc(QPointF(340, 236), 15, d.accent);
      d.disc(QPointF(374, 222), 15, d.accent);
      d.detail(QRectF(238, 206, 34, 10), 5, dk);
      break;
    }
    case Device::PadSix: {
      d.body(bone(QRectF(74, 162, 364, 150)));
      d.dpad(QPointF(150, 238), 30, dk);
      const QColor b = d.accent;
      // Two rows of three, the columns 30 apart and each 6 higher than the one before, the lower
      // row 32 below. The upper row runs from (320, 224) to (380, 212) in the darker accent. With
      // a radius of 12, neighbours stay clear of each other.
      for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3; ++i)
          d.disc(QPointF(320 + i * 30, 224 + row * 32 - i * 6), 12, row ? b : b.darker(125));
      d.detail(QRectF(236, 252, 40, 10), 5, dk);
      break;
    }
    case Device::PadVmu: {
      QPainterPath path;
      path.moveTo(120, 160);
      path.lineTo(392, 160);
      path.cubicTo(430, 160, 440, 260, 420, 330);
      path.cubicTo(400, 360, 360, 340, 340, 300);
      path.lineTo(172, 300);
      path.cubicTo(152, 340, 112, 360, 92, 330);
      path.cubicTo(72, 260, 82, 160, 120, 160);
      d.body(path);
      d.detail(QRectF(200, 170, 112, 70), 8, dk);
      d.detail(QRectF(212, 180, 88, 50), 4, d.accent.darker(160));
      d.dpad(QPointF(146, 244), 24, dk);
      const QColor cols[4] = {d.accent, d.accent.darker(120), d.accent.lighter(115), d.accent};
      faceButtons(d, QPointF(366, 244), 24, 11, cols);
      break;
    }
    case Device::PadSmall: {
      d.body(QRectF(120, 170, 272, 130), 20);
      d.detail(QRectF(136, 186, 240, 98), 12, dk.lighter(120));
      d.dpad(QPointF(192, 235), 30, d.light);
      d.disc(QPointF(310, 250), 16, d.accent);
      d.disc(QPointF(346, 226), 16, d.accent);
      d.detail(QRectF(240, 268, 22, 8), 4, d.light);
      d.detail(QRectF(268, 268, 22, 8), 4, d.light);
      break;
    }
    case Device::PadGrips: {
      QPainterPath path;
      path.addRoundedRect(QRectF(94, 160, 324, 104), 40, 40);
      // Each grip is a separate closed shape that reaches into the crossbar. united() joins them,
      // so one body() call gives a single shadow and no seams.
      QPainterPath left;
      left.moveTo(100, 220);
      left.cubicTo(80, 300, 90, 350, 126, 350);
      left.cubicTo(160, 350, 180, 300, 200, 250);
      left.closeSubpath();
      QPainterPath right;
      right.moveTo(412, 220);
      right.cubicTo(432, 300, 422, 350, 386, 350);
      right.cubicTo(352, 350, 332, 300, 312, 250);
      right.closeSubpath();
      d.body(path.united(left).united(right).simplified());
      d.dpad(QPointF(150, 212), 28, dk);
      // Four symbol buttons, each a plain mark of its own.
      const QPointF c(362, 212);
      d.disc(c + QPointF(0, -26), 13, dk);
      d.disc(c + QPointF(26, 0), 13, dk);
      d.disc(c + QPointF(0, 26), 13, dk);
      d.disc(c + QPointF(-26, 0), 13, dk);
      // Only after the four discs, since each disc() call switches the pen off. With no brush the
      // marks are outlines, and the disc shows through.
      d.p.setPen(QPen(d.accent, 3));
      d.p.setBrush(Qt::NoBrush);
      d.p.drawEllipse(c + QPointF(26, 0), 6, 6);
      // A square of 12 centred on the left button: that button is at c.x() - 26, so the square
      // runs from -32 to -20.
      d.p.drawRect(QRectF(c.x() - 32, c.y() - 6, 12, 12));
      d.p.drawLine(c + QPointF(-6, 20), c + QPointF(6, 32));
      d.p.drawLine(c + QPointF(6, 20), c + QPointF(-6, 32));
      QPolygonF tri({c + QPointF(0, -33), c + QPointF(7, -21), c + QPointF(-7, -21)});
      d.p.drawPolygon(tri);
      d.disc(QPointF(212, 262), 18, dk);
      d.disc(QPointF(300, 262), 18, dk);
      break;
    }
    default:
      break;
  }
}

// The accent serves as the lit screen here. Whatever is drawn has to end above y 392, where draw()
// places the name; the lowest shape, the twin's lower half, ends at 378 and its shadow at 388.
void drawHandheld(Pen& d, Device kind) {
  const QColor dk = d.dark;
  const QColor screen = d.accent;
  switch (kind) {
    case Device::HandheldTall: {
      QPainterPath path;
      path.addRoundedRect(QRectF(166, 72, 180, 300), 14, 14);
      QPainterPath corner;
      corner.addRoundedRect(QRectF(246, 272, 100, 100), 48, 48);
      d.body(path);
      d.detail(QRectF(184, 92, 144, 118), 8, dk);
      d.detail(QRectF(206, 106, 100, 90), 2, screen);
      d.dpad(QPointF(214, 270), 22, dk);
      d.disc(QPointF(302, 278), 12, d.dark.lighter(140));
      d.disc(QPointF(326, 262), 12, d.dark.lighter(140));
      d.detail(QRectF(226, 322, 24, 7), 3, dk);
      d.detail(QRectF(262, 322, 24, 7), 3, dk);
      break;
    }
    case Device::HandheldWide: {
      QPainterPath path;
      path.addRoundedRect(QRectF(66, 162, 380, 164), 70, 70);
      d.body(path);
      d.detail(QRectF(176, 180, 160, 124), 8, dk);
      d.detail(QRectF(190, 192, 132, 100), 2, screen);
      d.dpad(QPointF(120, 236), 24, dk);
      d.disc(QPointF(380, 250), 13, dk.lighter(130));
      d.disc(QPointF(406, 226), 13, dk.lighter(130));
      break;
    }
    case Device::HandheldTwin: {
      d.body(QRectF(130, 70, 252, 150), 16);
      d.detail(QRectF(196, 86, 120, 116), 4, screen);
      d.body(QRectF(130, 228, 252, 150), 16);
      d.detail(QRectF(196, 244, 120, 116), 4, screen.darker(130));
      d.dpad(QPointF(164, 290), 18, dk);
      const QColor cols[4] = {dk, dk, dk, dk};
      faceButtons(d, QPointF(350, 290), 17, 7, cols);
      // The hinge, covering most of the gap between the halves (220 to 228). It comes after both
      // bodies so that neither they nor their shadows cover it.
      d.detail(QRectF(130, 218, 252, 8), 2, dk);
      break;
    }
    case Device::HandheldSlim: {
      d.body(QRectF(70, 176, 372, 136), 22);
      d.detail(QRectF(170, 190, 172, 108), 8, dk);
      d.detail(QRectF(184, 200, 144, 88), 2, screen);
      d.dpad(QPointF(118, 244), 20, dk);
      d.disc(QPointF(380, 232), 11, dk);
      d.disc(QPointF(404, 256), 11, dk);
      break;
    }
    default:
      break;
  }
}

void drawSoundCard(Pen& d) {
  // The board, its bracket and edge connector, an FM chip and its sockets.
  d.body(QRectF(96, 140, 300, 170), 8);
  d.detail(QRectF(112, 154, 268, 142), 4, d.dark.lighter(110));
  d.body(QRectF(396, 120, 22, 214), 4);
  d.disc(QPointF(407, 178), 7, d.dark);
  d.disc(QPointF(407, 218), 7, d.dark);
  // Contacts of 8 at a step of 12, from x 132 to 368, hanging from the board's lower edge at y
  // 310.
  for (int i = 0; i < 20; ++i) d.detail(QRectF(132 + i * 12, 310, 8, 24), 1, d.accent);
  d.detail(QRectF(150, 178, 110, 56), 4, QColor(20, 20, 24));
  // Ten legs above and ten below the chip, which spans y 178 to 234, so they touch it without
  // overlapping. The last one ends at x 253.5, inside the chip's right edge at 260.
  for (int i = 0; i < 10; ++i) {
    d.detail(QRectF(154 + i * 10.5, 170, 5, 8), 1, d.light.darker(115));
    d.detail(QRectF(154 + i * 10.5, 234, 5, 8), 1, d.light.darker(115));
  }
  d.detail(QRectF(290, 178, 60, 30), 3, QColor(20, 20, 24));
  d.detail(QRectF(290, 224, 60, 30), 3, QColor(20, 20, 24));
  for (int i = 0; i < 5; ++i) d.disc(QPointF(150 + i * 22, 270), 7, d.accent.darker(110));
}

void drawPiano(Pen& d) {
  d.body(QRectF(70, 170, 372, 150), 12);
  const int whites = 14;
  // The case is 372 wide with a margin of 12 at each end, so 14 keys get about 24.86 each. They
  // are painted 3 narrower, which leaves the gaps between them.
  const qreal w = (372.0 - 24) / whites;
  for (int i = 0; i < whites; ++i)
    d.detail(QRectF(82 + i * w + 1.5, 196, w - 3, 112), 3, QColor(255, 255, 255));
  // Tells whether a black key follows each white key of an octave, counted from C: none after the
  // third (E) or the seventh (B).
  const bool black[7] = {true, true, false, true, true, true, false};
  // Centres each black key on the boundary between key i and the next, 0.6 of a white key wide.
  // For i = 0 the boundary is at about 106.9 and the key runs from 99.4 to 114.3. Stopping at
  // whites - 1 leaves out the right end of the keyboard, which is no boundary between keys.
  for (int i = 0; i < whites - 1; ++i)
    if (black[i % 7]) d.detail(QRectF(82 + (i + 1) * w - w * 0.3, 196, w * 0.6, 68), 2, d.dark);
  d.detail(QRectF(82, 180, 348, 10), 3, d.accent);
  // The five-pin socket above it.
  d.disc(QPointF(256, 112), 44, d.light);
  d.disc(QPointF(256, 112), 34, d.dark);
  for (int i = 0; i < 5; ++i) {
    // Half a turn in steps of 45 degrees. As y grows downwards, angles from pi to two pi give the
    // upper half of the circle: the first pin is at (236, 116), the third at the top (256, 96),
    // the last at (276, 116).
    const double a = M_PI * (1.0 + i / 4.0);
    d.disc(QPointF(256 + 20 * std::cos(a), 116 + 20 * std::sin(a)), 5, d.light);
  }
  d.detail(QRectF(248, 134, 16, 8), 2, d.light);
}

void drawNote(Pen& d) {
  QRadialGradient glow(QPointF(256, 220), 170);
  glow.setColorAt(0.0, d.accent);
  // The same accent at alpha 0, reached at radius 170, which is also the radius of the ellipse
  // below, so the glow fades out with no visible rim.
  glow.setColorAt(1.0, QColor(d.accent.red(), d.accent.green(), d.accent.blue(), 0));
  d.p.setPen(Qt::NoPen);
  d.p.setBrush(glow);
  d.p.drawEllipse(QPointF(256, 220), 170, 170);
  QPainterPath note;
  // Stem and head overlap where they meet, and without this rule that part would be a hole in the
  // note.
  note.setFillRule(Qt::WindingFill);
  note.addEllipse(QRectF(170, 250, 84, 62));
  note.addRect(QRectF(236, 110, 18, 170));
  QPainterPath flag;
  flag.moveTo(236, 110);
  flag.cubicTo(300, 120, 330, 160, 316, 214);
  flag.cubicTo(306, 180, 282, 162, 254, 158);
  flag.lineTo(254, 110);
  flag.closeSubpath();
  d.body(note.united(flag).simplified());
}

QImage draw(const Look& look) {
  // A new QImage of this format holds undefined pixels. The gradient has to be the first thing
  // painted, as it is opaque and covers the whole picture.
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, kSize, kSize);
  bg.setColorAt(0.0, look.top);
  bg.setColorAt(1.0, look.bottom);
  p.fillRect(img.rect(), bg);
  // A faint white light behind the device, about 15 percent at its centre (256, 215) and gone at a
  // distance of 282, so the far corners keep the plain gradient.
  QRadialGradient halo(QPointF(kSize * 0.5, kSize * 0.42), kSize * 0.55);
  halo.setColorAt(0.0, QColor(255, 255, 255, 38));
  halo.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.fillRect(img.rect(), halo);

  // The details use the lower background colour, darkened a little, which ties each device to its
  // own picture.
  Pen pen{p, QColor(245, 244, 250), look.bottom.darker(120), look.accent};
  switch (look.device) {
    case Device::Note:
      drawNote(pen);
      break;
    case Device::Wedge: {
      // Wrapped so that == compares the text; between two plain char pointers it would compare
      // addresses.
      const QByteArray id(look.id);
      drawWedge(pen, id == "zxspectrum" ? Wedge::Rainbow
                     : id == "c64"      ? Wedge::Breadbox
                                        : Wedge::Cartridge);
      break;
    }
    case Device::WedgeFloppy:
      drawWedge(pen, QByteArray(look.id) == "amstradcpc" ? Wedge::Tape : Wedge::Floppy);
      break;
    case Device::KeyboardMouse:
      drawKeyboardMouse(pen);
      break;
    case Device::Desktop:
      drawDesktop(pen, false, QByteArray(look.id) == "fmtowns");
      break;
    case Device::Tower:
      drawDesktop(pen, true, false);
      break;
    case Device::SoundCard:
      drawSoundCard(pen);
      break;
    case Device::Piano:
      drawPiano(pen);
      break;
    case Device::HandheldTall:
    case Device::HandheldWide:
    case Device::HandheldTwin:
    case Device::HandheldSlim:
      drawHandheld(pen, look.device);
      break;
    default:
      drawPad(pen, look.device);
      break;
  }

  // If this font isn't installed, Qt puts another in its place, so the lettering in the pictures
  // depends on the machine that draws them.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Names of ten characters or more get the smaller size to fit the width: "DREAMCAST" with 9
  // stays at 48, "WONDERSWAN" with 10 drops to 40.
  font.setPixelSize(QByteArray(look.label).size() > 9 ? 40 : 48);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, 230));
  p.drawText(QRectF(0, 392, kSize, 70), Qt::AlignCenter, QString::fromLatin1(look.label));
  // An accent line centred under the name, starting where the text box ends: 392 + 70 = 462.
  p.fillRect(QRectF(kSize / 2.0 - 36, 462, 72, 5), look.accent);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any text is drawn, because Qt's fonts need it. It also removes the options
  // it knows, such as -platform, from argc and argv, so the count is checked after it.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Creates missing parent folders too, and does nothing for a folder that exists. A failure here
  // shows up as the first picture that can't be saved.
  QDir().mkpath(out.path());
  for (const Look& look : kLooks) {
    const QString path = out.filePath(QString::fromLatin1(look.id) + QStringLiteral(".png"));
    // For PNG this number sets only the compression, and a low one means a smaller file, with no
    // loss in the picture. The first failure ends the run with 1; pictures already written stay.
    if (!draw(look).save(path, "PNG", 9)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
