/*
 * Builds archives in a temporary folder, mostly with libarchive and once byte by byte, hands them
 * to the extractor and checks both its result and what is then on disk. Tests describe archives as
 * lists of entries, which writeArchive turns into a file; a separate helper writes tar members
 * with large declared sizes and little data. The tests call extractArchiveWithLimits when they
 * need the count of files or their own limits, and extractArchive when the status code matters.
 * Some tests need POSIX or Linux features such as FIFOs, flock and /proc.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "extract/extract.h"
#include "quaven_audio/backends/fixtures.h"
#include "text.h"

namespace qa::test {
namespace {

namespace fs = std::filesystem;

// The tests fill this by position as name, kind, data, target, so a change in the order of the
// fields changes what their lists mean.
struct Entry {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
  std::string name;
  Kind kind = File;
  std::string data;    // File
  std::string target;  // Symlink, Hardlink
};

// The two raw formats hold the compressed bytes of a single member and neither its name nor its
// attributes. The others can hold several named members.
enum class Format { Zip, SevenZip, Ustar, TarGz, GzipRaw, XzRaw };

// ASSERT_EQ returns from the function it stands in, which is why this helper returns void. A
// failure here marks the test as failed but does not stop the test that called it.
void writeArchive(const std::string& path, Format format, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  switch (format) {
    case Format::Zip:
      archive_write_set_format_zip(a);
      break;
    case Format::SevenZip:
      archive_write_set_format_7zip(a);
      break;
    case Format::Ustar:
      archive_write_set_format_ustar(a);
      break;
    case Format::TarGz:
      archive_write_set_format_ustar(a);
      archive_write_add_filter_gzip(a);
      break;
    case Format::GzipRaw:
      archive_write_set_format_raw(a);
      archive_write_add_filter_gzip(a);
      break;
    case Format::XzRaw:
      archive_write_set_format_raw(a);
      archive_write_add_filter_xz(a);
      break;
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const Entry& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_copy_pathname(ae, e.name.c_str());
    archive_entry_set_perm(ae, 0644);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(ae, AE_IFREG);
        // The size goes into the member's header, ahead of the data, so it has to be set before
        // archive_write_header and match what is written after it.
        archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Dir:
        archive_entry_set_filetype(ae, AE_IFDIR);
        archive_entry_set_perm(ae, 0755);
        break;
      case Entry::Symlink:
        archive_entry_set_filetype(ae, AE_IFLNK);
        archive_entry_copy_symlink(ae, e.target.c_str());
        break;
      case Entry::Hardlink:
        // A hard link has no file type of its own in libarchive: it is an entry with a link target
        // set, and it carries no data here.
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_copy_hardlink(ae, e.target.c_str());
        break;
      case Entry::Fifo:
        archive_entry_set_filetype(ae, AE_IFIFO);
        break;
      case Entry::CharDevice:
        archive_entry_set_filetype(ae, AE_IFCHR);
        archive_entry_set_rdevmajor(ae, 1);
        archive_entry_set_rdevminor(ae, 3);
        break;
    }
    ASSERT_EQ(archive_write_header(a, ae), ARCHIVE_OK) << archive_error_string(a);
    // Only files with content have a body. Folders, links, FIFOs and devices consist of their
    // header alone.
    if (e.kind == Entry::File && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  // Closing writes the end of the archive, such as the central directory of a zip, so it must
  // happen before the extractor opens the file.
  archive_write_close(a);
  archive_write_free(a);
}

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readText(const fs::path& p) {
  Bytes b = readBytes(p.string());
  return std::string(b.begin(), b.end());
}

// Returns files and folders at every depth, relative to the root. A missing root gives an empty
// set, and an error during the walk ends it with what was gathered so far instead of throwing.
std::set<std::string> listTree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

std::string bigData(size_t n) {
  std::string s(n, '\0');
  // The letters repeat every 26 bytes, so lost or shifted data shows up in a comparison. For n =
  // 3000 the last index is 2999, and 2999 % 26 = 9 gives 'j'.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Four entries, of which three are files, with 5 + 3000 + 3 = 3008 bytes in all. Other tests rely
// on these numbers. "album/sub" has no entry of its own, so the extractor has to create it for
// b.bin.
std::vector<Entry> goodEntries() {
  return {{"album/", Entry::Dir, "", ""},
          {"album/a.txt", Entry::File, "hello", ""},
          {"album/sub/b.bin", Entry::File, bigData(3000), ""},
          {"top.txt", Entry::File, "top", ""}};
}

TEST(Extract, GoodArchivesLandWhole) {
  TempDir dir;
  const std::pair<Format, const char*> formats[] = {
      {Format::Zip, "good.zip"}, {Format::SevenZip, "good.7z"}, {Format::TarGz, "good.tar.gz"}};
  for (const auto& [format, name] : formats) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    writeArchive(path, format, goodEntries());
    const fs::path dest = dir.path() / (std::string(name) + ".out");
    const ExtractResult r = extractArchiveWithLimits(path.c_str(), dest.c_str(), {});
    // The folder entry is not counted, so four entries give three files.
    EXPECT_EQ(r.files, 3) << r.error;
    EXPECT_TRUE(r.error.empty());
    // Comparing the whole set, instead of looking for single files, also catches anything extra
    // left in the destination.
    EXPECT_EQ(listTree(dest), (std::set<std::string>{"album", "album/a.txt", "album/sub",
                                                     "album/sub/b.bin", "top.txt"}))
        << "nothing else, the staging folder included";
    EXPECT_EQ(readText(dest / "album/a.txt"), "hello");
    EXPECT_EQ(readText(dest / "album/sub/b.bin"), bigData(3000));
  }
}

TEST(Extract, ExtractingAgainReplacesFiles) {
  TempDir dir;
  const std::string zip = dir.file("good.zip");
  writeArchive(zip, Format::Zip, goodEntries());
  const fs::path dest = dir.path() / "out";
  ASSERT_EQ(extractArchiveWithLimits(zip.c_str(), dest.c_str(), {}).files, 3);

  // Extracting again into the same folder replaces the files.
  writeBytes((dest / "album/a.txt").string(), Bytes{'o', 'l', 'd'});
  std::string error;
  // This function returns a status, 0 for success, and not the number of files. The changed
  // content written just before makes sure that "hello" can only come from the second extraction.
  EXPECT_EQ(extractArchive(zip.c_str(), dest.c_str(), error), 0) << error;
  EXPECT_EQ(readText(dest / "album/a.txt"), "hello");
}

// Two outcomes are expected. A name that points out of the destination refuses the whole archive,
// while a link or special file is skipped and the other entries still land.
struct HostileCase {
  const char* label;
  std::vector<Entry> entries;  // beside "good.txt"
  bool refusesWhole;
};

TEST(Extract, HostileEntriesNeverLandOutside) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  // Gives the outside folder a known content of exactly one file, so any addition or removal
  // shows. It is also the target of the hard link case.
  writeBytes((outside / "secret").string(), Bytes{'s'});
  const std::string abs = (outside / "abs.txt").string();

  // Backslashes and drive letters are ordinary characters in a POSIX file name, but these names
  // must be refused here too.
  const HostileCase cases[] = {
      {"parent path", {{"../outside/evil.txt", Entry::File, "x", ""}}, true},
      {"nested parent path", {{"sub/../../outside/evil.txt", Entry::File, "x", ""}}, true},
      {"backslash parent path", {{"..\\outside\\evil.txt", Entry::File, "x", ""}}, true},
      {"absolute path", {{abs, Entry::File, "x", ""}}, true},
      {"drive path", {{"C:\\evil.txt", Entry::File, "x", ""}}, true},
      {"symlink out", {{"link", Entry::Symlink, "", outside.string()}}, false},
      {"file through a symlink",
       {{"escape", Entry::Symlink, "", outside.string()},
        {"escape/evil.txt", Entry::File, "x", ""}},
       false},
      {"hard link", {{"hl", Entry::Hardlink, "", "../outside/secret"}}, false},
      {"fifo", {{"pipe", Entry::Fifo, "", ""}}, false},
      {"device", {{"null", Entry::CharDevice, "", ""}}, false},
  };
  int n = 0;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The harmless file comes first, so a refusal has to undo an entry that precedes the hostile
    // one, and a skip has to leave it in place.
    std::vector<Entry> entries = {{"good.txt", Entry::File, "good", ""}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const std::string tar = dir.file("hostile" + std::to_string(n) + ".tar");
    writeArchive(tar, Format::Ustar, entries);
    // The number goes up only here, after the archive took its name from it, so hostile0.tar
    // belongs to dest0. A fresh destination keeps one case from affecting the next.
    const fs::path dest = dir.path() / ("dest" + std::to_string(n++));

    const ExtractResult r = extractArchiveWithLimits(tar.c_str(), dest.c_str(), {});
    EXPECT_EQ(listTree(outside), std::set<std::string>{"secret"});
    if (c.refusesWhole) {
      EXPECT_EQ(r.files, -1);
      EXPECT_FALSE(r.error.empty());
      EXPECT_FALSE(fs::exists(dest)) << "a refused archive leaves no trace";
      continue;
    }
    ASSERT_GE(r.files, 1) << r.error;
    EXPECT_EQ(readText(dest / "good.txt"), "good");
    for (const auto& rel : listTree(dest)) {
      const auto st = fs::symlink_status(dest / rel);
      EXPECT_TRUE(fs::is_regular_file(st) || fs::is_directory(st)) << rel;
    }
    // An entry that is left out must be counted, so the caller can tell a partial extraction from
    // a complete one.
    EXPECT_GE(r.skipped, 1);
  }
}

TEST(Extract, SymlinkAlreadyInDestinationIsReplacedNotFollowed) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  const fs::path dest = dir.path() / "dest";
  fs::create_directories(outside);
  fs::create_directories(dest);
  // The link is in place before the extraction starts, so checking the archive's own entries for
  // links is not enough. Following it would write file.txt into the outside folder.
  fs::create_directory_symlink(outside, dest / "link");
  const std::string tar = dir.file("a.tar");
  writeArchive(tar, Format::Ustar, {{"link/file.txt", Entry::File, "inside", ""}});

  const ExtractResult r = extractArchiveWithLimits(tar.c_str(), dest.c_str(), {});
  ASSERT_EQ(r.files, 1) << r.error;
  EXPECT_TRUE(listTree(outside).empty());
  // symlink_status looks at the link itself and not at its target, so this holds only if a real
  // folder took the link's place.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest / "link")));
  EXPECT_EQ(readText(dest / "link/file.txt"), "inside");
}

TEST(Extract, LimitsStopAndLeaveNothing) {
  struct Case {
    const char* label;
    ExtractLimits limits;
  };
  // Each case changes one limit and leaves the others at their defaults. The good archive breaks
  // each of them: 4 entries against 3, 3008 bytes against 2000, and a deadline of 0 ms that has
  // passed as soon as the work begins.
  ExtractLimits entries, bytes, deadline;
  entries.maxEntries = 3;
  bytes.maxTotalBytes = 2000;
  deadline.deadline = std::chrono::milliseconds(0);
  const Case cases[] = {{"entry count", entries}, {"total size", bytes}, {"deadline", deadline}};

  TempDir dir;
  const std::string zip = dir.file("good.zip");
  writeArchive(zip, Format::Zip, goodEntries());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A destination whose parents don't exist yet: they go too.
    const fs::path parent = dir.path() / ("new" + std::to_string(n++));
    const fs::path dest = parent / "album";
    const ExtractResult r = extractArchiveWithLimits(zip.c_str(), dest.c_str(), c.limits);
    EXPECT_EQ(r.files, -1);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(fs::exists(parent));
  }
}

// Sparse members hold a few bytes of data and declare a large size: what lands on disk is
// the declared size, and that is what the limit counts.
TEST(Extract, SparseMembersCountAtTheirDeclaredSize) {
  TempDir dir;
  const std::string tar = dir.file("sparse.tar");
  archive* a = archive_write_new();
  archive_write_set_format_pax(a);
  ASSERT_EQ(archive_write_open_filename(a, tar.c_str()), ARCHIVE_OK);
  for (const char* name : {"a.bin", "b.bin"}) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 3000);
    // Only the last 10 bytes, 2990 to 2999, are stored; everything before them is a hole. Each
    // member thus declares 3000 bytes and carries 10.
    archive_entry_sparse_add_entry(e, 2990, 10);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    archive_write_data(a, "0123456789", 10);
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);

  ExtractLimits limits;
  // The two members declare 6000 bytes together but store only 20, so this limit is exceeded only
  // if the declared sizes count.
  limits.maxTotalBytes = 5000;
  const fs::path dest = dir.path() / "out";
  const ExtractResult refused = extractArchiveWithLimits(tar.c_str(), dest.c_str(), limits);
  EXPECT_EQ(refused.files, -1);
  EXPECT_NE(refused.error.find("5000"), std::string::npos) << refused.error;
  EXPECT_FALSE(fs::exists(dest));

  // Exactly the declared total: the limit is inclusive, and a sum equal to it is still accepted.
  limits.maxTotalBytes = 6000;
  const ExtractResult taken = extractArchiveWithLimits(tar.c_str(), dest.c_str(), limits);
  ASSERT_EQ(taken.files, 2) << taken.error;
  EXPECT_EQ(fs::file_size(dest / "b.bin"), 3000u);
}

// A stored member whose length only a descriptor after its data gives, cut off, with 4 GiB
// of zeros behind it (sparse): the reader would look for the descriptor through all of
// them, taking them for the member's data. The archive fails after a bounded read.
TEST(Extract, ADamagedArchiveIsNotScannedThroughGigabytesOfZeros) {
  TempDir dir;
  const std::string zip = dir.file("cut.zip");
  Bytes b = {'P', 'K', 3, 4, 20, 0, 8, 0, 0, 0};  // version 2.0, descriptor follows, stored
  b.resize(26, 0);                                // time, date, crc and sizes unknown: 0
  b.push_back(5);                                 // name length
  // Fills the high byte of the name length and the length of the extra field with zeros, which
  // completes the 30-byte local header. The next five bytes, "a.txt", are the name, and "hello" is
  // the start of the data.
  b.resize(30, 0);
  for (char c : std::string("a.txthello")) b.push_back(static_cast<uint8_t>(c));
  writeBytes(zip, b);
  // truncate also lengthens a file, and the added range reads as zeros without taking up disk
  // space. The LL suffix matters, since 4 << 30 doesn't fit in a 32-bit int.
  ASSERT_EQ(::truncate(zip.c_str(), static_cast<off_t>(b.size()) + (4LL << 30)), 0);
  // rchar counts the bytes the process has received from read calls, whether or not they came from
  // the disk, so reads of a hole count as well. It is a running total, so only the difference of
  // two readings says anything.
  auto bytesRead = [] {
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
      int64_t v = 0;
      in >> v;
      if (key == "rchar:") return v;
    }
    return int64_t{0};
  };
  const int64_t before = bytesRead();
  const ExtractResult r =
      extractArchiveWithLimits(zip.c_str(), (dir.path() / "out").c_str(), ExtractLimits{});
  EXPECT_EQ(r.files, -1) << "the archive is cut off";
  // 256 MiB is a sixteenth of the zeros: room for buffering and some searching, but far less than
  // a full scan.
  EXPECT_LT(bytesRead() - before, 256LL << 20);
}

TEST(Extract, ArchivePathThatIsNoRegularFileFailsAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.zip");
  // Nobody opens the other end, so a plain blocking open for reading would wait forever.
  // /dev/zero, in the list below, opens at once but never ends.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path().string()}) {
    SCOPED_TRACE(path);
    const ExtractResult r = extractArchiveWithLimits(path.c_str(), dir.file("out").c_str(), {});
    EXPECT_EQ(r.files, -1);
    EXPECT_FALSE(r.error.empty());
  }
}

// A killed extraction leaves its staging folder; the next one into the same destination
// removes it, but never the folder of an extraction still running.
TEST(Extract, StagingFoldersOfKilledExtractionsAreRemovedNextTime) {
  TempDir dir;
  const fs::path dest = dir.path() / "out";
  const fs::path stale = dest / ".quaven-staging-AAAAAA";
  const fs::path live = dest / ".quaven-staging-BBBBBB";
  fs::create_directories(stale / "album");
  writeBytes((stale / "album" / "half.mod").string(), Bytes(100, 1));
  fs::create_directories(live);
  // flock belongs to the open file description and not to the process. The extractor's own open of
  // this folder therefore meets the lock even though both run in the same process, just as it
  // would with another one.
  const int liveLock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(liveLock, 0);
  ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);

  const std::string zip = dir.file("good.zip");
  writeArchive(zip, Format::Zip, goodEntries());
  ASSERT_EQ(extractArchiveWithLimits(zip.c_str(), dest.c_str(), {}).files, 3);
  EXPECT_FALSE(fs::exists(stale));
  // The two planted folders are alike in their naming, and the held lock is what marks this one as
  // in use. The descriptor must stay open until after this check, since closing it releases the
  // lock.
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(dest / "top.txt"));
  ::close(liveLock);
}

// A tar of members that declare their sizes, the data of each a few bytes (sparse).
void writeSparseTar(const std::string& path, const std::vector<std::pair<std::string, int64_t>>& m) {
  archive* a = archive_write_new();
  archive_write_set_format_pax(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, size] : m) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, size);
    // Puts the stored bytes at the very end: a size of 4000 gives a hole of 3990 bytes and data
    // from 3990 to 3999. The size must be at least 10, or the offset would be negative.
    archive_entry_sparse_add_entry(e, size - 10, 10);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    archive_write_data(a, "0123456789", 10);
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A member larger than every decoder of its format takes (a module over 256 MiB, a SID tune
// over 1 MiB whose size only its bytes tell) refuses the archive before it is written:
// nothing lands, and the code says "too large". Members of formats without a limit (streamed
// audio), or of no format at all, are bounded by the size of the largest sound file.
TEST(Extract, AMemberLargerThanItsFormatTakesRefusesTheArchive) {
  TempDir dir;
  // 300 MiB is over the limit for modules but under the one for members of no known format, so the
  // same size is refused as bomb.mod and accepted as notes.txt.
  const int64_t huge = int64_t(300) << 20;
  const int64_t vast = int64_t(1536) << 20;
  writeSparseTar(dir.file("bomb.tar"), {{"intro.mod", 4000}, {"bomb.mod", huge}});
  // Here the format stands in front of the name, as is common for Amiga modules, so looking at the
  // suffix alone would miss it.
  writeSparseTar(dir.file("amiga.tar"), {{"mod.bomb", huge}});
  writeArchive(dir.file("tune.sid.gz"), Format::GzipRaw,
               {{"data", Entry::File, bigData(2 << 20), ""}});
  writeSparseTar(dir.file("wave.tar"), {{"intro.mod", 4000}, {"take.wav", vast}});
  writeSparseTar(dir.file("blob.tar"), {{"blob.qzx", vast}});
  writeSparseTar(dir.file("fine.tar"), {{"notes.txt", huge}, {"tune.sid", 4000}});
  // Each archive with the member its error has to name. In bomb.tar and wave.tar a small module
  // comes before the large member, and it must not land either. The gzip file stores no member
  // name, so "tune.sid" comes from the archive's own name.
  const std::pair<const char*, const char*> refused[] = {{"bomb.tar", "bomb.mod"},
                                                         {"amiga.tar", "mod.bomb"},
                                                         {"tune.sid.gz", "tune.sid"},
                                                         {"wave.tar", "take.wav"},
                                                         {"blob.tar", "blob.qzx"}};
  for (const auto& [archive, member] : refused) {
    SCOPED_TRACE(archive);
    const fs::path dest = dir.path() / (std::string(archive) + ".out");
    std::string error;
    // The code -2 sets "too large" apart from the other failures, which give -1.
    EXPECT_EQ(extractArchive(dir.file(archive).c_str(), dest.c_str(), error), -2);
    EXPECT_NE(error.find(member), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dest));
  }
  std::string error;
  const fs::path dest = dir.path() / "fine.out";
  ASSERT_EQ(extractArchive(dir.file("fine.tar").c_str(), dest.c_str(), error), 0) << error;
  EXPECT_EQ(fs::file_size(dest / "notes.txt"), uint64_t(huge));
}

TEST(Extract, LoneCompressedFileTakesItsNameWithoutSuffix) {
  TempDir dir;
  const std::pair<Format, const char*> cases[] = {{Format::GzipRaw, "tune.sid.gz"},
                                                  {Format::XzRaw, "song.vgm.xz"}};
  for (const auto& [format, name] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // The raw format drops the entry name "data", so the extractor has only the name of the
    // archive to go by.
    writeArchive(path, format, {{"data", Entry::File, bigData(5000), ""}});
    const fs::path dest = dir.path() / (std::string(name) + ".out");
    const ExtractResult r = extractArchiveWithLimits(path.c_str(), dest.c_str(), {});
    ASSERT_EQ(r.files, 1) << r.error;
    // Cuts at the last dot only: "tune.sid.gz" becomes "tune.sid", which keeps the suffix that
    // tells the format.
    const std::string plain = std::string(name).substr(0, std::string(name).rfind('.'));
    EXPECT_EQ(listTree(dest), std::set<std::string>{plain});
    EXPECT_EQ(readText(dest / plain), bigData(5000));
  }
}

TEST(Extract, FailuresAreReportedInValidUtf8) {
  TempDir dir;
  const std::string text = dir.file("notes.zip");
  writeBytes(text, Bytes(300, 'x'));
  std::string error;
  EXPECT_EQ(extractArchive(text.c_str(), dir.file("d1").c_str(), error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(extractArchive(dir.file("missing.zip").c_str(), dir.file("d2").c_str(), error), -1);
  EXPECT_FALSE(error.empty());
  // A null path must come back as an ordinary failure.
  EXPECT_EQ(extractArchive(nullptr, dir.file("d3").c_str(), error), -1);

  const std::string tar = dir.file("latin1.tar");
  // The name leads out of the destination, so the error quotes it. The byte 0xFF never occurs in
  // UTF-8, and 0xE9 would need continuation bytes after it, so copying the name unchanged would
  // make the message invalid. The readable part, "caf", must survive.
  writeArchive(tar, Format::Ustar, {{"../caf\xe9\xff.txt", Entry::File, "x", ""}});
  EXPECT_EQ(extractArchive(tar.c_str(), dir.file("d4").c_str(), error), -1);
  EXPECT_TRUE(isValidUtf8(error)) << error;
  EXPECT_NE(error.find("caf"), std::string::npos);
}

TEST(Extract, ConcurrentCallsDoNotInterfere) {
  TempDir dir;
  const std::string zip = dir.file("good.zip");
  writeArchive(zip, Format::Zip, goodEntries());
  // 8 threads with 5 rounds each make 40 extractions, each into its own destination. Only the
  // archive, which is just read, is shared.
  constexpr int kThreads = 8;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference and stays alive until the threads are joined.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        const fs::path dest = dir.path() / ("t" + std::to_string(t) + "-" + std::to_string(round));
        const ExtractResult r = extractArchiveWithLimits(zip.c_str(), dest.c_str(), {});
        // Workers only count their successes in the atomic, and the test compares the total once
        // after joining, so one failed round is enough to miss 40.
        if (r.files == 3 && readText(dest / "album/sub/b.bin") == bigData(3000)) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), kThreads * 5);
}

}  // namespace
}  // namespace qa::test
