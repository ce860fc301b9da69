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

ReadAhead& HostOpenFiles::AheadOf(int fd) {
  std::unique_ptr<ReadAhead>& ahead = entries_[fd].ahead;
  if (!ahead) ahead = std::make_unique<ReadAhead>();
  return *ahead;
}

std::size_t HostOpenFiles::Unread(int fd) const {
  const auto found = entries_.find(fd);
  if (found == entries_.end() || !found->second.ahead) return 0;
  return found->second.ahead->Unread();
}

void HostOpenFiles::DropAhead(int fd) {
  const auto found = entries_.find(fd);
  if (found != entries_.end()) found->second.ahead.reset();
}

void HostOpenFiles::Forget(int fd) { entries_.erase(fd); }

}  // namespace trovelin
