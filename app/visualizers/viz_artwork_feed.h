#pragma once
// VizArtworkFeed: hands the current track's artwork to the engine, which draws it behind
// the effects. The picture is found through the artwork store (address, album folder, then
// the music file's own pictures), decoded off the UI thread (every frame of an animated
// picture, bounded in count and size) and uploaded as straight RGBA; animated pictures are
// stepped by a timer at their frame delays (at least 20 ms). A burst of track changes ends
// with one load for the last track. When the store answers that the picture is still
// downloading, the feed waits for that download's end and loads it then, once per track,
// instead of leaving the track without its artwork. UI thread.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QuavenAudio;

struct VizTrackArt {
  QString artworkUrl;
  QString localFilePath;
  QString album;
  QString albumDir;
  QString key() const { return artworkUrl + QLatin1Char('|') + localFilePath; }
};

class VizArtworkFeed : public QObject {
  Q_OBJECT
public:
  struct Finder {
    // A path that exists now, or none (a download may have been started).
    std::function<QCoro::Task<std::optional<QString>>(const VizTrackArt&)> remote;
    std::function<QCoro::Task<std::optional<QString>>(const QString& localFilePath)> local;
  };
  // The artwork store's finder, and its download-ended signal connected to downloadEnded.
  static Finder storeFinder();

  struct Frame {
    QImage image;  // RGBA8888, straight alpha
    int delayMs = 0;
  };
  // Decodes up to kMaxFrames frames no larger than kMaxSide on a side (any thread).
  static QList<Frame> decodeFrames(const QString& path);
  static constexpr int kMaxFrames = 240;
  static constexpr int kMaxSide = 1024;

  VizArtworkFeed(QuavenAudio& audio, Finder finder, QObject* parent = nullptr);
  ~VizArtworkFeed() override;

  void setTrack(const VizTrackArt& art);
  void setOpacity(double opacity) { opacity_ = opacity; }
  // A download of the store ended: a track waiting for it loads again.
  void downloadEnded(const QString& url);

  int uploads() const { return uploads_; }
  bool animating() const { return animTimer_.isActive(); }

signals:
  void loadFinished();

private:
  QCoro::Task<void> load();
  void upload(const Frame& frame);
  void stepAnimation();

  QuavenAudio& audio_;
  Finder finder_;
  VizTrackArt art_;
  QString artKey_;
  bool loading_ = false;
  QString waitingUrl_;  // a download this track waits for
  QString waitedKey_;   // the track that already waited once
  QList<Frame> frames_;
  int frameIndex_ = 0;
  QTimer animTimer_;
  double opacity_ = 0.3;
  int uploads_ = 0;
};
