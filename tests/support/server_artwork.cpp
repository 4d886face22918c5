// The loopback catalogue's pictures: every "/img/<kind>/<name>.png" is a small cover drawn
// from its name (a gradient of two hues and a few discs), so that the catalogue's screens
// show real artwork when the server is run by hand. Addresses in the data set are written
// as "{origin}/img/...": the server puts the request's origin in when it answers.
#include "support/catalogue_server.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

namespace {

QByteArray coverPng(const QString& name) {
  const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
  const auto byte = [&](int i) { return int(quint8(h.at(i % h.size()))); };
  QImage image(256, 256, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, 256, 256);
  ground.setColorAt(0, QColor::fromHsv(byte(0) * 360 / 256, 150 + byte(1) % 80, 150 + byte(2) % 90));
  ground.setColorAt(1, QColor::fromHsv(byte(3) * 360 / 256, 170 + byte(4) % 80, 70 + byte(5) % 90));
  p.fillRect(image.rect(), ground);
  for (int i = 0; i < 4; ++i) {
    const QPointF c(byte(6 + i) % 256, byte(10 + i) % 256);
    const double r = 30 + byte(14 + i) % 70;
    QRadialGradient disc(c, r);
    disc.setColorAt(0, QColor(255, 255, 255, 120));
    disc.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, r, r);
  }
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace

void installArtworkHandlers(CatalogueServer& server) {
  server.setPath(QStringLiteral("/img/*"), [](const ServerRequest& req) {
    if (!req.path.endsWith(QLatin1String(".png")))
      return ServerResponse::html(404, "<html>no</html>");
    return ServerResponse::bytes(coverPng(req.path), "image/png");
  });
}
