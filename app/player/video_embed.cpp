/*
 * Builds the HTML page that plays a song's video and tracks what the player in that page reports.
 * pageFor picks a YouTube, Vimeo or plain frame page from the video's id or URL, and navigationFor
 * decides where the main frame may go. The scripts in the page send short texts through
 * window.Bridge: "state:", "t:" and "err:" followed by details. VideoEmbedState::handleMessage
 * parses these, keeps the playback state, and passes errors to onEmbedError, which sends at most
 * one report per object. The message prefixes in the scripts and in the parser must be changed
 * together.
 */
#include "player/video_embed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "catalogue/quaven_db.h"
#include "platform/app_log.h"

#ifndef QUAVEN_WEB_ORIGIN
// Must be a string literal, since it is pasted into QStringLiteral below. It serves as the base
// URL of the pages other than Vimeo's, and its host is one the main frame may stay on.
#define QUAVEN_WEB_ORIGIN "https://www.quaven.invalid/"
#endif

namespace videoembed {
namespace {

const QString kYouTubeShortHost = QStringLiteral("youtu.be");
const QString kYouTubeDomain = QStringLiteral("youtube.com");
const QString kVimeoDomain = QStringLiteral("vimeo.com");
const QString kYouTubeApi = QStringLiteral("https://www.youtube.com/iframe_api");
const QString kVimeoApi = QStringLiteral("https://player.vimeo.com/api/player.js");
const QString kVimeoVideo = QStringLiteral("https://player.vimeo.com/video/");

const QRegularExpression& wholeId() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
  return re;
}
// Takes the first eleven id characters and lets anything follow, for values with something stuck
// to the id: "abcdefghijk?t=5" gives "abcdefghijk".
const QRegularExpression& leadingId() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{11}"));
  return re;
}

bool isWeb(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QStringList segments(const QUrl& url) {
  return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A JavaScript string literal: JSON text, with "</" broken so that no value can end the
// script element it stands in.
QString jsString(const QString& s) {
  // The string is wrapped in an array to get it serialised, then the brackets are cut off: ["ab"]
  // has 6 characters, and the middle 4 are "ab" with its quotes.
  QString json = QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact));
  json = json.mid(1, json.size() - 2);
  return json.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

// The shared start of each page. post turns its argument into text and does nothing when there is
// no Bridge, so the player scripts can call it freely.
const QString kHead = QStringLiteral(
    "<!doctype html><html><head>"
    "<meta name=\"viewport\" content=\"initial-scale=1.0, width=device-width\">"
    "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}"
    "#p,iframe{position:absolute;inset:0;width:100%;height:100%;border:0}</style>"
    "<script>function post(m){try{if(window.Bridge)Bridge.postMessage(String(m));}"
    "catch(e){}}</script></head><body>");
const QString kTail = QStringLiteral("</body></html>");

// A negative start becomes 0, and the script passes a start time to the player only when it is
// above 0.
QString youTubeBody(const QString& id, qint64 start) {
  QString s = QStringLiteral("<div id=\"p\"></div><script src=\"") + kYouTubeApi +
              QStringLiteral("\"></script><script>\nvar VID=") + jsString(id) +
              QStringLiteral(";var START=") + QString::number(start > 0 ? start : 0) +
              QStringLiteral(";\n");
  // The YouTube API calls onYouTubeIframeAPIReady by that exact name once it has loaded. Time and
  // duration are posted every 500 ms after the player is ready. probe catches videos that fail
  // silently: 8 s after ready, and again 7 s later, it looks for playback, a duration or a title,
  // and posts "err:yt:dead" if the second look finds none either.
  s += QStringLiteral(
      "var player=null,ready=false,everPlayed=false;\n"
      "function onYouTubeIframeAPIReady(){\n"
      " var pv={autoplay:1,controls:1,playsinline:1,rel:0,fs:0,iv_load_policy:3};\n"
      " if(START>0)pv.start=START;\n"
      " player=new YT.Player('p',{videoId:VID,playerVars:pv,events:{\n"
      "  onReady:function(){ready=true;post('state:ready');"
      "setTimeout(function(){probe(1);},8000);},\n"
      "  onError:function(e){post('err:yt:'+e.data);},\n"
      "  onStateChange:function(e){var s=e.data;if(s==1||s==3)everPlayed=true;\n"
      "   post('state:'+(s==1?'playing':s==0?'ended':s==2?'paused':s==3?'buffering':'other'));}"
      "}});\n"
      "}\n"
      "setInterval(function(){if(!ready||!player||!player.getCurrentTime)return;\n"
      " try{post('t:'+player.getCurrentTime()+':'+player.getDuration());}catch(e){}},500);\n"
      "function probe(pass){if(everPlayed)return;var d=0,t='';\n"
      " try{d=player.getDuration()||0;}catch(e){d=0;}\n"
      " try{t=(player.getVideoData()||{}).title||'';}catch(e){t='';}\n"
      " if(d>0||t)return;\n"
      " if(pass==2){post('err:yt:dead');}else{setTimeout(function(){probe(2);},7000);}}\n"
      "function vPlay(){if(player)player.playVideo();}\n"
      "function vPause(){if(player)player.pauseVideo();}\n"
      "function vSeek(s){if(player)player.seekTo(s,true);}\n"
      "</script>");
  return s;
}

QString vimeoBody(const QString& id) {
  QString s = QStringLiteral("<iframe id=\"v\" src=\"") + (kVimeoVideo + id).toHtmlEscaped() +
              QStringLiteral("\" allow=\"autoplay; encrypted-media\"></iframe><script src=\"") +
              kVimeoApi + QStringLiteral("\"></script><script>\n");
  // A timer watches for stalls: when no timeupdate came for 2 s and the player isn't paused, it
  // seeks a tiny step ahead, from 12.5 to 12.51, or to 0.1 at the very start. Setting last again
  // spaces the attempts out. The outcome is posted as "state:kick-ok" or "err:kick", neither of
  // which changes the state kept by VideoEmbedState.
  s += QStringLiteral(
      "window.addEventListener('error',function(e){post('err:js:'+e.message+' @'+e.filename+"
      "':'+e.lineno);});\n"
      "var player=null,last=Date.now();\n"
      "try{player=new Vimeo.Player(document.getElementById('v'));}catch(e){post('err:init:'+e);}\n"
      "if(player){\n"
      " player.ready().then(function(){post('state:ready');})"
      ".catch(function(e){post('err:ready:'+e.name+' '+e.message);});\n"
      " player.on('error',function(e){post('err:player:'+e.name+' '+e.message);});\n"
      " player.on('loaded',function(){post('state:loaded');});\n"
      " player.on('play',function(){post('state:playing');});\n"
      " player.on('pause',function(){post('state:paused');});\n"
      " player.on('ended',function(){post('state:ended');});\n"
      " player.on('timeupdate',function(d){last=Date.now();post('t:'+d.seconds+':'+d.duration);});"
      "\n"
      " setInterval(function(){if(Date.now()-last<2000)return;\n"
      "  player.getPaused().then(function(p){if(p)return;last=Date.now();\n"
      "   player.getCurrentTime().then(function(t){var n=t<0.05?0.1:t+0.01;\n"
      "    return player.setCurrentTime(n).then(function(){post('state:kick-ok:'+n);});})\n"
      "   .catch(function(e){post('err:kick:'+e.name+' '+e.message);});})\n"
      "  .catch(function(){});},1000);\n"
      "}\n"
      "function vUnmute(){if(!player)return;player.setMuted(false).then(function(){"
      "return player.setVolume(1);}).then(function(){post('state:unmuted');})"
      ".catch(function(e){post('err:unmute:'+e.name);});}\n"
      "function vPlay(){if(player)player.play().catch(function(e){post('err:play:'+e.name);});}\n"
      "function vPause(){if(player)player.pause();}\n"
      "function vSeek(s){if(player)player.setCurrentTime(s);}\n"
      "</script>");
  return s;
}

}  // namespace

const Hosts& Hosts::standard() {
  static const Hosts hosts{QUrl(QStringLiteral(QUAVEN_WEB_ORIGIN)),
                           QUrl(QStringLiteral("https://player.vimeo.com/"))};
  return hosts;
}

// A well-formed stored id wins over the URL. Otherwise the id comes from the first path segment of
// a short link, the v parameter, or the segment after "shorts" or "embed".
std::optional<QString> youTubeId(const SongVideo& video) {
  if (video.videoId && wholeId().match(*video.videoId).hasMatch()) return video.videoId;
  const QUrl url(video.url, QUrl::StrictMode);
  // An address written without a scheme parses as a bare path with no host and ends here.
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString host = url.host().toLower();
  const QStringList parts = segments(url);
  if (host.endsWith(kYouTubeShortHost)) {
    if (parts.isEmpty()) return std::nullopt;
    return parts.first();
  }
  if (!host.contains(kYouTubeDomain)) return std::nullopt;
  QString value = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
  if (value.isEmpty() && parts.size() >= 2 &&
      (parts[0] == QLatin1String("shorts") || parts[0] == QLatin1String("embed")))
    value = parts[1];
  if (value.isEmpty()) return std::nullopt;
  const auto m = leadingId().match(value);
  return m.hasMatch() ? m.captured(0) : value;
}

std::optional<QString> vimeoId(const SongVideo& video) {
  const QUrl url(video.url, QUrl::StrictMode);
  if (!url.isValid() || !url.host().toLower().contains(kVimeoDomain)) return std::nullopt;
  const QStringList parts = segments(url);
  // Searches from the end for a segment that is a whole number, so "/channels/name/12345" and
  // "/12345/abc" both give 12345.
  for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
    bool ok = false;
    const qint64 n = it->toLongLong(&ok);
    if (ok) return QString::number(n);  // digits only, whatever the segment held
  }
  return std::nullopt;
}

// The order matters: a provider's own page can report state and errors, so the plain frame is used
// only when neither id is found. That frame has no player script and sends no messages. If the URL
// isn't a web address with a host, the page stays empty and form keeps its default.
Page pageFor(const SongVideo& video, const Hosts& hosts) {
  Page page;
  page.baseUrl = hosts.webOrigin;
  if (const auto yt = youTubeId(video)) {
    page.form = PageForm::YouTube;
    page.html = kHead + youTubeBody(*yt, video.startSeconds.value_or(0)) + kTail;
    return page;
  }
  if (const auto vimeo = vimeoId(video)) {
    page.form = PageForm::Vimeo;
    page.baseUrl = hosts.vimeoPlayerOrigin;
    page.html = kHead + vimeoBody(*vimeo) + kTail;
    return page;
  }
  const QUrl frame(video.url.trimmed(), QUrl::StrictMode);
  if (frame.isValid() && isWeb(frame) && !frame.host().isEmpty()) {
    page.form = PageForm::Frame;
    page.html = kHead + QStringLiteral("<iframe src=\"") +
                frame.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                QStringLiteral("\" allow=\"autoplay; encrypted-media\"></iframe>") + kTail;
    return page;
  }
  page.html = kHead + kTail;
  return page;
}

// Subframes are let through because the embedded players live in them. In the main frame only the
// two known hosts stay inside; with the standard hosts, a link to vimeo.com itself opens
// externally, since the whole host name is compared.
Navigation navigationFor(const QUrl& url, bool mainFrame, const Hosts& hosts) {
  if (!mainFrame) return Navigation::Allow;
  if (!url.isValid() || !isWeb(url)) return Navigation::Block;
  const QString host = url.host().toLower();
  if (host == hosts.webOrigin.host().toLower() || host == hosts.vimeoPlayerOrigin.host().toLower())
    return Navigation::Allow;
  return Navigation::OpenExternally;
}

// Expects the detail without its "err:" prefix and ignores case. "yt:100" gives
// "video_unavailable" and "yt:150" gives "other". Vimeo errors are found by the error's name
// anywhere in the text, as in "player:PrivacyError" and its message.
QString reasonFor(const QString& detail) {
  const QString d = detail.toLower();
  if (d.startsWith(QLatin1String("yt:"))) {
    const QString code = d.mid(3).trimmed();
    if (code == QLatin1String("2")) return QStringLiteral("wrong_video");
    if (code == QLatin1String("100") || code == QLatin1String("dead"))
      return QStringLiteral("video_unavailable");
    return QStringLiteral("other");
  }
  if (d.contains(QLatin1String("privacyerror")) || d.contains(QLatin1String("passworderror")))
    return QStringLiteral("video_private");
  if (d.contains(QLatin1String("notfounderror"))) return QStringLiteral("video_unavailable");
  return QStringLiteral("other");
}

// Separates what the player says about the video from the page's own trouble, such as the "js:",
// "init:", "kick:", "play:" and "unmute:" details.
bool isProviderVerdict(const QString& detail) {
  const QString d = detail.toLower();
  return d.startsWith(QLatin1String("yt:")) || d.startsWith(QLatin1String("player:")) ||
         d.startsWith(QLatin1String("ready:"));
}

}  // namespace videoembed

VideoEmbedState::VideoEmbedState(SongVideo video, std::optional<QString> productionId,
                                 std::optional<QString> songId, Reporter reporter, QObject* parent)
    : QObject(parent),
      video_(std::move(video)),
      productionId_(std::move(productionId)),
      songId_(std::move(songId)),
      reporter_(std::move(reporter)) {}

void VideoEmbedState::handleMessage(const QString& m) {
  // Messages that arrive after disposal change nothing and emit no signal.
  if (disposed_) return;
  if (m.startsWith(QLatin1String("state:"))) {
    const QString s = m.mid(6);
    if (s == QLatin1String("playing") || s == QLatin1String("paused") ||
        s == QLatin1String("ended")) {
      playing_ = s == QLatin1String("playing");
      // ended_ survives a later "paused" and is cleared only when playback starts again.
      if (s == QLatin1String("ended")) ended_ = true;
      if (playing_) ended_ = false;
    } else if (s == QLatin1String("muted")) {
      muted_ = true;
    } else if (s == QLatin1String("unmuted")) {
      muted_ = false;
    } else {
      // States such as "ready", "buffering" or "kick-ok" change none of the kept values, so no
      // signal goes out.
      return;
    }
    emit stateChanged();
    return;
  }
  if (m.startsWith(QLatin1String("err:"))) {
    onEmbedError(m.mid(4));
    return;
  }
  if (m.startsWith(QLatin1String("t:"))) {
    // "t:12.5:180" gives position 12.5 and duration 180. A part that isn't a number leaves the
    // earlier value in place, and so does a duration of 0, which players give before they know the
    // length.
    const QStringList parts = m.mid(2).split(QLatin1Char(':'));
    if (parts.size() != 2) return;
    bool ok = false;
    const double pos = parts[0].toDouble(&ok);
    if (ok) position_ = pos;
    const double dur = parts[1].toDouble(&ok);
    if (ok && dur > 0) duration_ = dur;
    emit stateChanged();
  }
}

// Shows an error found outside the page without reporting it. The first error stays; later ones
// don't replace it.
void VideoEmbedState::failLocally(const QString& reason) {
  if (disposed_ || error_) return;
  error_ = reason;
  emit errorChanged();
}

void VideoEmbedState::onEmbedError(const QString& detail) {
  // Script errors and failed nudges of a stalled player say nothing about the video: the
  // player may still play it.
  if (!videoembed::isProviderVerdict(detail)) {
    logLine(logPlayer(), QStringLiteral("[video] page: ") + detail.left(300));
    return;
  }
  const QString reason = videoembed::reasonFor(detail);
  // error_ and reported_ are separate: after a local failure the shown reason stays, but a verdict
  // from the provider can still be reported.
  if (!error_) {
    error_ = reason;
    emit errorChanged();
  }
  if (reported_) return;
  std::optional<QString> production;
  if (video_.productionId)
    production = QString::number(*video_.productionId);
  else
    production = productionId_;
  std::optional<QString> song;
  // A report names either a production or a song. The video's own ids come before those given to
  // the constructor, and the song is used only when there is no production.
  if (!production) song = video_.songId ? video_.songId : songId_;
  // With nothing to attach the report to, it is dropped and reported_ stays false.
  if (!production && (!song || song->isEmpty())) return;
  // Set before the reporter runs, so an error raised during that call can't send a second report.
  reported_ = true;
  VideoReport r;
  r.productionId = production;
  r.songId = song;
  r.reason = reason;
  r.provider = video_.provider;
  r.detail = detail.size() > 300 ? detail.left(300) : detail;
  // The stored id is sent as it stands; only when there is none is it derived from the URL.
  if (video_.videoId)
    r.videoId = *video_.videoId;
  else if (const auto yt = videoembed::youTubeId(video_))
    r.videoId = *yt;
  else if (const auto vimeo = videoembed::vimeoId(video_))
    r.videoId = *vimeo;
  if (reporter_) reporter_(r);
}

// The returned function captures nothing, so it may outlive whatever asked for it.
VideoEmbedState::Reporter VideoEmbedState::catalogueReporter() {
  return [](const VideoReport& r) {
    QuavenDb::reportVideo(r.productionId, r.songId, r.reason, r.provider, r.videoId, r.detail);
  };
}
