#include "worker/worker_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "file_access.h"
#include "log.h"
#include "text.h"

extern char** environ;

namespace qa {

namespace {

using Clock = std::chrono::steady_clock;
using worker::Op;

constexpr const char* kMalformed = "the decoder worker sent a malformed reply";

constexpr uint32_t kKnownCaps = CapLoopsByItself | CapNeverEnds | CapFastSeek | CapHasVoices |
                                CapHasChannelData | CapHasInstruments | CapCanSeek;

int msLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

enum class Io { Done, Closed, TimedOut };

// All of `n` bytes out through the non-blocking socket before `deadline`.
Io sendAll(int fd, const uint8_t* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Io::Closed;
    pollfd pfd{fd, POLLOUT, 0};
    const int left = msLeft(deadline);
    if (left <= 0) return Io::TimedOut;
    if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return Io::Closed;
  }
  return Io::Done;
}

Io recvAll(int fd, uint8_t* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, p, n, MSG_DONTWAIT);
    if (got > 0) {
      p += got;
      n -= static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return Io::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::Closed;
    pollfd pfd{fd, POLLIN, 0};
    const int left = msLeft(deadline);
    if (left <= 0) return Io::TimedOut;
    if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return Io::Closed;
  }
  return Io::Done;
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "signal " + std::to_string(WTERMSIG(status)) +
           (name ? std::string(" (") + name + ")" : "");
  }
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

}  // namespace

WorkerDecoder::WorkerDecoder(std::string program, int64_t maxFileBytes, WorkerLimits limits)
    : program_(std::move(program)), maxFileBytes_(maxFileBytes), limits_(limits) {}

WorkerDecoder::~WorkerDecoder() { stop(); }

namespace {

struct Process {
  pid_t pid = -1;
  int fd = -1;
};

// Starts `program` with one end of a socket pair as its descriptor 3; the other end,
// non-blocking, is ours.
Process startProcess(const std::string& program, std::string& error) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = std::string("cannot start the decoder worker: ") + std::strerror(errno);
    return {};
  }
  // Room for a whole render reply (a block of stereo and voice samples) in the socket, so
  // that the worker writes it in one go and each call is one wake-up each way.
  for (const int fd : sv) {
    const int bytes = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  // The worker's end becomes its descriptor 3; copied above it first, so that the move
  // never meets itself and keeps close-on-exec.
  const int child = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
  ::close(sv[1]);
  if (child < 0) {
    ::close(sv[0]);
    error = "cannot start the decoder worker";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  Process p;
  const int rc = ::posix_spawn(&p.pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(child);
  if (rc != 0) {
    ::close(sv[0]);
    error = "cannot start the decoder worker " + program + ": " + std::strerror(rc);
    return {};
  }
  p.fd = sv[0];
  ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) | O_NONBLOCK);
  return p;
}

void endProcess(const Process& p) {
  ::close(p.fd);
  ::kill(p.pid, SIGKILL);
  while (::waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// One worker of each of the last programs asked for started ahead of need, so that opening a file
// does not wait for a process to start and load its libraries: taken by the next open of that
// program, which asks for the next one. A thread of its own starts them, as starting a process
// waits until it runs, which on a busy machine is long. A copy inherited through fork() is another
// process's child and is left alone. The same thread reaps the workers the decoders killed, as
// waiting for a process to end takes a few milliseconds.
class Spare {
public:
  static Spare& instance() {
    // Never destroyed: its thread may wait on it until the process ends.
    static Spare* s = new Spare;
    return *s;
  }

  // The worker started ahead for `program`, if one is ready; asks for the next either way.
  Process take(const std::string& program) {
    std::lock_guard lock(*mutex_);
    const pid_t self = ownedBy();
    Process p;
    if (auto it = find(program); it != held_.end()) {
      p = it->second;
      held_.erase(it);
      if (::waitpid(p.pid, nullptr, WNOHANG) != 0) {
        ::close(p.fd);
        p = {};
      }
    }
    wanted_.insert(program);
    wakeThread(self);
    return p;
  }

  // `pid`, a child of this process that was sent SIGKILL, is waited for on the thread.
  void reap(pid_t pid) {
    std::lock_guard lock(*mutex_);
    const pid_t self = ownedBy();
    ended_.push_back(pid);
    wakeThread(self);
  }

private:
  Spare() {
    // A forked child has no starting thread: it gets a lock nobody holds and a condition
    // nobody waits on (the copies still count the parent's waiter), and starts its own.
    ::pthread_atfork([] { instance().mutex_->lock(); }, [] { instance().mutex_->unlock(); },
                     [] {
                       Spare& s = instance();
                       s.mutex_ = new std::mutex;
                       s.wake_ = new std::condition_variable;
                     });
  }

  // This process's id. In a forked child, nothing held or asked for by the parent is its
  // own: the spares held are the parent's children, left alone.
  pid_t ownedBy() {
    const pid_t self = ::getpid();
    if (owner_ != self) {
      for (auto& [name, held] : held_) ::close(held.fd);
      held_.clear();
      wanted_.clear();
      ended_.clear();
      owner_ = self;
    }
    return self;
  }

  void wakeThread(pid_t self) {
    if (threadOwner_ != self) {
      threadOwner_ = self;
      std::thread([this] { run(); }).detach();
    }
    wake_->notify_one();
  }

  void run() {
    std::unique_lock lock(*mutex_);
    const pid_t self = ::getpid();
    while (threadOwner_ == self) {
      wake_->wait(lock, [&] { return !wanted_.empty() || !ended_.empty(); });
      if (!ended_.empty()) {
        const std::vector<pid_t> ended = std::exchange(ended_, {});
        lock.unlock();
        for (const pid_t pid : ended)
          while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        lock.lock();
        continue;
      }
      const std::string program = *wanted_.begin();
      wanted_.erase(wanted_.begin());
      if (find(program) != held_.end()) continue;
      const pid_t owner = owner_;
      lock.unlock();
      std::string error;
      const Process p = startProcess(program, error);
      lock.lock();
      if (p.pid <= 0) continue;
      if (owner_ != owner || find(program) != held_.end()) {
        endProcess(p);
        continue;
      }
      held_.emplace_back(program, p);
      // A worker of each library this build has waits; an older program's gives way.
      if (held_.size() > kPrograms) {
        endProcess(held_.front().second);
        held_.erase(held_.begin());
      }
    }
  }

  // Never destroyed, for the same reason; replaced in a forked child (the old ones leak).
  std::mutex* mutex_ = new std::mutex;
  std::condition_variable* wake_ = new std::condition_variable;
  std::vector<std::pair<std::string, Process>>::iterator find(const std::string& program) {
    return std::find_if(held_.begin(), held_.end(), [&](auto& h) { return h.first == program; });
  }

  static constexpr size_t kPrograms = 2;
  std::vector<std::pair<std::string, Process>> held_;  // children of owner_, oldest first
  std::set<std::string> wanted_;
  std::vector<pid_t> ended_;  // killed, to be reaped
  pid_t owner_ = -1;          // the process whose children held_ are
  pid_t threadOwner_ = -1;    // the process whose thread starts the workers
};

}  // namespace

bool WorkerDecoder::spawn() {
  if (program_.empty()) {
    lastError = "the decoder worker is not installed";
    return false;
  }
  Process p = Spare::instance().take(program_);
  if (p.pid <= 0) p = startProcess(program_, lastError);
  if (p.pid <= 0) return false;
  pid_ = p.pid;
  fd_ = p.fd;
  return true;
}

void WorkerDecoder::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Spare::instance().reap(pid_);
  }
  pid_ = -1;
}

void WorkerDecoder::fail(const std::string& why) {
  // The library's own failures show in the log, apart from the files it refuses.
  logLine("quaven_audio: %s: %s", program_.substr(program_.rfind('/') + 1).c_str(), why.c_str());
  lastError = why;
  failed_ = true;
  stop();
}

bool WorkerDecoder::call(Op op, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                         int limitMs) {
  if (failed_ || fd_ < 0) {
    if (lastError.empty()) lastError = "the decoder worker is not running";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  const worker::FrameHeader out{static_cast<uint32_t>(op), static_cast<uint32_t>(request.size())};
  worker::FrameHeader in;
  Io io = sendAll(fd_, reinterpret_cast<const uint8_t*>(&out), sizeof out, deadline);
  if (io == Io::Done) io = sendAll(fd_, request.data(), request.size(), deadline);
  if (io == Io::Done) io = recvAll(fd_, reinterpret_cast<uint8_t*>(&in), sizeof in, deadline);
  if (io == Io::Done && (in.op != out.op || in.size > worker::kMaxFrame)) {
    fail(kMalformed);
    return false;
  }
  if (io == Io::Done) {
    reply.resize(in.size);
    io = recvAll(fd_, reply.data(), reply.size(), deadline);
  }
  if (io == Io::Done) return true;
  if (io == Io::TimedOut) {
    fail("the decoder worker gave no answer within " + std::to_string(limitMs) + " ms");
    return false;
  }
  // It closed its end: most likely it died. Give it a moment to be reapable, so that the
  // error says how it ended, then make sure of it.
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 50 && done == 0; ++i) {
    done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string why = "the decoder worker ended";
  if (done == pid_) {
    why += ": " + describeStatus(status);
    pid_ = -1;
  }
  fail(why);
  return false;
}

bool WorkerDecoder::takeState(worker::Reader& r) {
  worker::State s = r.state();
  const int count = static_cast<int>(facts_.subsongs.size());
  if (!r.ok() || s.subsong < 0 || s.subsong >= count || s.durationMs < -1 || s.positionMs < -1) {
    fail(kMalformed);
    return false;
  }
  s.caps &= kKnownCaps;
  state_ = s;
  return true;
}

bool WorkerDecoder::takeFacts(worker::Reader& r) {
  worker::Facts f = r.facts();
  if (!r.ok() || f.subsongs.empty()) {
    fail(kMalformed);
    return false;
  }
  facts_ = std::move(f);
  return true;
}

bool WorkerDecoder::open(const std::string& path) {
  const SharedBytes file = readFileShared(path, maxFileBytes_, lastError, "file too large");
  if (!file || !spawn()) return false;
  std::vector<uint8_t> reply;
  if (!call(Op::Ready, {}, reply, limits_.startMs)) return false;
  if (!reply.empty()) {
    fail(kMalformed);
    return false;
  }
  worker::Writer w;
  w.text(path);
  w.text(lowerExtension(path));
  w.bytes(file->data(), file->size());
  if (!call(Op::Open, w.data(), reply, limits_.openMs)) return false;
  worker::Reader r(reply.data(), reply.size());
  const bool opened = r.u32() == 1;
  std::string error = r.text();
  if (r.ok() && !opened) {
    // Refused: the worker has nothing more to do.
    stop();
    lastError = error.empty() ? "the decoder refused the file" : std::move(error);
    return false;
  }
  if (!takeFacts(r) || !takeState(r)) return false;
  if (!r.atEnd()) {
    fail(kMalformed);
    return false;
  }
  return true;
}

ReadResult WorkerDecoder::render(float* out, int frames) {
  ReadResult res;
  if (frames <= 0 || !out) return res;
  frames = std::min(frames, worker::kMaxRenderFrames);
  worker::Writer w;
  w.i32(frames);
  res.status = ReadStatus::Error;
  if (!call(Op::Render, w.data(), renderReply_, limits_.callMs)) return res;
  worker::Reader r(renderReply_.data(), renderReply_.size());
  const uint32_t status = r.u32();
  const int32_t n = r.i32();
  if (!r.ok() || status > static_cast<uint32_t>(ReadStatus::Error) || n < 0 || n > frames) {
    fail(kMalformed);
    return res;
  }
  if (!takeState(r)) return res;
  r.floats(out, static_cast<size_t>(n) * kChannels);
  const int32_t voices = r.count(worker::kMaxVoices);
  voiceScratch_.resize(static_cast<size_t>(voices) * static_cast<size_t>(n));
  r.floats(voiceScratch_.data(), voiceScratch_.size());
  noteScratch_.resize(worker::kMaxVoices);
  const int notes = r.notes(noteScratch_.data());
  std::string error = r.text();
  if (!r.atEnd()) {
    fail(kMalformed);
    return res;
  }
  if (n > 0) {
    voices_.swap(voiceScratch_);
    voiceCount_ = voices;
    voiceFrames_ = n;
  }
  notes_.swap(noteScratch_);
  noteCount_ = notes;
  res.status = static_cast<ReadStatus>(status);
  res.frames = n;
  if (res.status == ReadStatus::Error) lastError = error;
  return res;
}

int64_t WorkerDecoder::seek(int64_t ms) {
  worker::Writer w;
  w.i64(ms);
  std::vector<uint8_t> reply;
  if (!call(Op::Seek, w.data(), reply, limits_.callMs)) return -1;
  worker::Reader r(reply.data(), reply.size());
  const int64_t reached = r.i64();
  if (!r.ok() || reached < -1 || !takeState(r) || !r.atEnd()) {
    if (!failed_) fail(kMalformed);
    return -1;
  }
  voiceFrames_ = 0;
  noteCount_ = 0;
  return reached;
}

void WorkerDecoder::setRepeat(int count) {
  worker::Writer w;
  w.i32(count);
  callForState(Op::SetRepeat, w);
}

void WorkerDecoder::callForState(Op op, worker::Writer& request) {
  std::vector<uint8_t> reply;
  if (!call(op, request.data(), reply, limits_.callMs)) return;
  worker::Reader r(reply.data(), reply.size());
  if (takeState(r) && !r.atEnd()) fail(kMalformed);
}

int WorkerDecoder::subsongCount() const {
  return std::max(1, static_cast<int>(facts_.subsongs.size()));
}

bool WorkerDecoder::selectSubsong(int index) {
  if (index < 0 || index >= subsongCount()) return false;
  worker::Writer w;
  w.i32(index);
  std::vector<uint8_t> reply;
  if (!call(Op::SelectSubsong, w.data(), reply, limits_.callMs)) return false;
  worker::Reader r(reply.data(), reply.size());
  const bool ok = r.u32() == 1;
  std::string error = r.text();
  if (!takeFacts(r) || !takeState(r)) return false;
  if (!r.atEnd()) {
    fail(kMalformed);
    return false;
  }
  voiceFrames_ = 0;
  noteCount_ = 0;
  if (!ok) lastError = std::move(error);
  return ok;
}

SubsongInfo WorkerDecoder::subsongInfo(int index) const {
  if (index < 0 || index >= static_cast<int>(facts_.subsongs.size())) return {};
  return facts_.subsongs[static_cast<size_t>(index)];
}

std::string WorkerDecoder::voiceName(int index) const {
  if (index < 0 || index >= voiceCount()) return {};
  return facts_.voiceNames[static_cast<size_t>(index)];
}

void WorkerDecoder::setMuteMask(uint64_t mask) {
  worker::Writer w;
  w.u64(mask);
  callForState(Op::SetMuteMask, w);
}

bool WorkerDecoder::setParameter(const std::string& key, double value) {
  worker::Writer w;
  w.text(key);
  w.f64(value);
  std::vector<uint8_t> reply;
  if (!call(Op::SetParameter, w.data(), reply, limits_.callMs)) return false;
  worker::Reader r(reply.data(), reply.size());
  const bool applied = r.u32() == 1;
  if (!takeState(r)) return false;
  if (!r.atEnd()) {
    fail(kMalformed);
    return false;
  }
  return applied;
}

int WorkerDecoder::channelData(float* out, int maxVoices, int frames) const {
  if (!out || maxVoices <= 0 || frames <= 0 || voiceFrames_ <= 0 || voiceCount_ <= 0) return 0;
  const int voices = std::min(maxVoices, voiceCount_);
  const int n = std::min(frames, voiceFrames_);
  for (int v = 0; v < voices; ++v) {
    // The newest samples sit at the end of the last block.
    const float* src = &voices_[static_cast<size_t>(v) * voiceFrames_ + (voiceFrames_ - n)];
    float* dst = out + static_cast<size_t>(v) * frames;
    std::fill(dst, dst + (frames - n), 0.0f);
    std::copy(src, src + n, dst + (frames - n));
  }
  return voices;
}

int WorkerDecoder::voiceNotes(VoiceNote* out, int maxVoices) const {
  const int n = std::min(maxVoices, noteCount_);
  if (!out || n <= 0) return 0;
  std::copy(notes_.begin(), notes_.begin() + n, out);
  return n;
}

std::string findWorkerProgram(const std::string& name) {
  std::vector<std::string> dirs;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string p(self, static_cast<size_t>(n));
    dirs.push_back(p.substr(0, p.rfind('/')));
  }
#ifdef QA_WORKER_INSTALL_DIR
  dirs.push_back(QA_WORKER_INSTALL_DIR);
#endif
#ifdef QA_WORKER_BUILD_DIR
  dirs.push_back(QA_WORKER_BUILD_DIR);
#endif
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace qa
