#include "catalogue/http_transport.h"

#include "catalogue/catalogue_log.h"
#include "platform/module_loader.h"

namespace catalogue_net {

namespace {

struct LoadedTransport {
  std::unique_ptr<HttpTransport> transport;
  QString failure;
};

const LoadedTransport& loadedTransport() {
  // Kept for the process: replies may still be finishing while statics are torn down.
  static const LoadedTransport* loaded = [] {
    auto* l = new LoadedTransport;
    using Create = HttpTransport* (*)();
    QString failure;
    if (auto create = reinterpret_cast<Create>(
            modules::loadEntry(QStringLiteral("libquaven_http.so"), "quaven_http_transport_create",
                               reinterpret_cast<const void*>(&httpTransport), &failure)))
      l->transport.reset(create());
    if (!l->transport) {
      l->failure = QStringLiteral("the HTTP module is missing: ") + failure;
      catalogue_log::line(QStringLiteral("[QuavenDb] ") + l->failure);
    }
    return l;
  }();
  return *loaded;
}

}  // namespace

HttpTransport& httpTransport() {
  const LoadedTransport& loaded = loadedTransport();
  if (!loaded.transport) throw TransportUnavailableError(loaded.failure);
  return *loaded.transport;
}

}  // namespace catalogue_net
