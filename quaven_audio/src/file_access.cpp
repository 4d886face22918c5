/*
 * Checks files named by path, opens and reads them, and keeps a few whole reads in memory. A path
 * is judged by stat first and the opened descriptor again by fstat, because the name may lead to
 * another file by then. Bytes come from that checked descriptor, and the kept list is searched by
 * its identity before anything is read. An empty error string means success throughout, and one
 * mutex guards the kept list.
 */
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <mutex>

namespace qa {

namespace {

// Kept reads: enough for can_play, probe and load of one file while another plays, small
// enough that a large module is not held twice.
constexpr size_t kKeptFiles = 3;
// The sum over the kept files, 67,108,864 bytes; a single larger file is returned but not kept.
constexpr size_t kKeptBytes = 64u << 20;

// Links are resolved first, so a link leading into one of these trees is caught too; when realpath
// fails, the path is compared as given.
bool underSystemTree(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string resolved = real ? real : path;
  std::free(real);
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const std::string r = root;
    // The slash is part of the comparison, so "/dev/null" matches "/dev" while "/devices" does
    // not.
    if (resolved == r || resolved.compare(0, r.size() + 1, r + "/") == 0) return true;
  }
  return false;
}

std::string refuseStat(const struct stat& st, int64_t maxBytes) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // A file of exactly maxBytes passes; a negative limit turns the test off.
  if (maxBytes >= 0 && st.st_size > maxBytes) return "too large";
  return {};
}

// An accepted file's descriptor, closed with it.
class CheckedFd {
public:
  CheckedFd(const std::string& path, int64_t maxBytes, std::string& error, struct stat& st)
      : fd_(openChecked(path, maxBytes, error)) {
    // Filled from the descriptor, so size and identity belong to the file that will be read.
    if (fd_ >= 0 && ::fstat(fd_, &st) != 0) error = "cannot open file";
  }
  ~CheckedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  CheckedFd(const CheckedFd&) = delete;
  CheckedFd& operator=(const CheckedFd&) = delete;
  int get() const { return fd_; }

private:
  int fd_ = -1;
};

// Reads up to n bytes at offset 0; -1 on a read error.
int64_t readAll(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  // pread may return less than asked, so it repeats until n bytes or the end of the file.
  while (done < n) {
    const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

struct Kept {
  dev_t dev;
  ino_t ino;
  off_t size;
  int64_t mtimeNs;
  SharedBytes bytes;
};

struct KeptReads {
  std::mutex lock;
  std::deque<Kept> files;  // most recent first
};

KeptReads& kept() {
  static KeptReads k;
  return k;
}

int64_t mtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string refuseFile(const std::string& path, int64_t maxBytes, int64_t* size) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "cannot open file";
  std::string why = refuseStat(st, maxBytes);
  if (why.empty() && underSystemTree(path)) why = "not a music file";
  // Left untouched on refusal.
  if (why.empty() && size) *size = static_cast<int64_t>(st.st_size);
  return why;
}

int openChecked(const std::string& path, int64_t maxBytes, std::string& error) {
  error = refuseFile(path, maxBytes);
  if (!error.empty()) return -1;
  // Non-blocking, so that a FIFO swapped in after the check cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = "cannot open file";
  } else {
    error = refuseStat(st, maxBytes);
    // Blocking mode returns only once the descriptor is known to be a regular file.
    if (error.empty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
    if (error.empty()) error = "cannot open file";
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

int64_t readHead(const std::string& path, uint8_t* out, size_t capacity, std::string& error) {
  struct stat st {};
  CheckedFd fd(path, kAnySize, error, st);
  if (!error.empty()) return -1;
  const int64_t n = readAll(fd.get(), out, capacity);
  if (n < 0) error = "cannot read file";
  return n;
}

SharedBytes readFileShared(const std::string& path, int64_t maxBytes, std::string& error,
                           const char* tooLarge) {
  struct stat st {};
  CheckedFd fd(path, maxBytes, error, st);
  if (!error.empty()) {
    if (error == "too large") error = tooLarge;
    return nullptr;
  }
  KeptReads& k = kept();
  {
    // Held for the search only, so a slow read does not hold up other callers.
    std::lock_guard guard(k.lock);
    for (const Kept& f : k.files)
      if (f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
          f.mtimeNs == mtimeNs(st))
        return f.bytes;
  }
  auto bytes = std::make_shared<Bytes>(static_cast<size_t>(st.st_size));
  const int64_t n = readAll(fd.get(), bytes->data(), bytes->size());
  if (n < 0) {
    error = "cannot read file";
    return nullptr;
  }
  bytes->resize(static_cast<size_t>(n));  // shrunk while we read
  SharedBytes shared = std::move(bytes);
  if (shared->size() <= kKeptBytes) {
    std::lock_guard guard(k.lock);
    k.files.push_front({st.st_dev, st.st_ino, st.st_size, mtimeNs(st), shared});
    size_t total = 0, keep = 0;
    // Counts the newest files that fit both limits: with 30, 30 and 10 MiB the totals run 30, 60,
    // 70, so the third is dropped.
    for (; keep < k.files.size() && keep < kKeptFiles; ++keep) {
      total += k.files[keep].bytes->size();
      if (total > kKeptBytes) break;
    }
    k.files.resize(std::max<size_t>(keep, 1));
  }
  return shared;
}

// Callers still holding a SharedBytes keep their data; only the list's references go.
void dropSharedReads() {
  std::lock_guard guard(kept().lock);
  kept().files.clear();
}

}  // namespace qa
