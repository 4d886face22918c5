#pragma once
// The video panel's logic without a web view: the provider ids of a video address, the
// small HTML page that embeds the provider's player (every id and address escaped or
// JSON-encoded before it goes in, frames only from http and https addresses), the filter
// of the web view's navigations, and VideoEmbedState, which reads the page's script
// messages ("state:…", "t:…", "err:…"), keeps the playing state and reports a dead or
// private video once. No widgets; UI thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "catalogue/song_context.h"

namespace videoembed {

// Where the page comes from and which players it may embed. The web origin is a build
// setting; the provider addresses are the providers' documented ones.
struct Hosts {
  QUrl webOrigin;          // the application's own web site root (https)
  QUrl vimeoPlayerOrigin;  // base of the Vimeo form's page
  static const Hosts& standard();
};

std::optional<QString> youTubeId(const SongVideo& video);
std::optional<QString> vimeoId(const SongVideo& video);

enum class PageForm { YouTube, Vimeo, Frame, Blank };
struct Page {
  PageForm form = PageForm::Blank;
  QString html;
  QUrl baseUrl;
};
// Blank: the address is neither a known provider's nor an http(s) address; nothing plays.
Page pageFor(const SongVideo& video, const Hosts& hosts = Hosts::standard());

enum class Navigation { Allow, OpenExternally, Block };
// Sub-frames load what the embedded player needs; the main frame stays on the page or on
// the two player origins, other web addresses go to the browser, anything else nowhere.
Navigation navigationFor(const QUrl& url, bool mainFrame, const Hosts& hosts = Hosts::standard());

// "wrong_video", "video_unavailable", "video_private" or "other".
QString reasonFor(const QString& detail);
// Whether an "err:" detail is the provider's verdict on the video (a dead, private or
// wrong video) rather than a script error or a failed nudge of a stalled player.
bool isProviderVerdict(const QString& detail);

}  // namespace videoembed

// What a failure report carries; QuavenDb::reportVideo sends it.
struct VideoReport {
  std::optional<QString> productionId, songId;
  QString reason, provider, videoId, detail;
};

class VideoEmbedState : public QObject {
  Q_OBJECT
public:
  using Reporter = std::function<void(const VideoReport&)>;

  VideoEmbedState(SongVideo video, std::optional<QString> productionId,
                  std::optional<QString> songId, Reporter reporter = {}, QObject* parent = nullptr);

  const SongVideo& video() const { return video_; }
  std::optional<QString> error() const { return error_; }
  bool playing() const { return playing_; }
  bool ended() const { return ended_; }
  bool muted() const { return muted_; }
  double position() const { return position_; }
  double duration() const { return duration_; }

  // One message of the page's "Bridge" channel; ignored once disposed.
  void handleMessage(const QString& message);
  // A failure that is not the page's: the address cannot be embedded, or the web view
  // cannot run here. Shows the cover; nothing is reported.
  void failLocally(const QString& reason = QStringLiteral("other"));
  void dispose() { disposed_ = true; }

  // The default reporter: QuavenDb::reportVideo, not awaited.
  static Reporter catalogueReporter();

signals:
  void errorChanged();
  void stateChanged();

private:
  void onEmbedError(const QString& detail);

  SongVideo video_;
  std::optional<QString> productionId_, songId_;
  Reporter reporter_;
  bool disposed_ = false;
  bool reported_ = false;
  std::optional<QString> error_;
  bool playing_ = false, ended_ = false, muted_ = false;
  double position_ = 0.0, duration_ = 0.0;
};
