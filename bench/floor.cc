// The yardstick of bench/run.sh: the least a program must ask of the system
// to leave a folder as a successful import run leaves it, keeping the run's
// rules about the system.
//
// Like a run it takes the folder lock, reads the address book and the
// contact list, writes the working file (the book's copy, then the entries)
// and the new book in blocks of 512 bytes, flushes the new book to the disk,
// gives it the old book's owner and permission bits, renames it over the old
// book and flushes the folder. Unlike a run it reads each file whole in one
// go, never reads the working file back, opens each file once, and asks
// nothing the files have already told it.
//
// The new bytes are made in memory by a plain conversion that covers what the
// bench gives it: lines that all end in CR LF, with no 0x00 or 0x1A byte. It
// measures the system's work, not the conversion; bench/run.sh checks that
// it leaves the same files as the program.
//
// Any failure ends it with status 1 and one line on standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kBlockBytes = 512;
constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;
constexpr char kBook[] = "addrbook.nv";
constexpr char kContacts[] = "address.csv";
constexpr char kWork[] = "tmpaddr.txt";
// The name the program gives the new book beside the old one.
constexpr char kReplacement[] = "addrbook.nv.new";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "trovelin_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int OpenOrFail(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(name);
  return fd;
}

void CloseOrFail(int fd, const char* name) {
  if (::close(fd) != 0 && errno != EINTR) Fail(name);
}

// Reads until the end: one read for the bytes, one that finds the end.
std::string ReadWhole(int fd, const char* name, std::size_t expected) {
  std::string data(expected + kReadChunkBytes, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(2 * data.size());
    const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(name);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  data.resize(used);
  return data;
}

// Writes `bytes` in blocks of 512, the last one shorter.
void WriteInBlocks(int fd, std::string_view bytes, const char* name) {
  while (!bytes.empty()) {
    const std::size_t count = bytes.size() < kBlockBytes ? bytes.size() : kBlockBytes;
    const ssize_t put = ::write(fd, bytes.data(), count);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(name);
    }
    if (put == 0) {
      errno = ENOSPC;
      Fail(name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void SyncOrFail(int fd, const char* name) {
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0 && errno != EINVAL) Fail(name);
}

// The entries of the contact list: the first line is a header, the first
// empty line ends the list, a line is cut at its first comma, and a contact
// with no e-mail part is passed over.
std::string EntriesOf(std::string_view contacts) {
  std::string entries;
  bool header = true;
  while (!contacts.empty()) {
    const std::size_t end = contacts.find("\r\n");
    const std::string_view line = contacts.substr(0, end);
    contacts.remove_prefix(end == std::string_view::npos ? contacts.size() : end + 2);
    if (line.empty()) break;
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      errno = EINVAL;
      Fail(kContacts);
    }
    if (std::exchange(header, false)) continue;
    const std::string_view name = line.substr(0, comma);
    const std::string_view mail = line.substr(comma + 1);
    if (mail.empty()) continue;
    entries += "\r\nType:Entry\r\nName:";
    entries += name;
    entries += "\r\nEmail:";
    entries += mail;
    entries += "\r\nAlias:\r\n";
  }
  return entries;
}

}  // namespace

int main() {
  // One run at a time in a folder; the lock ends with the process.
  const int folder = OpenOrFail(".", O_RDONLY | O_DIRECTORY);
  if (::flock(folder, LOCK_EX | LOCK_NB) != 0) Fail(".");

  const int book = OpenOrFail(kBook, O_RDONLY);
  struct stat book_status;
  if (::fstat(book, &book_status) != 0) Fail(kBook);
  std::string merged = ReadWhole(book, kBook, static_cast<std::size_t>(book_status.st_size));
  CloseOrFail(book, kBook);

  const int contacts = OpenOrFail(kContacts, O_RDONLY);
  const std::string list = ReadWhole(contacts, kContacts, 0);
  CloseOrFail(contacts, kContacts);
  merged += EntriesOf(list);

  const int work = OpenOrFail(kWork, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  WriteInBlocks(work, merged, kWork);
  CloseOrFail(work, kWork);

  const int fresh = OpenOrFail(kReplacement, O_WRONLY | O_CREAT | O_EXCL, 0600);
  WriteInBlocks(fresh, merged, kReplacement);
  SyncOrFail(fresh, kReplacement);
  // As the program does: the owner and group where the system lets it give
  // them, the permission bits, the set-id bits only with their owner.
  const bool same_owner = ::fchown(fresh, book_status.st_uid, book_status.st_gid) == 0;
  if (::fchmod(fresh, book_status.st_mode & (same_owner ? 07777 : 0777)) != 0) Fail(kReplacement);
  CloseOrFail(fresh, kReplacement);
  if (::rename(kReplacement, kBook) != 0) Fail(kBook);
  SyncOrFail(folder, ".");
  return 0;
}
