// The application library is the union of the modules in app/; this unit gives the shared
// library a version symbol of its own and the executable's entry table.
#include "shell/app_entry.h"
#include "shell/app_startup.h"

extern "C" const char* quaven_app_version() { return QUAVEN_APP_VERSION; }

extern "C" const AppEntry* quaven_app_entry() {
  static const AppEntry entry{&startApplication,         &stopApplication,
                              &keepForExit,              &launchUnreadableNamesText,
                              &launchPlayerNotAnsweringText, &showLaunchNotice};
  return &entry;
}
