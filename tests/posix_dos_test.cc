// PosixDos on the real host: how host outcomes become DOS answers, seen
// through the Dos interface, on files in a temporary directory.
#ifndef _WIN32

#include "platform/posix/dos.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/failures.h"
#include "tests/support/scoped_temp_dir.h"

namespace trovelin {
namespace {

namespace fs = std::filesystem;

// The span points into the text's own storage and copies nothing, so it is good only as long as
// that text lives; the callers pass literals, which last for the whole run. A literal becomes a
// string_view by its length up to the terminator, so AsBytes("XY") is two bytes and not three.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads up to `count` bytes from `handle`; nullopt when the read fails.
std::optional<std::string> ReadUpTo(PosixDos& dos, DosHandle handle, std::size_t count) {
  // The size of the buffer is the count asked for; Read takes no other length.
  std::vector<std::uint8_t> buffer(count);
  const DosResult got = dos.Read(handle, buffer);
  if (got.failed) return std::nullopt;
  // Only the bytes that Read counted are kept, so a short read gives a short string and no zeros
  // from the rest of the buffer. The end of the file is therefore an empty string, while nullopt
  // stands for a failed read alone; the tests tell the two apart.
  return std::string(buffer.begin(), buffer.begin() + got.value);
}

// An opened handle, or a failed test.
DosHandle MustOpen(PosixDos& dos, const fs::path& path, DosAccess access) {
  const DosResult opened = dos.Open(path.string(), access);
  // EXPECT and not ASSERT, since gtest's ASSERT returns from a void function only. After a failed
  // open the test goes on with the error code in the place of a handle, so its later messages may
  // be mere consequences of this one.
  EXPECT_FALSE(opened.failed) << path << ": code " << opened.value;
  return opened.value;
}

// Each refusal must give the same code twice: in the result of the open and from ExtendedError
// afterwards.
TEST(PosixDosOpenTest, HostRefusalsBecomeDosCodes) {
  struct Case {
    const char* what;
    const char* name;
    DosAccess access;
    std::uint16_t code;
  };
  // The host answers ENOENT both for a missing file and for a missing folder on the way to it, but
  // DOS has a code for each, so PosixDos has to find out which of the two is missing. A directory
  // is another case of its own: POSIX lets one be opened for reading, so the refusal of "sub" with
  // kRead cannot come from the host's open.
  const std::vector<Case> cases = {
      {"missing file, read", "missing.nv", DosAccess::kRead, dos_error::kFileNotFound},
      {"missing file, write", "missing.nv", DosAccess::kWrite, dos_error::kFileNotFound},
      {"missing file, read-write", "missing.nv", DosAccess::kReadWrite, dos_error::kFileNotFound},
      {"missing directory, read", "nodir/book.nv", DosAccess::kRead, dos_error::kPathNotFound},
      {"missing directory, write", "nodir/book.nv", DosAccess::kWrite, dos_error::kPathNotFound},
      {"a file taken as directory", "plain.txt/book.nv", DosAccess::kRead,
       dos_error::kPathNotFound},
      {"a directory, read", "sub", DosAccess::kRead, dos_error::kAccessDenied},
      {"a directory, write", "sub", DosAccess::kWrite, dos_error::kAccessDenied},
      {"a directory, read-write", "sub", DosAccess::kReadWrite, dos_error::kAccessDenied},
  };
  ScopedTempDir dir;
  dir.Put("plain.txt", "x");
  fs::create_directory(dir.PathOf("sub"));
  PosixDos dos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosResult opened = dos.Open(dir.PathOf(c.name).string(), c.access);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(c.code, opened.value);
    EXPECT_EQ(c.code, dos.ExtendedError());
  }
  // No refused open, for writing either, may have made a file: the folder still holds just what
  // the test put there.
  EXPECT_EQ((std::set<std::string>{"plain.txt", "sub"}), dir.Names());
}

// A descriptor above 65535 has no DOS handle: an open or a create that
// gets one refuses it (a handle cut to 16 bits would name another file).
TEST(PosixDosOpenTest, ADescriptorBeyondTheDosHandlesIsRefused) {
  // Handles up to 65535 fit in 16 bits, so 65536 is the first descriptor without one; cut to 16
  // bits it would become 0.
  constexpr int kFirstBeyond = 0x10000;
  struct rlimit saved {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit wider = saved;
  // The limit is one more than the highest descriptor allowed, so 65536 + 16 lets the host hand
  // out 65536 to 65551. The opens below then succeed on the host, and the refusal has to come from
  // PosixDos.
  wider.rlim_cur = kFirstBeyond + 16;
  // The soft limit may not exceed the hard one. Where the hard limit is already high enough it
  // stays as it is; raising it needs privileges, and without them setrlimit fails and the test is
  // skipped with nothing changed.
  if (wider.rlim_max < wider.rlim_cur) wider.rlim_max = wider.rlim_cur;
  if (::setrlimit(RLIMIT_NOFILE, &wider) != 0) GTEST_SKIP() << "may not open 65536 files";
  ScopedTempDir dir;
  dir.Put("book.nv", "x");
  // Every descriptor below the first beyond is taken (the free ones by
  // copies of the first free one, a descriptor of /dev/null).
  std::vector<int> taken;
  for (int fd = 0; fd < kFirstBeyond; ++fd) {
    // F_GETFD fails on a descriptor that is not open. One that is open belongs to the test program
    // or its libraries: it fills its place already, and is left out of the list so that it is not
    // closed at the end.
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The host gives the lowest free descriptor, and all below fd are in use by now, so the first
    // open lands on fd itself. From then on dup2 puts a copy at exactly the number wanted, and
    // /dev/null need not be opened again.
    const int got =
        taken.empty() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::dup2(taken.front(), fd);
    if (got != fd) {
      if (got >= 0) ::close(got);
      ADD_FAILURE() << "descriptor " << fd << " could not be taken";
      // The loop is left, not the test: the descriptors taken so far must still be closed and the
      // old limit set again below, or the tests that follow in this process would run short of
      // descriptors.
      break;
    }
    taken.push_back(fd);
  }
  if (!HasFailure()) {
    PosixDos dos;
    const DosResult opened = dos.Open(dir.PathOf("book.nv").string(), DosAccess::kRead);
    const DosResult made = dos.CreateNew(dir.PathOf("new.nv").string());
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(dos_error::kTooManyOpenFiles, opened.value);
    EXPECT_TRUE(made.failed);
    EXPECT_EQ(dos_error::kTooManyOpenFiles, made.value);
    EXPECT_EQ(dos_error::kTooManyOpenFiles, dos.ExtendedError());
    // With everything below in use, 65536 is the number the host gives to an open. It must be free
    // again after both refusals; this has to be asked while the lower descriptors are still taken,
    // as otherwise a leaked one could sit elsewhere.
    EXPECT_EQ(-1, ::fcntl(kFirstBeyond, F_GETFD)) << "no descriptor left open";
  }
  // The lower descriptors are given back before the folder is looked at, so that reading the file
  // and clearing up have ordinary ones to work with.
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ("", dir.Bytes("new.nv")) << "the file made stays, empty";
}

TEST(PosixDosOpenTest, ResolvedNamesOnDriveCReachHostFiles) {
  ScopedTempDir dir(/*enter=*/true);
  fs::create_directory(dir.PathOf("sub"));
  dir.Put("book.nv", "in the current directory");
  dir.Put("sub/deep.nv", "one level down");
  PosixDos dos;
  // Drives count from 1 here, so 3 is C. The answer has no leading slash, which is why the paths
  // below put "C:\" in front of it.
  const std::optional<std::string> current = dos.CurrentDirectory(3);
  ASSERT_TRUE(current.has_value());
  std::string backslashed = *current;
  // The answer has the host's slashes inside it. The test wants a form written with backslashes
  // throughout as well, next to the mixed one.
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  struct Case {
    std::string path;
    std::string bytes;
  };
  // Four ways to the same folder: mixed slashes, backslashes only, a small drive letter, and a
  // plain host path without a drive. All must reach the files by the names they have on the host.
  const std::vector<Case> cases = {
      {"C:\\" + *current + "\\book.nv", "in the current directory"},
      {"C:\\" + backslashed + "\\sub\\deep.nv", "one level down"},
      {"c:\\" + backslashed + "\\book.nv", "in the current directory"},
      {dir.PathOf("sub/deep.nv").string(), "one level down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DosResult opened = dos.Open(c.path, DosAccess::kRead);
    ASSERT_FALSE(opened.failed) << "code " << opened.value;
    // ReadUpTo gives an optional, and nullopt equals no string, so a failed read fails this line
    // as well as wrong bytes do.
    EXPECT_EQ(c.bytes, ReadUpTo(dos, opened.value, 100));
    EXPECT_FALSE(dos.Close(opened.value).failed);
  }
}

TEST(PosixDosFileTest, OpenForWritingLeavesTheFileWhole) {
  ScopedTempDir dir;
  const std::string old(1000, 'o');
  dir.Put("book.nv", old);
  PosixDos dos;
  // The handle is closed without a write, so any loss of the 1000 bytes could only come from the
  // open itself, as from a truncating one.
  for (DosAccess access : {DosAccess::kWrite, DosAccess::kReadWrite}) {
    const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), access);
    EXPECT_FALSE(dos.Close(handle).failed);
    EXPECT_EQ(old, dir.Bytes("book.nv"));
  }
}

TEST(PosixDosFileTest, ZeroByteWriteCutsAtTheCurrentPosition) {
  ScopedTempDir dir;
  dir.Put("book.nv", "0123456789abcdef");
  PosixDos dos;
  const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kWrite);
  const DosSeekResult moved = dos.MoveFilePointer(handle, SeekOrigin::kStart, 10);
  ASSERT_FALSE(moved.failed);
  EXPECT_EQ(10u, moved.position);
  // An empty span is a write of zero bytes, which in DOS sets the file's length to the current
  // position. Of the sixteen bytes the ten before position 10 stay, and the count that comes back
  // is 0, so 0 written is no sign of a full disk here.
  const DosResult cut = dos.Write(handle, {});
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(0, cut.value);
  // Looked at before the close: the cut has to be in the file at once and not wait for the handle
  // to go.
  EXPECT_EQ("0123456789", dir.Bytes("book.nv"));
  // The cut leaves the position where it was: the next bytes follow on.
  EXPECT_EQ(2, dos.Write(handle, AsBytes("XY")).value);
  EXPECT_FALSE(dos.Close(handle).failed);
  EXPECT_EQ("0123456789XY", dir.Bytes("book.nv"));
}

TEST(PosixDosFileTest, ZeroByteWriteOnADeviceDoesNothing) {
  PosixDos dos;
  const DosHandle handle = MustOpen(dos, "/dev/null", DosAccess::kWrite);
  // On a device there is no length to set, and the host's ftruncate refuses one with EINVAL. The
  // zero-byte write has to leave that call out or swallow its answer, since the caller must see
  // success.
  const DosResult cut = dos.Write(handle, {});
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(0, cut.value);
  EXPECT_FALSE(dos.Close(handle).failed);
}

TEST(PosixDosFileTest, CreateCutsAnExistingFileAndMakesAMissingOne) {
  ScopedTempDir dir;
  dir.Put("old.nv", std::string(1000, 'o'));
  PosixDos dos;
  // One loop for both names: whether Create cut 1000 bytes or made the file, the handle, the empty
  // file and all that follows must be the same.
  for (const char* name : {"old.nv", "new.nv"}) {
    SCOPED_TRACE(name);
    const DosResult created = dos.Create(dir.PathOf(name).string());
    ASSERT_FALSE(created.failed) << "code " << created.value;
    EXPECT_EQ("", dir.Bytes(name));
    // Open for reading and writing.
    EXPECT_EQ(3, dos.Write(created.value, AsBytes("new")).value);
    EXPECT_EQ(0u, dos.MoveFilePointer(created.value, SeekOrigin::kStart, 0).position);
    EXPECT_EQ("new", ReadUpTo(dos, created.value, 10));
    EXPECT_FALSE(dos.Close(created.value).failed);
    EXPECT_EQ("new", dir.Bytes(name));
  }
  // When a file is to be made, a missing last name is no error, so what is missing can only be the
  // folder: path not found, and not file not found.
  const DosResult in_missing_directory = dos.Create(dir.PathOf("nodir/x.nv").string());
  EXPECT_TRUE(in_missing_directory.failed);
  EXPECT_EQ(dos_error::kPathNotFound, in_missing_directory.value);
}

TEST(PosixDosFileTest, CreateNewNeverTakesAnExistingName) {
  ScopedTempDir dir;
  dir.Put("book.nv", "keep me");
  PosixDos dos;
  const DosResult taken = dos.CreateNew(dir.PathOf("book.nv").string());
  EXPECT_TRUE(taken.failed);
  EXPECT_EQ(dos_error::kFileExists, taken.value);
  EXPECT_EQ(dos_error::kFileExists, dos.ExtendedError());
  // Create on the same name would have cut the file to nothing; the refused CreateNew must leave
  // its bytes alone.
  EXPECT_EQ("keep me", dir.Bytes("book.nv"));

  const DosResult fresh = dos.CreateNew(dir.PathOf("book.nv.new").string());
  ASSERT_FALSE(fresh.failed) << "code " << fresh.value;
  EXPECT_EQ(3, dos.Write(fresh.value, AsBytes("abc")).value);
  EXPECT_FALSE(dos.Close(fresh.value).failed);
  EXPECT_EQ("abc", dir.Bytes("book.nv.new"));
}

TEST(PosixDosFileTest, ReadsEndWithZeroAndTheEndGivesTheLength) {
  ScopedTempDir dir;
  dir.Put("book.nv", "abcdef");
  PosixDos dos;
  const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  // Six bytes asked for by fours come as 4, then 2, then 0. A short count is no failure, and the
  // end may be asked for again and again with the same answer.
  EXPECT_EQ("abcd", ReadUpTo(dos, handle, 4));
  EXPECT_EQ("ef", ReadUpTo(dos, handle, 4));
  EXPECT_EQ("", ReadUpTo(dos, handle, 4));
  EXPECT_EQ("", ReadUpTo(dos, handle, 4));
  const DosSeekResult end = dos.MoveFilePointer(handle, SeekOrigin::kEnd, 0);
  ASSERT_FALSE(end.failed);
  EXPECT_EQ(6u, end.position);
  // A move from the current position takes a signed distance: 6 - 2 = 4, which leaves "ef". Having
  // met the end does not stick to the handle: after the move to 2 below, a read gives the last
  // four bytes again.
  EXPECT_EQ(4u, dos.MoveFilePointer(handle, SeekOrigin::kCurrent, -2).position);
  EXPECT_EQ("ef", ReadUpTo(dos, handle, 4));
  EXPECT_EQ(2u, dos.MoveFilePointer(handle, SeekOrigin::kStart, 2).position);
  EXPECT_EQ("cdef", ReadUpTo(dos, handle, 10));
  EXPECT_FALSE(dos.Close(handle).failed);
}

// A file of `size` bytes in which every byte tells its offset apart from
// its neighbours (no run of equal bytes), so that a byte served from the
// wrong place shows.
std::string PatternedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The step of 7 makes neighbours differ, and i / 251 shifts the pattern so that it does not
  // repeat every 256 bytes: offset 0 holds 0, while offset 256 holds (1792 + 1) % 256 = 1. Bytes
  // that are off by a whole block of 4096 differ too, by 16 or 17.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// Several chunks of read-ahead, and a tail that ends inside one.
constexpr std::size_t kLongFileBytes = 100000;

TEST(PosixDosReadAheadTest, ReadsOfAnySizeGiveTheFileInOrderAndFullUntilTheEnd) {
  ScopedTempDir dir;
  const std::string content = PatternedBytes(kLongFileBytes);
  dir.Put("book.nv", content);
  PosixDos dos;
  // None of the sizes divides 100000, so each ends with a short read: 160 bytes after 195 reads of
  // 512, 600 after 142 reads of 700, and 34465 after one of 65535.
  for (const std::size_t size : {std::size_t{512}, std::size_t{700}, std::size_t{65535}}) {
    SCOPED_TRACE(size);
    const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
    std::string read;
    for (;;) {
      const std::optional<std::string> got = ReadUpTo(dos, handle, size);
      // Has to be an ASSERT: a failed read holds no string, and the lines below look into it.
      ASSERT_TRUE(got.has_value());
      if (got->empty()) break;
      // A read that ends before the end of the file must be full, also where it crosses from one
      // chunk read ahead into the next. The last one is let off: at 99840 with 512 bytes asked,
      // 100352 is past the end and 160 bytes are right.
      if (read.size() + size < content.size()) {
        EXPECT_EQ(size, got->size()) << "at " << read.size();
      }
      read += *got;
    }
    EXPECT_EQ(content, read);
    EXPECT_EQ("", ReadUpTo(dos, handle, size)) << "still the end";
    EXPECT_FALSE(dos.Close(handle).failed);
  }
}

TEST(PosixDosReadAheadTest, MovesFromTheCurrentPositionCountFromWhatWasHandedOut) {
  ScopedTempDir dir;
  const std::string content = PatternedBytes(kLongFileBytes);
  dir.Put("book.nv", content);
  PosixDos dos;
  const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  ASSERT_EQ(content.substr(0, 512), ReadUpTo(dos, handle, 512));
  // After a read-ahead the host's own position lies beyond the 512 bytes handed out. A move by 0
  // asks where the handle stands and must answer by what the caller has got.
  const DosSeekResult here = dos.MoveFilePointer(handle, SeekOrigin::kCurrent, 0);
  ASSERT_FALSE(here.failed);
  EXPECT_EQ(512u, here.position);
  EXPECT_EQ(content.substr(512, 512), ReadUpTo(dos, handle, 512));
  const DosSeekResult back = dos.MoveFilePointer(handle, SeekOrigin::kCurrent, -100);
  ASSERT_FALSE(back.failed);
  // Two reads of 512 stand at 1024, and 1024 - 100 = 924. The move goes back over bytes handed out
  // already, and the next read must give them a second time.
  EXPECT_EQ(924u, back.position);
  EXPECT_EQ(content.substr(924, 512), ReadUpTo(dos, handle, 512));
  // A refused move keeps the position and the bytes that follow it.
  const DosSeekResult below = dos.MoveFilePointer(handle, SeekOrigin::kCurrent, -5000);
  // From 924 + 512 = 1436 a move by -5000 would end before the start of the file, which is
  // refused. The read after it must go on at 1436, so bytes read ahead may not be thrown away
  // without the position being put right.
  EXPECT_TRUE(below.failed);
  EXPECT_EQ(content.substr(1436, 512), ReadUpTo(dos, handle, 512));
  const DosSeekResult ahead = dos.MoveFilePointer(handle, SeekOrigin::kCurrent, 40000);
  ASSERT_FALSE(ahead.failed);
  // 1436 + 512 = 1948, and 40000 more make 41948: the move counts from the reads handed out, the
  // one after the refused move included.
  EXPECT_EQ(41948u, ahead.position);
  EXPECT_EQ(content.substr(41948, 512), ReadUpTo(dos, handle, 512));
}

TEST(PosixDosReadAheadTest, WritesAndCutsGoWhereTheReadsLeftOff) {
  ScopedTempDir dir;
  const std::string content = PatternedBytes(kLongFileBytes);
  dir.Put("book.nv", content);
  PosixDos dos;
  const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kReadWrite);
  ASSERT_EQ(content.substr(0, 512), ReadUpTo(dos, handle, 512));
  // The two bytes belong at 512, where the caller's reading stopped, and not at the place the host
  // has reached by reading ahead.
  ASSERT_EQ(2u, dos.Write(handle, AsBytes("XY")).value);
  std::string expected = content;
  expected.replace(512, 2, "XY");
  EXPECT_EQ(expected, dir.Bytes("book.nv"));
  // The write moved the position to 514. What was read ahead before it no longer fits, and the
  // reading must go on with the bytes that follow the two written.
  EXPECT_EQ(expected.substr(514, 512), ReadUpTo(dos, handle, 512)) << "reading on after the write";
  const DosResult cut = dos.Write(handle, {});
  ASSERT_FALSE(cut.failed);
  // The last read ended at 514 + 512 = 1026, so that is where the zero-byte write cuts. The read
  // after it must find the end there and not give out bytes still held from before the cut.
  EXPECT_EQ(expected.substr(0, 1026), dir.Bytes("book.nv"));
  EXPECT_EQ("", ReadUpTo(dos, handle, 512));
  EXPECT_FALSE(dos.Close(handle).failed);
}

TEST(PosixDosReadAheadTest, TheInjectorIsAskedOnEveryDosRead) {
  ScopedTempDir dir;
  const std::string content = PatternedBytes(2000);
  dir.Put("book.nv", content);
  int reads = 0;
  // The injector is given the name of a host call and answers 0 to let it go on, or the errno it
  // is to fail with. Here it counts the reads and makes the third fail, though the bytes for it
  // may have been read ahead long before.
  PosixDos dos([&](std::string_view call) {
    if (call != "read") return 0;
    return ++reads == 3 ? EACCES : 0;
  });
  const DosHandle handle = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  EXPECT_EQ(content.substr(0, 512), ReadUpTo(dos, handle, 512));
  EXPECT_EQ(content.substr(512, 512), ReadUpTo(dos, handle, 512));
  EXPECT_FALSE(ReadUpTo(dos, handle, 512).has_value()) << "the third read fails";
  // The third read was refused, so the fourth gives what the third should have: the bytes from
  // 1024.
  EXPECT_EQ(content.substr(1024, 512), ReadUpTo(dos, handle, 512)) << "and moves nothing";
  EXPECT_EQ(content.substr(1536), ReadUpTo(dos, handle, 512));
  EXPECT_EQ("", ReadUpTo(dos, handle, 512));
  // Two full reads, the refused one, a full one, the last 464 bytes and the read that finds the
  // end: six questions for six DOS reads, however few reads the host itself had to serve.
  EXPECT_EQ(6, reads);
}

// The host keeps the position and the length of a regular file itself; a
// second handle on the same file must still see what the first one wrote.
TEST(PosixDosReadAheadTest, AHandleSeesWhatAnotherHandleOfItsFileWrote) {
  ScopedTempDir dir;
  dir.Put("book.nv", "abcdef");
  PosixDos dos;
  const DosHandle reader = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  const DosHandle writer = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kReadWrite);
  // Two bytes are handed out, but the whole file of six may have been read ahead by now. The write
  // by the other handle below goes into just that part.
  ASSERT_EQ("ab", ReadUpTo(dos, reader, 2));
  ASSERT_EQ(2u, dos.MoveFilePointer(writer, SeekOrigin::kStart, 2).position);
  ASSERT_EQ(2u, dos.Write(writer, AsBytes("XY")).value);
  EXPECT_EQ("XY", ReadUpTo(dos, reader, 2)) << "not the bytes read ahead before the write";
  EXPECT_EQ("ef", ReadUpTo(dos, reader, 10));
  EXPECT_EQ("", ReadUpTo(dos, reader, 10));
  ASSERT_EQ(6u, dos.MoveFilePointer(writer, SeekOrigin::kEnd, 0).position);
  ASSERT_EQ(3u, dos.Write(writer, AsBytes("ghi")).value);
  // The reader has met the end at 6. The three bytes added through the writer make it 9, so an end
  // remembered by the reader's handle may not be used for this answer.
  EXPECT_EQ(9u, dos.MoveFilePointer(reader, SeekOrigin::kEnd, 0).position);
  ASSERT_EQ(6u, dos.MoveFilePointer(reader, SeekOrigin::kStart, 6).position);
  EXPECT_EQ("ghi", ReadUpTo(dos, reader, 10)) << "the end found before has moved";
  ASSERT_EQ(4u, dos.MoveFilePointer(writer, SeekOrigin::kStart, 4).position);
  ASSERT_FALSE(dos.Write(writer, {}).failed);
  EXPECT_EQ("abXY", dir.Bytes("book.nv"));
  // A cut by the other handle must show just as growth does: the file ends at 4 now, before the
  // place the reader had reached.
  EXPECT_EQ(4u, dos.MoveFilePointer(reader, SeekOrigin::kEnd, 0).position);
  EXPECT_FALSE(dos.Close(writer).failed);
  EXPECT_FALSE(dos.Close(reader).failed);
}

namespace {
// sig_atomic_t and volatile are what the language asks of a variable that a signal handler writes
// and the rest of the program reads.
volatile std::sig_atomic_t interrupts = 0;
// Written out as an assignment because C++20 deprecates ++ on a volatile variable.
void CountInterrupt(int) { interrupts = interrupts + 1; }
}  // namespace

// Makes the new file `path` and closes it untouched: the handle it had.
DosHandle MakeAndClose(PosixDos& dos, const fs::path& path) {
  const DosResult made = dos.CreateNew(path.string());
  EXPECT_FALSE(made.failed) << path << ": code " << made.value;
  EXPECT_FALSE(dos.Close(made.value).failed);
  return made.value;
}

// A new file closed untouched and opened again at once keeps its
// descriptor; the handle does what a fresh open's handle does.
TEST(PosixDosJoinedCallsTest, AFileMadeClosedAndOpenedAgainActsAsAFreshOpen) {
  ScopedTempDir dir;
  dir.Put("plain.txt", "plain");
  PosixDos dos;
  // What the system's own handles refuse, for the handles taken over below.
  const DosHandle write_only = MustOpen(dos, dir.PathOf("plain.txt"), DosAccess::kWrite);
  std::uint8_t byte = 0;
  // The refusals of ordinary handles are recorded first and used as the measure below, so the test
  // does not spell out the codes. A handle taken over from CreateNew can do both on the host, and
  // so must be held to the access of its open.
  const DosResult read_refused = dos.Read(write_only, std::span<std::uint8_t>(&byte, 1));
  ASSERT_TRUE(read_refused.failed);
  // Fetched at once, before the close that follows could have a say in it.
  const std::uint16_t read_extended = dos.ExtendedError();
  EXPECT_FALSE(dos.Close(write_only).failed);
  const DosHandle read_only = MustOpen(dos, dir.PathOf("plain.txt"), DosAccess::kRead);
  const DosResult write_refused = dos.Write(read_only, AsBytes("x"));
  ASSERT_TRUE(write_refused.failed);
  EXPECT_FALSE(dos.Close(read_only).failed);

  // One turn for each access, each with a new name, since CreateNew refuses a name that exists.
  for (DosAccess access : {DosAccess::kWrite, DosAccess::kReadWrite, DosAccess::kRead}) {
    SCOPED_TRACE(static_cast<int>(access));
    const std::string name = "new" + std::to_string(static_cast<int>(access)) + ".txt";
    const DosHandle made = MakeAndClose(dos, dir.PathOf(name));
    const DosHandle handle = MustOpen(dos, dir.PathOf(name), access);
    // A real close and open would give the lowest free number, which is the one just given up. The
    // taken-over handle must have the same number, so that a caller cannot see the difference.
    EXPECT_EQ(made, handle) << "the number a fresh open gives: the lowest free";
    const DosResult read = dos.Read(handle, std::span<std::uint8_t>(&byte, 1));
    // The read comes before the write, while the file is still empty; the other way round the
    // position would already stand after "abc".
    const DosResult written = dos.Write(handle, AsBytes("abc"));
    if (access == DosAccess::kWrite) {
      EXPECT_TRUE(read.failed);
      EXPECT_EQ(read_refused.value, read.value);
      // Asked only after a write that succeeded: the extended code of the failed read must still
      // stand, so a success may not clear it.
      EXPECT_EQ(read_extended, dos.ExtendedError());
    } else {
      EXPECT_FALSE(read.failed);
      EXPECT_EQ(0, read.value) << "the file is empty";
    }
    if (access == DosAccess::kRead) {
      EXPECT_TRUE(written.failed);
      EXPECT_EQ(write_refused.value, written.value);
    } else {
      EXPECT_FALSE(written.failed);
      EXPECT_EQ(3, written.value);
    }
    const std::optional<FileFacts> facts = dos.HandleFacts(handle);
    const std::optional<FileFacts> named = dos.PathFacts(dir.PathOf(name).string(), false);
    ASSERT_TRUE(facts && named);
    // The handle and the name must lead to one file, not just to two with the same bytes.
    EXPECT_TRUE(facts->IsSameFile(*named));
    EXPECT_FALSE(dos.Close(handle).failed);
    EXPECT_EQ(access == DosAccess::kRead ? "" : "abc", dir.Bytes(name));
  }
  EXPECT_EQ("plain", dir.Bytes("plain.txt"));
}

// Another call between the close and the open ends the close first: the
// open asks the system again, and a second close is refused.
TEST(PosixDosJoinedCallsTest, ACallInBetweenMakesTheCloseFirst) {
  ScopedTempDir dir;
  dir.Put("other.txt", "other");
  PosixDos dos;
  MakeAndClose(dos, dir.PathOf("gone.txt"));
  EXPECT_FALSE(dos.Delete(dir.PathOf("gone.txt").string()).failed);
  // Between the close and this open the file was deleted. Taking up the parked descriptor would
  // give a handle on a file that no longer has a name; the open has to fail as for any missing
  // file.
  const DosResult reopened = dos.Open(dir.PathOf("gone.txt").string(), DosAccess::kWrite);
  EXPECT_TRUE(reopened.failed);
  EXPECT_EQ(dos_error::kFileNotFound, reopened.value);

  const DosHandle made = MakeAndClose(dos, dir.PathOf("made.txt"));
  const DosHandle other = MustOpen(dos, dir.PathOf("other.txt"), DosAccess::kRead);
  // Equal numbers prove the close: had the made file still been open, the lowest free descriptor
  // would have been another one.
  EXPECT_EQ(made, other) << "the made file's descriptor was closed before this open";
  EXPECT_EQ("other", ReadUpTo(dos, other, 100));
  EXPECT_FALSE(dos.Close(other).failed);

  const DosHandle twice = MakeAndClose(dos, dir.PathOf("twice.txt"));
  // For the caller a parked file is closed, though its descriptor is still open on the host, so
  // closing the handle again must fail as with any handle that is not open.
  EXPECT_TRUE(dos.Close(twice).failed) << "a handle closed already";
  EXPECT_EQ((std::set<std::string>{"made.txt", "other.txt", "twice.txt"}), dir.Names());
}

// Every call that asks the system or changes anything closes a file parked
// by the call before it (made, then closed untouched), so that no later open
// of another name can take the descriptor over; only the open of the parked
// name itself takes it up. The calls that answer from what the host already
// knows leave it parked. A call that forgets fails here by its name. The
// console's key read and the end of the process are left out: one waits for
// a key, the other does not come back.
TEST(PosixDosJoinedCallsTest, EveryCallOfTheSystemClosesAParkedFileFirst) {
  ScopedTempDir dir;
  dir.Put("other.txt", "other");
  PosixDos dos;
  // Opened before any file is parked, and kept open for all the cases, so that the calls which
  // need a handle have one that is not the parked file's.
  const DosHandle other = MustOpen(dos, dir.PathOf("other.txt"), DosAccess::kRead);
  const std::string other_path = dir.PathOf("other.txt").string();
  const std::string folder = dir.path().string();
  struct Case {
    const char* call;
    // What the call is to do with the file parked before it: true when it must close it, false
    // when it must leave it.
    bool closes;
    std::function<void()> make;
  };
  std::uint8_t byte = 0;
  // The cases run in this order on one PosixDos, and some lean on it: the first question for the
  // current directory has to come before the repeated one. Many calls are given a missing name, a
  // name already taken or the unused handle 0xFFFF. They fail, which is enough: the parked file
  // must be closed whether or not the call itself succeeds.
  const std::vector<Case> cases = {
      {"Open", true, [&] { dos.Close(dos.Open(other_path, DosAccess::kRead).value); }},
      {"OpenWithoutLinks", true,
       [&] { dos.Close(dos.OpenWithoutLinks(other_path, DosAccess::kRead).value); }},
      {"Create", true, [&] { dos.Close(dos.Create(dir.PathOf("c.txt").string()).value); }},
      {"CreateNew", true, [&] { dos.CreateNew(other_path); }},
      {"CreatePrivate", true, [&] { dos.CreatePrivate(other_path); }},
      {"CreateNewLike", true, [&] { dos.CreateNewLike(other_path, other_path); }},
      {"Close", true, [&] { dos.Close(0xFFFF); }},
      {"Read", true, [&] { dos.Read(other, std::span<std::uint8_t>(&byte, 1)); }},
      {"Write", true, [&] { dos.Write(other, AsBytes("x")); }},
      {"MoveFilePointer", true, [&] { dos.MoveFilePointer(other, SeekOrigin::kStart, 0); }},
      {"GetDeviceInformation", true, [&] { dos.GetDeviceInformation(other); }},
      {"SetDeviceInformation", true, [&] { dos.SetDeviceInformation(other, 0); }},
      {"Commit", true, [&] { dos.Commit(other); }},
      {"CopyAccessRights", true, [&] { dos.CopyAccessRights(other_path, 0xFFFF); }},
      {"NarrowAccessRights", true, [&] { dos.NarrowAccessRights(0xFFFF, other_path); }},
      {"Replace", true, [&] { dos.Replace(dir.PathOf("none.txt").string(), other_path); }},
      {"Link", true, [&] { dos.Link(dir.PathOf("none.txt").string(), other_path); }},
      {"Delete", true, [&] { dos.Delete(dir.PathOf("none.txt").string()); }},
      {"CommitDirectory", true, [&] { dos.CommitDirectory(folder); }},
      {"FinalPath", true, [&] { dos.FinalPath(other_path); }},
      {"LinksOnTheWay", true, [&] { dos.LinksOnTheWay(other_path); }},
      {"SameFile", true, [&] { dos.SameFile(other, other); }},
      {"PathFacts", true, [&] { dos.PathFacts(other_path, true); }},
      {"HandleFacts", true, [&] { dos.HandleFacts(other); }},
      {"UserName", true, [&] { dos.UserName(dos.RunningUser()); }},
      {"LockFolder", true, [&] { dos.LockFolder(folder); }},
      // The system is asked for the current directory once; later asks are
      // answered from what it said.
      {"CurrentDirectory, first asked", true,
       [&] { dos.CurrentDirectory(static_cast<std::uint8_t>(dos.CurrentDrive() + 1)); }},
      {"CurrentDirectory, asked again", false,
       [&] { dos.CurrentDirectory(static_cast<std::uint8_t>(dos.CurrentDrive() + 1)); }},
      {"UnlockFolders", true, [&] { dos.UnlockFolders(); }},
      {"DiagnosticOutput", true, [&] { dos.DiagnosticOutput(""); }},
      {"SetBreakCheck", true, [&] { dos.SetBreakCheck(true); }},
      {"Version", false, [&] { dos.Version(); }},
      {"BreakCheck", false, [&] { dos.BreakCheck(); }},
      {"Environment", false, [&] { dos.Environment(); }},
      {"GrantedDataBytes", false, [&] { dos.GrantedDataBytes(); }},
      {"RunningUser", false, [&] { dos.RunningUser(); }},
      {"MaxPathLength", false, [&] { dos.MaxPathLength(); }},
      {"CurrentDrive", false, [&] { dos.CurrentDrive(); }},
      {"ExtendedError", false, [&] { dos.ExtendedError(); }},
      {"FailureReason", false, [&] { dos.FailureReason(); }},
      {"RestoreFailureReason", false, [&] { dos.RestoreFailureReason("kept"); }},
      {"DiskReset", false, [&] { dos.DiskReset(); }},
      {"SetCriticalErrorHandler", false,
       [&] { dos.SetCriticalErrorHandler(dos.SetCriticalErrorHandler({})); }},
      {"GuardTemporaryFile", false, [&] { dos.GuardTemporaryFile(other_path); }},
      {"HeldSignals", false, [&] { dos.HeldSignals(); }},
  };
  int parked_count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A new name for each case, from parked1.txt on, because CreateNew takes no name that is there
    // already.
    const fs::path parked = dir.PathOf("parked" + std::to_string(++parked_count) + ".txt");
    const DosHandle handle = MakeAndClose(dos, parked);
    // Asks the host directly, since a question through dos could itself end the parking. That the
    // descriptor is open is not enough: a call such as Open may close the parked file and get the
    // same number for other.txt. Only the same inode on the same device shows that the made file
    // still holds it.
    const auto still_parked = [&] {
      struct stat open {};
      struct stat named {};
      return ::fstat(handle, &open) == 0 && ::stat(parked.c_str(), &named) == 0 &&
             open.st_ino == named.st_ino && open.st_dev == named.st_dev;
    };
    // Without this check a file that was never parked would let each case that expects a close
    // pass without testing anything.
    ASSERT_TRUE(still_parked()) << "the made file waits for the next call, open";
    c.make();
    EXPECT_EQ(!c.closes, still_parked())
        << (c.closes ? "the call left the parked file open" : "the call closed it");
    // Whatever the call left, the next call of the system settles it.
    dos.Delete(dir.PathOf("none.txt").string());
  }
  EXPECT_FALSE(dos.Close(other).failed);
}

// An open right after a look that found the name missing fails as the open
// itself would: the codes, and only for a name that holds nothing at all.
TEST(PosixDosJoinedCallsTest, AnOpenAfterALookThatFoundNothingFailsAsItWould) {
  ScopedTempDir dir;
  fs::create_symlink(dir.PathOf("nothing.txt"), dir.PathOf("dangling.txt"));
  int injected_open = 0;
  PosixDos dos([&](std::string_view call) { return call == "open" ? injected_open : 0; });
  struct Case {
    const char* name;
    // How the look before the open is made: at the file a link leads to, or at the link itself.
    bool follow_links;
    // Which of the two opens follows the look: OpenWithoutLinks, which refuses links, or Open,
    // which goes through them.
    bool without_links;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"missing.txt", false, false, dos_error::kFileNotFound},
      {"missing.txt", false, true, dos_error::kFileNotFound},
      {"nodir/missing.txt", false, false, dos_error::kPathNotFound},
      // Through the link there is nothing, but the link itself is there.
      {"dangling.txt", true, true, dos_error::kAccessDenied},
      {"dangling.txt", true, false, dos_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow_links ? ", looked at through links" : ""));
    const std::string path = dir.PathOf(c.name).string();
    // The look must stand directly before the open, with no other call of dos between them, as it
    // is the pair that is tested. PathFacts gives no facts for a name that leads nowhere, so
    // "nothing found" can also mean a link without a target.
    EXPECT_FALSE(dos.PathFacts(path, c.follow_links));
    const DosResult opened = c.without_links ? dos.OpenWithoutLinks(path, DosAccess::kWrite)
                                             : dos.Open(path, DosAccess::kWrite);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(c.code, opened.value);
    EXPECT_EQ(c.code, dos.ExtendedError());
  }
  // The injector is asked for the open all the same.
  EXPECT_FALSE(dos.PathFacts(dir.PathOf("missing.txt").string(), false));
  // The look has just found nothing, so the open could answer "file not found" by itself. The
  // injected EACCES must win, or a test that injects failures would see other answers after a look
  // than without one.
  injected_open = EACCES;
  const DosResult refused = dos.Open(dir.PathOf("missing.txt").string(), DosAccess::kRead);
  injected_open = 0;
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(dos_error::kAccessDenied, refused.value);
  // A file made after the look, through the run, is found.
  EXPECT_FALSE(dos.PathFacts(dir.PathOf("late.txt").string(), false));
  // Making the file undoes what the look found. If the "missing" were kept past this call, the
  // open below would fail on a file that exists.
  const DosResult late = dos.CreateNew(dir.PathOf("late.txt").string());
  ASSERT_FALSE(late.failed);
  EXPECT_EQ(2, dos.Write(late.value, AsBytes("ok")).value);
  EXPECT_FALSE(dos.Close(late.value).failed);
  const DosHandle found = MustOpen(dos, dir.PathOf("late.txt"), DosAccess::kRead);
  EXPECT_EQ("ok", ReadUpTo(dos, found, 10));
  EXPECT_FALSE(dos.Close(found).failed);
}

TEST(PosixDosSignalTest, BreakKeysWaitWhileBreakCheckingIsOffAndAreDroppedAfter) {
  // The counting handler is put in before the PosixDos exists, so it is the handler the object
  // finds and must leave in force. The old one is kept and set again at the end, as signal
  // handlers belong to the whole process.
  struct sigaction counting {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(0, ::sigaction(SIGINT, &counting, &saved));
  interrupts = 0;
  {
    // The object lives in a scope of its own, so that the count after it covers its end as well: a
    // held signal may not come through when break checking is turned on, nor when the object goes.
    PosixDos dos;
    dos.SetBreakCheck(false);
    ASSERT_EQ(0, ::raise(SIGINT));
    EXPECT_EQ(0, interrupts) << "held while break checking is off";
    dos.SetBreakCheck(true);
  }
  EXPECT_EQ(0, interrupts) << "a break key pressed while it was off does nothing later";
  // raise returns only after the handler has run, so the count can be read on the next line
  // without waiting.
  ASSERT_EQ(0, ::raise(SIGINT));
  EXPECT_EQ(1, interrupts) << "the break key acts again, by the handler it had";
  ::sigaction(SIGINT, &saved, nullptr);
}

TEST(PosixDosSignalTest, AWriteToAPipeWithoutReaderFailsAndTheProcessGoesOn) {
  PosixDos dos;
  int ends[2] = {-1, -1};
  ASSERT_EQ(0, ::pipe(ends));
  ::close(ends[0]);
  // With its only reader closed, a write to the pipe brings SIGPIPE, which by default ends the
  // process. That the test gets as far as this result shows the signal was kept off. A host
  // descriptor serves directly as the DOS handle here.
  EXPECT_TRUE(dos.Write(static_cast<DosHandle>(ends[1]), AsBytes("report")).failed);
  ::close(ends[1]);
}

TEST(PosixDosDeviceTest, DeviceInformationTellsFilesFromDevices) {
  ScopedTempDir dir;
  dir.Put("book.nv", "x");
  PosixDos dos;
  const DosHandle file = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  const DosResult file_information = dos.GetDeviceInformation(file);
  ASSERT_FALSE(file_information.failed);
  EXPECT_EQ(0, file_information.value & kDeviceIsCharacterDevice);
  EXPECT_FALSE(dos.Close(file).failed);

  const DosHandle null = MustOpen(dos, "/dev/null", DosAccess::kReadWrite);
  const DosResult null_information = dos.GetDeviceInformation(null);
  ASSERT_FALSE(null_information.failed);
  // The bit is what tells a device from the file above, for which it must be clear.
  EXPECT_NE(0, null_information.value & kDeviceIsCharacterDevice);
  // Not a terminal: the run must not take it for the console.
  EXPECT_EQ(0, null_information.value & (kDeviceIsConsoleInput | kDeviceIsConsoleOutput));
  EXPECT_FALSE(dos.SetDeviceInformation(null, null_information.value | kDeviceIsRaw).failed);
  EXPECT_FALSE(dos.Close(null).failed);
}

TEST(PosixDosDeviceTest, FullDeviceGivesAShortWriteNotAFailure) {
  PosixDos dos;
  int handler_calls = 0;
  dos.SetCriticalErrorHandler([&](const CriticalError&) {
    ++handler_calls;
    return CriticalAction::kFail;
  });
  // /dev/full is a Linux device on which each write fails with ENOSPC. DOS reports a full disk as
  // a success with fewer bytes than asked for, here 0 of 10, so a caller has to compare the count;
  // the critical-error handler is not called for it.
  const DosHandle full = MustOpen(dos, "/dev/full", DosAccess::kWrite);
  const DosResult written = dos.Write(full, AsBytes("0123456789"));
  EXPECT_FALSE(written.failed);
  EXPECT_EQ(0, written.value);
  EXPECT_EQ(0, handler_calls);
  EXPECT_FALSE(dos.Close(full).failed);
}

TEST(PosixDosDriveTest, TheOneDriveIsCWithTheHostsCurrentDirectory) {
  ScopedTempDir dir(/*enter=*/true);
  PosixDos dos;
  // Two ways of counting drives meet here: CurrentDrive counts from 0, so C is 2, while
  // CurrentDirectory counts from 1, so C is 3.
  EXPECT_EQ(2, dos.CurrentDrive());
  const std::string here = fs::current_path().string();
  // The host's path without its first slash, which is the form DOS gives a current directory in.
  EXPECT_EQ(here.substr(1), dos.CurrentDirectory(3));
  // A, B, D and Z: the neighbours of C and both ends of the alphabet. They have no current
  // directory, not even the host's.
  const std::uint8_t other_drives[] = {1, 2, 4, 26};
  for (std::uint8_t drive : other_drives) {
    SCOPED_TRACE(static_cast<int>(drive));
    EXPECT_EQ(std::nullopt, dos.CurrentDirectory(drive));
  }
}

TEST(PosixDosPathTest, FinalPathFollowsEveryLink) {
  ScopedTempDir dir(/*enter=*/true);
  fs::create_directory(dir.PathOf("real"));
  fs::create_directory(dir.PathOf("links"));
  dir.Put("real/book.nv", "the real book");
  // addrbook.nv -> links/step (relative) -> <dir>/links/last (absolute)
  //   -> ../real/book.nv (relative to the link's own directory)
  fs::create_symlink("links/step", dir.PathOf("addrbook.nv"));
  fs::create_symlink(dir.PathOf("links/last"), dir.PathOf("links/step"));
  fs::create_symlink("../real/book.nv", dir.PathOf("links/last"));
  fs::create_symlink(dir.PathOf("real/book.nv"), dir.PathOf("absolute.nv"));
  PosixDos dos;
  const std::optional<std::string> current = dos.CurrentDirectory(3);
  ASSERT_TRUE(current.has_value());

  struct Case {
    std::string path;
  };
  const std::vector<Case> cases = {
      {"C:\\" + *current + "\\addrbook.nv"},
      {dir.PathOf("addrbook.nv").string()},
      {dir.PathOf("links/step").string()},
      {"C:\\" + *current + "\\absolute.nv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string final_path = dos.FinalPath(c.path);
    ASSERT_FALSE(final_path.empty());
    // With a link followed, the answer is a host path from the root, even when the question was a
    // DOS path on drive C.
    EXPECT_EQ('/', final_path.front());
    EXPECT_FALSE(fs::is_symlink(final_path)) << final_path;
    // Compared as files and not as text, because the temporary folder may itself be reached
    // through a link and so have more than one correct path.
    EXPECT_TRUE(fs::equivalent(final_path, dir.PathOf("real/book.nv"))) << final_path;
  }
  EXPECT_EQ(dir.PathOf("real/book.nv").string(), dos.FinalPath(dir.PathOf("absolute.nv").string()));
  // Through a detour, the real folder by its own path.
  fs::create_symlink("../" + dir.path().filename().string() + "/links/../real/book.nv",
                     dir.PathOf("detour.nv"));
  // The link's text leaves the folder, comes back by its name and passes "links/..". None of these
  // steps may be left in the answer, so it is compared with the canonical path of the folder.
  EXPECT_EQ(fs::canonical(dir.path()).string() + "/real/book.nv",
            dos.FinalPath("C:\\" + *current + "\\detour.nv"));

  // No link: the path comes back as it was given.
  for (const std::string& plain :
       {"C:\\" + *current + "\\real\\book.nv", dir.PathOf("real/book.nv").string(),
        "C:\\" + *current + "\\missing.nv"}) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(plain, dos.FinalPath(plain));
  }
}

// Every link on the way, as the system follows them: the last name's
// links, a folder that is a link in a link's text, and ".." after one.
TEST(PosixDosPathTest, LinksOnTheWayNamesEveryLinkFollowed) {
  ScopedTempDir dir(/*enter=*/true);
  fs::create_directory(dir.PathOf("real"));
  dir.Put("book.nv", "the book");
  // addrbook.nv -> d/step, d -> real (a folder), real/step -> ../book.nv
  fs::create_symlink("d/step", dir.PathOf("addrbook.nv"));
  fs::create_symlink("real", dir.PathOf("d"));
  fs::create_symlink("../book.nv", dir.PathOf("real/step"));
  fs::create_symlink(dir.PathOf("real/step"), dir.PathOf("absolute.nv"));
  PosixDos dos;
  const std::optional<std::string> current = dos.CurrentDirectory(3);
  ASSERT_TRUE(current.has_value());
  // Checks the owners of each link on the way and hands back the paths alone, so the cases below
  // compare plain lists.
  auto walked = [&](const std::string& path) {
    std::vector<std::string> paths;
    for (const LinkOnTheWay& link : dos.LinksOnTheWay(path)) {
      EXPECT_EQ(link.owner, ::geteuid()) << link.path;
      // Each folder of the walk is the test's own.
      EXPECT_EQ(link.folder_owner, ::geteuid()) << link.path;
      // True just when the links belong to root. The test made them itself, so that holds only in
      // a run as root.
      EXPECT_EQ(link.by_administrator, ::geteuid() == 0) << link.path;
      paths.push_back(link.path);
    }
    return paths;
  };
  EXPECT_EQ((std::vector<std::string>{"addrbook.nv", "d", "real/step"}),
            walked("C:\\" + *current + "\\addrbook.nv"));
  const std::string base = dir.path().string();
  // The same three links as above, asked for by a host path. The names come back in the manner of
  // the question: below the current directory for a path on drive C, with the whole folder in
  // front for a host path.
  EXPECT_EQ((std::vector<std::string>{base + "/addrbook.nv", base + "/d", base + "/real/step"}),
            walked(dir.PathOf("addrbook.nv").string()));
  // Both manners in one walk: absolute.nv is named from the current directory, but its text is a
  // full host path, and the names found after it follow that.
  EXPECT_EQ((std::vector<std::string>{"absolute.nv", base + "/real/step"}),
            walked("C:\\" + *current + "\\absolute.nv"));
  // No link, or a name that leads nowhere: none.
  EXPECT_TRUE(walked("C:\\" + *current + "\\book.nv").empty());
  EXPECT_TRUE(walked("C:\\" + *current + "\\missing.nv").empty());
  // A loop ends the walk.
  fs::create_symlink("loop", dir.PathOf("loop"));
  // The link leads to itself, so each step finds it again. The walk stops after 40 links, the
  // number at which Linux gives up on a path too, and names the link once for each step.
  EXPECT_EQ(40u, walked("C:\\" + *current + "\\loop").size());
}

TEST(PosixDosPathTest, ReplacePutsOneFileInThePlaceOfAnother) {
  ScopedTempDir dir;
  dir.Put("book.nv", "old text");
  dir.Put("book.nv.new", "new text");
  PosixDos dos;
  // The first name is the file that moves, the second the one whose place it takes. Afterwards the
  // first name is gone and no third file is left behind.
  EXPECT_FALSE(
      dos.Replace(dir.PathOf("book.nv.new").string(), dir.PathOf("book.nv").string()).failed);
  EXPECT_EQ("new text", dir.Bytes("book.nv"));
  EXPECT_EQ((std::set<std::string>{"book.nv"}), dir.Names());
}

TEST(PosixDosPathTest, CopyAccessRightsCopiesThePermissionBits) {
  const std::vector<fs::perms> modes = {fs::perms(0640), fs::perms(0444), fs::perms(0755),
                                        fs::perms(0600), fs::perms(0604)};
  PosixDos dos;
  for (fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    // A new folder for each mode, so that CreateNew finds the name copy.nv free every time.
    ScopedTempDir dir;
    dir.Put("model.nv", "model");
    fs::permissions(dir.PathOf("model.nv"), mode);
    const DosResult fresh = dos.CreateNew(dir.PathOf("copy.nv").string());
    ASSERT_FALSE(fresh.failed);
    // The rights are set through the open handle. That is why the read-only mode 0444 can be given
    // as well, and the file gets exactly the model's bits, whatever the umask left of them when it
    // was made.
    EXPECT_FALSE(dos.CopyAccessRights(dir.PathOf("model.nv").string(), fresh.value).failed);
    EXPECT_FALSE(dos.Close(fresh.value).failed);
    EXPECT_EQ(mode, fs::status(dir.PathOf("copy.nv")).permissions() & fs::perms::mask);
  }
}

// The new book holds the bytes of the book that the run read: it gets that
// file's rights, not those that someone gave the name since.
TEST(PosixDosPathTest, RightsAreCopiedFromTheModelAsTheRunFirstOpenedIt) {
  ScopedTempDir dir;
  dir.Put("book.nv", "book");
  fs::permissions(dir.PathOf("book.nv"), fs::perms(0640));
  PosixDos dos;
  const DosHandle read = MustOpen(dos, dir.PathOf("book.nv"), DosAccess::kRead);
  EXPECT_FALSE(dos.Close(read).failed);
  // Changed on the host without the knowledge of dos. The name has 0666 when the copy is asked
  // for, but 0640 when the run first opened it, and 0640 is what the new file must get.
  fs::permissions(dir.PathOf("book.nv"), fs::perms(0666));
  const DosResult fresh = dos.CreatePrivate(dir.PathOf("new.nv").string());
  ASSERT_FALSE(fresh.failed);
  EXPECT_FALSE(dos.CopyAccessRights(dir.PathOf("book.nv").string(), fresh.value).failed);
  EXPECT_FALSE(dos.Close(fresh.value).failed);
  EXPECT_EQ(fs::perms(0640), fs::status(dir.PathOf("new.nv")).permissions() & fs::perms::mask);
  // Once the run has put another file in its place, the name's file counts.
  EXPECT_FALSE(dos.Replace(dir.PathOf("new.nv").string(), dir.PathOf("book.nv").string()).failed);
  // After the Replace, what was remembered of the old file no longer speaks for this name. The
  // bits found there now, 0604, are the ones copied next, and neither 0640 nor 0666.
  fs::permissions(dir.PathOf("book.nv"), fs::perms(0604));
  const DosResult next = dos.CreatePrivate(dir.PathOf("next.nv").string());
  ASSERT_FALSE(next.failed);
  EXPECT_FALSE(dos.CopyAccessRights(dir.PathOf("book.nv").string(), next.value).failed);
  EXPECT_FALSE(dos.Close(next.value).failed);
  EXPECT_EQ(fs::perms(0604), fs::status(dir.PathOf("next.nv")).permissions() & fs::perms::mask);
}

TEST(PosixDosSafetyTest, FolderLockIsExclusiveAcrossRunsAndHeldOnceWithin) {
  ScopedTempDir dir;
  const std::string file = dir.PathOf("addrbook.nv").string();
  // Two objects in one process can stand for two runs, because a flock lock belongs to the opened
  // folder and not to the process: the second object opens the folder for itself and meets the
  // first one's lock.
  PosixDos first;
  PosixDos second;
  // LockFolder is given the path of a file and locks the folder it is in. The file need not exist;
  // this test never makes it.
  EXPECT_EQ(FolderLock::State::kLocked, first.LockFolder(file).state);
  // The same run asking again, by another name of the same folder.
  EXPECT_EQ(FolderLock::State::kLocked,
            first.LockFolder((dir.path() / "." / "other").string()).state);
  EXPECT_EQ(FolderLock::State::kHeld, second.LockFolder(file).state);
  first.UnlockFolders();
  EXPECT_EQ(FolderLock::State::kLocked, second.LockFolder(file).state);
}

// A lock that fails for want of locks on the file system lets the run go
// on; any other failure (no right to open the folder first of all) is a
// refusal.
TEST(PosixDosSafetyTest, FolderLockFailuresAreRefusalsUnlessTheSystemHasNoLocks) {
  ScopedTempDir dir;
  const std::string file = dir.PathOf("addrbook.nv").string();
  struct Case {
    const char* call;
    int error;
    FolderLock::State state;
  };
  const Case cases[] = {
      {"open", EACCES, FolderLock::State::kRefused},
      {"open", EPERM, FolderLock::State::kRefused},
      {"flock", EIO, FolderLock::State::kRefused},
      {"flock", ENOLCK, FolderLock::State::kUnavailable},
      {"flock", EOPNOTSUPP, FolderLock::State::kUnavailable},
      {"flock", EINVAL, FolderLock::State::kUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.error));
    // Just the named call fails, and the others go to the host. For the flock rows the folder is
    // thus really opened, and the failure comes at the lock itself.
    PosixDos dos([&](std::string_view call) { return call == c.call ? c.error : 0; });
    const FolderLock lock = dos.LockFolder(file);
    EXPECT_EQ(c.state, lock.state);
    // The reason is the host's own text for the errno, also where the state is kUnavailable and
    // the run goes on.
    EXPECT_EQ(std::strerror(c.error), lock.reason);
  }
}

// A folder that the run may not open cannot be flushed: a plain refusal
// (5), which the write-back takes as no failure once its book is in place.
TEST(PosixDosSafetyTest, AFolderThatMayNotBeOpenedForItsFlushIsRefusedWithFive) {
  ScopedTempDir dir;
  PosixDos dos([](std::string_view call) { return call == "open" ? EACCES : 0; });
  const DosResult flushed = dos.CommitDirectory(dir.PathOf("addrbook.nv").string());
  EXPECT_TRUE(flushed.failed);
  EXPECT_EQ(dos_error::kAccessDenied, flushed.value);
  EXPECT_EQ(dos_error::kAccessDenied, dos.ExtendedError());
}

TEST(PosixDosSafetyTest, OpenWithoutLinksRefusesALinkWithCodeFive) {
  ScopedTempDir dir;
  dir.Put("real.txt", "real");
  fs::create_symlink(dir.PathOf("real.txt"), dir.PathOf("link.txt"));
  fs::create_symlink(dir.PathOf("missing.txt"), dir.PathOf("dangling.txt"));
  PosixDos dos;
  // A link to a file and a link to nothing give the same code: it is the link that is refused,
  // whatever it leads to. A plain Open of the second would say "file not found".
  for (const char* name : {"link.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    const DosResult opened = dos.OpenWithoutLinks(dir.PathOf(name).string(), DosAccess::kWrite);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(dos_error::kAccessDenied, opened.value);
    EXPECT_EQ(dos_error::kAccessDenied, dos.ExtendedError());
  }
  const DosResult real = dos.OpenWithoutLinks(dir.PathOf("real.txt").string(), DosAccess::kRead);
  ASSERT_FALSE(real.failed);
  EXPECT_FALSE(dos.Close(real.value).failed);
  EXPECT_EQ("real", dir.Bytes("real.txt"));
}

TEST(PosixDosSafetyTest, FactsTellKindsNamesAndIdentity) {
  ScopedTempDir dir;
  dir.Put("a.txt", "a");
  fs::create_hard_link(dir.PathOf("a.txt"), dir.PathOf("b.txt"));
  fs::create_symlink(dir.PathOf("a.txt"), dir.PathOf("s.txt"));
  PosixDos dos;
  // The second argument says whether links are followed: with true, s.txt gives the facts of
  // a.txt, with false those of the link itself.
  const auto a = dos.PathFacts(dir.PathOf("a.txt").string(), true);
  const auto through = dos.PathFacts(dir.PathOf("s.txt").string(), true);
  const auto link = dos.PathFacts(dir.PathOf("s.txt").string(), false);
  ASSERT_TRUE(a && through && link);
  EXPECT_EQ(FileKind::kRegular, a->kind);
  // The two hard links a.txt and b.txt are counted; the symbolic link s.txt is a file of its own
  // and adds nothing.
  EXPECT_EQ(2u, a->links);
  EXPECT_TRUE(a->IsSameFile(*through));
  EXPECT_EQ(FileKind::kSymbolicLink, link->kind);
  EXPECT_FALSE(dos.PathFacts(dir.PathOf("none.txt").string(), true));
  EXPECT_EQ(FileKind::kCharacterDevice, dos.PathFacts("/dev/null", true)->kind);
  EXPECT_EQ(FileKind::kDirectory, dos.PathFacts(dir.path().string(), true)->kind);
  const DosHandle handle = MustOpen(dos, dir.PathOf("b.txt"), DosAccess::kRead);
  const auto open = dos.HandleFacts(handle);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->IsSameFile(*a));
  EXPECT_EQ("root", dos.UserName(0));
  EXPECT_FALSE(dos.Close(handle).failed);
}

TEST(PosixDosSafetyTest, TheWorkingFileIsNoWiderThanItsModel) {
  struct Case {
    int model;
    int existing;  // the mode an existing file is narrowed from
    int created;   // the mode of a new file (umask 0)
    int narrowed;
  };
  // With a umask of 0 the bits of a new file are those PosixDos asked for and none are taken off
  // by the process. The umask belongs to the whole process, so it is set back at the end.
  const ::mode_t saved = ::umask(0);
  PosixDos dos;
  // All rows fit one reckoning: the model's bits, with writing for the owner added, kept within
  // 0644. A new file gets these: 0444 becomes 0644, and 0666 becomes 0644. An existing file keeps
  // those of its own bits that are among them and gains none: 0664 with model 0640 becomes 0640,
  // and 0640 with model 0666 stays 0640.
  for (const Case& c :
       {Case{0600, 0666, 0600, 0600}, Case{0640, 0664, 0640, 0640}, Case{0444, 0644, 0644, 0644},
        Case{0666, 0640, 0644, 0640}, Case{0666, 0666, 0644, 0644}}) {
    SCOPED_TRACE(c.model);
    ScopedTempDir dir;
    dir.Put("model.nv", "m");
    fs::permissions(dir.PathOf("model.nv"), fs::perms(c.model));
    const std::string model = dir.PathOf("model.nv").string();
    const DosResult created = dos.CreateNewLike(dir.PathOf("new.txt").string(), model);
    ASSERT_FALSE(created.failed);
    EXPECT_FALSE(dos.Close(created.value).failed);
    EXPECT_EQ(fs::perms(c.created), fs::status(dir.PathOf("new.txt")).permissions());
    dir.Put("old.txt", "o");
    fs::permissions(dir.PathOf("old.txt"), fs::perms(c.existing));
    const DosHandle old = MustOpen(dos, dir.PathOf("old.txt"), DosAccess::kWrite);
    EXPECT_FALSE(dos.NarrowAccessRights(old, model).failed);
    EXPECT_FALSE(dos.Close(old).failed);
    EXPECT_EQ(fs::perms(c.narrowed), fs::status(dir.PathOf("old.txt")).permissions());
  }
  ::umask(saved);
}

TEST(PosixDosSafetyTest, CopyAccessRightsCopiesUserAttributes) {
  ScopedTempDir dir;
  dir.Put("model.nv", "model");
  const std::string model = dir.PathOf("model.nv").string();
  // Sets the attribute and finds out in the same step whether the file system has any; without
  // them there is nothing to copy and the test is skipped. The length 4 leaves out the terminator
  // of "kept".
  if (::setxattr(model.c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system has no user attributes";
  }
  PosixDos dos;
  const DosResult fresh = dos.CreatePrivate(dir.PathOf("copy.nv").string());
  ASSERT_FALSE(fresh.failed);
  EXPECT_FALSE(dos.CopyAccessRights(model, fresh.value).failed);
  // Filled with zeros because the attribute comes back as four bytes without a terminator; the
  // zero after them ends the string compared below.
  char value[16] = {};
  EXPECT_EQ(4, ::fgetxattr(fresh.value, "user.note", value, sizeof value));
  EXPECT_EQ("kept", std::string(value));
  EXPECT_FALSE(dos.Close(fresh.value).failed);

  // One that cannot be given fails the whole copy, and the reason names it.
  PosixDos refusing([](std::string_view call) { return call == "setxattr" ? EPERM : 0; });
  const DosResult other = refusing.CreatePrivate(dir.PathOf("other.nv").string());
  ASSERT_FALSE(other.failed);
  EXPECT_TRUE(refusing.CopyAccessRights(model, other.value).failed);
  EXPECT_EQ("the extended attribute user.note: Operation not permitted", refusing.FailureReason());
  EXPECT_FALSE(refusing.Close(other.value).failed);
}

// Host failures that a real file cannot be made to give, through the fault
// injector: the DOS answer of each, and whether it went through the
// critical-error handler first.
TEST(PosixDosFaultTest, InjectedHostFailuresBecomeDosAnswers) {
  // One value for each DOS call that is put to the test. It is not the same as the host call that
  // fails: opens and creates both go through the host's "open".
  enum class Operation { kOpenRead, kOpenWrite, kCreate, kRead, kWrite, kSeek, kCommit, kClose };
  struct Case {
    const char* what;
    Operation operation;
    const char* call;
    int host_error;
    bool failed;
    std::uint16_t value;  // the code, or the count of a write that succeeds
    std::uint16_t extended;
    std::optional<std::uint8_t> device_code;  // the handler's code, when it is called
  };
  // The same errno can have different answers: EROFS is a plain refusal when opening for reading,
  // but a device failure when opening for writing. Each row with a device code ends in 31 with
  // extended code 83, because the handler below answers kFail. In the other rows the extended code
  // may be finer than the plain one, as 32 beside 5 for a busy file.
  const std::vector<Case> cases = {
      {"open, access", Operation::kOpenRead, "open", EACCES, true, 5, 5, {}},
      {"open, busy", Operation::kOpenWrite, "open", ETXTBSY, true, 5, 32, {}},
      {"open, no descriptor", Operation::kOpenRead, "open", EMFILE, true, 4, 4, {}},
      {"open, name too long", Operation::kOpenRead, "open", ENAMETOOLONG, true, 3, 3, {}},
      {"open for reading, read-only fs", Operation::kOpenRead, "open", EROFS, true, 5, 5, {}},
      {"open for writing, read-only fs", Operation::kOpenWrite, "open", EROFS, true, 31, 83,
       device_error::kWriteProtected},
      {"open, no medium", Operation::kOpenRead, "open", ENXIO, true, 31, 83,
       device_error::kNotReady},
      {"create, directory full", Operation::kCreate, "open", ENOSPC, true, 5, 82, {}},
      {"read, I/O error", Operation::kRead, "read", EIO, true, 31, 83, device_error::kReadFault},
      {"read, locked", Operation::kRead, "read", EAGAIN, true, 5, 33, {}},
      {"read, bad handle", Operation::kRead, "read", EBADF, true, 6, 6, {}},
      {"write, I/O error", Operation::kWrite, "write", EIO, true, 31, 83,
       device_error::kWriteFault},
      {"write, locked", Operation::kWrite, "write", EAGAIN, true, 5, 33, {}},
      {"write, disk full", Operation::kWrite, "write", ENOSPC, false, 0, 0, {}},
      {"write, quota", Operation::kWrite, "write", EDQUOT, false, 0, 0, {}},
      {"seek, invalid", Operation::kSeek, "lseek", EINVAL, true, 1, 1, {}},
      {"commit, disk full", Operation::kCommit, "fsync", ENOSPC, true, 39, 39, {}},
      {"commit, I/O error", Operation::kCommit, "fsync", EIO, true, 31, 83,
       device_error::kWriteFault},
      {"close, I/O error", Operation::kClose, "close", EIO, true, 31, 83,
       device_error::kWriteFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put("book.nv", "abc");
    // Names the host call that is to fail. It is set only after the handle has been opened, so the
    // preparation of a case runs on the real host; the injector holds it by reference and sees
    // each change.
    std::string armed;
    PosixDos dos([&](std::string_view call) { return call == armed ? c.host_error : 0; });
    std::vector<CriticalError> handled;
    dos.SetCriticalErrorHandler([&](const CriticalError& failure) {
      handled.push_back(failure);
      return CriticalAction::kFail;
    });
    const std::string path = dir.PathOf("book.nv").string();
    DosHandle handle = 0;
    const bool needs_handle = c.operation != Operation::kOpenRead &&
                              c.operation != Operation::kOpenWrite &&
                              c.operation != Operation::kCreate;
    if (needs_handle) handle = MustOpen(dos, path, DosAccess::kReadWrite);
    armed = c.call;

    bool failed = false;
    std::uint16_t value = 0;
    std::vector<std::uint8_t> buffer(10);
    // Brings the answers of the calls into one pair of variables, so the checks after the switch
    // are the same for all. The seek has a result type of its own and fills them by hand.
    auto take = [&](DosResult result) {
      failed = result.failed;
      value = result.value;
    };
    switch (c.operation) {
      case Operation::kOpenRead: take(dos.Open(path, DosAccess::kRead)); break;
      case Operation::kOpenWrite: take(dos.Open(path, DosAccess::kWrite)); break;
      case Operation::kCreate: take(dos.Create(path)); break;
      case Operation::kRead: take(dos.Read(handle, buffer)); break;
      case Operation::kWrite: take(dos.Write(handle, AsBytes("xyz"))); break;
      case Operation::kCommit: take(dos.Commit(handle)); break;
      case Operation::kClose: take(dos.Close(handle)); break;
      case Operation::kSeek: {
        const DosSeekResult moved = dos.MoveFilePointer(handle, SeekOrigin::kStart, 1);
        failed = moved.failed;
        value = moved.error;
        break;
      }
    }
    // Disarmed before the checks, so that the close further down goes to the host and does not
    // meet the injected failure.
    armed.clear();
    EXPECT_EQ(c.failed, failed);
    EXPECT_EQ(c.value, value);
    // A full disk gives a short write that counts as a success, so there is no extended code to
    // look at in those rows.
    if (c.failed) {
      EXPECT_EQ(c.extended, dos.ExtendedError());
    }
    if (c.device_code) {
      // The handler must be called exactly once; an ASSERT, since the next lines look at the first
      // entry.
      ASSERT_EQ(1u, handled.size());
      EXPECT_EQ(*c.device_code, handled[0].code);
      EXPECT_TRUE(handled[0].disk_failure);
    } else {
      EXPECT_TRUE(handled.empty());
    }
    // Nothing was done to the file, and no host call was made for the
    // injected one.
    if (needs_handle && c.operation != Operation::kClose) dos.Close(handle);
    // Holds for the create as well, which would have cut the file, and for the write of "xyz": the
    // injected errno takes the place of the host call.
    EXPECT_EQ("abc", dir.Bytes("book.nv"));
  }
}

// Each row of the failure table answers for at least one kind of call: a
// row that earlier rows hide entirely is a mapping that never applies.
TEST(HostFailureTableTest, NoRowIsHiddenByTheRowsBeforeIt) {
  const std::span<const HostFailureRow> rows = HostFailureTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].why);
    bool answers = false;
    // The calls are visited by number from 0 to kQuery, so a call numbered above kQuery is not
    // looked at here.
    for (unsigned call = 0; call <= static_cast<unsigned>(HostCall::kQuery); ++call) {
      // Each row holds a set of calls, one bit for each; a call whose bit is not set is none of
      // this row's business.
      if ((rows[i].calls & (HostCallSet{1} << call)) == 0) continue;
      bool hidden = false;
      for (std::size_t j = 0; j < i; ++j) {
        // The first row that fits gives the answer, so an earlier row hides this one for a call
        // when it has the same errno and holds the same call. A row for reads and writes behind
        // one for reads alone still answers for writes, and one such call is enough.
        hidden = hidden || (rows[j].error == rows[i].error &&
                            (rows[j].calls & (HostCallSet{1} << call)) != 0);
      }
      answers = answers || !hidden;
    }
    EXPECT_TRUE(answers) << "row " << i << ", errno " << rows[i].error;
  }
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

// On Windows the suite keeps this one test, which reports itself as skipped, so the suite shows in
// the results instead of vanishing from them. The same goes for the suites below.
TEST(PosixDosDeviceTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosDriveTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosFaultTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosFileTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosOpenTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosPathTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host (errno values, permission bits, symbolic links); "
                  "the Win32 host has win32_dos_test.cc";
}

TEST(PosixDosSignalTest, PosixHostOnly) {
  GTEST_SKIP() << "tests the POSIX host's signals; the Win32 host has win32_dos_test.cc";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
