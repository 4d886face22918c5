#pragma once
// Test programs' way into the catalogue client's process-wide state: pointing it at a
// loopback server and putting its memories back between cases. The classes reached here
// name TestAccess their friend; nothing in the application calls these.

#include <QString>
#include <utility>

#include "catalogue/client_info.h"
#include "catalogue/format_metadata.h"
#include "catalogue/quaven_db.h"

template <class> struct TestAccess;

template <>
struct TestAccess<QuavenDb> {
  // Also allows plain http for downloads when the address is one.
  static void setBaseUrl(const QString& url) { QuavenDb::setBaseUrl(url); }
  static void setAllowPlainHttp(bool allow) { QuavenDb::setAllowPlainHttp(allow); }
  static void setThrottledDomain(const QString& domain) { QuavenDb::setThrottledDomain(domain); }
  // Empty: the default documents folder again.
  static void setDocumentsDir(const QString& dir) { QuavenDb::setDocumentsDir(dir); }
  // nullptr: the process's library database again.
  static void setLibrary(LocalDb* db) { QuavenDb::setLibrary(db); }
  static void resetState() { QuavenDb::resetState(); }
};

template <>
struct TestAccess<ClientInfo> {
  static void setSources(ClientInfo::Sources sources) {
    ClientInfo::instance().setSources(std::move(sources));
  }
};

template <>
struct TestAccess<UadeInfoService> {
  static void reset() { UadeInfoService::instance().reset(); }
};

template <>
struct TestAccess<SapInfoService> {
  static void reset() { SapInfoService::instance().reset(); }
};
