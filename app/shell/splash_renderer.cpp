/*
 * Draws a splash effect's fragment shader with OpenGL on a thread of its own and hands each result
 * back as an ordinary image. The object on the GUI thread owns the offscreen surface and forwards
 * load and render as queued calls to a worker, which owns the context and the GL objects; answers
 * return as signals. Load has to come before render, since it builds the program, texture and quad
 * that render draws with. On destruction the worker frees its objects on its own thread, and the
 * surface goes after that thread has finished. Process exit waits a limited time for such threads.
 */
#include "shell/splash_renderer.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "shell/splash_effects.h"

// Called from both the GUI thread and the render thread, hence the once flag. The resource macro
// has to be used outside any namespace, so this function stays above the anonymous one.
void initSplashAssets() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(splash); });
}

namespace {

// Turns clip coordinates into logical window pixels with y downwards: for 800 × 600, corner (-1,
// 1) becomes (0, 0) and (1, -1) becomes (800, 600).
constexpr char kVertexShader[] = R"(
attribute vec2 aPos;
uniform vec2 uSize;
varying vec2 vPos;
void main() {
  vPos = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5) * uSize;
  gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

QByteArray readAsset(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Threads of renderers already destroyed, still releasing their context; waited for when
// the application object goes, so that none is inside the driver while the process exits.
QList<QPointer<QThread>>& lingeringThreads() {
  static QList<QPointer<QThread>> threads;
  return threads;
}

void waitForLingeringThreads() {
  // Each wait is bounded, so two stuck threads hold up the exit for about 4 s; threads already
  // deleted read as null.
  for (const QPointer<QThread>& t : lingeringThreads())
    if (t) t->wait(2000);
  lingeringThreads().clear();
}

// Lives on the render thread; everything OpenGL happens here.
class GlSplashWorker : public QObject {
  Q_OBJECT
public:
  GlSplashWorker(QString asset, QImage image, double seed, QOffscreenSurface* surface)
      : asset_(std::move(asset)), image_(std::move(image)), seed_(seed), surface_(surface) {}

  void load() {
    // Created here and not in the constructor, which runs on the GUI thread: the context belongs
    // to the thread that creates it, and it stays current on this one for the later render calls.
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(surface_->requestedFormat());
    if (!context_->create()) return fail(QStringLiteral("no OpenGL context"));
    if (!context_->makeCurrent(surface_))
      return fail(QStringLiteral("the OpenGL context cannot be made current"));
    const QByteArray source = splashShaderSource(asset_.toUtf8().constData());
    if (source.isEmpty()) return fail(QStringLiteral("shader asset missing"));
    // The version line must come first in a shader, so it is put in front of the sources here.
    // OpenGL ES also needs a default float precision for fragment shaders.
    const QByteArray header = context_->isOpenGLES()
                                  ? QByteArrayLiteral("#version 100\nprecision highp float;\n")
                                  : QByteArrayLiteral("#version 120\n");
    program_ = std::make_unique<QOpenGLShaderProgram>();
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, header + kVertexShader) ||
        !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, header + source)) {
      return fail(program_->log().trimmed());
    }
    // Takes effect at link time, so it has to come before the link; render feeds the quad through
    // slot 0.
    program_->bindAttributeLocation("aPos", 0);
    if (!program_->link()) return fail(program_->log().trimmed());

    QOpenGLFunctions* gl = context_->functions();
    const QImage rgba = image_.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    gl->glGenTextures(1, &texture_);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row 0 of the image is texture row 0: the shaders sample with v = 0 at the top.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.constBits());
    // The default minifying filter expects mipmaps, which are not uploaded; without this the
    // texture would be incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    quad_.create();
    quad_.bind();
    quad_.allocate(quad, sizeof quad);
    emit loaded();
  }

  void render(QSize logical, qreal dpr, double t) {
    // 800 × 600 at a ratio of 1.25 gives 1000 × 750 real pixels; the uniforms below stay in
    // logical pixels.
    const QSize pixels = (QSizeF(logical) * dpr).toSize();
    // An empty answer is still sent, because the intro waits for one before it asks again.
    if (!program_ || pixels.isEmpty()) {
      emit frameReady(QImage(), t);
      return;
    }
    if (!fbo_ || fbo_->size() != pixels) fbo_ = std::make_unique<QOpenGLFramebufferObject>(pixels);
    QOpenGLFunctions* gl = context_->functions();
    fbo_->bind();
    gl->glViewport(0, 0, pixels.width(), pixels.height());
    gl->glDisable(GL_BLEND);
    program_->bind();
    const QSizeF size(logical);
    const QRectF logo = splashLogoRect(size);
    const QPointF centre = splashLogoCentre(size);
    // The uniforms every effect reads, in their documented order.
    program_->setUniformValue("uSize", GLfloat(size.width()), GLfloat(size.height()));
    program_->setUniformValue("uT", GLfloat(t));
    program_->setUniformValue("uLogo", GLfloat(logo.left()), GLfloat(logo.top()),
                              GLfloat(logo.width()), GLfloat(logo.height()));
    program_->setUniformValue("uCentre", GLfloat(centre.x()), GLfloat(centre.y()));
    program_->setUniformValue("uSeed", GLfloat(seed_));
    program_->setUniformValue("uImage", 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    quad_.bind();
    program_->enableAttributeArray(0);
    program_->setAttributeBuffer(0, GL_FLOAT, 0, 2);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Reading back waits for the drawing to finish; the flag flips the rows, as OpenGL's first row
    // is the bottom one.
    QImage frame = fbo_->toImage(true);
    if (frame.format() != QImage::Format_ARGB32_Premultiplied)
      frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    emit frameReady(frame, t);
  }

  void release() {
    // The GL objects need their context current to be freed, so the context goes last. A second
    // call, as after a failed load, finds no context and does nothing.
    if (context_ && context_->makeCurrent(surface_)) {
      fbo_.reset();
      program_.reset();
      if (quad_.isCreated()) quad_.destroy();
      if (texture_) context_->functions()->glDeleteTextures(1, &texture_);
      context_->doneCurrent();
    }
    context_.reset();
  }

signals:
  void loaded();
  void failed(const QString& error);
  void frameReady(const QImage& frame, double t);

private:
  void fail(const QString& error) {
    release();
    emit failed(error);
  }

  QString asset_;
  QImage image_;
  double seed_;
  QOffscreenSurface* surface_;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  QOpenGLBuffer quad_{QOpenGLBuffer::VertexBuffer};
  GLuint texture_ = 0;
};

class GlSplashRenderer : public SplashShaderRenderer {
public:
  GlSplashRenderer(const SplashEffect& effect, const QImage& image, double seed)
      : asset_(QString::fromUtf8(effect.shaderAsset)), image_(image), seed_(seed) {}

  ~GlSplashRenderer() override {
    if (!thread_) {
      delete surface_;
      return;
    }
    // The worker releases its context and goes on its own thread; the surface, which
    // belongs to this one, goes once the thread has finished.
    GlSplashWorker* worker = worker_;
    QThread* thread = thread_;
    QOffscreenSurface* surface = surface_;
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [thread, surface] {
      delete surface;
      thread->deleteLater();
    });
    // Queued behind any load or render call still waiting, so those run with a live worker. Locals
    // are captured because this object may be gone by then.
    QMetaObject::invokeMethod(worker, [worker, thread] {
      worker->release();
      delete worker;
      thread->quit();
    });
    static const bool routine = [] {
      qAddPostRoutine(waitForLingeringThreads);
      return true;
    }();
    (void)routine;
    lingeringThreads().removeAll(nullptr);
    lingeringThreads().append(thread);
  }

  void load() override {
    if (!QOpenGLContext::supportsThreadedOpenGL())
      return failSoon(QStringLiteral("no OpenGL context"));
    initSplashAssets();
    surface_ = new QOffscreenSurface;
    surface_->setFormat(QSurfaceFormat::defaultFormat());
    surface_->create();
    if (!surface_->isValid()) return failSoon(QStringLiteral("no OpenGL surface"));
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("splash-render"));
    // Has no parent, since an object with one cannot be moved to another thread; the last call
    // queued by the destructor deletes it.
    worker_ = new GlSplashWorker(asset_, image_, seed_, surface_);
    worker_->moveToThread(thread_);
    connect(worker_, &GlSplashWorker::loaded, this, &SplashShaderRenderer::loaded);
    connect(worker_, &GlSplashWorker::failed, this, &SplashShaderRenderer::failed);
    connect(worker_, &GlSplashWorker::frameReady, this, &SplashShaderRenderer::frameReady);
    thread_->start();
    // The worker lives on another thread, so this call is queued until that event loop runs, ahead
    // of later render calls.
    QMetaObject::invokeMethod(worker_, &GlSplashWorker::load);
  }

  void render(QSize logicalSize, qreal devicePixelRatio, double t) override {
    if (!worker_) return;
    // Captures the worker and not this renderer, which may be destroyed while the call waits.
    QMetaObject::invokeMethod(worker_, [w = worker_, logicalSize, devicePixelRatio, t] {
      w->render(logicalSize, devicePixelRatio, t);
    });
  }

private:
  void failSoon(const QString& error) {
    // Reported from the event loop, so load has returned before the receiver reacts.
    QTimer::singleShot(0, this, [this, error] { emit failed(error); });
  }

  QString asset_;
  QImage image_;
  double seed_;
  QOffscreenSurface* surface_ = nullptr;
  QThread* thread_ = nullptr;
  GlSplashWorker* worker_ = nullptr;
};

}  // namespace

std::unique_ptr<SplashShaderRenderer> makeGlSplashRenderer(const SplashEffect& effect,
                                                           const QImage& image, double seed) {
  return std::make_unique<GlSplashRenderer>(effect, image, seed);
}

QByteArray splashShaderSource(const char* shaderAsset) {
  initSplashAssets();
  const QByteArray common = readAsset(QStringLiteral(":/shaders/splash_common.glsl"));
  const QByteArray effect = readAsset(QStringLiteral(":/") + QString::fromUtf8(shaderAsset));
  if (common.isEmpty() || effect.isEmpty()) return {};
  // The shared code comes first so that the effect can use what it declares; the newline keeps its
  // last line from running into the effect's first.
  return common + '\n' + effect;
}

#include "splash_renderer.moc"
