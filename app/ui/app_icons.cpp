/*
 * Draws the application's icons from code points, in any colour and size. glyphFor() turns a code
 * point into a shape plus a solid or outline flag, and paint() draws that shape with QPainter
 * calls in a box of 24 by 24 units scaled to the target. A code point without a shape falls back
 * to the path from iconPath(), filled by fillPath(); if that has none either, nothing is drawn.
 * pixmap() and icon() run the same painting on transparent pixmaps, through paintedPixmap() and
 * paintedIcon().
 */
#include "ui/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/icon_paths.h"

namespace {

// Adding a shape takes three steps: a value here, a code point in glyphFor() and a case in
// paint(). None means no drawing here, and sends paint() to iconPath().
enum class Shape {
  None,
  Home,
  Search,
  Folder,
  Library,
  Stats,
  Settings,
  Info,
  MoreHoriz,
  Download,
  Pause,
  ChevronLeft,
  ChevronRight,
  Close,
  ErrorOutline,
  Queue,
  MusicNote,
  Science,
  Explore,
  Equalizer,
  Check,
  // the player's
  SkipPrevious,
  SkipNext,
  Play,
  Shuffle,
  Repeat,
  DigitOne,
  Delete,
  Edit,
  PlaylistAdd,
  ClearAll,
  DragHandle,
  Image,
  Voices,
  AudioOutput,
  Speaker,
  VideoScreen,
  Star,
  MoreVert,
  QueueMusic,
  QueueHide
};

// With outline set, the default brush is empty and the pen alone draws. Some shapes set their own
// brush and look the same either way.
struct Glyph {
  Shape shape;
  bool outline;
};

// Several code points may share a shape, as the two for Pause do. Where a shape comes in a solid
// and an outline form, each form has its own code point.
Glyph glyphFor(uint cp) {
  switch (cp) {
    case 0xE318:
      return {Shape::Home, false};
    case 0xF107:
      return {Shape::Home, true};
    case 0xE567:
      return {Shape::Search, false};
    case 0xF34B:
      return {Shape::Search, true};
    case 0xE1CB:
      return {Shape::Folder, false};
    case 0xEFBB:
      return {Shape::Folder, true};
    case 0xE378:
      return {Shape::Library, false};
    case 0xF161:
      return {Shape::Library, true};
    case 0xE0CC:
      return {Shape::Stats, false};
    case 0xEEBC:
      return {Shape::Stats, true};
    case 0xE57F:
      return {Shape::Settings, false};
    case 0xF36E:
      return {Shape::Settings, true};
    case 0xE33C:
      return {Shape::Info, false};
    case 0xE33D:
      return {Shape::Info, true};
    case 0xE402:
      return {Shape::MoreHoriz, false};
    case 0xEFF2:
      return {Shape::Download, false};
    case 0xE47F:
    case 0xE47C:
      return {Shape::Pause, false};
    case 0xE15E:
      return {Shape::ChevronLeft, false};
    case 0xE15F:
      return {Shape::ChevronRight, false};
    case 0xE168:
      return {Shape::Close, false};
    case 0xE238:
      return {Shape::ErrorOutline, true};
    case 0xE4F5:
      return {Shape::Queue, false};
    case 0xE415:
      return {Shape::MusicNote, false};
    case 0xF33D:
      return {Shape::Science, true};
    case 0xE67C:
      return {Shape::Explore, false};
    case 0xE2E3:
      return {Shape::Equalizer, false};
    case 0xE156:
    case 0xE1F6:
      return {Shape::Check, false};
    case 0xE16A:
      return {Shape::Close, false};
    case 0xE236:
      return {Shape::Equalizer, false};
    case 0xE259:
      return {Shape::SkipPrevious, false};
    case 0xE258:
      return {Shape::SkipNext, false};
    case 0xE4CB:
      return {Shape::Play, false};
    case 0xE5A1:
      return {Shape::Shuffle, false};
    case 0xE51F:
      return {Shape::Repeat, false};
    case 0xE3B9:
      return {Shape::DigitOne, false};
    case 0xE1BB:
      return {Shape::Delete, false};
    case 0xE15B:
      return {Shape::Edit, false};
    case 0xE4D2:
      return {Shape::PlaylistAdd, false};
    case 0xF0551:
      return {Shape::ClearAll, false};
    case 0xE206:
      return {Shape::DragHandle, false};
    case 0xF120:
      return {Shape::Image, true};
    case 0xE683:
      return {Shape::Voices, false};
    case 0xE070:
      return {Shape::AudioOutput, false};
    case 0xF3C1:
      return {Shape::Speaker, true};
    case 0xE32D:
      return {Shape::Speaker, false};
    case 0xE457:
      return {Shape::VideoScreen, true};
    case 0xE5F9:
      return {Shape::Star, false};
    case 0xE5FA:
      return {Shape::Star, true};
    case 0xE404:
      return {Shape::MoreVert, false};
    case 0xE4FC:
      return {Shape::QueueMusic, false};
    case 0xF2DE:
      return {Shape::QueueHide, false};
    default:
      return {Shape::None, false};
  }
}

QPainterPath gear() {
  QPainterPath path;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
    const double r = (i % 2 == 0) ? 10.0 : 7.6;
    const QPointF p0(12 + r * std::cos(a0), 12 + r * std::sin(a0));
    const QPointF p1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
    if (i == 0)
      path.moveTo(p0);
    else
      path.lineTo(p0);
    path.lineTo(p1);
  }
  path.closeSubpath();
  return path;
}

}  // namespace

namespace AppIcons {

// Asks the same two sources in the same order as paint(), so both must change together if a third
// is added.
bool known(uint codePoint) {
  return glyphFor(codePoint).shape != Shape::None || iconPath(codePoint).has_value();
}

// The path is in the 24-unit box. It is scaled by the shorter side and centred: in a rectangle of
// 48 by 24 the side is 24, the scale 1, and the drawing starts 12 from the left.
void fillPath(QPainter& p, const QRectF& r, const QPainterPath& path, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(r.width(), r.height());
  p.translate(r.center().x() - side / 2, r.center().y() - side / 2);
  p.scale(side / 24.0, side / 24.0);
  p.fillPath(path, color);
  p.restore();
}

void paint(QPainter& p, const QRectF& r, uint codePoint, const QColor& color) {
  const Glyph g = glyphFor(codePoint);
  // Returns before the save() below, since fillPath() does its own saving and scaling.
  if (g.shape == Shape::None) {
    if (const auto path = iconPath(codePoint)) fillPath(p, r, *path, color);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(r.width(), r.height());
  p.translate(r.center().x() - side / 2, r.center().y() - side / 2);
  p.scale(side / 24.0, side / 24.0);
  // Widths are in box units and scale with the icon: 2.0 becomes 4 pixels at a side of 48. The
  // stroke is centred on the edge, so a filled shape also grows by 1 unit all round and gets
  // rounded corners. Shapes that need exact edges switch the pen off.
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QBrush fill = g.outline ? QBrush(Qt::NoBrush) : QBrush(color);
  p.setPen(pen);
  p.setBrush(fill);
  // The cases change pen, brush and composition mode freely because the restore() after the switch
  // undoes it all. Leave a case with break, not return, or the caller's painter stays altered.
  switch (g.shape) {
    case Shape::Home: {
      // The door is a notch in the one outline, so it stays open in the solid form too. It is 5
      // units wide, of which the stroke leaves 3.
      QPainterPath h;
      h.moveTo(3, 11);
      h.lineTo(12, 3.5);
      h.lineTo(21, 11);
      h.lineTo(19, 11);
      h.lineTo(19, 20);
      h.lineTo(14.5, 20);
      h.lineTo(14.5, 14.5);
      h.lineTo(9.5, 14.5);
      h.lineTo(9.5, 20);
      h.lineTo(5, 20);
      h.lineTo(5, 11);
      h.closeSubpath();
      p.drawPath(h);
      break;
    }
    case Shape::Search:
      p.setBrush(Qt::NoBrush);
      // The lens is never filled; the solid form differs by its heavier stroke. The handle starts
      // just outside the ring, whose lower right point is near (14.2, 14.2).
      p.setPen(QPen(color, g.outline ? 2.0 : 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawEllipse(QPointF(10, 10), 6, 6);
      p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
      break;
    case Shape::Folder: {
      QPainterPath f;
      f.moveTo(3, 6);
      f.lineTo(9.5, 6);
      f.lineTo(11.5, 8);
      f.lineTo(21, 8);
      f.lineTo(21, 19);
      f.lineTo(3, 19);
      f.closeSubpath();
      p.drawPath(f);
      break;
    }
    case Shape::Library:
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(3, 7), QPointF(3, 21));
      p.drawLine(QPointF(3, 21), QPointF(17, 21));
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
      p.setPen(QPen(g.outline ? color : QColor(0, 0, 0, 0), 1.6));
      // In the solid form the note is cut out of the cover. Clear mode erases to transparent
      // whatever the pen colour, so black is arbitrary, and the filled brush clears the note head
      // as a full disc. The hole shows as such on a target with alpha, like the pixmaps of
      // paintedPixmap().
      if (!g.outline) {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6));
      }
      p.drawEllipse(QPointF(13, 12.5), 2, 2);
      p.drawLine(QPointF(15, 12.5), QPointF(15, 6.5));
      break;
    case Shape::Stats:
      p.setBrush(fill);
      // The three bars end on the same base line: 12 + 8, 5 + 15 and 9 + 11 all give 20.
      p.drawRect(QRectF(4, 12, 3.5, 8));
      p.drawRect(QRectF(10.25, 5, 3.5, 15));
      p.drawRect(QRectF(16.5, 9, 3.5, 11));
      break;
    case Shape::Settings: {
      QPainterPath gp = gear();
      QPainterPath hole;
      hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
      // The solid gear has its hub subtracted, and the stroke narrows that hole from radius 3.2 to
      // about 2.2. The outline form strokes the hub as a separate ring instead.
      p.drawPath(g.outline ? gp : gp.subtracted(hole));
      if (g.outline) p.drawPath(hole);
      break;
    }
    case Shape::Info:
    case Shape::ErrorOutline: {
      p.setBrush(fill);
      p.drawEllipse(QPointF(12, 12), 9, 9);
      const QColor ink = g.outline ? color : QColor(0, 0, 0, 0);
      // As in Library, the solid form erases its mark from the disc rather than drawing it in a
      // second colour.
      if (!g.outline) p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(g.outline ? ink : Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
      if (g.shape == Shape::Info) {
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        // The round cap turns a single point into a dot as wide as the pen, 2.2 units.
        p.drawPoint(QPointF(12, 7.5));
      } else {
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
      }
      break;
    }
    case Shape::MoreHoriz:
      // Without the pen the dots keep their radius of 2; the stroke would make it 3.
      p.setPen(Qt::NoPen);
      for (double x : {6.0, 12.0, 18.0}) p.drawEllipse(QPointF(x, 12), 2, 2);
      break;
    case Shape::Download:
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
      p.drawLine(QPointF(5, 20), QPointF(19, 20));
      break;
    case Shape::Pause:
      p.setPen(Qt::NoPen);
      // Both bars lie 1.5 to 5.5 units from the centre line x = 12, so the pair is centred.
      p.drawRect(QRectF(6.5, 5, 4, 14));
      p.drawRect(QRectF(13.5, 5, 4, 14));
      break;
    case Shape::ChevronLeft:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
      break;
    case Shape::ChevronRight:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
      break;
    case Shape::Close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Shape::Queue:
      p.setBrush(Qt::NoBrush);
      for (double y : {6.0, 11.0, 16.0}) p.drawLine(QPointF(3, y), QPointF(15, y));
      p.setBrush(fill);
      p.drawPolygon(QPolygonF({QPointF(17, 13), QPointF(22, 16.5), QPointF(17, 20)}));
      break;
    case Shape::MusicNote:
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(10, 17), 4, 4);
      // The stem's right edge, x = 14, meets the right edge of the note head (10 + 4).
      p.drawRect(QRectF(12, 3, 2, 14));
      p.drawRect(QRectF(12, 3, 6, 4));
      break;
    case Shape::Science: {
      // A flask: a neck, then a cone widening to a flat base, a line of liquid inside.
      p.setBrush(Qt::NoBrush);
      QPainterPath flask;
      // The path is left open at the top, where the separate line at y = 3.5 forms the lip.
      flask.moveTo(9.5, 3.5);
      flask.lineTo(9.5, 9.5);
      flask.lineTo(4.5, 19);
      flask.quadTo(4, 20.5, 5.8, 20.5);
      flask.lineTo(18.2, 20.5);
      flask.quadTo(20, 20.5, 19.5, 19);
      flask.lineTo(14.5, 9.5);
      flask.lineTo(14.5, 3.5);
      p.drawPath(flask);
      p.drawLine(QPointF(8, 3.5), QPointF(16, 3.5));
      // At y = 15 the sloping walls are near x = 6.6 and 17.4, so this line ends just inside them.
      p.drawLine(QPointF(7.2, 15), QPointF(16.8, 15));
      break;
    }
    case Shape::Explore: {
      // A compass: a ring and a needle turned north-east.
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      // The two halves of the needle share the waist from (10.6, 10.6) to (13.4, 13.4) and mirror
      // each other through the centre. One is filled, the other only stroked, with a thin pen so
      // that its inside stays open.
      p.drawPolygon(QPolygonF({QPointF(16.5, 7.5), QPointF(13.4, 13.4), QPointF(10.6, 10.6)}));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolygon(QPolygonF({QPointF(7.5, 16.5), QPointF(10.6, 10.6), QPointF(13.4, 13.4)}));
      break;
    }
    case Shape::Equalizer:
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
      {
        const double heights[] = {6, 12, 16, 10, 4};
        for (int i = 0; i < 5; ++i) {
          const double x = 4 + i * 4;
          // Each bar is centred on y = 12: the middle one, height 16, runs from 4 to 20 at x = 12.
          // The round caps add 1.1 at both ends.
          p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
      }
      break;
    case Shape::Check:
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
      break;
    case Shape::SkipPrevious:
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(6, 6, 2, 12));
      p.drawPolygon(QPolygonF({QPointF(18, 6), QPointF(18, 18), QPointF(9.5, 12)}));
      break;
    case Shape::SkipNext:
      p.setPen(Qt::NoPen);
      // The mirror image of SkipPrevious about x = 12: its triangle tip at 9.5 becomes 14.5.
      // Change the two together.
      p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(6, 18), QPointF(14.5, 12)}));
      p.drawRect(QRectF(16, 6, 2, 12));
      break;
    case Shape::Play:
      p.setPen(Qt::NoPen);
      // The triangle's box is centred at x = 13.5, but its centre of mass is near 11.7, so it
      // looks centred among the other icons.
      p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(8, 19), QPointF(19, 12)}));
      break;
    case Shape::Shuffle:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(
          QPolygonF({QPointF(3.5, 7), QPointF(7.5, 7), QPointF(15.5, 17), QPointF(20, 17)}));
      p.drawPolyline(
          QPolygonF({QPointF(3.5, 17), QPointF(7.5, 17), QPointF(15.5, 7), QPointF(20, 7)}));
      // The arrowheads have their tips on the right ends of the two crossing lines, at (20, 7) and
      // (20, 17).
      p.drawPolyline(QPolygonF({QPointF(17.5, 4.5), QPointF(20, 7), QPointF(17.5, 9.5)}));
      p.drawPolyline(QPolygonF({QPointF(17.5, 14.5), QPointF(20, 17), QPointF(17.5, 19.5)}));
      break;
    case Shape::Repeat:
      p.setBrush(Qt::NoBrush);
      // The lower half is the upper half turned by 180 degrees: (5, 11.5) becomes (19, 12.5). The
      // gaps between the halves keep the arrowheads readable.
      p.drawPolyline(QPolygonF({QPointF(5, 11.5), QPointF(5, 8), QPointF(19, 8)}));
      p.drawPolyline(QPolygonF({QPointF(16.5, 5.5), QPointF(19, 8), QPointF(16.5, 10.5)}));
      p.drawPolyline(QPolygonF({QPointF(19, 12.5), QPointF(19, 16), QPointF(5, 16)}));
      p.drawPolyline(QPolygonF({QPointF(7.5, 13.5), QPointF(5, 16), QPointF(7.5, 18.5)}));
      break;
    case Shape::DigitOne:
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(color, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(9, 7.5), QPointF(13, 4.5), QPointF(13, 19.5)}));
      p.drawLine(QPointF(9, 19.5), QPointF(17, 19.5));
      break;
    case Shape::Delete:
      p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(
          QPolygonF({QPointF(9.5, 6), QPointF(9.5, 3.8), QPointF(14.5, 3.8), QPointF(14.5, 6)}));
      p.setBrush(fill);
      // The lid and handle above are strokes; the can is a plain fill, so that the stroke does not
      // close the gap between them.
      p.setPen(Qt::NoPen);
      p.drawPolygon(
          QPolygonF({QPointF(6, 8.5), QPointF(7.3, 20.5), QPointF(16.7, 20.5), QPointF(18, 8.5)}));
      break;
    case Shape::Edit:
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(3.5, 20.5), QPointF(3.5, 16.8), QPointF(14.6, 5.7),
                               QPointF(18.3, 9.4), QPointF(7.2, 20.5)}));
      // The pencil's end is a separate piece, parallel to the shaft and about 2 units from it. A
      // pen would fill that gap.
      p.drawPolygon(
          QPolygonF({QPointF(16, 4.3), QPointF(17.6, 2.7), QPointF(21.3, 6.4), QPointF(19.7, 8)}));
      break;
    case Shape::PlaylistAdd:
      for (double y : {6.0, 10.5}) p.drawLine(QPointF(3, y), QPointF(14, y));
      // The third line is shorter than the two above it, to leave room for the plus sign.
      p.drawLine(QPointF(3, 15), QPointF(10, 15));
      p.drawLine(QPointF(17, 11), QPointF(17, 20));
      p.drawLine(QPointF(12.5, 15.5), QPointF(21.5, 15.5));
      break;
    case Shape::ClearAll:
      // The lines are all 14 units long, and each starts 2 units further left than the one above.
      p.drawLine(QPointF(7, 7), QPointF(21, 7));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      p.drawLine(QPointF(3, 17), QPointF(17, 17));
      break;
    case Shape::DragHandle:
      p.drawLine(QPointF(5, 9.5), QPointF(19, 9.5));
      p.drawLine(QPointF(5, 14.5), QPointF(19, 14.5));
      break;
    case Shape::Image:
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(6.5, 17), QPointF(10, 12.5), QPointF(13, 15.5),
                                QPointF(15, 13.5), QPointF(17.5, 17)}));
      // The picture's frame is open, so the sun needs its own brush to be a solid disc.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(15, 8.5), 1.6, 1.6);
      break;
    case Shape::Voices:
      for (double x : {6.0, 12.0, 18.0}) p.drawLine(QPointF(x, 4), QPointF(x, 20));
      // The pen goes off after the three lines, so the knobs are plain discs of radius 2.6.
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(6, 14), 2.6, 2.6);
      p.drawEllipse(QPointF(12, 8), 2.6, 2.6);
      p.drawEllipse(QPointF(18, 16), 2.6, 2.6);
      break;
    case Shape::AudioOutput:
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(3.5, 9), QPointF(7.5, 9), QPointF(12.5, 4.5),
                               QPointF(12.5, 19.5), QPointF(7.5, 15), QPointF(3.5, 15)}));
      p.setBrush(Qt::NoBrush);
      p.setPen(pen);
      // Qt counts arc angles in sixteenths of a degree from three o'clock: this one runs from -50
      // to +50 degrees, opening to the right. Its box puts the centre at (15, 12) with radius 4;
      // the wider arc below is centred at (16, 12).
      p.drawArc(QRectF(11, 8, 8, 8), -50 * 16, 100 * 16);
      p.drawArc(QRectF(9, 4, 14, 16), -50 * 16, 100 * 16);
      break;
    case Shape::Speaker:
      if (!g.outline) {
        // A solid cabinet, its cone and tweeter cut out of it.
        QPainterPath cabinet;
        // With the odd-even rule a point inside a circle lies within two outlines and stays
        // unpainted. The holes therefore need no Clear mode and leave the background as it is.
        cabinet.setFillRule(Qt::OddEvenFill);
        cabinet.addRoundedRect(QRectF(5, 2, 14, 20), 2.5, 2.5);
        cabinet.addEllipse(QPointF(12, 14), 3.2, 3.2);
        cabinet.addEllipse(QPointF(12, 7), 1.6, 1.6);
        p.setPen(Qt::NoPen);
        p.drawPath(cabinet);
        break;
      }
      p.drawRoundedRect(QRectF(6, 3, 12, 18), 2, 2);
      p.drawEllipse(QPointF(12, 14), 3, 3);
      // The default brush is empty in the outline form, so the small disc sets its own.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(12, 7), 1.3, 1.3);
      break;
    case Shape::VideoScreen:
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(3, 4.5, 18, 12.5), 1.5, 1.5);
      p.drawLine(QPointF(8, 20), QPointF(16, 20));
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      // The triangle is centred at y = 10.75, the middle of the screen's frame (4.5 + 12.5 / 2).
      p.drawPolygon(QPolygonF({QPointF(10.2, 7.8), QPointF(10.2, 13.7), QPointF(15, 10.75)}));
      break;
    case Shape::Star: {
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        // Ten points, 36 degrees apart, alternate between the outer and inner radius. The first is
        // at -90 degrees, which is up because y grows downwards: (12, 3.1). The centre sits at
        // 12.6 rather than 12 because the lower tips reach only about 7.7 below it, against 9.5
        // for the top one.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = (i % 2 == 0) ? 9.5 : 4.2;
        star << QPointF(12 + r * std::cos(a), 12.6 + r * std::sin(a));
      }
      p.setPen(g.outline ? QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                         : Qt::NoPen);
      p.drawPolygon(star);
      break;
    }
    case Shape::MoreVert:
      p.setPen(Qt::NoPen);
      for (double y : {6.0, 12.0, 18.0}) p.drawEllipse(QPointF(12, y), 2, 2);
      break;
    case Shape::QueueMusic:
    case Shape::QueueHide:
      // Both shapes share these lines; the last one is short to leave the corner for the note or
      // the chevron.
      for (double y : {6.0, 11.0}) p.drawLine(QPointF(3, y), QPointF(15, y));
      p.drawLine(QPointF(3, 16), QPointF(10, 16));
      if (g.shape == Shape::QueueMusic) {
        p.drawLine(QPointF(19, 17.5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(22, 5));
        p.setPen(Qt::NoPen);
        // The note head reaches x = 19.1 and so joins the stem, which is stroked around x = 19.
        p.drawEllipse(QPointF(16.5, 17.5), 2.6, 2.6);
      } else {
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(13.5, 14), QPointF(17.25, 17.75), QPointF(21, 14)}));
      }
      break;
    // Already handled before the switch; listed so that the switch covers the whole enum.
    case Shape::None:
      break;
  }
  p.restore();
}

// The size is in logical pixels: 20 at a ratio of 2 gives a pixmap of 40 by 40, while the callback
// still paints in a square of 20 by 20.
QPixmap paintedPixmap(int size, qreal dpr,
                      const std::function<void(QPainter& p, const QRectF& square)>& paint) {
  QPixmap pm(QSize(size, size) * dpr);
  // Must be set before the painter is opened, so that the painter scales logical coordinates to
  // the larger pixmap.
  pm.setDevicePixelRatio(dpr);
  // A new QPixmap has undefined contents. The transparent fill also gives it the alpha that shapes
  // cut out with Clear mode rely on.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  paint(p, QRectF(0, 0, size, size));
  return pm;
}

// An unknown code point gives a fully transparent pixmap, not a null one; known() tells
// beforehand.
QPixmap pixmap(uint codePoint, const QColor& color, int size, qreal dpr) {
  return paintedPixmap(size, dpr, [&](QPainter& p, const QRectF& square) {
    paint(p, square, codePoint, color);
  });
}

QIcon paintedIcon(int size, const std::function<void(QPainter& p, const QRectF& square)>& paint) {
  QIcon out;
  // The callback runs twice, once per ratio, so it must draw the same thing both times. Painting
  // anew at 2.0 keeps the icon sharp on a dense screen, where an enlarged pixmap would blur.
  for (const qreal dpr : {1.0, 2.0}) out.addPixmap(paintedPixmap(size, dpr, paint));
  return out;
}

QIcon icon(uint codePoint, const QColor& color, int size) {
  // Capturing by reference works here because paintedIcon() calls the function before it returns
  // and does not keep it.
  return paintedIcon(size, [&](QPainter& p, const QRectF& square) {
    paint(p, square, codePoint, color);
  });
}

}  // namespace AppIcons
