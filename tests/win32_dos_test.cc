// Win32Dos on Windows (and under Wine): what differs from the POSIX host,
// seen through the Dos interface, on files in a temporary directory made
// current. Names in any case, the read-only attribute, the sharing of a
// second open, the folder lock, the replacement keeping the hidden and
// system attributes, the failure table reached through injected faults,
// and long and non-ASCII paths.
#ifdef _WIN32

#include "platform/win32/dos.h"
#include "platform/win32/signals.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

namespace trovelin {
namespace {

namespace fs = std::filesystem;

// Only a view: the text must outlive the span. The literals passed here do, and their closing NUL
// is not counted, so "new text\n" is nine bytes.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The resolved path of `name` in the current directory, as the line files
// build it: "X:\" + the directory + "\" + the name.
std::string Resolved(Win32Dos& dos, std::string_view name) {
  // CurrentDrive counts from zero and CurrentDirectory from one: for C: the drive is 2, the letter
  // is 'A' + 2 and the directory is asked for as 3.
  const std::uint8_t drive = dos.CurrentDrive();
  const std::optional<std::string> directory = dos.CurrentDirectory(drive + 1);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns a string.
  EXPECT_TRUE(directory.has_value());
  std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  // At the root of a drive the directory is empty; adding it there would double the backslash.
  if (directory && !directory->empty()) path += *directory + "\\";
  return path + std::string(name);
}

// Reads in pieces of 512 bytes until a read gives zero bytes, which is the end of the file. A
// failed read is noted and also ends the loop, so the caller then gets what came before it. The
// handle stays open for the caller to close.
std::string ReadWhole(Win32Dos& dos, DosHandle handle) {
  std::string bytes;
  std::uint8_t buffer[512];
  for (;;) {
    const DosResult read = dos.Read(handle, buffer);
    EXPECT_FALSE(read.failed);
    if (read.failed || read.value == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), read.value);
  }
}

// On failure GetFileAttributesW gives INVALID_FILE_ATTRIBUTES, which has all bits set, so a test
// that a bit is set would pass; a test that another bit is clear tells the two apart.
DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.wstring().c_str()); }

// The ASSERT inside leaves this helper only, not the test that called it.
void AddAttributes(const fs::path& path, DWORD added) {
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is taken out before other attributes are
  // joined to what the file has.
  ASSERT_NE(0, ::SetFileAttributesW(
                   path.wstring().c_str(),
                   (Attributes(path) & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | added));
}

class Win32DosTest : public ::testing::Test {
 protected:
  // Runs while the folder and the host still exist, and goes over the top level only: a read-only
  // file made in a subfolder must be cleared by its own test. Setting NORMAL also drops hidden and
  // system.
  void TearDown() override {
    // Read-only files would stay behind the directory's removal.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  // The order of these two matters. The folder is made and entered before the host is built, and
  // the host is destroyed first, which ends its folder lock before the folder is removed.
  ScopedTempDir dir_{/*enter=*/true};
  Win32Dos dos_;
};

TEST_F(Win32DosTest, NamesAreFoundInAnyCase) {
  dir_.Put("AddrBook.NV", "x\r\n");
  const DosResult opened = dos_.Open(Resolved(dos_, "addrbook.nv"), DosAccess::kRead);
  ASSERT_FALSE(opened.failed) << opened.value;
  EXPECT_EQ("x\r\n", ReadWhole(dos_, opened.value));
  EXPECT_FALSE(dos_.Close(opened.value).failed);
  // The open by another case neither made a second file nor changed the name on the disk.
  EXPECT_EQ(std::set<std::string>{"AddrBook.NV"}, dir_.Names());
}

TEST_F(Win32DosTest, MissingFileAndMissingFolderAreTwoAndThree) {
  const DosResult file = dos_.Open(Resolved(dos_, "addrbook.nv"), DosAccess::kRead);
  EXPECT_TRUE(file.failed);
  EXPECT_EQ(2, file.value);
  // Here the folder on the way is missing and not just the last name, and DOS tells the two apart:
  // 3 is path not found, 2 is file not found.
  const DosResult folder = dos_.Open(Resolved(dos_, "nodir\\addrbook.nv"), DosAccess::kRead);
  EXPECT_TRUE(folder.failed);
  EXPECT_EQ(3, folder.value);
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(Win32DosTest, TheReadOnlyAttributeRefusesEveryWrite) {
  dir_.Put("addrbook.nv", "old\r\n");
  dir_.Put("addrbook.nv.new", "new\r\n");
  AddAttributes(dir_.PathOf("addrbook.nv"), FILE_ATTRIBUTE_READONLY);
  const std::string book = Resolved(dos_, "addrbook.nv");
  for (const DosAccess access : {DosAccess::kWrite, DosAccess::kReadWrite}) {
    const DosResult opened = dos_.Open(book, access);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(5, opened.value);
    // For a refused access the extended error equals the answer. A sharing failure also answers 5,
    // and only the extended error, 32, tells it from this one.
    EXPECT_EQ(5, dos_.ExtendedError());
  }
  // Create would empty an existing file, so it has to be refused before the old text is lost; the
  // check of the bytes below covers this as well as the replacement.
  const DosResult created = dos_.Create(book);
  EXPECT_TRUE(created.failed);
  EXPECT_EQ(5, created.value);
  // The source exists and may be written, so the refusal can come only from the attribute of the
  // target.
  const DosResult replaced = dos_.Replace(Resolved(dos_, "addrbook.nv.new"), book);
  EXPECT_TRUE(replaced.failed);
  EXPECT_EQ(5, replaced.value);
  EXPECT_EQ("old\r\n", dir_.Bytes("addrbook.nv"));
  // The attribute stops writing, not reading.
  const DosResult read = dos_.Open(book, DosAccess::kRead);
  ASSERT_FALSE(read.failed);
  dos_.Close(read.value);
}

TEST_F(Win32DosTest, InputSharesEverythingOutputSharesReadingOnly) {
  dir_.Put("tmpaddr.txt", "x\r\n");
  const std::string work = Resolved(dos_, "tmpaddr.txt");
  const DosResult writer = dos_.Open(work, DosAccess::kWrite);
  ASSERT_FALSE(writer.failed);
  // A reader beside the writer is let in; a second writer is not.
  const DosResult reader = dos_.Open(work, DosAccess::kRead);
  // Windows checks sharing in both directions. The writer must share reading, and the reader must
  // share writing with the handle that is already open, or this open would fail with 32.
  ASSERT_FALSE(reader.failed);
  const DosResult second = dos_.Open(work, DosAccess::kWrite);
  EXPECT_TRUE(second.failed);
  // The program sees the plain DOS answer 5, access denied; the cause, a sharing violation, is
  // kept in the extended error.
  EXPECT_EQ(5, second.value);
  EXPECT_EQ(32, dos_.ExtendedError());
  // Both handles must be closed first: the open below shares nothing and would itself be refused
  // while either was there.
  dos_.Close(writer.value);
  dos_.Close(reader.value);

  // A file that another program holds without sharing: 5 with 32.
  HANDLE held = ::CreateFileW(dir_.PathOf("tmpaddr.txt").wstring().c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE and not with null.
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const DosResult locked = dos_.Open(work, DosAccess::kRead);
  EXPECT_TRUE(locked.failed);
  EXPECT_EQ(5, locked.value);
  EXPECT_EQ(32, dos_.ExtendedError());
  ::CloseHandle(held);
}

TEST_F(Win32DosTest, OneFileUnderTwoHandlesIsTheSameFile) {
  dir_.Put("addrbook.nv", "x\r\n");
  dir_.Put("address.csv", "y\r\n");
  const DosResult one = dos_.Open(Resolved(dos_, "addrbook.nv"), DosAccess::kRead);
  const DosResult other = dos_.Open(Resolved(dos_, "ADDRBOOK.NV"), DosAccess::kRead);
  const DosResult list = dos_.Open(Resolved(dos_, "address.csv"), DosAccess::kRead);
  ASSERT_FALSE(one.failed || other.failed || list.failed);
  // The names differ in case, so what is compared must be the file behind each handle and not the
  // text of its path.
  EXPECT_TRUE(dos_.SameFile(one.value, other.value));
  EXPECT_FALSE(dos_.SameFile(one.value, list.value));
  for (const DosResult& opened : {one, other, list}) dos_.Close(opened.value);
}

TEST_F(Win32DosTest, TheReplacementKeepsHiddenAndSystemAndLeavesNoOtherName) {
  dir_.Put("addrbook.nv", "old\r\n");
  AddAttributes(dir_.PathOf("addrbook.nv"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const std::string book = Resolved(dos_, "addrbook.nv");
  const std::string temporary = Resolved(dos_, "addrbook.nv.new");
  // The steps go in the order a replacement needs: write, flush, copy the rights, close, rename,
  // then flush the folder. The bytes are flushed before the rename so that the book's name does
  // not come to stand for text still unwritten, and the file is closed first because Windows
  // refuses to rename one that is open without delete sharing.
  const DosResult created = dos_.CreatePrivate(temporary);
  ASSERT_FALSE(created.failed) << created.value;
  EXPECT_EQ(9, dos_.Write(created.value, BytesOf("new text\n")).value);
  EXPECT_FALSE(dos_.Commit(created.value).failed);
  EXPECT_FALSE(dos_.CopyAccessRights(book, created.value).failed);
  EXPECT_FALSE(dos_.Close(created.value).failed);
  EXPECT_FALSE(dos_.Replace(temporary, book).failed);
  EXPECT_FALSE(dos_.CommitDirectory(book).failed);
  EXPECT_EQ("new text\n", dir_.Bytes("addrbook.nv"));
  // The temporary name is gone after the rename, and no backup is left beside the book.
  EXPECT_EQ(std::set<std::string>{"addrbook.nv"}, dir_.Names());
  const DWORD attributes = Attributes(dir_.PathOf("addrbook.nv"));
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_SYSTEM);
  // This also shows that the attributes were really read: a failed query has all bits set and
  // would pass the two checks above.
  EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_READONLY);
}

// A break before the list is in place removes every guarded file and says
// what was not made; a guarded file that is not the result (a backup) only
// leaves its guard at its rename; once the result is in place a break is
// held. (What the console handler does but for ending the process.)
TEST_F(Win32DosTest, ABreakRemovesTheGuardedFilesUntilTheResultIsInPlace) {
  const std::string list = Resolved(dos_, "list.csv");
  const std::string temporary = Resolved(dos_, ".list.csv.trovelin-new");
  const std::string staged = Resolved(dos_, ".list.csv~.trovelin-new");
  // This call gives the sentence only and no file. It stays for later breaks: both of the next two
  // rounds expect it, though it is given once.
  dos_.GuardTemporaryFile({.stopped = "the list was not made"});
  // Both made and guarded: the list's (the result) and a backup's.
  auto make_both = [&] {
    // The ASSERT returns from the lambda only; the test itself would go on.
    for (const std::string& name : {temporary, staged}) {
      const DosResult created = dos_.CreatePrivate(name);
      ASSERT_FALSE(created.failed) << created.value;
      EXPECT_FALSE(dos_.Close(created.value).failed);
    }
    dos_.GuardTemporaryFile({.path = temporary});
    // Marks the backup as not being the result, so that its rename does not count as the list
    // being in place.
    dos_.GuardTemporaryFile({.path = staged, .puts_in_place = false});
  };
  // First round: nothing has been renamed, so the break removes both files and leaves the folder
  // empty.
  make_both();
  EXPECT_EQ("trovelin: Ctrl-C: the list was not made\n", StopForBreak());
  EXPECT_EQ(std::set<std::string>{}, dir_.Names());

  // Second round: the backup reaches its own name and is no longer guarded. The break still
  // removes the list's temporary file and reports the list as not made.
  make_both();
  EXPECT_FALSE(dos_.Replace(staged, Resolved(dos_, "list.csv~")).failed);
  EXPECT_EQ("trovelin: Ctrl-C: the list was not made\n", StopForBreak());
  EXPECT_EQ(std::set<std::string>{"list.csv~"}, dir_.Names());

  // Third round: the guarded result is renamed to the list, so the break has nothing to say and
  // removes nothing. The backup from the second round is still there and is in the expected names.
  const DosResult created = dos_.CreatePrivate(temporary);
  ASSERT_FALSE(created.failed) << created.value;
  EXPECT_FALSE(dos_.Close(created.value).failed);
  dos_.GuardTemporaryFile({.path = temporary});
  EXPECT_FALSE(dos_.RenameNew(temporary, list).failed);
  EXPECT_EQ("", StopForBreak());
  EXPECT_EQ((std::set<std::string>{"list.csv", "list.csv~"}), dir_.Names());
}

TEST_F(Win32DosTest, AWriteOfNothingCutsTheFileWhereThePointerIs) {
  dir_.Put("tmpaddr.txt", "0123456789");
  const DosResult opened = dos_.Open(Resolved(dos_, "tmpaddr.txt"), DosAccess::kWrite);
  ASSERT_FALSE(opened.failed);
  // The pointer goes to 4 in a file of ten bytes, and the empty write makes 4 the new length: the
  // bytes 4 to 9 are dropped.
  EXPECT_EQ(4u, dos_.MoveFilePointer(opened.value, SeekOrigin::kStart, 4).position);
  EXPECT_FALSE(dos_.Write(opened.value, {}).failed);
  // A seek of 0 from the end gives the length, which shows the cut before the file is closed.
  EXPECT_EQ(4u, dos_.MoveFilePointer(opened.value, SeekOrigin::kEnd, 0).position);
  // A place before the start is refused with DOS error 1 instead of wrapping round to a huge
  // unsigned position.
  const DosSeekResult before = dos_.MoveFilePointer(opened.value, SeekOrigin::kStart, -1);
  EXPECT_TRUE(before.failed);
  EXPECT_EQ(1, before.error);
  dos_.Close(opened.value);
  EXPECT_EQ("0123", dir_.Bytes("tmpaddr.txt"));
}

TEST_F(Win32DosTest, TheFolderLockKeepsASecondRunOutButNotAListing) {
  // A second host in the same process stands for a second run, so the lock has to belong to the
  // host object and not to the process.
  Win32Dos other;
  ASSERT_EQ(FolderLock::State::kLocked, dos_.LockFolder({}).state);
  EXPECT_EQ(FolderLock::State::kLocked, dos_.LockFolder({}).state) << "held already";
  // For the other host the folder is kHeld, while the holder asking again above is told kLocked.
  // An empty path means the current folder.
  EXPECT_EQ(FolderLock::State::kHeld, other.LockFolder({}).state);
  // The folder of a file in it is the same folder.
  EXPECT_EQ(FolderLock::State::kHeld, other.LockFolder(Resolved(other, "addrbook.nv")).state);
  // A file manager listing the folder, and the run's own files, go on.
  dir_.Put("addrbook.nv", "x\r\n");
  EXPECT_EQ(std::set<std::string>{"addrbook.nv"}, dir_.Names());
  const std::string book = Resolved(dos_, "addrbook.nv");
  const std::string temporary = Resolved(dos_, ".addrbook.nv.trovelin-new");
  const DosResult created = dos_.CreateNew(temporary);
  ASSERT_FALSE(created.failed);
  dos_.Close(created.value);
  EXPECT_FALSE(dos_.Replace(temporary, book).failed);
  EXPECT_FALSE(dos_.CommitDirectory(book).failed);
  dos_.UnlockFolders();
  // After the unlock the other host gets the same folder at once, so nothing the first one did in
  // between has left a handle that holds it.
  EXPECT_EQ(FolderLock::State::kLocked, other.LockFolder({}).state);
}

// The book's real folder is held from its lock to the end of the run: no
// program renames it meanwhile, and a folder above it moved away and
// replaced by another of the same names never receives the new book.
TEST_F(Win32DosTest, TheHeldFolderStaysAndAFolderMovedAboveItIsNotWrittenInto) {
  // Two levels are needed: the locked folder x, which must refuse a rename, and the folder a above
  // it, which may be moved where the system lets it.
  const fs::path held = dir_.path() / "a" / "x";
  fs::create_directories(held);
  dir_.Put("a\\x\\addrbook.nv", "the book\r\n");
  const std::string book = Resolved(dos_, "a\\x\\addrbook.nv");
  const std::string temporary = Resolved(dos_, "a\\x\\.addrbook.nv.trovelin-new");
  // The path is the book's, and what is locked is the folder it lies in.
  ASSERT_EQ(FolderLock::State::kLocked, dos_.LockFolder(book).state);
  EXPECT_EQ(0,
            ::MoveFileExW(held.wstring().c_str(), (dir_.path() / "a" / "y").wstring().c_str(), 0));
  // Read straight after the move, since a later Windows call may overwrite the last error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  // Windows itself refuses to move a folder above an open one on NTFS;
  // Wine lets it go.
  const fs::path moved = dir_.path() / "a.old";
  // Zero means that the move was refused. The rest needs the folder moved, so the test ends here;
  // the lock goes with the fixture's host.
  if (::MoveFileExW((dir_.path() / "a").wstring().c_str(), moved.wstring().c_str(), 0) == 0) {
    return;
  }
  // The same path now leads to a new folder, and the temporary file is put there too. By name
  // alone the replacement would succeed, so its failure shows that the held folder is compared
  // with the one the path finds now.
  fs::create_directories(held);
  dir_.Put("a\\x\\.addrbook.nv.trovelin-new", "the new book\r\n");
  const DosResult replaced = dos_.Replace(temporary, book);
  EXPECT_TRUE(replaced.failed);
  EXPECT_EQ(dos_error::kAccessDenied, replaced.value);
  EXPECT_NE(std::string::npos, dos_.FailureReason().find("is no longer the folder this run opened"))
      << dos_.FailureReason();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(held))
    names.insert(entry.path().filename().string());
  // The new folder has its temporary file and no book, and the moved folder has the old book
  // unchanged: the refused replacement touched neither.
  EXPECT_EQ(std::set<std::string>{".addrbook.nv.trovelin-new"}, names);
  EXPECT_EQ("the book\r\n", dir_.Bytes("a.old\\x\\addrbook.nv"));
  dos_.UnlockFolders();
}

// Reparse data as FSCTL_GET_REPARSE_POINT gives it: the tag, the length,
// the name offsets and lengths (and a symbolic link's flags), then the
// substitute name followed by the print name.
std::vector<std::uint8_t> ReparseData(std::uint32_t tag, std::wstring_view target,
                                      std::uint32_t flags = 0) {
  // Only a symbolic link has the four bytes of flags, so its names start at 20 and those of a
  // junction at 16.
  const bool symbolic = tag == IO_REPARSE_TAG_SYMLINK;
  const std::size_t names = symbolic ? 20 : 16;
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  // The 4 is for a two-byte NUL after each name. For the nine characters of ..\b\book a name is 18
  // bytes and the whole 20 + 36 + 4 = 60.
  std::vector<std::uint8_t> data(names + 2 * bytes + 4, 0);
  // Writes as many bytes as the type of the value has, so the casts below set the width of each
  // field; without them a size_t would run over the fields next to it.
  auto put = [&](std::size_t at, auto value) {
    std::memcpy(data.data() + at, &value, sizeof value);
  };
  put(0, tag);
  // The length leaves out the first eight bytes (tag, length and a reserved field that stays
  // zero): 52 for the 60 bytes of the example.
  put(4, static_cast<std::uint16_t>(data.size() - 8));
  put(8, std::uint16_t{0});
  put(10, static_cast<std::uint16_t>(bytes));
  // Offsets count from the start of the names, not of the data. The print name follows the first
  // name and its NUL: offset 20 in the example, so byte 40 of the data.
  put(12, static_cast<std::uint16_t>(bytes + 2));
  put(14, static_cast<std::uint16_t>(bytes));
  if (symbolic) put(16, flags);
  std::memcpy(data.data() + names, target.data(), bytes);
  std::memcpy(data.data() + names + bytes + 2, target.data(), bytes);
  return data;
}

TEST(Win32LinkTextTest, SymbolicLinksAndJunctionsAreLinksOtherReparsePointsAreNot) {
  const std::vector<std::uint8_t> absolute =
      ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\team\\addrbook.nv");
  const std::optional<Win32LinkText> link = Win32LinkTextOf(absolute);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(L"\\??\\C:\\team\\addrbook.nv", link->target);
  EXPECT_FALSE(link->relative);
  // The flag 1 is what makes a link relative; the absolute link above has the same tag and flags
  // of 0.
  const std::optional<Win32LinkText> relative =
      Win32LinkTextOf(ReparseData(IO_REPARSE_TAG_SYMLINK, L"..\\b\\book", 1));
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(L"..\\b\\book", relative->target);
  EXPECT_TRUE(relative->relative);
  // A junction has no flags to read, and its target counts as absolute.
  const std::optional<Win32LinkText> junction =
      Win32LinkTextOf(ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\real"));
  ASSERT_TRUE(junction.has_value());
  EXPECT_EQ(L"\\??\\D:\\real", junction->target);
  EXPECT_FALSE(junction->relative);
  // A file kept in the cloud is a file; data cut short within the name, or
  // before the names, is no link.
  EXPECT_FALSE(Win32LinkTextOf(ReparseData(0x9000001A, L"\\??\\C:\\x")).has_value());
  // The target has 23 characters, 46 bytes from byte 20 on, so 30 bytes end inside it. Twelve
  // bytes end before the offset and length of the print name.
  EXPECT_FALSE(Win32LinkTextOf(std::span<const std::uint8_t>(absolute.data(), 30)).has_value());
  EXPECT_FALSE(Win32LinkTextOf(std::span<const std::uint8_t>(absolute.data(), 12)).has_value());
}

// The walk over a made-up disk: each entry a link (its text, relative or
// not, and its owner) or, with no text, a file or folder.
struct MadeUpName {
  std::wstring path;
  std::wstring text;
  bool relative = false;
  std::uint32_t owner = 0;
};

std::vector<std::pair<std::string, std::uint32_t>> Walk(const std::wstring& path,
                                                        const std::vector<MadeUpName>& disk) {
  // The walk takes its knowledge of the disk from this callback alone, so links, owners and other
  // drives can be tried without making them on a real one.
  const std::vector<LinkOnTheWay> links =
      Win32WalkLinks(L"\\\\?\\" + path, [&](const std::wstring& native) {
        Win32NameLook look;
        for (const MadeUpName& name : disk) {
          // Compared letter by letter, case included. A path that matches no entry gives the look
          // as it was constructed, which is how a case has a link to nothing.
          if (L"\\\\?\\" + name.path != native) continue;
          look.exists = true;
          if (!name.text.empty()) look.link = Win32LinkText{name.text, name.relative};
          look.owner = name.owner;
        }
        return look;
      });
  std::vector<std::pair<std::string, std::uint32_t>> met;
  for (const LinkOnTheWay& link : links) met.emplace_back(link.path, link.owner);
  return met;
}

TEST(Win32LinkWalkTest, EveryLinkAndJunctionOnTheWayIsMetWithItsOwner) {
  using Met = std::vector<std::pair<std::string, std::uint32_t>>;
  struct Case {
    std::string what;
    std::vector<MadeUpName> disk;
    Met met;
  };
  // In the second case the junction C:\j turns j\x\book into D:\real\x\book; there x is a link to
  // \shared, which starts at the root of the drive it is on, so the walk ends at D:\shared\book.
  // In the third the two .. stay at the root \\srv\team, which leaves l, and its relative text
  // leads to book beside it.
  const std::vector<Case> cases = {
      {"my link to the team's book, which a member made his relative link to a file of mine "
       "(the folders of the path itself are not looked at)",
       {{L"C:\\me\\addrbook.nv", L"\\??\\C:\\team\\addrbook.nv", false, 1},
        {L"C:\\team", L"", false, 0},
        {L"C:\\team\\addrbook.nv", L"..\\me\\.bashrc", true, 2},
        {L"C:\\me", L"", false, 1},
        {L"C:\\me\\.bashrc", L"", false, 1}},
       {{"C:\\me\\addrbook.nv", 1}, {"C:\\team\\addrbook.nv", 2}}},
      {"a junction among the folders of a link's text, to another drive, then a link from "
       "the root of that drive",
       {{L"C:\\me\\addrbook.nv", L"\\??\\C:\\j\\x\\book", false, 1},
        {L"C:\\j", L"\\??\\D:\\real", false, 3},
        {L"D:\\real", L"", false, 0},
        {L"D:\\real\\x", L"\\shared", true, 4},
        {L"D:\\shared", L"", false, 0},
        {L"D:\\shared\\book", L"", false, 0}},
       {{"C:\\me\\addrbook.nv", 1}, {"C:\\j", 3}, {"D:\\real\\x", 4}}},
      {"a network share as the root of a link's text; .. never climbs above a root",
       {{L"C:\\me\\addrbook.nv", L"\\??\\UNC\\srv\\team\\..\\..\\l", false, 1},
        {L"UNC\\srv\\team\\l", L"book", true, 5},
        {L"UNC\\srv\\team\\book", L"", false, 0}},
       {{"C:\\me\\addrbook.nv", 1}, {"\\\\srv\\team\\l", 5}}},
      {"a link to nothing is met, and the walk stops there",
       {{L"C:\\me\\addrbook.nv", L"gone\\book", true, 1}},
       {{"C:\\me\\addrbook.nv", 1}}},
      {"a plain book", {{L"C:\\me\\addrbook.nv", L"", false, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.met, Walk(L"C:\\me\\addrbook.nv", c.disk));
  }
  // Each of the two links names the other, so without a limit the walk would not end. Both are
  // counted again each time they are met, which gives 40 entries from two names.
  const std::vector<MadeUpName> loop = {{L"C:\\me\\addrbook.nv", L"other", true, 1},
                                        {L"C:\\me\\other", L"addrbook.nv", true, 1}};
  EXPECT_EQ(40U, Walk(L"C:\\me\\addrbook.nv", loop).size()) << "a loop ends after 40 links";
}

TEST_F(Win32DosTest, APathWithoutLinksHasNoLinksOnTheWay) {
  fs::create_directories(dir_.path() / "a");
  dir_.Put("a\\addrbook.nv", "x\r\n");
  EXPECT_TRUE(dos_.LinksOnTheWay(Resolved(dos_, "a\\addrbook.nv")).empty());
  // A missing last name is not an error here: it gives an empty list, as a plain file does.
  EXPECT_TRUE(dos_.LinksOnTheWay(Resolved(dos_, "a\\missing.nv")).empty());
}

TEST_F(Win32DosTest, TheFolderLockEndsWithItsHolder) {
  {
    // No UnlockFolders is called: the end of the block destroys the host, and that alone must free
    // the folder.
    Win32Dos first;
    ASSERT_EQ(FolderLock::State::kLocked, first.LockFolder({}).state);
  }
  EXPECT_EQ(FolderLock::State::kLocked, dos_.LockFolder({}).state);
}

TEST_F(Win32DosTest, FactsTellKindNamesAndOneFileUnderTwoNames) {
  dir_.Put("addrbook.nv", "x\r\n");
  fs::create_directory(dir_.PathOf("folder"));
  const std::optional<FileFacts> book = dos_.PathFacts(Resolved(dos_, "addrbook.nv"), false);
  ASSERT_TRUE(book.has_value());
  EXPECT_EQ(FileKind::kRegular, book->kind);
  EXPECT_EQ(1u, book->links);
  EXPECT_NE("another user", dos_.UserName(book->owner));
  const std::optional<FileFacts> folder = dos_.PathFacts(Resolved(dos_, "folder"), true);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(FileKind::kDirectory, folder->kind);
  EXPECT_FALSE(dos_.PathFacts(Resolved(dos_, "missing"), true).has_value());

  // A hard link is a second name of equal standing for the same file, so the count goes from 1 to
  // 2 and OpenWithoutLinks opens it like any other file.
  ASSERT_NE(0, ::CreateHardLinkW(dir_.PathOf("second.nv").wstring().c_str(),
                                 dir_.PathOf("addrbook.nv").wstring().c_str(), nullptr));
  const DosResult opened = dos_.OpenWithoutLinks(Resolved(dos_, "second.nv"), DosAccess::kWrite);
  ASSERT_FALSE(opened.failed);
  // Asked for while the handle is open; the facts are a record that can still be compared after
  // the close.
  const std::optional<FileFacts> second = dos_.HandleFacts(opened.value);
  dos_.Close(opened.value);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(2u, second->links);
  EXPECT_TRUE(second->IsSameFile(*dos_.PathFacts(Resolved(dos_, "addrbook.nv"), true)));
}

TEST_F(Win32DosTest, InjectedFailuresBecomeTheirDosAnswers) {
  struct Case {
    const char* what;
    const char* call;
    std::uint32_t error;
    std::uint16_t code;
    std::uint16_t extended;
    int device_code;  // -1: no device failure
  };
  // Sharing and lock errors (32, 33) answer 5 and keep their number as the extended error.
  // Failures of the device (19, 21, 23, 1117) answer 31 with 83 and go through the critical error
  // handler. A full disk depends on the call: 112 at a create gives 5 with 82, 39 at a flush gives
  // 39 for both.
  const std::vector<Case> cases = {
      {"create, disk full", "CreateFileW", 112, 5, 82, -1},
      {"create, sharing", "CreateFileW", 32, 5, 32, -1},
      {"create, not ready", "CreateFileW", 21, 31, 83, 0x02},
      {"flush, disk full", "FlushFileBuffers", 39, 39, 39, -1},
      {"flush, I/O error", "FlushFileBuffers", 1117, 31, 83, 0x0A},
      {"read, CRC error", "ReadFile", 23, 31, 83, 0x04},
      {"write, write-protected", "WriteFile", 19, 31, 83, 0x00},
      {"write, locked", "WriteFile", 33, 5, 33, -1},
      {"move, sharing", "MoveFileExW", 32, 5, 32, -1},
      {"move, access", "MoveFileExW", 5, 5, 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Put("addrbook.nv", "x\r\n");
    std::string armed;
    // The hook is asked with the name of a Windows call: a number other than 0 is the error to
    // inject, and 0 lets the call through. It holds armed by reference, so the test can switch the
    // fault on and off after the host is built.
    Win32Dos dos(
        [&](std::string_view call) -> std::uint32_t { return call == armed ? c.error : 0; });
    // Stays -1 when the handler is not called, so the table also checks that failures which are
    // not the device's do not reach it.
    int device_code = -1;
    dos.SetCriticalErrorHandler([&](const CriticalError& failure) {
      device_code = failure.code;
      return CriticalAction::kFail;
    });
    const std::string book = Resolved(dos, "addrbook.nv");
    const std::string temporary = Resolved(dos, "addrbook.nv.new");
    armed = c.call;
    DosResult answer;
    const std::string_view call = c.call;
    if (call == "CreateFileW") {
      answer = dos.CreateNew(temporary);
    } else {
      // The other calls need a file to work on, so the fault is off while it is made.
      armed.clear();
      const DosResult created = dos.CreateNew(temporary);
      ASSERT_FALSE(created.failed);
      armed = c.call;
      if (call == "FlushFileBuffers") answer = dos.Commit(created.value);
      // An empty buffer is enough: the fault comes in place of the read, so no bytes are needed.
      if (call == "ReadFile") answer = dos.Read(created.value, std::span<std::uint8_t>());
      if (call == "WriteFile") answer = dos.Write(created.value, BytesOf("y"));
      // Off again for the close, so that the fault meets the call under test alone. The rename
      // comes after it because it needs the file closed.
      armed.clear();
      dos.Close(created.value);
      armed = c.call;
      if (call == "MoveFileExW") answer = dos.Replace(temporary, book);
    }
    armed.clear();
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(c.code, answer.value);
    EXPECT_EQ(c.extended, dos.ExtendedError());
    EXPECT_EQ(c.device_code, device_code);
    // The book must be as it was in each case, also after a replacement that failed.
    EXPECT_EQ("x\r\n", dir_.Bytes("addrbook.nv"));
    // The create cases leave no temporary file; this overload does not throw, and the name must be
    // free for the next case.
    std::error_code ignored;
    fs::remove(dir_.PathOf("addrbook.nv.new"), ignored);
  }
}

TEST_F(Win32DosTest, AFullDiskMakesAWriteShort) {
  const std::string work = Resolved(dos_, "tmpaddr.txt");
  for (const std::uint32_t error : {112u, 39u}) {
    SCOPED_TRACE(error);
    bool armed = false;
    // The fault waits for the flag, so the file is created normally and only the write below meets
    // the full disk.
    Win32Dos dos([&](std::string_view call) -> std::uint32_t {
      return armed && call == "WriteFile" ? error : 0;
    });
    Resolved(dos, "tmpaddr.txt");
    const DosResult created = dos.Create(work);
    ASSERT_FALSE(created.failed);
    armed = true;
    const DosResult written = dos.Write(created.value, BytesOf("abc"));
    armed = false;
    // DOS reports a full disk at a write as success with a smaller count: 0 of the 3 bytes here. A
    // caller has to compare the count and not only look at failed.
    EXPECT_FALSE(written.failed);
    EXPECT_EQ(0, written.value);
    dos.Close(created.value);
  }
}

// 200 characters, most of them letters outside ASCII and outside any one
// ANSI code page.
std::wstring LongNonAsciiName() {
  // The ten letters are repeated twenty times. One round takes 20 bytes in UTF-8, so the name is
  // 400 bytes long there, though its 200 characters are within the 255 that NTFS allows for a
  // name.
  std::wstring name;
  const std::wstring_view letters = L"\u00c4\u00df\u0107\u0161\u03bb\u0436\u05d0\u4e2d\u00e9e";
  while (name.size() < 200) name.push_back(letters[name.size() % letters.size()]);
  return name;
}

TEST_F(Win32DosTest, AFolderOfTwoHundredNonAsciiCharactersWorks) {
  const fs::path folder = dir_.path() / LongNonAsciiName();
  ASSERT_TRUE(fs::create_directory(folder));
  // Entered before the new host is built, so that the long name reaches the path through the
  // current directory.
  fs::current_path(folder);
  Win32Dos dos;
  const std::string path = Resolved(dos, "tmpaddr.txt");
  // The name starts with U+00C4 and U+00DF, which are these four bytes.
  EXPECT_NE(std::string::npos, path.find("\xc3\x84\xc3\x9f"));  // the letters, in UTF-8
  const DosResult created = dos.CreateNew(path);
  ASSERT_FALSE(created.failed) << created.value;
  EXPECT_EQ(3, dos.Write(created.value, BytesOf("a\r\n")).value);
  dos.Close(created.value);
  // Windows does not remove a folder that is a process's current directory, so the test steps out
  // before the fixture cleans up.
  fs::current_path(dir_.path());
  // Looked up by its wide name, apart from the host: a name spoilt on the way would have made a
  // file somewhere else.
  EXPECT_TRUE(fs::exists(folder / L"tmpaddr.txt"));
}

TEST_F(Win32DosTest, APathPastTheOldLimitOf260Works) {
  fs::path deep = dir_.path();
  for (int level = 0; level < 8; ++level) {
    deep /= std::wstring(40, static_cast<wchar_t>(L'a' + level));
    // The prefix lifts the limit for making the folders. The path given to the host below has
    // none, so the host must deal with the length itself.
    ASSERT_TRUE(fs::create_directory(L"\\\\?\\" + deep.wstring()));
  }
  // Eight names of 40 characters and their separators are 328 already; this makes sure that the
  // path is really past the limit.
  ASSERT_GT(deep.wstring().size(), 300u);
  Win32Dos dos;
  const std::string full = deep.string() + "\\tmpaddr.txt";
  const DosResult created = dos.CreateNew(full);
  ASSERT_FALSE(created.failed) << created.value;
  dos.Close(created.value);
  EXPECT_FALSE(dos.Delete(full).failed);
  EXPECT_GT(dos.MaxPathLength(), 32000u);
}

TEST_F(Win32DosTest, TheEnvironmentComesInUtf8WithoutTheDriveEntries) {
  ASSERT_NE(0, ::SetEnvironmentVariableW(L"TROVELIN_TEST_VALUE", L"\u00e9\u4e2d"));
  const std::vector<std::string> entries = dos_.Environment();
  ::SetEnvironmentVariableW(L"TROVELIN_TEST_VALUE", nullptr);
  // U+00E9 is C3 A9 and U+4E2D is E4 B8 AD in UTF-8.
  EXPECT_NE(entries.end(),
            std::find(entries.begin(), entries.end(), "TROVELIN_TEST_VALUE=\xc3\xa9\xe4\xb8\xad"));
  // Windows keeps the current directory of each drive as entries such as =C:=C:\dir, whose names
  // start with an equals sign; they are no variables and must be left out.
  for (const std::string& entry : entries) EXPECT_NE('=', entry.front()) << entry;
}

TEST_F(Win32DosTest, AStandardHandleThatIsNoConsoleIsNoConsole) {
  // Under the test runner standard output is a pipe or a file.
  const DosResult output = dos_.GetDeviceInformation(kStandardOutput);
  // The question itself succeeds for a pipe or a file; only the device bit says that it is no
  // console.
  ASSERT_FALSE(output.failed);
  EXPECT_EQ(0, output.value & kDeviceIsCharacterDevice);
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

// Has the suite's name on other hosts too, so that a run there shows the Windows tests as skipped
// instead of silently having none.
TEST(Win32DosTest, WindowsHostOnly) {
  GTEST_SKIP() << "tests the Win32 host, which a Windows build has (cmake --workflow --preset "
                  "windows runs it under Wine)";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
