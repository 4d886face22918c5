#include "catalogue/http_transport.h"

#include "catalogue/catalogue_log.h"
#include "platform/module_loader.h"

namespace catalogue_net {

namespace {

using Create = HttpTransport* (*)();

struct LoadedModule {
  Create create = nullptr;
  QString failure;
};

// Thread-safe: a first use that finds a preload under way waits for it.
const LoadedModule& loadedModule() {
  static const LoadedModule module = [] {
    LoadedModule m;
    QString failure;
    m.create = reinterpret_cast<Create>(
        modules::loadEntry(QStringLiteral("libquaven_http.so"), "quaven_http_transport_create",
                           reinterpret_cast<const void*>(&httpTransport), &failure));
    if (!m.create) {
      m.failure = QStringLiteral("the HTTP module is missing: ") + failure;
      catalogue_log::line(QStringLiteral("[QuavenDb] ") + m.failure);
    }
    return m;
  }();
  return module;
}

}  // namespace

HttpTransport& httpTransport() {
  const LoadedModule& module = loadedModule();
  if (!module.create) throw TransportUnavailableError(module.failure);
  // Made on the UI thread, whose event loop runs its transfers; kept for the process, as
  // replies may still be finishing while statics are torn down.
  static HttpTransport* transport = module.create();
  return *transport;
}

void preloadHttpTransport() { loadedModule(); }

}  // namespace catalogue_net
