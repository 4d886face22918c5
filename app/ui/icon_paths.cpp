/*
 * Turns icon texts into QPainterPaths and keeps the results by code point. iconPath looks in its
 * static hash first and, on a miss, searches the kIcons table and hands the text to a Parser
 * through parseIconPath. The parser walks the text once, left to right: parse picks the command
 * letter, command reads its numbers and appends to the path. The pen state, which is the current
 * point, the sub-path's start and the last control point, carries over from one command to the
 * next, so their order in a text matters.
 */
#include "ui/icon_paths.h"

#include <QHash>
#include <cctype>
#include <cstdlib>

namespace {

// The table is searched from the top, so if a code point stood in it twice, the first entry would
// win.
struct Entry {
  uint codePoint;
  const char* path;
};

// Drawn for this program on the 24 x 24 grid.
constexpr Entry kIcons[] = {
    {0xE429,
     "R3 7 2.4 2 R10.6 7 10.4 2 O8 8 2.6 R3 15 10.4 2 R18.6 15 2.4 2 O16 16 2.6"},  // filters
    {0xE164, "R3 6 18 2 R3 11 12 2 R3 16 6 2"},                                     // sort
    {0xE5D8, "M11 20V8l-5.5 5.5-1.4-1.4L12 4.2l7.9 7.9-1.4 1.4L13 8v12z"},          // up
    {0xE5DB, "M11 4v12l-5.5-5.5-1.4 1.4L12 19.8l7.9-7.9-1.4-1.4L13 16V4z"},         // down
    {0xE037, "M8 5v14l11-7z"},                                                      // play
    {0xE1C4, "O12 12 10 M10 8v8l6-4z"},                                             // play circle
    {0xE03E, "M3 8h18v12H3z O8 14 2.6 R13 11 5 1.6 R13 15 5 1.6 M5 7.6 17.3 3.2 18 4.6 8.6 8z"},
    {0xE65F, "M12 2l2.4 7.6L22 12l-7.6 2.4L12 22l-2.4-7.6L2 12l7.6-2.4z"},  // surprise
    {0xE05F, "R3 6 12 2 R3 10 12 2 R3 14 8 2 M15 13v8l6-4z"},               // play all
    {0xE892, "M3 4h9l9 8-9 8H3z O8 12 1.6"},                                // tag
    {0xE7FD, "O12 8 4 M4 20c0-4 4-6 8-6s8 2 8 6z"},                         // person
    {0xF233,
     "O9 8 3.2 O16.5 9 2.6 M2.5 19c0-3.5 3-5.5 6.5-5.5s6.5 2 6.5 5.5z "
     "M16.2 19c0-2-.6-3.6-1.7-4.7.9-.4 2-.6 3.2-.6 2.5 0 4.3 1.6 4.3 4.3v1z"},    // groups
    {0xE019, "O12 12 10 O12 12 2.5"},                                             // album
    {0xE03D, "+R3 6 12 2 R3 10 12 2 R3 14 8 2 O16 17 3 R17 5 2 12 R17 5 5 2.4"},  // playlist
    {0xE02C,
     "M3 5h18v14H3z R5 7 2 2 R5 11 2 2 R5 15 2 2 R17 7 2 2 R17 11 2 2 R17 15 2 2 "
     "R9 7 6 10"},                                                          // production
    {0xE04B, "M2 6h14v12H2z M16 10.5 22 7v10l-6-3.5z"},                     // video
    {0xE22C, "R9 6 6 15 R2.5 11 6 10 R15.5 14 6 7"},                        // podium
    {0xF090, "R5 18 14 2 M9.5 14.5 5 10l1.4-1.4 3.1 3.1 8.1-8.1L19 5z"},    // local copy
    {0xE866, "M6 3h12v18l-6-4-6 4z"},                                       // library mark
    {0xE431, "R3 6 2 13 R3 19 15 2 M7 2h14v14H7z M15 2v6l-2-1.3L11 8V2z"},  // collection
    {0xE889, "O14 12 7.5 O14 12 5.5 R13 7.5 2 3.5 R13 11 4.5 2 M1 12 3.8 8.8 6.4 12z"},  // history
    {0xE0B8, "R6 7 15 2 R4.5 11 15 2 R3 15 15 2"},          // clear all
    {0xE5CF, "M7.4 8.6 12 13.2l4.6-4.6L18 10l-6 6-6-6z"},   // expand
    {0xE5CE, "M7.4 15.4 12 10.8l4.6 4.6L18 14l-6-6-6 6z"},  // collapse
    {0xE89E, "M3 3h9v2H5v14h14v-7h2v9H3z M14 3h7v7h-2V6.4l-8.3 8.3-1.4-1.4L17.6 5H14z"},  // open
    {0xE86C, "O12 12 10 M10 16.4 6 12.4l1.4-1.4 2.6 2.6 6.6-6.6L18 8.4z"},                // checked
    {0xE836, "O12 12 10 O12 12 8"},                                            // unchecked
    {0xE8EF, "R3 5 4 4 R9 5 12 4 R3 10 4 4 R9 10 12 4 R3 15 4 4 R9 15 12 4"},  // list
    {0xE9B0, "R3 3 8 8 R13 3 8 8 R3 13 8 8 R13 13 8 8"},                       // grid
    {0xE5C3,
     "R4 4 4 4 R10 4 4 4 R16 4 4 4 R4 10 4 4 R10 10 4 4 R16 10 4 4 R4 16 4 4 "
     "R10 16 4 4 R16 16 4 4"},  // small tiles
    {0xF053,
     "M12 5V2L8 6l4 4V7c3.3 0 6 2.7 6 6s-2.7 6-6 6-6-2.7-6-6H4c0 4.4 3.6 8 8 8s8-3.6 "
     "8-8-3.6-8-8-8z"},                          // restart
    {0xE5D4, "O12 6 2 O12 12 2 O12 18 2"},       // more
    {0xE88E, "O12 12 10 R11 11 2 6 R11 7 2 2"},  // info
    {0xEF4F, "M4 4h16l-6 8v6l-4 2v-8z"},         // filtered
    {0xE1DB, "O12 12 10 O12 12 7.5 O12 12 4"},   // relevance
    {0xE838, "M12 2.5l2.9 6.2 6.6.6-5 4.5 1.5 6.6L12 17l-6 3.4 1.5-6.6-5-4.5 6.6-.6z"},  // star
    {0xE8E5, "M3 17 9 11l4 4 6.5-6.5L17 6h5v5l-2.3-2.3L13 17.5l-4-4-4.6 4.6z"},          // popular
    {0xE916, "M3 5h18v16H3z R5 9 14 10 R7 2 2 3 R15 2 2 3"},                             // year
    {0xE043,
     "M4 7h3.5l8 10H20v-2l3 3-3 3v-2h-5.5l-8-10H4z M4 17h3.5l2-2.5 1.3 1.6L8.5 19H4z "
     "M14.5 7H20V5l3 3-3 3V9h-4.5l-1.5 1.9-1.3-1.6z"},  // random
    {0xE24B, "R4 12 4 8 R10 6 4 14 R16 9 4 11"},        // charts
    {0xE322,
     "M6 6h12v12H6z R9 9 6 6 R8 2 2 4 R14 2 2 4 R8 18 2 4 R14 18 2 4 R2 8 4 2 "
     "R2 14 4 2 R18 8 4 2 R18 14 4 2"},                                  // chip
    {0xEA65, "M3 21 8 8l8 8z O15 5 1.5 O19 9 1.5 O19.5 4 1 O12 3.5 1"},  // party
    {0xE574, "M12 2l5.5 9h-11z O17.5 17.5 4 R3 13.5 8 8"},               // prod types
    {0xE80B, "O12 12 10 O12 12 8 R11 4 2 7 R11 13 2 7 R4 11 16 2"},      // origin
    {0xE30A, "M2 4h20v13H2z R4 6 16 9 R8 19 8 2"},                       // platform
    {0xE338,
     "M2 7h20v10H2z R5 11 5 2 R6.5 9.5 2 1.5 R6.5 13 2 1.5 O15.5 10.5 1.2 O18 13 1.2"},  // arcade
    {0xE0AF, "M3 3h10v18H3z R13 8 8 13 R5 5 2 2 R9 5 2 2 R5 9 2 2 R9 9 2 2 R15 11 4 2"},
    {0xE86F, "M9.4 16.6 4.8 12l4.6-4.6L8 6l-6 6 6 6z M14.6 16.6 19.2 12l-4.6-4.6L16 6l6 6-6 6z"},
    {0xE54E, "M3 4h9l9 8-9 8H3z O8 12 1.6"},  // category
    {0xE405, "+O9 17 4 R11 3 2 14 R11 3 8 4"},  // music note
    {0xE5C8, "M4 11h12.2l-5.6-5.6L12 4l8 8-8 8-1.4-1.4 5.6-5.6H4z"},  // see all
    {0xE945, "+O9 6 1.8 O15 6 1.8 O9 12 1.8 O15 12 1.8 O9 18 1.8 O15 18 1.8"},  // drag handle
    {0xE2BD, "+O7 14 4.5 O12 10 5.5 O17.5 13.5 4.5 R7 13 10.5 5.5"},  // cloud
    {0xE149, "M3 4h18v4H3z R4 9 16 11 R9 11 6 2"},                  // archive
    // The catalogue browsers.
    {0xE2A3, "M2 5h7l2 2h11v13H2z"},                                   // folder
    {0xF091, "+M6 8h6l2 2h8v10H6z M2 4h6l2 2h1v2H9L7 6H4v11H2z"},      // folders
    {0xF093, "O8 8 5.5 O8 8 1.5 R15.5 3 6 2 R15.5 7 6 2 R3 16 18 2 R3 20 12 2"},  // by album
    {0xEE67, "O12 12 10 O12 12 2.5"},                                  // albums
    {0xE076, "O12 12 10 O12 12 2.5"},                                  // album
    {0xE497, "+O9 8 4 M1.5 20c0-4 3.5-6 7.5-6s7.5 2 7.5 6z R18 3 2 9.5 O17 12.5 2.2"},  // artists
    {0xF0DB,
     "O9 8 3.2 O16.5 9 2.6 M2.5 19c0-3.5 3-5.5 6.5-5.5s6.5 2 6.5 5.5z "
     "M16.2 19c0-2-.6-3.6-1.7-4.7.9-.4 2-.6 3.2-.6 2.5 0 4.3 1.6 4.3 4.3v1z"},  // groups
    {0xE2EE,
     "O9 8 3.2 O16.5 9 2.6 M2.5 19c0-3.5 3-5.5 6.5-5.5s6.5 2 6.5 5.5z "
     "M16.2 19c0-2-.6-3.6-1.7-4.7.9-.4 2-.6 3.2-.6 2.5 0 4.3 1.6 4.3 4.3v1z"},  // group
    {0xE4F0, "O12 12 10 O12 12 8 R11 4 2 16 R4 11 16 2"},                     // countries
    {0xF05BF, "M5 2h9l5 5v15H5z R8 11 8 2 R8 15 8 2 R8 7 4 2"},                // file format
    {0xE384, "R3 5 12 2 R3 9 12 2 R3 13 8 2 R17 4 2 12 O15.5 17 3"},           // all songs
    {0xE07E, "M3 5h18v16H3z R5 9 14 10 R7 2 2 3 R15 2 2 3 R7 11 3 3"},         // all years
    {0xF01A,
     "+M7 3h10v6c0 3-2 5-5 5s-5-2-5-5z R11 13 2 5 R7.5 18 9 3 "
     "M3 4h4v2H5v1c0 1 .8 2 2 2v2c-2.4 0-4-1.6-4-4z M21 4h-4v2h2v1c0 1-.8 2-2 2v2c2.4 0 4-1.6 4-4z"},
    {0xE4CE, "M8 5v14l11-7z"},                                         // play
    // the account's
    {0xE627,
     "M4 12C4 7.6 7.6 4 12 4h3V1.5l4.5 4-4.5 4V7h-3c-2.8 0-5 2.2-5 5z "
     "M20 12c0 4.4-3.6 8-8 8H9v2.5l-4.5-4 4.5-4V17h3c2.8 0 5-2.2 5-5z"},            // sync
    {0xE158, "M2 5h20v14H2z M4.5 7.5 12 12.5l7.5-5v1.7L12 14.2 4.5 9.2z"},           // mail
    {0xE9BA, "M3 3h10v4h-2V5H5v14h6v-2h2v4H3z M15 7l5 5-5 5v-3.5H8v-3h7z"},         // log out
    {0xE16F, "M2 8h8v2H4v4h6v2H2z M14 8h8v8h-8v-2h6v-4h-6z M3.5 3 5 1.5 20.5 21 19 22.5z"},  // unlink
    {0xE002, "M12 2 23 21H1z M11 9h2v6h-2z M11 17h2v2h-2z"},                         // warning
    {0xE1B1, "M2 4h16v3h-2V6H4v9h7v2H2z M13 9h9v12h-9z M15 11v7h5v-7z"},             // devices
    {0xE87D,
     "M12 21C5 15 2 12 2 8.5 2 5.5 4.5 3 7.5 3c1.7 0 3.4.9 4.5 2.2C13.1 3.9 14.8 3 16.5 3 "
     "19.5 3 22 5.5 22 8.5 22 12 19 15 12 21z"},                                     // favourite
    {0xE7FF,
     "O12 8 4 O12 8 2.3 M4 20c0-4 4-6 8-6s8 2 8 6z M6.3 18.2c.8-1.5 3-2.5 5.7-2.5s4.9 1 5.7 2.5z"},
    // person, outlined
};

// Good for one parse: s_ moves through the caller's text, which is not copied and must stay alive,
// non-null and zero-terminated meanwhile.
class Parser {
public:
  explicit Parser(const char* s) : s_(s) {}

  QPainterPath parse() {
    // A leading "+" unites overlapping sub-paths instead of cutting holes.
    const bool unite = *s_ == '+';
    // Only the very first character counts. After a space, "+" is no command and the path comes
    // out empty.
    if (unite) ++s_;
    // With odd-even fill, "O12 12 10 O12 12 2.5" is a disc with a hole of radius 2.5. With winding
    // fill, overlaps stay filled as long as the outlines turn the same way. Qt adds circles and
    // rectangles clockwise, so a drawn outline that overlaps them under "+" must run clockwise
    // too.
    path_.setFillRule(unite ? Qt::WindingFill : Qt::OddEvenFill);
    char cmd = 0;
    while (skip()) {
      // Without a new letter the previous command repeats. In "M11 20V8l-5.5 5.5-1.4-1.4" the pen
      // goes to (11, 8), then (5.5, 13.5), and the second pair, still an "l", takes it to (4.1,
      // 12.1). The cast matters because isalpha is undefined for negative char values.
      if (std::isalpha(static_cast<unsigned char>(*s_))) cmd = *s_++;
      if (!command(cmd)) break;
    }
    return path_;
  }

private:
  // Commas count as blanks here. Returns false at the end of the text, which ends the loop in
  // parse.
  bool skip() {
    while (*s_ && (std::isspace(static_cast<unsigned char>(*s_)) || *s_ == ',')) ++s_;
    return *s_ != 0;
  }
  // strtod stops at the first character that cannot continue the number, so texts need no
  // separators: "6.6.6-5" reads as 6.6, 0.6 and -5. Where no number stands, it gives 0 and s_
  // stays put.
  double num() {
    skip();
    char* end = nullptr;
    const double v = std::strtod(s_, &end);
    s_ = end;
    return v;
  }
  QPointF point(bool rel) {
    // Separate declarators are evaluated left to right, so x is read before y. As arguments of one
    // call, the two reads would have no fixed order.
    const double x = num(), y = num();
    return rel ? cur_ + QPointF(x, y) : QPointF(x, y);
  }
  bool command(char cmd) {
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
      case 'M':
        // A relative move counts from the current point, which is (0, 0) at the beginning of a
        // text.
        cur_ = start_ = point(rel);
        path_.moveTo(cur_);
        // Further pairs after a move are lines, as in SVG.
        while (nextIsNumber()) lineTo(point(rel));
        return true;
      case 'L':
        lineTo(point(rel));
        return true;
      case 'H':
        lineTo(QPointF(rel ? cur_.x() + num() : num(), cur_.y()));
        return true;
      case 'V':
        lineTo(QPointF(cur_.x(), rel ? cur_.y() + num() : num()));
        return true;
      case 'C': {
        // All three points of a relative curve are offsets from the same current point, so cur_
        // may change only after the last one is read.
        const QPointF c1 = point(rel), c2 = point(rel), e = point(rel);
        path_.cubicTo(c1, c2, e);
        lastCtrl_ = c2;
        cur_ = e;
        return true;
      }
      case 'S': {
        // The first control point mirrors the previous one about the current point, for a smooth
        // join. In "M4 20c0-4 4-6 8-6s8 2 8 6z" the first curve ends at (12, 14) with control
        // point (8, 14), so this one starts with (16, 14). After a line, lastCtrl_ equals cur_ and
        // so does c1.
        const QPointF c1 = 2 * cur_ - lastCtrl_;
        const QPointF c2 = point(rel), e = point(rel);
        path_.cubicTo(c1, c2, e);
        lastCtrl_ = c2;
        cur_ = e;
        return true;
      }
      case 'Q': {
        const QPointF c = point(rel), e = point(rel);
        path_.quadTo(c, e);
        lastCtrl_ = c;
        cur_ = e;
        return true;
      }
      case 'Z':
        path_.closeSubpath();
        // Closing takes the pen back to where the sub-path began, so a relative command that
        // follows counts from there.
        cur_ = lastCtrl_ = start_;
        return true;
      // Circles and rectangles are absolute in either letter case. They leave cur_ alone but move
      // the path's own position, so an outline that follows one must begin with a move.
      case 'O': {
        const double cx = num(), cy = num(), r = num();
        path_.addEllipse(QPointF(cx, cy), r, r);
        return true;
      }
      case 'R': {
        const double x = num(), y = num(), w = num(), h = num();
        path_.addRect(QRectF(x, y, w, h));
        return true;
      }
      // An unknown letter, such as SVG's arc "A", or numbers before any letter end the parse. The
      // path built so far is returned and no error is reported.
      default:
        return false;
    }
  }
  // Lets the move command take its extra pairs itself. Back in the parse loop they would repeat
  // the move and start new sub-paths. In "M16 10.5 22 7" the second pair is a line to (22, 7),
  // while start_ stays at (16, 10.5) for the closing.
  bool nextIsNumber() {
    skip();
    return *s_ && (std::isdigit(static_cast<unsigned char>(*s_)) || *s_ == '-' || *s_ == '.');
  }
  // Straight segments go through here so that the control point is reset with the pen, and a
  // smooth curve after a line does not mirror an older curve.
  void lineTo(const QPointF& p) {
    path_.lineTo(p);
    cur_ = lastCtrl_ = p;
  }

  const char* s_;
  QPainterPath path_;
  QPointF cur_, start_, lastCtrl_;
};

}  // namespace

QPainterPath parseIconPath(const char* text) { return Parser(text).parse(); }

// The hash has no lock, hence the GUI thread only. Returning a path by value is cheap, as
// QPainterPath shares its data until one copy is changed.
std::optional<QPainterPath> iconPath(uint codePoint) {
  static QHash<uint, QPainterPath> parsed;
  if (auto it = parsed.constFind(codePoint); it != parsed.cend()) return *it;
  for (const Entry& e : kIcons)
    if (e.codePoint == codePoint) return *parsed.insert(codePoint, parseIconPath(e.path));
  // Unknown code points are not remembered, so each request for one searches the whole table
  // again.
  return std::nullopt;
}
