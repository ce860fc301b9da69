// What HostDos keeps of each open descriptor between calls: the status that
// the open found (so that the later questions about the handle's kind, its
// identity and its facts are answered without asking the system again), and
// the bytes read ahead from a regular file.
//
// The read-ahead: a regular file is read from the system in chunks of
// kReadAheadBytes, and the DOS reads are served from the chunk; the system's
// file position then stands at the end of what was read, `Unread` bytes past
// the handle's DOS position. A read failure met after bytes were served is
// kept until the read that reaches its offset.
#ifndef TROVELIN_PLATFORM_HOST_OPEN_FILES_H_
#define TROVELIN_PLATFORM_HOST_OPEN_FILES_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace trovelin {

inline constexpr std::size_t kReadAheadBytes = std::size_t{32} * 1024;

struct ReadAhead {
  std::vector<std::uint8_t> bytes;  // kReadAheadBytes once used
  std::size_t next = 0;             // the first byte not yet handed out
  std::size_t end = 0;              // the bytes that the last fill gave
  int pending_error = 0;            // the errno for the read at `end`
  // The end of the file was found by a read that had bytes to hand out: the
  // next read answers 0 without asking the system again.
  bool at_end = false;

  std::size_t Unread() const { return end - next; }
};

class HostOpenFiles {
 public:
  // The status of `fd` as the host last learned it; null when none is kept.
  const struct stat* Status(int fd) const;
  void RememberStatus(int fd, const struct stat& status);
  // Forgets the status of `fd`: the host has changed its owner or mode.
  void ForgetStatus(int fd);
  // The read-ahead of `fd`, made empty on first use.
  ReadAhead& AheadOf(int fd);
  // The bytes of `fd` read from the system and not handed out yet.
  std::size_t Unread(int fd) const;
  // Forgets what was read ahead (the system's position has moved, or the
  // caller has moved it back over the unread bytes).
  void DropAhead(int fd);
  // Forgets all of `fd`: it is closed.
  void Forget(int fd);

 private:
  struct Entry {
    std::optional<struct stat> status;
    std::unique_ptr<ReadAhead> ahead;
  };
  std::map<int, Entry> entries_;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_HOST_OPEN_FILES_H_
