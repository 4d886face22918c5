/*
 * Keeps one process-wide download status and the token that cancels a download. Each accepted
 * publication is stored before it is announced, so a slot of changed() already reads the new
 * value. The current token lives in one static slot, which Scope fills and later restores.
 */
#include "catalogue/download_status.h"

#include "catalogue/catalogue_errors.h"

DownloadStatus& DownloadStatus::instance() {
  static DownloadStatus status;
  return status;
}

std::optional<DownloadInfo> DownloadStatus::set(std::optional<DownloadInfo> info) {
  // Clearing what is already clear emits nothing.
  if (!info && !value_) return std::nullopt;
  if (info) info->serial = nextSerial_++;
  value_ = std::move(info);
  emit changed();
  return value_;
}

namespace {
DownloadCancelToken::Ptr& currentSlot() {
  static DownloadCancelToken::Ptr slot;
  return slot;
}
}  // namespace

void DownloadCancelToken::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  // The list is moved out first, so a callback that registers or unregisters cannot disturb the
  // loop.
  auto copy = std::move(listeners_);
  listeners_.clear();
  for (auto& [id, callback] : copy) {
    try {
      callback();
    } catch (...) {
      // a listener's failure must not keep the others from running
    }
  }
}

quint64 DownloadCancelToken::registerListener(std::function<void()> callback) {
  if (cancelled_) {
    try {
      callback();
    } catch (...) {
    }
    // Ids start at 1, so unregistering 0 later finds nothing.
    return 0;
  }
  const quint64 id = nextId_++;
  listeners_.emplace_back(id, std::move(callback));
  return id;
}

void DownloadCancelToken::unregisterListener(quint64 id) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == id) {
      listeners_.erase(it);
      return;
    }
  }
}

void DownloadCancelToken::throwIfCancelled(const QString& label) const {
  if (cancelled_) throw DownloadCancelledException(label);
}

DownloadCancelToken::Ptr DownloadCancelToken::current() { return currentSlot(); }

// previous_ takes the outer token before the body overwrites the slot, so scopes must end in
// reverse order.
DownloadCancelToken::Scope::Scope(Ptr token) : previous_(std::move(currentSlot())) {
  currentSlot() = std::move(token);
}

DownloadCancelToken::Scope::~Scope() { currentSlot() = std::move(previous_); }
