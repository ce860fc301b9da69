// What PosixDos keeps of each open descriptor between calls: the status that
// the open found (so that the later questions about the handle's kind, its
// identity and its facts are answered without asking the system again), and,
// for a regular file, where the handle stands and the bytes read ahead.
//
// A regular file's handle keeps its DOS position itself. The system's
// position of the descriptor is moved only when a read or a write needs it
// somewhere else, so a move of the DOS position costs no system call; the
// length of the file is the one the system gave at the open, then moved by
// the run's own writes and cuts through any of its handles on that file (the
// folder lock keeps other runs out while a run works on it).
//
// The read-ahead: a regular file is read from the system in chunks of
// kReadAheadBytes, and the DOS reads are served from the chunk, wherever the
// position has moved within it. A read that comes back short at the known
// length has found the end, and no further read asks the system again until
// the file changes. A read failure met after bytes were served is kept for
// the read that reaches its offset. A hole of a sparse file fills a chunk
// with zeros without a read (the system would make pages of zeros for it),
// so that a huge sparse file costs no more than its data.
#ifndef TROVELIN_PLATFORM_POSIX_OPEN_FILES_H_
#define TROVELIN_PLATFORM_POSIX_OPEN_FILES_H_

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace trovelin {

inline constexpr std::size_t kReadAheadBytes = std::size_t{16} * 1024;

// One regular file as the run knows it, shared by its handles.
struct KnownFile {
  std::uint64_t length = 0;
  // Counts the run's changes of the file, so that bytes read ahead before
  // one are not served after it.
  std::uint64_t changes = 0;
  // The file has fewer blocks than its length needs (a sparse file): its
  // holes are looked for, and read as the zeros they are without asking
  // the system for them. The last hole found, from `hole_start` to
  // `hole_end`, holds while `changes` is `hole_changes`.
  bool sparse = false;
  std::uint64_t hole_start = 0;
  std::uint64_t hole_end = 0;
  std::uint64_t hole_changes = 0;
};

// Where a regular file's handle stands.
struct FilePlace {
  std::uint64_t position = 0;  // the DOS position
  std::uint64_t system = 0;    // the position of the descriptor itself
  KnownFile* file = nullptr;
};

struct ReadAhead {
  std::array<std::uint8_t, kReadAheadBytes> bytes;  // not cleared: only `end` of them count
  std::uint64_t offset = 0;                         // the file's offset of bytes[0]
  std::size_t end = 0;                              // the bytes that the last fill gave
  std::uint64_t changes = 0;                        // KnownFile::changes at the fill
  int pending_error = 0;                            // the errno for the read at offset + end
  bool ends_file = false;                           // the file ends at offset + end

  // Whether the bytes read ahead are still the file's.
  bool Current(const KnownFile& file) const { return changes == file.changes; }
  std::uint64_t Stop() const { return offset + end; }
  void Empty() {
    end = 0;
    pending_error = 0;
    ends_file = false;
  }
};

class HostOpenFiles {
 public:
  HostOpenFiles() = default;
  // Places and entries point into the object.
  HostOpenFiles(const HostOpenFiles&) = delete;
  HostOpenFiles& operator=(const HostOpenFiles&) = delete;

  // The status of `fd` as the host last learned it; null when none is kept.
  const struct stat* Status(int fd) const;
  void RememberStatus(int fd, const struct stat& status);
  // Forgets the status of `fd`: the host has changed it in a way that it
  // does not follow itself.
  void ForgetStatus(int fd);
  // Keeps the place of `fd`, just opened at position 0 on the regular file
  // that `status` describes (its length the system's, as of now).
  void TrackPlace(int fd, const struct stat& status);
  // The place of `fd`; null for a descriptor that is not a tracked regular
  // file.
  FilePlace* PlaceOf(int fd);
  // The read-ahead of `fd`, made empty on first use. The first two that are
  // in use at a time lie in the object itself, the others on the heap: a run
  // reads at most two files at once, and so asks the system for no memory
  // for them.
  ReadAhead& AheadOf(int fd);
  // Makes `fd` refuse reads (EBADF), as a descriptor opened for writing
  // alone does: it was opened for more than its handle may do.
  void ForbidReads(int fd);
  bool ReadsForbidden(int fd) const;
  // Forgets all of `fd`: it is closed.
  void Forget(int fd);

 private:
  struct Entry {
    std::optional<struct stat> status;
    std::optional<FilePlace> place;
    ReadAhead* ahead = nullptr;  // one of `kept_`, or `owned`
    std::unique_ptr<ReadAhead> owned;
    bool reads_forbidden = false;
  };
  // Gives back the read-ahead of `entry`.
  void Release(Entry& entry);

  std::map<int, Entry> entries_;
  std::array<ReadAhead, 2> kept_;
  std::array<bool, 2> kept_in_use_{};
  // By device and inode; a map keeps the addresses that places hold.
  std::map<std::pair<dev_t, ino_t>, KnownFile> files_;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_OPEN_FILES_H_
