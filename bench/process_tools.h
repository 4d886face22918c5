#pragma once
// What the benchmarks that measure another program beside ours share: starting a program
// with extra environment and its output thrown away, stopping it (TERM, then KILL after
// 5 s), asking whether a tool is on the PATH, a sound server of the run's own, the
// machine's load and what each thread of a process has used. POSIX; the calling thread only.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace benchproc {

inline pid_t spawn(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

inline void finish(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline bool onPath(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A PulseAudio daemon with a null sink, in folders of its own under `dir` (it never meets the
// user's), when none is running and the tool exists: adds PULSE_SERVER to `env` and answers
// its pid, else 0. A folder per run: two runs at once (other worktrees) would otherwise share
// the socket, and one's start-up would remove the other's.
inline pid_t startNullSink(const std::string& dir, std::map<std::string, std::string>& env) {
  namespace fs = std::filesystem;
  if (std::getenv("PULSE_SERVER") || !onPath("pulseaudio")) return 0;
  const std::string socket = dir + "/pulse.sock";
  fs::create_directories(dir + "/pulse-run");
  fs::permissions(dir + "/pulse-run", fs::perms::owner_all);
  const pid_t server = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                              "--disable-shm=yes", "--load=module-null-sink sink_name=null",
                              "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                  socket},
                             {{"HOME", dir}, {"XDG_RUNTIME_DIR", dir + "/pulse-run"}});
  for (int i = 0; i < 50 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!fs::exists(socket)) {
    finish(server);
    return 0;
  }
  env["PULSE_SERVER"] = "unix:" + socket;
  return server;
}

// The machine's load over the last minute, printed beside each figure: the machine may be
// shared, and a figure taken under load says less.
inline double loadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// User and system CPU the process has used so far, from /proc.
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; rest >> x;) f.push_back(x);
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / double(::sysconf(_SC_CLK_TCK));
}

struct ThreadUse {
  std::string name;
  double cpu = 0;  // seconds
  long wakes = 0;  // times it slept and was woken (voluntary switches)
};

// CPU (from schedstat, in nanoseconds: stat's clock ticks are too coarse for threads that
// use a fraction of a percent) and wake-ups of each thread of `pid`, by thread id.
inline std::map<std::string, ThreadUse> threadUse(pid_t pid) {
  namespace fs = std::filesystem;
  std::map<std::string, ThreadUse> out;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    ThreadUse u;
    std::ifstream comm(t.path() / "comm");
    std::getline(comm, u.name);
    std::ifstream sched(t.path() / "schedstat");
    double ns = 0;
    if (!(sched >> ns)) continue;
    u.cpu = ns / 1e9;
    std::ifstream status(t.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakes = std::stol(line.substr(24));
    out[t.path().filename().string()] = u;
  }
  return out;
}

}  // namespace benchproc
