/*
 * Passes each catalogue line to the app log under the catalogue category.
 */
#include "catalogue/catalogue_log.h"

#include "platform/app_log.h"

namespace catalogue_log {

void line(const QString& text) { logLine(logCatalogue(), text); }

}  // namespace catalogue_log
