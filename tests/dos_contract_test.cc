// The contract of every Dos member, held against the simulated DOS and the
// host of the build alike, the POSIX host or the Win32 host
// (tests/support/dos_contract.h).
#include "tests/support/dos_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dos_machines.h"

namespace trovelin {
namespace {

// The code that a seek to below zero must give; the other fixed codes in these tests come from
// dos_error or from the machine type.
constexpr std::uint16_t kInvalidFunction = 1;

// cppcheck's googletest library knows TEST and TEST_P but not the macros of
// typed tests, and cannot parse them.
// cppcheck-suppress syntaxError
TYPED_TEST_P(DosContractTest, OpenRefusesWhatItCannotOpen) {
  this->machine_.Put("plain.txt", "x");
  this->machine_.MakeFolder("sub");
  struct Case {
    const char* name;
    std::uint16_t code;
  };
  // The code tells how far the path leads: a missing last name gives file not found, a missing
  // folder on the way gives path not found, and a folder that does exist is refused as access
  // denied, not as missing.
  const Case cases[] = {
      {"missing.txt", dos_error::kFileNotFound},
      {"nofolder/book.nv", dos_error::kPathNotFound},
      {"sub", dos_error::kAccessDenied},
  };
  // The code must not depend on the access asked for nor on which of the two open calls is used,
  // so the three names make 18 refusals.
  for (const Case& c : cases) {
    for (const DosAccess access : {DosAccess::kRead, DosAccess::kWrite, DosAccess::kReadWrite}) {
      SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(static_cast<int>(access)));
      this->ExpectRefused(this->dos().Open(this->Path(c.name), access), c.code);
      this->ExpectRefused(this->dos().OpenWithoutLinks(this->Path(c.name), access), c.code);
    }
  }
  EXPECT_EQ("x", this->machine_.Bytes("plain.txt"));
}

TYPED_TEST_P(DosContractTest, OpenKeepsTheFileAndStartsAtItsBeginning) {
  this->machine_.Put("book.nv", "abc");
  // The two writing modes matter most here: an open that cut the file, as Create does, would leave
  // "" where "abc" is expected.
  for (const DosAccess access : {DosAccess::kRead, DosAccess::kWrite, DosAccess::kReadWrite}) {
    const DosHandle handle = this->MustOpen("book.nv", access);
    // A move of 0 from the current place changes nothing and returns the position, so these tests
    // use it to ask where a handle stands.
    EXPECT_EQ(0u, this->Seek(handle, SeekOrigin::kCurrent, 0));
    EXPECT_FALSE(this->dos().Close(handle).failed);
    EXPECT_EQ("abc", this->machine_.Bytes("book.nv"));
  }
  // Both handles are open at once on one file, so their numbers must differ. Two bytes read
  // through the first leave the second at 0, and it still gets all three; the 10 asked for is just
  // more than the file holds.
  const DosHandle first = this->MustOpen("book.nv", DosAccess::kRead);
  const DosHandle second = this->MustOpen("book.nv", DosAccess::kRead);
  EXPECT_NE(first, second);
  EXPECT_EQ("ab", this->ReadUpTo(first, 2));
  EXPECT_EQ("abc", this->ReadUpTo(second, 10)) << "each handle has its own position";
}

TYPED_TEST_P(DosContractTest, OpenWithoutLinksRefusesASymbolicLink) {
  // The machine type says whether links can be made, so the test shows as skipped there instead of
  // passing without a check.
  if (!TypeParam::kMakesSymbolicLinks) GTEST_SKIP() << "this host makes no symbolic link here";
  this->machine_.MakeSymbolicLink("link.nv");
  this->machine_.Put("plain.nv", "p");
  // The same link is refused by one call and followed by the other to the file with "linked" in
  // it. The plain file opened at the end shows that the refusal comes from the link and not from
  // the call itself.
  this->ExpectRefused(this->dos().OpenWithoutLinks(this->Path("link.nv"), DosAccess::kRead),
                      dos_error::kAccessDenied);
  const DosResult through = this->dos().Open(this->Path("link.nv"), DosAccess::kRead);
  ASSERT_FALSE(through.failed);
  EXPECT_EQ("linked", this->ReadUpTo(through.value, 20));
  EXPECT_FALSE(this->dos().OpenWithoutLinks(this->Path("plain.nv"), DosAccess::kRead).failed);
}

TYPED_TEST_P(DosContractTest, CreateMakesOrCutsAFileOpenForReadingAndWriting) {
  this->machine_.Put("old.txt", "old content");
  // One name holds 11 bytes and the other does not exist yet; from here on both must behave alike.
  for (const char* name : {"old.txt", "new.txt"}) {
    SCOPED_TRACE(name);
    const DosResult created = this->dos().Create(this->Path(name));
    ASSERT_FALSE(created.failed) << created.value;
    // Checked before the write, while the file must be empty. Without the cut, writing "fresh"
    // over "old content" would leave "freshontent".
    EXPECT_EQ("", this->machine_.Bytes(name));
    this->MustWrite(created.value, "fresh");
    // The write left the position at 5, so the handle goes back to 0 before the read; that the
    // same handle then reads shows that Create opens for both.
    EXPECT_EQ(0u, this->Seek(created.value, SeekOrigin::kStart, 0));
    EXPECT_EQ("fresh", this->ReadUpTo(created.value, 10));
    EXPECT_FALSE(this->dos().Close(created.value).failed);
    EXPECT_EQ("fresh", this->machine_.Bytes(name));
  }
  // Create makes a file but not the folders that lead to it.
  this->ExpectRefused(this->dos().Create(this->Path("nofolder/x.txt")), dos_error::kPathNotFound);
}

TYPED_TEST_P(DosContractTest, CreateNewAndItsKindsTakeOnlyANameNotYetTaken) {
  this->machine_.Put("taken.txt", "keep");
  this->machine_.Put("model.txt", "m");
  this->machine_.MakeFolder("sub");
  Dos& dos = this->dos();
  const std::string model = this->Path("model.txt");
  using Maker = DosResult (*)(Dos&, const std::string&, const std::string&);
  // The lambdas capture nothing and so convert to the plain function pointer Maker. The first two
  // ignore the model path, which they take just to share a signature with CreateNewLike.
  const std::vector<std::pair<const char*, Maker>> makers = {
      {"CreateNew",
       [](Dos& d, const std::string& p, const std::string&) { return d.CreateNew(p); }},
      {"CreatePrivate",
       [](Dos& d, const std::string& p, const std::string&) { return d.CreatePrivate(p); }},
      {"CreateNewLike",
       [](Dos& d, const std::string& p, const std::string& m) { return d.CreateNewLike(p, m); }},
  };
  for (const auto& [what, make] : makers) {
    SCOPED_TRACE(what);
    // A taken name gives the same code whether a file or a folder has it, unlike Open, which
    // answers access denied for a folder.
    this->ExpectRefused(make(dos, this->Path("taken.txt"), model), dos_error::kFileExists);
    this->ExpectRefused(make(dos, this->Path("sub"), model), dos_error::kFileExists);
    this->ExpectRefused(make(dos, this->Path("nofolder/x.txt"), model), dos_error::kPathNotFound);
    // Each maker gets a name of its own, such as "CreateNew.txt"; with a shared one the second
    // round would find the name taken and be refused.
    const std::string name = std::string(what) + ".txt";
    const DosResult created = make(dos, this->Path(name), model);
    ASSERT_FALSE(created.failed) << created.value;
    this->MustWrite(created.value, "new");
    EXPECT_EQ(0u, this->Seek(created.value, SeekOrigin::kStart, 0));
    EXPECT_EQ("new", this->ReadUpTo(created.value, 10));
    EXPECT_FALSE(dos.Close(created.value).failed);
    EXPECT_EQ("new", this->machine_.Bytes(name));
  }
  // Read after all three makers have been refused this name, so a cut by any of them would show.
  EXPECT_EQ("keep", this->machine_.Bytes("taken.txt"));
}

TYPED_TEST_P(DosContractTest, CloseFreesTheHandleOnce) {
  const DosHandle closed = this->ClosedHandle();
  this->ExpectRefused(this->dos().Close(closed), dos_error::kInvalidHandle);
}

TYPED_TEST_P(DosContractTest, AClosedHandleIsRefusedByEveryHandleCall) {
  // One closed handle serves every call below. None of them opens a file, so its number cannot be
  // given out again and come to mean a live file halfway through.
  const DosHandle closed = this->ClosedHandle();
  Dos& dos = this->dos();
  std::vector<std::uint8_t> buffer(4);
  this->ExpectRefused(dos.Read(closed, buffer), dos_error::kInvalidHandle);
  this->ExpectRefused(dos.Write(closed, buffer), dos_error::kInvalidHandle);
  // On an open file an empty write cuts at the position instead of storing bytes, so the handle
  // check is held for it separately.
  this->ExpectRefused(dos.Write(closed, {}), dos_error::kInvalidHandle);
  this->ExpectRefused(dos.GetDeviceInformation(closed), dos_error::kInvalidHandle);
  this->ExpectRefused(dos.SetDeviceInformation(closed, 0x20), dos_error::kInvalidHandle);
  this->ExpectRefused(dos.Commit(closed), dos_error::kInvalidHandle);
  // A seek answers with a DosSeekResult, whose code is in its error field, so it is checked by
  // hand. HandleFacts below has no code to give and answers with an empty optional.
  const DosSeekResult moved = dos.MoveFilePointer(closed, SeekOrigin::kStart, 0);
  EXPECT_TRUE(moved.failed);
  EXPECT_EQ(dos_error::kInvalidHandle, moved.error);
  EXPECT_FALSE(dos.HandleFacts(closed).has_value());
}

TYPED_TEST_P(DosContractTest, ReadGivesWhatIsLeftThenZeroAtTheEnd) {
  this->machine_.Put("data.txt", "0123456789");
  const DosHandle handle = this->MustOpen("data.txt", DosAccess::kRead);
  EXPECT_EQ("0123", this->ReadUpTo(handle, 4));
  // 512 bytes are asked for and 6 are left: a short read is a success that gives what there is.
  EXPECT_EQ("456789", this->ReadUpTo(handle, 512));
  EXPECT_EQ("", this->ReadUpTo(handle, 512));
  EXPECT_EQ("", this->ReadUpTo(handle, 512)) << "still the end";
  // 4 + 6 = 10: the two reads at the end moved nothing, and asking for 512 did not carry the
  // position past the data.
  EXPECT_EQ(10u, this->Seek(handle, SeekOrigin::kCurrent, 0));
}

TYPED_TEST_P(DosContractTest, TransfersAgainstTheHandlesAccessAreRefused) {
  this->machine_.Put("data.txt", "abc");
  std::vector<std::uint8_t> buffer(4);
  const DosHandle reading = this->MustOpen("data.txt", DosAccess::kRead);
  // The hosts differ in the code for a transfer against the handle's access, so it comes from the
  // machine type and not from dos_error.
  this->ExpectRefused(this->dos().Write(reading, buffer), TypeParam::kWrongAccessCode);
  const DosHandle writing = this->MustOpen("data.txt", DosAccess::kWrite);
  this->ExpectRefused(this->dos().Read(writing, buffer), TypeParam::kWrongAccessCode);
  // The refused write had four zero bytes to store; had any reached the file, "abc" would be gone.
  EXPECT_EQ("abc", this->machine_.Bytes("data.txt"));
}

TYPED_TEST_P(DosContractTest, WriteStoresAtThePositionAndTheZeroByteWriteCuts) {
  this->machine_.Put("data.txt", "abcdefgh");
  const DosHandle handle = this->MustOpen("data.txt", DosAccess::kReadWrite);
  // From position 2, "XY" goes over "cd" and leaves the position at 4; the bytes after it stay,
  // since a write with data does not cut.
  EXPECT_EQ(2u, this->Seek(handle, SeekOrigin::kStart, 2));
  this->MustWrite(handle, "XY");
  EXPECT_EQ(4u, this->Seek(handle, SeekOrigin::kCurrent, 0));
  EXPECT_EQ("abXYefgh", this->machine_.Bytes("data.txt"));
  // The position is 4, so the empty write drops "efgh". Its value is 0 because it counts bytes
  // written, not bytes removed.
  const DosResult cut = this->dos().Write(handle, {});
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(0u, cut.value);
  EXPECT_EQ("abXY", this->machine_.Bytes("data.txt"));
  EXPECT_EQ(4u, this->Seek(handle, SeekOrigin::kCurrent, 0)) << "the cut keeps the position";
  // Past the end, the gap reads as zero bytes.
  EXPECT_EQ(6u, this->Seek(handle, SeekOrigin::kStart, 6));
  this->MustWrite(handle, "Z");
  // The length 7 is given because a string built from the literal alone would end at its first
  // zero byte, as "abXY". Places 4 and 5 are the gap between the cut end and the write at 6.
  EXPECT_EQ(std::string("abXY\0\0Z", 7), this->machine_.Bytes("data.txt"));
  EXPECT_FALSE(this->dos().Close(handle).failed);
}

TYPED_TEST_P(DosContractTest, MoveFilePointerFromEachOriginAndNeverBelowZero) {
  this->machine_.Put("data.txt", "0123456789");
  const DosHandle handle = this->MustOpen("data.txt", DosAccess::kRead);
  // The moves build on one another in a file of 10 bytes: 3, then 3 + 2 = 5, then 5 - 1 = 4; the
  // read of two bytes goes to 6, and 10 - 2 = 8 counts from the end, not from there.
  EXPECT_EQ(3u, this->Seek(handle, SeekOrigin::kStart, 3));
  EXPECT_EQ(5u, this->Seek(handle, SeekOrigin::kCurrent, 2));
  EXPECT_EQ(4u, this->Seek(handle, SeekOrigin::kCurrent, -1));
  EXPECT_EQ("45", this->ReadUpTo(handle, 2));
  EXPECT_EQ(8u, this->Seek(handle, SeekOrigin::kEnd, -2));
  EXPECT_EQ("89", this->ReadUpTo(handle, 5));
  EXPECT_EQ(15u, this->Seek(handle, SeekOrigin::kEnd, 5)) << "past the end is a position";
  EXPECT_EQ("", this->ReadUpTo(handle, 5));
  EXPECT_EQ(2u, this->Seek(handle, SeekOrigin::kStart, 2));
  for (const SeekOrigin origin : {SeekOrigin::kStart, SeekOrigin::kCurrent, SeekOrigin::kEnd}) {
    // -20 is below zero from each origin: -20 from the start, 2 - 20 = -18 from the position, and
    // 10 - 20 = -10 from the end.
    const DosSeekResult below = this->dos().MoveFilePointer(handle, origin, -20);
    EXPECT_TRUE(below.failed);
    EXPECT_EQ(kInvalidFunction, below.error);
  }
  EXPECT_EQ("23", this->ReadUpTo(handle, 2)) << "a refused move leaves the position";
}

TYPED_TEST_P(DosContractTest, DeviceInformationTellsAFileFromADevice) {
  this->machine_.Put("data.txt", "x");
  const DosHandle file = this->MustOpen("data.txt", DosAccess::kRead);
  const DosResult of_file = this->dos().GetDeviceInformation(file);
  ASSERT_FALSE(of_file.failed);
  EXPECT_EQ(0, of_file.value & kDeviceIsCharacterDevice);
  // For a file the low six bits are the drive number, counted as CurrentDrive counts it.
  EXPECT_EQ(this->dos().CurrentDrive(), of_file.value & 0x3F);

  const DosResult device = this->dos().Open(this->machine_.DevicePath(), DosAccess::kWrite);
  ASSERT_FALSE(device.failed) << device.value;
  const DosResult of_device = this->dos().GetDeviceInformation(device.value);
  ASSERT_FALSE(of_device.failed);
  EXPECT_NE(0, of_device.value & kDeviceIsCharacterDevice);
  // The bits just read are kept and the raw bit is added. The high byte is cleared because DOS
  // takes back just the low byte of the device word and wants zero above it.
  const auto raw = static_cast<std::uint16_t>((of_device.value | kDeviceIsRaw) & 0x00FF);
  EXPECT_FALSE(this->dos().SetDeviceInformation(device.value, raw).failed);
  this->MustWrite(device.value, "to the device");
  const DosResult nothing = this->dos().Write(device.value, {});
  EXPECT_FALSE(nothing.failed) << "a zero-byte write to a device does nothing";
  EXPECT_EQ(0u, nothing.value);
}

TYPED_TEST_P(DosContractTest, SameFileKnowsAFileUnderEachOfItsNames) {
  this->machine_.Put("book.nv", "b");
  this->machine_.Put("other.nv", "o");
  this->machine_.Link("book.nv", "alias.nv");
  Dos& dos = this->dos();
  const DosHandle book = this->MustOpen("book.nv", DosAccess::kRead);
  // Opened again with another access, so that the match must come from the file and not from equal
  // handles or equal modes.
  const DosHandle again = this->MustOpen("book.nv", DosAccess::kReadWrite);
  const DosHandle alias = this->MustOpen("alias.nv", DosAccess::kRead);
  const DosHandle other = this->MustOpen("other.nv", DosAccess::kRead);
  EXPECT_TRUE(dos.SameFile(book, again));
  EXPECT_TRUE(dos.SameFile(book, alias));
  EXPECT_TRUE(dos.SameFile(alias, book));
  EXPECT_FALSE(dos.SameFile(book, other));
  EXPECT_FALSE(dos.Close(alias).failed);
  // The same pair matched a moment ago, so the answer changes through the close alone.
  EXPECT_FALSE(dos.SameFile(book, alias)) << "a handle that is not open is no file";
  const DosResult device = dos.Open(this->machine_.DevicePath(), DosAccess::kWrite);
  ASSERT_FALSE(device.failed);
  EXPECT_FALSE(dos.SameFile(book, device.value));
}

TYPED_TEST_P(DosContractTest, FileFactsTellKindNamesAndIdentity) {
  this->machine_.Put("book.nv", "b");
  this->machine_.Put("other.nv", "o");
  this->machine_.MakeFolder("sub");
  if (TypeParam::kMakesSymbolicLinks) this->machine_.MakeSymbolicLink("link.nv");
  Dos& dos = this->dos();
  // The second argument tells whether a symbolic link in the last place is followed: for link.nv
  // below, false gives the link's own kind and true gives the kind of the file it leads to.
  const std::optional<FileFacts> book = dos.PathFacts(this->Path("book.nv"), true);
  ASSERT_TRUE(book.has_value());
  EXPECT_EQ(FileKind::kRegular, book->kind);
  // Taken while the file has one name. These facts are a copy of that moment: once alias.nv is
  // linked below, fresh facts say 2.
  EXPECT_EQ(1u, book->links);
  EXPECT_EQ(FileKind::kDirectory, dos.PathFacts(this->Path("sub"), true)->kind);
  EXPECT_FALSE(dos.PathFacts(this->Path("missing.nv"), true).has_value());
  EXPECT_FALSE(dos.PathFacts(this->Path("nofolder/x"), false).has_value());
  EXPECT_FALSE(book->IsSameFile(*dos.PathFacts(this->Path("other.nv"), true)));
  if (TypeParam::kMakesSymbolicLinks) {
    EXPECT_EQ(FileKind::kSymbolicLink, dos.PathFacts(this->Path("link.nv"), false)->kind);
    EXPECT_EQ(FileKind::kRegular, dos.PathFacts(this->Path("link.nv"), true)->kind);
  }

  this->machine_.Link("book.nv", "alias.nv");
  const DosHandle handle = this->MustOpen("book.nv", DosAccess::kRead);
  const std::optional<FileFacts> open = dos.HandleFacts(handle);
  ASSERT_TRUE(open.has_value());
  // The two sets of facts differ in their link counts, 1 and 2, and must still match, so identity
  // cannot rest on the whole of the facts being equal.
  EXPECT_TRUE(open->IsSameFile(*book));
  EXPECT_EQ(2u, open->links);
  // A file that this user made is the running user's.
  EXPECT_EQ(dos.RunningUser(), open->owner);
  EXPECT_EQ(dos.RunningUser(), book->owner);
  EXPECT_EQ(2u, dos.PathFacts(this->Path("alias.nv"), true)->links);
  EXPECT_TRUE(dos.PathFacts(this->Path("alias.nv"), true)->IsSameFile(*book));
}

TYPED_TEST_P(DosContractTest, AFolderIsLockedForThisRunUntilItGivesItUp) {
  Dos& dos = this->dos();
  // No file of this name is made: the path serves to name the folder it would lie in, and that
  // folder is what gets locked.
  const std::string in_folder = this->Path("book.nv");
  EXPECT_EQ(FolderLock::State::kLocked, dos.LockFolder(in_folder).state);
  EXPECT_EQ(FolderLock::State::kLocked, dos.LockFolder(in_folder).state) << "held already";
  // The lock must be given up before the other holder takes the folder; otherwise the last call
  // would ask about a folder that this run still holds.
  dos.UnlockFolders();
  this->machine_.HoldFolderElsewhere();
  EXPECT_EQ(FolderLock::State::kHeld, dos.LockFolder(in_folder).state);
}

TYPED_TEST_P(DosContractTest, ReplaceTakesThePlaceOfTheOldFileInOneStep) {
  this->machine_.Put("book.nv", "old book");
  this->machine_.Put("model.nv", "m");
  Dos& dos = this->dos();
  // Opened before the replacement, so it stands on the old file. Where an open file can be
  // replaced, it must still read the old bytes afterwards; elsewhere it reads them first and is
  // closed.
  const DosHandle reader = this->MustOpen("book.nv", DosAccess::kRead);
  // Windows refuses to replace a file that a handle is open on.
  if (!TypeParam::kOpenFileNameGoesAtOnce) {
    EXPECT_EQ("old book", this->ReadUpTo(reader, 20));
    EXPECT_FALSE(dos.Close(reader).failed);
  }
  const DosHandle temporary = this->MustCreateNew("book.tmp");
  this->MustWrite(temporary, "new book");
  // The order is the one a careful save needs: the data is committed and the access rights are set
  // while the file still has its temporary name, so book.nv does not come to name unfinished data.
  // The folder is committed last, since the change of name is what that call has to store.
  EXPECT_FALSE(dos.Commit(temporary).failed);
  EXPECT_FALSE(dos.CopyAccessRights(this->Path("model.nv"), temporary).failed);
  EXPECT_FALSE(dos.NarrowAccessRights(temporary, this->Path("model.nv")).failed);
  EXPECT_FALSE(dos.Close(temporary).failed);
  EXPECT_FALSE(dos.Replace(this->Path("book.tmp"), this->Path("book.nv")).failed);
  EXPECT_FALSE(dos.CommitDirectory(this->Path("book.nv")).failed);
  EXPECT_EQ("new book", this->machine_.Bytes("book.nv"));
  EXPECT_FALSE(this->machine_.Bytes("book.tmp").has_value());
  if (TypeParam::kOpenFileNameGoesAtOnce) {
    EXPECT_EQ("old book", this->ReadUpTo(reader, 20)) << "an open handle keeps its data";
  }
  // The first Replace took the name book.tmp away, so the second has nothing to move; it must fail
  // without harming the book already in place.
  this->ExpectRefused(dos.Replace(this->Path("book.tmp"), this->Path("book.nv")),
                      TypeParam::kUnfoundNameCode);
  EXPECT_EQ("new book", this->machine_.Bytes("book.nv"));
}

TYPED_TEST_P(DosContractTest, RenameNewNeverGoesOverAnExistingFile) {
  this->machine_.Put("list.csv", "theirs");
  Dos& dos = this->dos();
  const DosHandle temporary = this->MustCreateNew("list.tmp");
  this->MustWrite(temporary, "mine");
  EXPECT_FALSE(dos.Close(temporary).failed);
  // Where Replace would put the new file over the old one, RenameNew must refuse and leave both as
  // they were. The temporary file is therefore still there to be renamed to a free name below.
  this->ExpectRefused(dos.RenameNew(this->Path("list.tmp"), this->Path("list.csv")),
                      dos_error::kFileExists);
  EXPECT_EQ("theirs", this->machine_.Bytes("list.csv"));
  EXPECT_EQ("mine", this->machine_.Bytes("list.tmp"));
  EXPECT_FALSE(dos.RenameNew(this->Path("list.tmp"), this->Path("new.csv")).failed);
  EXPECT_EQ("mine", this->machine_.Bytes("new.csv"));
  EXPECT_FALSE(this->machine_.Bytes("list.tmp").has_value());
}

TYPED_TEST_P(DosContractTest, DeleteRemovesTheNameAndKeepsOpenData) {
  this->machine_.Put("gone.txt", "data");
  Dos& dos = this->dos();
  const DosHandle reader = this->MustOpen("gone.txt", DosAccess::kRead);
  EXPECT_FALSE(dos.Delete(this->Path("gone.txt")).failed);
  EXPECT_EQ("data", this->ReadUpTo(reader, 10));
  // Windows takes the name away when the last handle on the file closes.
  if (!TypeParam::kOpenFileNameGoesAtOnce) {
    EXPECT_FALSE(dos.Close(reader).failed);
  }
  EXPECT_FALSE(this->machine_.Bytes("gone.txt").has_value());
  // The code for deleting a missing name depends on the host, but opening one gives file not found
  // on each of them.
  this->ExpectRefused(dos.Delete(this->Path("gone.txt")), TypeParam::kUnfoundNameCode);
  this->ExpectRefused(dos.Open(this->Path("gone.txt"), DosAccess::kRead), dos_error::kFileNotFound);
}

TYPED_TEST_P(DosContractTest, PathsAndDrivesAnswerAsDosDoes) {
  Dos& dos = this->dos();
  this->machine_.Put("plain.nv", "p");
  // With no link in the last place, the final path is the path that was asked for, letter for
  // letter.
  EXPECT_EQ(this->Path("plain.nv"), dos.FinalPath(this->Path("plain.nv")));
  EXPECT_TRUE(dos.Version().HasExtendedError());
  EXPECT_GE(dos.MaxPathLength(), 128u);
  // CurrentDrive counts from 0 for A:, while CurrentDirectory counts from 1, as 0 there means the
  // default drive in DOS. So C: is 2 from the first and must be passed as 3.
  EXPECT_TRUE(dos.CurrentDirectory(static_cast<std::uint8_t>(dos.CurrentDrive() + 1)).has_value());
  EXPECT_FALSE(dos.CurrentDirectory(TypeParam::kAbsentDrive).has_value());
  // The id is not one that the test has made or looked up; some text must come back all the same.
  EXPECT_FALSE(dos.UserName(4000000).empty());
}

TYPED_TEST_P(DosContractTest, TheFailureReasonOutlivesTheCleanUp) {
  Dos& dos = this->dos();
  EXPECT_TRUE(dos.Open(this->Path("missing.txt"), DosAccess::kRead).failed);
  // Saved before the Delete below, which fails too and may put its own reason in place of this
  // one. A caller that cleans up after a failure does the same: save, clean up, restore, then
  // report.
  const std::string reason = dos.FailureReason();
  EXPECT_TRUE(dos.Delete(this->Path("missing.txt")).failed);
  dos.RestoreFailureReason(reason);
  EXPECT_EQ(reason, dos.FailureReason());
  this->machine_.Put("there.txt", "t");
  EXPECT_FALSE(dos.Open(this->Path("there.txt"), DosAccess::kRead).failed);
  EXPECT_EQ(reason, dos.FailureReason()) << "a success leaves it";
}

// GoogleTest needs each TYPED_TEST_P of the suite named here, after the tests and before the
// instantiations, and reports a mismatch between this list and the tests defined. A new test must
// therefore be added in both places.
REGISTER_TYPED_TEST_SUITE_P(
    DosContractTest, OpenRefusesWhatItCannotOpen, OpenKeepsTheFileAndStartsAtItsBeginning,
    OpenWithoutLinksRefusesASymbolicLink, CreateMakesOrCutsAFileOpenForReadingAndWriting,
    CreateNewAndItsKindsTakeOnlyANameNotYetTaken, CloseFreesTheHandleOnce,
    AClosedHandleIsRefusedByEveryHandleCall, ReadGivesWhatIsLeftThenZeroAtTheEnd,
    TransfersAgainstTheHandlesAccessAreRefused, WriteStoresAtThePositionAndTheZeroByteWriteCuts,
    MoveFilePointerFromEachOriginAndNeverBelowZero, DeviceInformationTellsAFileFromADevice,
    SameFileKnowsAFileUnderEachOfItsNames, FileFactsTellKindNamesAndIdentity,
    AFolderIsLockedForThisRunUntilItGivesItUp, ReplaceTakesThePlaceOfTheOldFileInOneStep,
    RenameNewNeverGoesOverAnExistingFile, DeleteRemovesTheNameAndKeepsOpenData,
    PathsAndDrivesAnswerAsDosDoes, TheFailureReasonOutlivesTheCleanUp);

// Each instantiation runs the whole suite for one machine type. The prefix, here Simulated, must
// differ between them, as it becomes part of the test names.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, DosContractTest, ::testing::Types<SimulatedMachine>,
                               MachineName);
// The dry-run machine is held to the same contract, with the codes and abilities that its own type
// states.
INSTANTIATE_TYPED_TEST_SUITE_P(DryRun, DosContractTest, ::testing::Types<DryRunMachine>,
                               MachineName);
#ifdef _WIN32
// Just one of the two host machines is compiled in, so a test that branches on TypeParam needs a
// run on both systems to have each side checked.
INSTANTIATE_TYPED_TEST_SUITE_P(Win32Host, DosContractTest, ::testing::Types<Win32HostMachine>,
                               MachineName);
#else
INSTANTIATE_TYPED_TEST_SUITE_P(PosixHost, DosContractTest, ::testing::Types<PosixHostMachine>,
                               MachineName);
#endif

}  // namespace
}  // namespace trovelin
