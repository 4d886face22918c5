#pragma once
// The one-time data reset and the automatic clean-up, each guarded by a marker file in
// the application-support folder. Plain functions run on the UI thread: the reset before
// the library database is opened, the ticket after the settings are loaded.
//
// A marker that exists but cannot be read counts as done, and the reset writes its
// marker before it deletes anything: a broken marker can never wipe data at every start.

#include <QString>
#include <functional>

class PreferenceStore;

namespace datareset {

inline constexpr const char* kResetVersion = "3";
inline constexpr const char* kCleanupVersion = "1";

struct ResetHooks {
  std::function<void()> deleteOnlineLibrary;  // the catalogue downloads folder; may throw
  std::function<void(const QString&)> log;     // default: stderr
};

// True when the reset ran in this call.
bool maybeResetLocalData(const QString& supportDir, PreferenceStore& prefs, const ResetHooks& hooks = {});
// Whether the last reset of this process erased an existing database.
bool wipedThisRun();
void setWipedThisRunForTesting(bool wiped);
// True when the automatic clean-up must run now; the ticket is taken either way.
bool takeAutoCleanupTicket(const QString& supportDir, const std::function<void(const QString&)>& log = {});

}  // namespace datareset
