// Linked into every test executable: the process runs in a home folder of its own, made
// before main and so before any QApplication or QStandardPaths call. Qt's test mode keeps its
// folders under ~/.qttest, which every checkout and every run on the machine would otherwise
// share: a database that one checkout's tests wrote at a newer schema broke another's.
// Processes a test starts inherit the folder (and whatever the test pointed HOME at since).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kMarker = "QUAVEN_TEST_HOME";

class PrivateHome {
public:
  PrivateHome() {
    const char* inherited = std::getenv(kMarker);
    if (inherited && *inherited) return;  // a child of a test: its parent's home is the one
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quaven-home-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("quaven tests: no private home folder");
      std::exit(1);  // never run against the user's own home
    }
    path_ = pattern;
    owner_ = getpid();
    setenv(kMarker, path_.c_str(), 1);
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
  }
  ~PrivateHome() {
    // A forked child that exits normally runs this too: only the process that made it cleans.
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

private:
  std::string path_;
  pid_t owner_ = 0;
};

// Before any other static object of the executable, destroyed after them.
PrivateHome home __attribute__((init_priority(101)));

}  // namespace
