// The libarchive functions that the engine's extraction and the application's backups call,
// resolved from the library on first use rather than linked (see quaven_audio_on_demand.h).
// Same names and signatures as libarchive's own, so the callers read as plain libarchive.
// Built with hidden visibility: every library that links this keeps its copy to itself.
// Without the library every call fails as libarchive's own calls fail: a null handle, an
// ARCHIVE_FATAL status, an error string saying what is missing (see on_demand.h).
#include <archive.h>
#include <archive_entry.h>
#include <string>

#include "on_demand.h"
#include "quaven_audio_on_demand.h"

namespace {

// Forwards libarchive calls through a table of function pointers filled on first use. This list
// feeds two expansions: one declares a pointer slot per name in Api, the other looks each name up
// in the library. Every wrapper below fetches the table through api() and hands its slot to callOr
// or callIfBound together with the arguments, so the first wrapper called triggers the load. A new
// function needs an entry here and a wrapper in the extern "C" block; a wrapper without an entry
// does not compile, because its slot does not exist.
#define QA_ARCHIVE_FUNCTIONS(X)                                                                    \
  X(archive_read_new)                                                                              \
  X(archive_read_free)                                                                             \
  X(archive_read_open_filename)                                                                    \
  X(archive_read_open_fd)                                                                          \
  X(archive_read_open_memory)                                                                      \
  X(archive_read_open2) X(archive_read_set_seek_callback) X(archive_read_next_header)              \
      X(archive_read_data) X(archive_read_data_block) X(archive_read_support_format_zip) X(        \
          archive_read_support_format_7zip) X(archive_read_support_format_rar)                     \
          X(archive_read_support_format_rar5) X(archive_read_support_format_lha) X(                \
              archive_read_support_format_tar) X(archive_read_support_format_raw)                  \
              X(archive_read_support_filter_bzip2) X(archive_read_support_filter_compress) X(      \
                  archive_read_support_filter_gzip) X(archive_read_support_filter_lzip)            \
                  X(archive_read_support_filter_lzma) X(archive_read_support_filter_xz) X(         \
                      archive_read_support_filter_zstd) X(archive_write_new) X(archive_write_free) \
                      X(archive_write_set_format_zip) X(archive_write_open_filename)               \
                          X(archive_write_header) X(archive_write_data) X(archive_write_close)     \
                              X(archive_error_string) X(archive_format) X(archive_filter_code)     \
                                  X(archive_entry_new) X(archive_entry_free)                       \
                                      X(archive_entry_pathname) X(archive_entry_pathname_utf8)     \
                                          X(archive_entry_hardlink) X(archive_entry_filetype)      \
                                              X(archive_entry_size) X(archive_entry_size_is_set)   \
                                                  X(archive_entry_is_encrypted)                    \
                                                      X(archive_entry_set_pathname_utf8)           \
                                                          X(archive_entry_set_filetype)            \
                                                              X(archive_entry_set_perm)            \
                                                                  X(archive_entry_set_size)        \
                                                                      X(archive_entry_set_mtime)

// One pointer per listed function, null until bound, plus the reason for a failure. The wrappers
// only ever see it as const, so after loading the table does not change.
struct Api {
// decltype takes the pointer type from libarchive's own header, so a slot cannot disagree with the
// declared signature. The leading :: is needed because the member has the same name as the
// function. The operand is not evaluated, so naming the function here calls nothing.
#define QA_SLOT(fn) decltype(&::fn) fn = nullptr;
  QA_ARCHIVE_FUNCTIONS(QA_SLOT)
#undef QA_SLOT
  std::string missing;  // why the library or one of its functions is absent
};

// The function-local static makes the load happen once, on the first call, and the language makes
// other threads wait until it is complete. The outcome is kept either way: a library that was
// absent at the first call is not looked for again in this process. Later calls return the same
// object, which is what lets archive_error_string hand out a pointer into it.
const Api& api() {
  static const Api a =
      qa::ondemand::load<Api>(kQuavenArchiveLibrary, "archive library", [](Api& a, auto bind) {
// Passes the slot and its name as text, for example bind(a.archive_read_new, "archive_read_new").
// Both come from the same token, so a symbol cannot be bound into the wrong slot.
#define QA_BIND(fn) bind(a.fn, #fn);
        QA_ARCHIVE_FUNCTIONS(QA_BIND)
#undef QA_BIND
      });
  return a;
}

using qa::ondemand::callIfBound;
using qa::ondemand::callOr;

// The fallback for calls that return a status or a byte count. It is negative, so callers that
// test for a result below zero, or for anything other than ARCHIVE_OK, take their error path.
constexpr int kFatal = ARCHIVE_FATAL;

}  // namespace

extern "C" {

struct archive* archive_read_new(void) {
  // api().archive_read_new names the pointer member, not this function, so the wrapper does not
  // call itself. The null fallback is what callers must test for before they configure or open the
  // handle.
  return callOr(api().archive_read_new, nullptr);
}
// Without the library the handle is the null from archive_read_new or archive_write_new. Freeing
// it then reports kFatal although there was nothing to release, so cleanup code should not take
// that status for a second error.
int archive_read_free(struct archive* a) { return callOr(api().archive_read_free, kFatal, a); }
int archive_read_open_filename(struct archive* a, const char* file, size_t blockSize) {
  return callOr(api().archive_read_open_filename, kFatal, a, file, blockSize);
}
int archive_read_open_fd(struct archive* a, int fd, size_t blockSize) {
  return callOr(api().archive_read_open_fd, kFatal, a, fd, blockSize);
}
// The buffer is passed on as a pointer and libarchive reads from it in place, so the caller has to
// keep it alive and unchanged until the handle is freed.
int archive_read_open_memory(struct archive* a, const void* buffer, size_t size) {
  return callOr(api().archive_read_open_memory, kFatal, a, buffer, size);
}
// The client pointer and the callbacks go to libarchive untouched. When the fallback is returned
// instead, no callback has run, closer included, so whatever client refers to is still the
// caller's to release.
int archive_read_open2(struct archive* a, void* client, archive_open_callback* opener,
                       archive_read_callback* reader, archive_skip_callback* skipper,
                       archive_close_callback* closer) {
  return callOr(api().archive_read_open2, kFatal, a, client, opener, reader, skipper, closer);
}
// Belongs before archive_read_open2, while the handle is still new: that call takes no seeker of
// its own, and formats that look for an index at the end of the data need one.
int archive_read_set_seek_callback(struct archive* a, archive_seek_callback* seeker) {
  return callOr(api().archive_read_set_seek_callback, kFatal, a, seeker);
}
// The status has to be checked before *entry is used. The kFatal fallback differs from both
// ARCHIVE_OK and ARCHIVE_EOF, so a missing library is not mistaken for an archive without members.
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  return callOr(api().archive_read_next_header, kFatal, a, entry);
}
// Zero means the end of the member's data, so the fallback must be negative: with 0 a caller would
// accept an empty member as read successfully.
la_ssize_t archive_read_data(struct archive* a, void* buffer, size_t size) {
  return callOr(api().archive_read_data, kFatal, a, buffer, size);
}
// On success *buffer points into memory owned by libarchive and is good only until the next read
// on the handle. The offset matters because blocks of a sparse member can leave gaps between them.
int archive_read_data_block(struct archive* a, const void** buffer, size_t* size,
                            la_int64_t* offset) {
  return callOr(api().archive_read_data_block, kFatal, a, buffer, size, offset);
}

// Defines a wrapper for a function that takes just the handle and returns int.
// QA_SUPPORT(archive_format) becomes int archive_format(struct archive* a) with a body that calls
// the slot of that name or returns kFatal. Functions with further parameters or another result
// type have to be written out.
#define QA_SUPPORT(fn) \
  int fn(struct archive* a) { return callOr(api().fn, kFatal, a); }
// These wrappers only forward; which formats and filters a reader accepts is decided by which of
// them the caller invokes on its handle. The last four are no readers' switches but share the same
// shape. For archive_format the negative fallback cannot be confused with a format code.
QA_SUPPORT(archive_read_support_format_zip)
QA_SUPPORT(archive_read_support_format_7zip)
QA_SUPPORT(archive_read_support_format_rar)
QA_SUPPORT(archive_read_support_format_rar5)
QA_SUPPORT(archive_read_support_format_lha)
QA_SUPPORT(archive_read_support_format_tar)
QA_SUPPORT(archive_read_support_format_raw)
QA_SUPPORT(archive_read_support_filter_bzip2)
QA_SUPPORT(archive_read_support_filter_compress)
QA_SUPPORT(archive_read_support_filter_gzip)
QA_SUPPORT(archive_read_support_filter_lzip)
QA_SUPPORT(archive_read_support_filter_lzma)
QA_SUPPORT(archive_read_support_filter_xz)
QA_SUPPORT(archive_read_support_filter_zstd)
QA_SUPPORT(archive_write_free)
QA_SUPPORT(archive_write_set_format_zip)
QA_SUPPORT(archive_write_close)
QA_SUPPORT(archive_format)
#undef QA_SUPPORT

struct archive* archive_write_new(void) {
  // Null without the library, as for the reader, so a writer fails at its first step, before a
  // file is created.
  return callOr(api().archive_write_new, nullptr);
}
int archive_write_open_filename(struct archive* a, const char* file) {
  return callOr(api().archive_write_open_filename, kFatal, a, file);
}
int archive_write_header(struct archive* a, struct archive_entry* entry) {
  return callOr(api().archive_write_header, kFatal, a, entry);
}
// The result is a byte count when it is not negative, so a caller compares it with size to notice
// a short write, and the fallback is below zero in any case.
la_ssize_t archive_write_data(struct archive* a, const void* buffer, size_t size) {
  return callOr(api().archive_write_data, kFatal, a, buffer, size);
}
const char* archive_error_string(struct archive* a) {
  // The fallback points into the static Api, so it stays valid after the call and must not be
  // freed. It also works with a null handle, which is what a caller holds after archive_read_new
  // has failed for want of the library.
  return callOr(api().archive_error_string, api().missing.c_str(), a);
}
int archive_filter_code(struct archive* a, int index) {
  // Zero is the code for no filter, so it would be a believable answer; kFatal is not a filter
  // code.
  return callOr(api().archive_filter_code, kFatal, a, index);
}

struct archive_entry* archive_entry_new(void) {
  return callOr(api().archive_entry_new, nullptr);
}
// Has no result to report, so without the library it does nothing, which fits the null that
// archive_entry_new returned.
void archive_entry_free(struct archive_entry* e) { callIfBound(api().archive_entry_free, e); }
const char* archive_entry_pathname(struct archive_entry* e) {
  return callOr(api().archive_entry_pathname, nullptr, e);
}
// Null is possible with the library too, when the stored name cannot be converted, so callers need
// the check in any case.
const char* archive_entry_pathname_utf8(struct archive_entry* e) {
  return callOr(api().archive_entry_pathname_utf8, nullptr, e);
}
// Null is also the normal answer for a member that is not a hard link.
const char* archive_entry_hardlink(struct archive_entry* e) {
  return callOr(api().archive_entry_hardlink, nullptr, e);
}
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) {
  // Zero matches none of the AE_IF types, so a caller that compares with AE_IFREG or AE_IFDIR
  // treats the entry as neither file nor directory.
  return callOr(api().archive_entry_filetype, 0, e);
}
// Zero can mean an empty member or an unrecorded size; archive_entry_size_is_set tells them apart.
// The fallbacks of the two agree: size 0, not set.
la_int64_t archive_entry_size(struct archive_entry* e) {
  return callOr(api().archive_entry_size, 0, e);
}
int archive_entry_size_is_set(struct archive_entry* e) {
  return callOr(api().archive_entry_size_is_set, 0, e);
}
int archive_entry_is_encrypted(struct archive_entry* e) {
  return callOr(api().archive_entry_is_encrypted, 0, e);
}
// The setters return nothing, so a caller cannot learn of a failure here. It shows in the null
// from archive_entry_new before them, or in the status of archive_write_header after them.
void archive_entry_set_pathname_utf8(struct archive_entry* e, const char* path) {
  callIfBound(api().archive_entry_set_pathname_utf8, e, path);
}
void archive_entry_set_filetype(struct archive_entry* e, unsigned int type) {
  callIfBound(api().archive_entry_set_filetype, e, type);
}
void archive_entry_set_perm(struct archive_entry* e, __LA_MODE_T perm) {
  callIfBound(api().archive_entry_set_perm, e, perm);
}
void archive_entry_set_size(struct archive_entry* e, la_int64_t size) {
  callIfBound(api().archive_entry_set_size, e, size);
}
void archive_entry_set_mtime(struct archive_entry* e, time_t seconds, long nanos) {
  callIfBound(api().archive_entry_set_mtime, e, seconds, nanos);
}

}  // extern "C"
