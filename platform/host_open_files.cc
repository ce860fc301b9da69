#include "platform/host_open_files.h"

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
  std::unique_ptr<ReadAhead>& ahead = entries_[fd].ahead;
  if (!ahead) ahead = std::make_unique<ReadAhead>();
  return *ahead;
}

void HostOpenFiles::Forget(int fd) { entries_.erase(fd); }

}  // namespace trovelin
