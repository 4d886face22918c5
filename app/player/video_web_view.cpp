// The video module (libquaven_video.so): the web view of one video embed, the only code of
// the application that links the web engine. The application loads it on first use
// (video_panel.cpp) and asks for a view through quaven_video_view_create.
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/app_log.h"
#include "player/video_embed.h"

namespace {

const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.4 Safari/605.1.15";

// Messages of the page's "Bridge" channel go to the embed's state.
class Bridge : public QObject {
  Q_OBJECT
public:
  explicit Bridge(VideoEmbedState* state, QObject* parent) : QObject(parent), state_(state) {}
  Q_INVOKABLE void post(const QString& message) {
    if (state_) state_->handleMessage(message.left(4096));
  }

private:
  QPointer<VideoEmbedState> state_;
};

class EmbedPage : public QWebEnginePage {
public:
  EmbedPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  void expectOwnLoad() { ownLoad_ = true; }

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // The page this view writes itself.
    if (isMainFrame && ownLoad_) {
      ownLoad_ = false;
      return true;
    }
    switch (videoembed::navigationFor(url, isMainFrame)) {
      case videoembed::Navigation::Allow:
        return true;
      case videoembed::Navigation::OpenExternally:
        QDesktopServices::openUrl(url);
        return false;
      case videoembed::Navigation::Block:
        logLine(logPlayer(),
                QStringLiteral("[video] navigation blocked: ") + url.toString().left(200));
        return false;
    }
    return false;
  }
  // Pop-ups of the embedded players stay closed.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
  bool ownLoad_ = false;
};

QString bridgeScript() {
  QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString js;
  if (channel.open(QIODevice::ReadOnly)) js = QString::fromUtf8(channel.readAll());
  // Messages posted before the channel is up wait for it.
  js += QStringLiteral(
      "\n(function(){var q=[];window.Bridge={postMessage:function(m){q.push(String(m));}};"
      "if(typeof qt==='undefined'||!qt.webChannelTransport)return;"
      "new QWebChannel(qt.webChannelTransport,function(ch){var b=ch.objects.bridge;"
      "window.Bridge={postMessage:function(m){b.post(String(m));}};"
      "q.forEach(function(m){b.post(m);});q=[];});})();\n");
  return js;
}

class EmbedView : public QWebEngineView {
public:
  EmbedView(VideoEmbedState* state, QWidget* parent) : QWebEngineView(parent), state_(state) {
    // Off the record: nothing of the pages is kept. The profile outlives its page as the
    // page's child (a QObject's children go after its own destructor).
    profile_ = new QWebEngineProfile();
    profile_->setHttpUserAgent(QString::fromLatin1(kUserAgent));
    page_ = new EmbedPage(profile_, this);
    profile_->setParent(page_);
    page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QStringLiteral("bridge"), new Bridge(state, channel_));
    page_->setWebChannel(channel_);
    QWebEngineScript script;
    script.setName(QStringLiteral("bridge"));
    script.setSourceCode(bridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
              logLine(
                  logPlayer(),
                  QStringLiteral("[video] web process ended: %1 %2").arg(int(status)).arg(code));
              if (state_) state_->failLocally();
            });
    setPage(page_);
    const videoembed::Page page = videoembed::pageFor(state->video());
    page_->expectOwnLoad();
    page_->setHtml(page.html, page.baseUrl);
  }

  ~EmbedView() override {
    if (state_) state_->dispose();
    // The page stops talking and playing before it goes.
    page_->setWebChannel(nullptr);
    page_->expectOwnLoad();
    page_->setHtml(QStringLiteral("<html></html>"));
  }

private:
  QPointer<VideoEmbedState> state_;
  QWebEngineProfile* profile_;
  EmbedPage* page_;
  QWebChannel* channel_;
};

}  // namespace

extern "C" Q_DECL_EXPORT QWidget* quaven_video_view_create(VideoEmbedState* state,
                                                           QWidget* parent) {
  try {
    return new EmbedView(state, parent);
  } catch (const std::exception& e) {
    logLine(logPlayer(), QStringLiteral("[video] web view: ") + QString::fromUtf8(e.what()));
    return nullptr;
  }
}

#include "video_web_view.moc"
