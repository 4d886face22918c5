#pragma once
// Shared pieces of the artwork tests: small generated pictures, a temporary cache folder
// for the one artwork store, and files made in a temporary folder.

#include "catalogue/catalogue_fixture.h"
#include "player/artwork_cache.h"
#include "ui/test_util.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "support/qstring_print.h"

// A picture of one colour, or of two colours side by side in the given share.
inline QImage solidImage(const QColor& c, QSize size = QSize(32, 32)) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

inline QImage splitImage(const QColor& a, const QColor& b, double shareOfA,
                         QSize size = QSize(64, 64)) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(b);
  QPainter p(&img);
  p.fillRect(QRectF(0, 0, size.width() * shareOfA, size.height()), a);
  return img;
}

inline QByteArray encoded(const QImage& img, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes;
}

inline QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

// Points the one artwork store at a fresh cache folder for each test.
class ArtworkStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(tmp.isValid());
    ArtworkCache::instance().setCacheRoot(tmp.filePath(QStringLiteral("cache")));
  }
  void TearDown() override { catalogue_timing::setScale(1.0); }

  QString cacheFiles() const {
    return QDir(ArtworkCache::instance().artworkFolder())
        .entryList(QDir::Files | QDir::Hidden)
        .join(QLatin1Char(','));
  }

  QTemporaryDir tmp;
};
