#include "extract/extract.h"

#include "file_access.h"
#include "registry.h"
#include "text.h"
#include "log.h"

#include <archive.h>
#include <archive_entry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace qa {

namespace {

constexpr const char* kTag = "[extract] ";
constexpr const char* kStagingPrefix = ".quaven-staging-";
// What the reader may read between two answers of libarchive (a header, a block of a member):
// looking for a member's end or the next header through a stretch that holds neither (a
// damaged archive with gigabytes of zeros behind it) reads it all within one call. Past
// this the archive counts as damaged; no header or block of a real one comes this far apart.
constexpr int64_t kReadWithoutAnswer = 64 << 20;
constexpr const char* kNothingToRead = "damaged archive: no member where one should be";

// The archive's bytes as libarchive reads them: the file, counting what is read between two
// answers (`answered` marks one).
struct ArchiveSource {
  int fd = -1;
  int64_t sinceAnswer = 0;
  bool stalled = false;
  std::vector<uint8_t> block = std::vector<uint8_t>(64 * 1024);
  void answered() { sinceAnswer = 0; }

  static la_ssize_t read(archive*, void* client, const void** out) {
    auto* s = static_cast<ArchiveSource*>(client);
    if (s->sinceAnswer > kReadWithoutAnswer) {
      s->stalled = true;
      return -1;
    }
    ssize_t n;
    do {
      n = ::read(s->fd, s->block.data(), s->block.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    // A file whose rest is one hole holds nothing more: no archive is written with one, and a
    // member whose end is looked for would take the gigabytes of it for its data.
    if (n > 0 &&
        std::all_of(s->block.begin(), s->block.begin() + n, [](uint8_t c) { return !c; })) {
      const off_t after = ::lseek(s->fd, 0, SEEK_CUR);
      struct stat st;
      if (after >= 0 && ::fstat(s->fd, &st) == 0 && after < st.st_size &&
          ::lseek(s->fd, after, SEEK_DATA) < 0 && errno == ENXIO) {
        ::lseek(s->fd, 0, SEEK_END);  // the next read ends the file
        s->sinceAnswer += n;
        *out = s->block.data();
        return n;
      }
      ::lseek(s->fd, after, SEEK_SET);
    }
    s->sinceAnswer += n;
    *out = s->block.data();
    return n;
  }
  // Skipped data is sought past, never read: it does not count.
  static la_int64_t skip(archive*, void* client, la_int64_t request) {
    auto* s = static_cast<ArchiveSource*>(client);
    const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
    struct stat st;
    if (at < 0 || request <= 0 || ::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const la_int64_t step = std::min<la_int64_t>(request, std::max<off_t>(0, st.st_size - at));
    return ::lseek(s->fd, static_cast<off_t>(step), SEEK_CUR) < 0 ? 0 : step;
  }
  static la_int64_t seek(archive*, void* client, la_int64_t offset, int whence) {
    const off_t at =
        ::lseek(static_cast<ArchiveSource*>(client)->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : at;
  }
};

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() can report a failed write-back; the caller must see it.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

std::string errnoText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s ? s : "unknown error";
}

// Removes a tree we created. Never follows links: staging only ever holds our own files
// and folders, but lstat keeps that true even if someone else touched it meanwhile.
void removeTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.emplace_back(e->d_name);
      }
      ::closedir(d);
      for (const auto& n : names) removeTree(path + "/" + n);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

bool makeDirs(const std::string& path, std::string& err,
              std::vector<std::string>* created = nullptr) {
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    pos = next + 1;
    if (cur.empty()) continue;
    // The user's alone, as every file the player writes, whatever the umask.
    if (::mkdir(cur.c_str(), 0700) == 0) {
      if (created) created->push_back(cur);
    } else if (errno != EEXIST) {
      err = errnoText(errno);
      return false;
    }
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = "not a folder";
    return false;
  }
  return true;
}

// Splits a member path into safe components. False when it would leave the destination.
bool safeComponents(const std::string& name, std::vector<std::string>& out) {
  out.clear();
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive-letter path
  std::string part;
  auto flush = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    // Backslash separators come from archivers on other systems; treating them as
    // separators keeps "..\\" from surviving as a name a later tool might split.
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part.push_back(c);
    }
  }
  return flush();
}

std::string joinPath(const std::string& base, const std::vector<std::string>& parts, size_t count) {
  std::string p = base;
  for (size_t i = 0; i < count; ++i) {
    p += '/';
    p += parts[i];
  }
  return p;
}

// Name for the one member of a compressed single file: the archive's name minus its
// compression suffix.
std::string rawMemberName(const std::string& archivePath) {
  std::string base = baseName(archivePath);
  static const char* const kSuffixes[] = {".gz", ".xz",  ".bz2", ".lzma",
                                          ".lz", ".zst", ".z",   ".gzip"};
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    std::string ext = base.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* s : kSuffixes) {
      if (ext == s) return base.substr(0, dot);
    }
  }
  return base.empty() ? std::string("data") : base;
}

// Moves the staged tree into the destination. Existing folders are merged, existing files
// and links are replaced (rename never follows a link at the target).
bool mergeInto(const std::string& from, const std::string& to, std::string& err) {
  DIR* d = ::opendir(from.c_str());
  if (!d) {
    err = "cannot read staging folder: " + errnoText(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& n : names) {
    const std::string src = from + "/" + n;
    const std::string dst = to + "/" + n;
    struct stat s, t;
    if (::lstat(src.c_str(), &s) != 0) continue;
    const bool targetExists = ::lstat(dst.c_str(), &t) == 0;
    if (S_ISDIR(s.st_mode) && targetExists && S_ISDIR(t.st_mode)) {
      if (!mergeInto(src, dst, err)) return false;
      continue;
    }
    if (targetExists && S_ISDIR(t.st_mode) != S_ISDIR(s.st_mode)) {
      if (S_ISDIR(t.st_mode)) {
        err = "cannot replace folder '" + toUtf8(n) + "' with a file";
        return false;
      }
      ::unlink(dst.c_str());  // a file or link where the archive has a folder
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) {
      err = "cannot move '" + toUtf8(n) + "' into place: " + errnoText(errno);
      return false;
    }
  }
  return true;
}

// Staging folders of extractions that were killed: each live one is locked (flock) by its
// extraction, so one whose lock can be taken has nobody left to finish it.
void removeStaleStaging(const std::string& dest) {
  DIR* d = ::opendir(dest.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, kStagingPrefix, std::strlen(kStagingPrefix)) != 0) continue;
    const std::string path = dest + "/" + e->d_name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
  }
  ::closedir(d);
  for (const auto& path : stale) {
    logLine("%sremoved the staging folder of an unfinished extraction", kTag);
    removeTree(path);
  }
}

class Extraction {
public:
  Extraction(std::string archivePath, std::string dest, const ExtractLimits& limits)
      : archivePath_(std::move(archivePath)),
        dest_(std::move(dest)),
        limits_(limits),
        start_(std::chrono::steady_clock::now()) {}

  ExtractResult run() {
    ExtractResult r;
    if (!prepareDestination(r.error)) return r;
    if (!extractAll(r)) {
      removeTree(staging_);
      removeCreatedDirs();
      r.files = -1;
      return r;
    }
    std::string err;
    const bool merged = mergeInto(staging_, dest_, err);
    removeTree(staging_);
    if (!merged) {
      r.files = -1;
      r.error = err;
    }
    return r;
  }

private:
  bool prepareDestination(std::string& err) {
    struct stat st;
    if (::stat(dest_.c_str(), &st) != 0) {
      std::string why;
      if (!makeDirs(dest_, why, &createdDirs_)) {
        err = "cannot create destination folder: " + why;
        removeCreatedDirs();
        return false;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      err = "destination is not a folder";
      return false;
    }
    removeStaleStaging(dest_);
    std::string tmpl = dest_ + "/" + kStagingPrefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      err = "cannot create staging folder: " + errnoText(errno);
      removeCreatedDirs();
      return false;
    }
    staging_ = buf.data();
    // Held until this object goes: the mark of a live extraction (removeStaleStaging).
    stagingLock_ =
        std::make_unique<Fd>(::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (stagingLock_->get() < 0 || ::flock(stagingLock_->get(), LOCK_EX | LOCK_NB) != 0) {
      err = "cannot lock staging folder: " + errnoText(errno);
      removeTree(staging_);
      removeCreatedDirs();
      return false;
    }
    return true;
  }

  // A refused archive leaves no trace, not even the folders made for it.
  void removeCreatedDirs() {
    for (auto it = createdDirs_.rbegin(); it != createdDirs_.rend(); ++it) ::rmdir(it->c_str());
    createdDirs_.clear();
  }

  bool pastDeadline() const { return std::chrono::steady_clock::now() - start_ > limits_.deadline; }

  // The archive is judged from stat first: a FIFO or a device never blocks the call.
  ArchivePtr openReader(const std::string& path, std::string& err) {
    std::string why;
    archiveFd_ = std::make_unique<Fd>(openChecked(path, kAnySize, why));
    if (archiveFd_->get() < 0) {
      err = "cannot open archive: " + why;
      return nullptr;
    }
    ArchivePtr a(archive_read_new());
    if (!a) {
      err = "out of memory";
      return nullptr;
    }
    // Formats listed one by one: the catch-all would also enable mtree, whose entries
    // read arbitrary local files. Filters likewise: the catch-all may run external
    // decompressors chosen by the file's content.
    archive* ar = a.get();
    archive_read_support_format_zip(ar);
    archive_read_support_format_lha(ar);
    archive_read_support_format_7zip(ar);
    archive_read_support_format_rar(ar);
    archive_read_support_format_rar5(ar);
    archive_read_support_format_tar(ar);
    archive_read_support_format_raw(ar);  // bids last: only for a lone compressed file
    archive_read_support_filter_gzip(ar);
    archive_read_support_filter_bzip2(ar);
    archive_read_support_filter_xz(ar);
    archive_read_support_filter_lzma(ar);
    archive_read_support_filter_lzip(ar);
    archive_read_support_filter_zstd(ar);
    archive_read_support_filter_compress(ar);
    source_.fd = archiveFd_->get();
    archive_read_set_seek_callback(ar, &ArchiveSource::seek);
    if (archive_read_open2(ar, &source_, nullptr, &ArchiveSource::read, &ArchiveSource::skip,
                           nullptr) != ARCHIVE_OK) {
      const char* e = archive_error_string(ar);
      err = "cannot open archive: " +
            (source_.stalled ? std::string(kNothingToRead) : toUtf8(e ? e : "unknown error"));
      return nullptr;
    }
    return a;
  }

  bool extractAll(ExtractResult& r) {
    ArchivePtr a = openReader(archivePath_, r.error);
    if (!a) return false;
    archive* ar = a.get();
    archive_entry* entry = nullptr;
    int64_t entries = 0;
    r.files = 0;
    for (;;) {
      const int rc = archive_read_next_header(ar, &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        const char* e = archive_error_string(ar);
        r.error = "cannot read archive: " +
                  (source_.stalled ? std::string(kNothingToRead) : toUtf8(e ? e : "unknown error"));
        return false;
      }
      source_.answered();
      if (++entries > limits_.maxEntries) {
        r.error = "archive has more than " + std::to_string(limits_.maxEntries) + " entries";
        return false;
      }
      if (pastDeadline()) {
        r.error = "extraction took too long";
        return false;
      }
      const bool raw = archive_format(ar) == ARCHIVE_FORMAT_RAW;
      if (raw && archive_filter_code(ar, 0) == ARCHIVE_FILTER_NONE) {
        r.error = "not an archive";
        return false;
      }
      std::string name;
      if (raw) {
        name = rawMemberName(archivePath_);
      } else if (const char* u = archive_entry_pathname_utf8(entry)) {
        name = u;
      } else if (const char* p = archive_entry_pathname(entry)) {
        name = p;
      }
      // Names on disk are made UTF-8 too: the app reads them as text.
      name = toUtf8(name);
      std::vector<std::string> parts;
      if (!safeComponents(name, parts)) {
        r.error = "unsafe path in archive: '" + name + "'";
        return false;
      }
      if (archive_entry_is_encrypted(entry)) {
        r.error = "encrypted entry: '" + name + "'";
        return false;
      }
      const mode_t type = archive_entry_filetype(entry);
      const bool hardlink = archive_entry_hardlink(entry) != nullptr;
      if (hardlink || (type != AE_IFREG && type != AE_IFDIR)) {
        logLine("%sskipped '%s': not a regular file or folder", kTag, name.c_str());
        ++r.skipped;
        continue;
      }
      if (parts.empty()) continue;
      if (type == AE_IFDIR) {
        std::string why;
        if (!makeDirs(joinPath(staging_, parts, parts.size()), why)) {
          r.error = "cannot create folder '" + name + "': " + why;
          return false;
        }
        continue;
      }
      const int64_t largest = limits_.largestMember ? limits_.largestMember(name) : -1;
      if (largest >= 0 && archive_entry_size_is_set(entry) &&
          archive_entry_size(entry) > largest) {
        r.error = memberTooLarge(name, archive_entry_size(entry), largest);
        r.tooLarge = true;
        return false;
      }
      if (!writeFile(ar, entry, name, parts, largest, r)) return false;
      ++r.files;
    }
    if (r.files == 0 && r.skipped > 0) {
      r.error = "archive holds no regular files";
      return false;
    }
    return true;
  }

  static std::string memberTooLarge(const std::string& name, int64_t size, int64_t largest) {
    return "too large for its format: '" + name + "' (" + std::to_string(size) +
           " bytes; at most " + std::to_string(largest) + ")";
  }

  // `largest`: the member's own limit (-1: none), for a size its header does not declare.
  bool writeFile(archive* ar, archive_entry* entry, const std::string& name,
                 const std::vector<std::string>& parts, int64_t largest, ExtractResult& r) {
    std::string& err = r.error;
    std::string why;
    if (parts.size() > 1 && !makeDirs(joinPath(staging_, parts, parts.size() - 1), why)) {
      err = "cannot create folder for '" + name + "': " + why;
      return false;
    }
    const std::string path = joinPath(staging_, parts, parts.size());
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      err = "cannot write '" + name + "': " + errnoText(errno);
      return false;
    }
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // A member counts for its whole extent, holes of sparse members and the padding to its
    // declared size included: on most disks those are written out in full.
    int64_t extent = 0;
    auto grow = [&](int64_t to) {
      if (to <= extent) return true;
      if (largest >= 0 && to > largest) {
        err = memberTooLarge(name, to, largest);
        r.tooLarge = true;
        return false;
      }
      if (to - extent > limits_.maxTotalBytes - written_) {
        err = "archive expands beyond " + std::to_string(limits_.maxTotalBytes) + " bytes";
        r.tooLarge = true;
        return false;
      }
      written_ += to - extent;
      extent = to;
      return true;
    };
    for (;;) {
      const int rc = archive_read_data_block(ar, &buf, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        const char* e = archive_error_string(ar);
        err = "cannot read '" + name + "': " +
              (source_.stalled ? std::string(kNothingToRead) : toUtf8(e ? e : "unknown error"));
        return false;
      }
      source_.answered();
      if (pastDeadline()) {
        err = "extraction took too long";
        return false;
      }
      if (offset < 0 || offset > limits_.maxTotalBytes - static_cast<int64_t>(size)) {
        err = "archive expands beyond " + std::to_string(limits_.maxTotalBytes) + " bytes";
        r.tooLarge = offset >= 0;
        return false;
      }
      if (!grow(offset + static_cast<int64_t>(size))) return false;
      const char* p = static_cast<const char*>(buf);
      size_t left = size;
      off_t at = static_cast<off_t>(offset);
      while (left > 0) {
        const ssize_t n = ::pwrite(fd.get(), p, left, at);
        if (n < 0) {
          if (errno == EINTR) continue;
          err = "cannot write '" + name + "': " + errnoText(errno);
          return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
        at += n;
      }
    }
    // A sparse member may end in a hole: give the file its declared length.
    if (archive_entry_size_is_set(entry)) {
      const la_int64_t declared = archive_entry_size(entry);
      if (declared > extent) {
        if (!grow(declared)) return false;
        if (::ftruncate(fd.get(), static_cast<off_t>(declared)) != 0) {
          err = "cannot write '" + name + "': " + errnoText(errno);
          return false;
        }
      }
    }
    if (!fd.close()) {
      err = "cannot write '" + name + "': " + errnoText(errno);
      return false;
    }
    return true;
  }

  std::string archivePath_;
  std::string dest_;
  ExtractLimits limits_;
  std::chrono::steady_clock::time_point start_;
  std::string staging_;
  std::unique_ptr<Fd> stagingLock_;
  std::unique_ptr<Fd> archiveFd_;
  ArchiveSource source_;
  std::vector<std::string> createdDirs_;
  int64_t written_ = 0;
};

}  // namespace

ExtractResult extractArchiveWithLimits(const char* archivePath, const char* destDir,
                                       const ExtractLimits& limits) {
  ExtractResult r;
  if (!archivePath || !*archivePath || !destDir || !*destDir) {
    r.error = "missing archive or destination path";
    return r;
  }
  try {
    r = Extraction(archivePath, destDir, limits).run();
  } catch (const std::exception& e) {
    r.files = -1;
    r.error = std::string("extraction failed: ") + e.what();
  }
  if (r.files < 0)
    logLine("%s%s: %s", kTag, toUtf8(baseName(archivePath)).c_str(), r.error.c_str());
  return r;
}

int extractArchive(const char* archivePath, const char* destDir, std::string& error) {
  ExtractLimits limits;
  // A member no decoder of its format would open, or larger than any sound file is, is never
  // written: unpacked it would only fill the disk, and be refused at every play.
  limits.largestMember = [](const std::string& name) {
    return Registry::instance().largestFileFor(name);
  };
  ExtractResult r = extractArchiveWithLimits(archivePath, destDir, limits);
  error = r.error;
  return r.files >= 0 ? 0 : r.tooLarge ? -2 : -1;
}

}  // namespace qa
