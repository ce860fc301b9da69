/*
 * Keeps one record per descriptor and one per device and inode, so that two handles on the same
 * file share its length and change count through their places. Calls that only ask never add an
 * entry; those that store make one on demand. Forget has to run at the close, or the next file
 * given that number would inherit the old state.
 */
#include "platform/posix/open_files.h"

namespace trovelin {

const struct stat* HostOpenFiles::Status(int fd) const {
  const auto found = entries_.find(fd);
  if (found == entries_.end() || !found->second.status) return nullptr;
  return &*found->second.status;
}

void HostOpenFiles::RememberStatus(int fd, const struct stat& status) {
  entries_[fd].status = status;
}

void HostOpenFiles::ForgetStatus(int fd) {
  const auto found = entries_.find(fd);
  if (found != entries_.end()) found->second.status.reset();
}

void HostOpenFiles::TrackPlace(int fd, const struct stat& status) {
  KnownFile& file = files_[{status.st_dev, status.st_ino}];
  // The system has just told the length: it stands for every handle, and
  // what any of them read ahead before may be out of date.
  file.length = static_cast<std::uint64_t>(status.st_size);
  // st_blocks counts units of 512 bytes: 8 blocks under a length of 10000 hold 4096, so the file
  // is sparse.
  file.sparse = static_cast<std::uint64_t>(status.st_blocks) * 512 < file.length;
  ++file.changes;
  FilePlace place;
  place.file = &file;
  entries_[fd].place = place;
}

FilePlace* HostOpenFiles::PlaceOf(int fd) {
  const auto found = entries_.find(fd);
  if (found == entries_.end() || !found->second.place) return nullptr;
  return &*found->second.place;
}

ReadAhead& HostOpenFiles::AheadOf(int fd) {
  Entry& entry = entries_[fd];
  if (entry.ahead != nullptr) return *entry.ahead;
  for (std::size_t slot = 0; slot < kept_.size(); ++slot) {
    if (!kept_in_use_.at(slot)) {
      kept_in_use_.at(slot) = true;
      entry.ahead = &kept_.at(slot);
      break;
    }
  }
  if (entry.ahead == nullptr) {
    entry.owned = std::make_unique<ReadAhead>();
    entry.ahead = entry.owned.get();
  }
  // A kept slot may still carry the offset and end of the descriptor that had it before.
  entry.ahead->offset = 0;
  entry.ahead->changes = 0;
  entry.ahead->Empty();
  return *entry.ahead;
}

void HostOpenFiles::ForbidReads(int fd) { entries_[fd].reads_forbidden = true; }

bool HostOpenFiles::ReadsForbidden(int fd) const {
  const auto found = entries_.find(fd);
  return found != entries_.end() && found->second.reads_forbidden;
}

void HostOpenFiles::Release(Entry& entry) {
  // A read-ahead on the heap matches no slot, so only a borrowed one is marked free here.
  for (std::size_t slot = 0; slot < kept_.size(); ++slot) {
    if (entry.ahead == &kept_.at(slot)) kept_in_use_.at(slot) = false;
  }
  entry.ahead = nullptr;
  entry.owned.reset();
}

void HostOpenFiles::Forget(int fd) {
  const auto found = entries_.find(fd);
  if (found == entries_.end()) return;
  Release(found->second);
  entries_.erase(found);
}

}  // namespace trovelin
