// An engine frame as the view keeps it: copied into the screen's pixel format (opaque
// frames as such), written over in place by the next frame while nobody else holds it, and
// flattened onto black where the view stands on black; or, in the screen's byte order,
// shown from the engine's own buffer while it is held.
#include <gtest/gtest.h>

#include "visualizers/viz_frame_source.h"

#include <QImage>
#include <QPainter>
#include <tuple>
#include <vector>

namespace {

// Premultiplied RGBA rows as the engine hands them over, `pad` bytes after each row.
struct Rgba {
  int width, height, pad = 0;
  std::vector<uchar> bytes;
  Rgba(int w, int h, int padding = 0) : width(w), height(h), pad(padding) {
    bytes.assign(size_t(stride()) * h, 0xEE);  // padding the copy must not read as pixels
  }
  qsizetype stride() const { return width * 4 + pad; }
  void set(int x, int y, uchar r, uchar g, uchar b, uchar a) {
    uchar* p = &bytes[size_t(y * stride() + x * 4)];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  void fill(uchar r, uchar g, uchar b, uchar a) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) set(x, y, r, g, b, a);
  }
  bool store(QImage& into) const {
    return storeRgbaFrame(bytes.data(), width, height, stride(), into);
  }
};

// The stored word of a pixel: 0xAARRGGBB, premultiplied.
quint32 word(const QImage& img, int x, int y) {
  return reinterpret_cast<const quint32*>(img.constScanLine(y))[x];
}

}  // namespace

TEST(EngineFramePicture, PixelsAndFormatFollowTheFrame) {
  // Widths around the four pixels copied at a time, rows with padding after them.
  for (auto [w, h, pad] : {std::tuple{1, 2, 0}, {3, 2, 4}, {4, 2, 0}, {7, 3, 12}, {9, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " pad " << pad);
    Rgba frame(w, h, pad);
    frame.fill(10, 20, 30, 255);
    frame.set(w - 1, h - 1, 200, 100, 50, 255);
    QImage into;
    EXPECT_TRUE(frame.store(into)) << "every pixel opaque";
    ASSERT_EQ(into.size(), QSize(w, h));
    EXPECT_EQ(into.format(), QImage::Format_RGB32);
    EXPECT_EQ(word(into, 0, 0), 0xFF0A141Eu);
    EXPECT_EQ(word(into, w - 1, h - 1), 0xFFC86432u);

    // One see-through pixel anywhere, the last one included, keeps the alpha.
    frame.set(w - 1, h - 1, 64, 0, 32, 128);
    EXPECT_FALSE(frame.store(into));
    EXPECT_EQ(into.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(word(into, w - 1, h - 1), 0x80400020u);
    EXPECT_EQ(word(into, 0, 0), 0xFF0A141Eu);
  }
  QImage into(4, 4, QImage::Format_RGB32);
  EXPECT_FALSE(storeRgbaFrame(nullptr, 4, 4, 16, into));
  EXPECT_TRUE(into.isNull()) << "no frame shows nothing";
}

TEST(EngineFramePicture, OnePictureWhileTheSizeStaysAndNoneWrittenUnderAHolder) {
  Rgba frame(6, 4);
  frame.fill(255, 0, 0, 255);
  QImage into;
  frame.store(into);
  const uchar* first = into.constBits();

  // The next frame of the same size goes into the same pixels.
  frame.fill(0, 255, 0, 255);
  frame.store(into);
  EXPECT_EQ(into.constBits(), first);
  EXPECT_EQ(word(into, 2, 2), 0xFF00FF00u);

  // Someone holds the picture (a grab, a test): it keeps what it showed.
  const QImage held = into;
  frame.fill(0, 0, 255, 255);
  frame.store(into);
  EXPECT_EQ(word(held, 2, 2), 0xFF00FF00u);
  EXPECT_EQ(word(into, 2, 2), 0xFF0000FFu);
  EXPECT_NE(into.constBits(), held.constBits());

  // Another size: a picture of that size.
  Rgba larger(9, 5);
  larger.fill(1, 2, 3, 255);
  larger.store(into);
  EXPECT_EQ(into.size(), QSize(9, 5));
  EXPECT_EQ(word(into, 8, 4), 0xFF010203u);
}

TEST(EngineFramePicture, FlattenedOntoBlackAsItShowsOverBlack) {
  Rgba frame(5, 1);
  frame.fill(0, 0, 0, 0);            // see-through
  frame.set(1, 0, 100, 50, 0, 128);  // half orange, premultiplied
  frame.set(2, 0, 9, 8, 7, 255);
  frame.set(3, 0, 1, 1, 1, 1);
  QImage img;
  ASSERT_FALSE(frame.store(img));
  QImage painted(5, 1, QImage::Format_RGB32);
  painted.fill(Qt::black);
  {
    QPainter p(&painted);
    p.drawImage(0, 0, img);
  }
  flattenOntoBlack(img);
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(img.pixel(x, 0), painted.pixel(x, 0)) << x;
}

// A frame in the screen's byte order is shown from the engine's buffer: the buffer stays
// pinned while any copy of the picture lives, and writing into the picture copies it.
namespace {
std::vector<int32_t> bgraLeasesReleased;
void recordBgraRelease(int32_t token) { bgraLeasesReleased.push_back(token); }
}  // namespace

TEST(EngineFramePicture, AScreenOrderFrameIsShownInPlaceWhileAnyCopyHoldsIt) {
  std::vector<quint32> words = {0xFF102030u, 0xFF405060u, 0x80402010u, 0xFF000000u};
  const auto lease = [&](int32_t token, int count) {
    QuavenVizFrame f{};
    f.pixels = reinterpret_cast<const uint8_t*>(words.data());
    f.width = count;
    f.height = 1;
    f.stride = count * 4;
    f.token = token;
    return VizFrame(f, recordBgraRelease, true);
  };
  bgraLeasesReleased.clear();
  QImage shown;
  EXPECT_TRUE(showBgraFrame(lease(7, 2), shown));  // the two opaque pixels
  EXPECT_EQ(shown.format(), QImage::Format_RGB32);
  EXPECT_EQ(shown.constBits(), reinterpret_cast<const uchar*>(words.data())) << "copied";
  EXPECT_EQ(shown.pixel(1, 0), 0xFF405060u);
  QImage held = shown;
  EXPECT_FALSE(showBgraFrame(lease(8, 4), shown));  // the next frame, see-through
  EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_TRUE(bgraLeasesReleased.empty()) << "released while a copy still shows it";
  held = QImage();
  EXPECT_EQ(bgraLeasesReleased, std::vector<int32_t>{7});
  flattenOntoBlack(shown);  // writing: the picture becomes a copy of its own
  EXPECT_NE(shown.constBits(), reinterpret_cast<const uchar*>(words.data()));
  EXPECT_EQ(words[2], 0x80402010u) << "the engine's buffer was written";
  EXPECT_EQ(bgraLeasesReleased, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(shown.pixel(2, 0), 0xFF402010u);
}
