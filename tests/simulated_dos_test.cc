// Checks the simulated DOS that the other tests stand on: files and paths,
// handles, refusals, drive states, critical errors and fault injection.
#include "tests/support/simulated_dos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {
namespace {

// Sets up a SimulatedDos, makes calls on it and compares both the result and the state left
// behind: file bytes, open handles, the extended error and the log of calls. Small helpers turn
// text into byte buffers and back, so that expectations read as strings. Scene-setting calls such
// as PutFile, SetReadOnly and Fail have to come before the call they should affect. Handles, drive
// states and planned faults live in the instance, so the tables of refused opens and creates build
// a new one for each row, and a row cannot inherit what the one before it left.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Hands the result back unjudged, because several tests expect a refusal or a short count. `value`
// is a byte count on success and an error code on failure: 5 can mean five bytes stored or access
// denied, so check `failed` where the two could be confused.
DosResult WriteText(Dos& dos, DosHandle handle, std::string_view text) {
  const std::vector<std::uint8_t> bytes = Bytes(text);
  return dos.Write(handle, bytes);
}

// Reads up to `count` bytes; "<failed N>" when the read is refused.
std::string ReadText(Dos& dos, DosHandle handle, std::size_t count) {
  // The buffer has the full size asked for, but the string returned is cut to the bytes that came.
  // Asking for 10 from a file holding "x" gives "x", and a read at the end of the file gives "".
  std::vector<std::uint8_t> buffer(count);
  const DosResult read = dos.Read(handle, buffer);
  // Has to come before `value` is used as a length: on failure it is an error code, and code 31
  // with a buffer of 5 would run past the buffer's end.
  if (read.failed) return "<failed " + std::to_string(read.value) + ">";
  return std::string(buffer.begin(), buffer.begin() + read.value);
}

// Uses EXPECT because an ASSERT macro cannot return from a function that yields a value. After a
// refusal the caller therefore goes on with the error code as its handle, and later expectations
// in that test may fail as a consequence.
DosHandle OpenOrFail(Dos& dos, std::string_view path, DosAccess access) {
  const DosResult opened = dos.Open(path, access);
  EXPECT_FALSE(opened.failed) << path << " refused with " << opened.value;
  return opened.value;
}

// A handler that records what it was given and answers "fail".
struct RecordingHandler {
  std::vector<CriticalError> seen;
  // The handler captures a pointer to this object, so the recorder must stay alive and in place
  // for as long as a call can still reach the handler.
  CriticalErrorHandler Handler() {
    return [this](const CriticalError& error) {
      seen.push_back(error);
      return CriticalAction::kFail;
    };
  }
};

// A type of its own lets EXPECT_THROW tell the handler's exception from one that the simulation
// throws itself, such as std::invalid_argument.
struct CriticalThrown {};

TEST(SimulatedDosPaths, NamesIgnoreCaseSeparatorsDotsAndMissingDrive) {
  SimulatedDos dos;
  dos.PutFile("C:\\Data\\Addr.csv", "x");
  dos.MakeDirectory("c:/data/sub");
  dos.SetCurrentDirectory("c:/data");

  // The spellings without a full path lean on the current directory set above: "\DATA\addr.csv"
  // borrows the drive, while "ADDR.CSV", "C:addr.csv" and "sub\..\addr.csv" borrow C:\DATA as
  // well.
  for (const char* path :
       {R"(C:\DATA\ADDR.CSV)", "c:/data/addr.csv", R"(C:\DATA\.\SUB\..\ADDR.CSV)", "ADDR.CSV",
        R"(\DATA\addr.csv)", "C:addr.csv", R"(sub\..\addr.csv)"}) {
    SCOPED_TRACE(path);
    const DosHandle handle = OpenOrFail(dos, path, DosAccess::kRead);
    EXPECT_EQ(ReadText(dos, handle, 10), "x");
    EXPECT_FALSE(dos.Close(handle).failed);
  }
  // Going up from the root is refused, not quietly taken as staying at the root; otherwise this
  // path would find the file.
  EXPECT_EQ(dos.Open("C:\\..\\DATA\\ADDR.CSV", DosAccess::kRead).value, dos_error::kPathNotFound);

  // Two numberings meet here. CurrentDrive counts from 0, so C is 2; CurrentDirectory counts from
  // 1, so C is 3, and 0 means the current drive. The directory comes back without drive or leading
  // backslash: "" is a root, and nullopt is a drive that does not exist.
  EXPECT_EQ(dos.CurrentDrive(), 2);
  EXPECT_EQ(dos.CurrentDirectory(3), "DATA");
  EXPECT_EQ(dos.CurrentDirectory(0), "DATA");
  EXPECT_EQ(dos.CurrentDirectory(1), std::nullopt);
  dos.AddDrive('d');
  EXPECT_EQ(dos.CurrentDirectory(4), "");
  dos.SetCurrentDirectory("C:\\DATA\\SUB");
  EXPECT_EQ(dos.CurrentDirectory(3), "DATA\\SUB");
  // Naming another drive also makes it the current one, so the drive number goes from 2 to 3.
  dos.SetCurrentDirectory("D:\\");
  EXPECT_EQ(dos.CurrentDrive(), 3);

  dos.PutFile("D:\\b.txt", "");
  dos.PutFile("C:\\a.txt", "");
  EXPECT_EQ(dos.AllFiles(),
            (std::vector<std::string>{"C:\\A.TXT", "C:\\DATA\\ADDR.CSV", "D:\\B.TXT"}));
  EXPECT_TRUE(dos.Exists("c:\\data\\sub"));
  EXPECT_FALSE(dos.Exists("C:\\DATA\\NONE"));
}

TEST(SimulatedDosOpen, RefusesWithTheCodeAndExtendedErrorOfEachCause) {
  struct Case {
    const char* name;
    std::function<void(SimulatedDos&)> set_up;
    const char* path;
    DosAccess access;
    // What the call itself returns; `extended` is what ExtendedError gives afterwards. They differ
    // in the sharing violation row, where the call says 5, as for a read-only file, and 32 tells
    // the real cause.
    std::uint16_t code;
    std::uint16_t extended;
  };
  const auto read_only = [](SimulatedDos& dos) { dos.SetReadOnly("C:\\F.TXT", true); };
  // In the last row a limit of 5 leaves nothing to hand out, because the standard handles take
  // numbers 0 to 4. They are not part of OpenHandleCount, which is still expected to be 0.
  const std::vector<Case> cases = {
      {"missing file", nullptr, "C:\\NONE.TXT", DosAccess::kRead, 2, 2},
      {"missing directory", nullptr, "C:\\NODIR\\F.TXT", DosAccess::kRead, 3, 3},
      {"file on the way", nullptr, "C:\\F.TXT\\G.TXT", DosAccess::kRead, 3, 3},
      {"unknown drive", nullptr, "Q:\\F.TXT", DosAccess::kRead, 3, 3},
      {"directory", nullptr, "C:\\DIR", DosAccess::kRead, 5, 5},
      {"root", nullptr, "C:\\", DosAccess::kRead, 5, 5},
      {"read-only for writing", read_only, "C:\\F.TXT", DosAccess::kWrite, 5, 5},
      {"read-only for both", read_only, "C:\\F.TXT", DosAccess::kReadWrite, 5, 5},
      {"sharing violation", [](SimulatedDos& dos) { dos.SetSharingViolation("C:\\F.TXT", true); },
       "C:\\F.TXT", DosAccess::kRead, 5, 32},
      {"no free handle", [](SimulatedDos& dos) { dos.SetHandleLimit(5); }, "C:\\F.TXT",
       DosAccess::kRead, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    dos.PutFile("C:\\F.TXT", "data");
    dos.MakeDirectory("C:\\DIR");
    // A row with nullptr holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.set_up) c.set_up(dos);
    const DosResult opened = dos.Open(c.path, c.access);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(opened.value, c.code);
    EXPECT_EQ(dos.ExtendedError(), c.extended);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "data");
  }
}

TEST(SimulatedDosOpen, SucceedsForReadingReadOnlyAndNeverCutsTheFile) {
  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "data");
  dos.SetReadOnly("C:\\F.TXT", true);
  const DosHandle reader = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead);
  EXPECT_EQ(reader, 5);
  // The mark has to go before the open for writing, which would otherwise be refused with 5. The
  // first reader stays open, so the writer gets the next number, 6.
  dos.SetReadOnly("C:\\F.TXT", false);
  const DosHandle writer = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kWrite);
  EXPECT_EQ(writer, 6);
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "data");
  // The log's last entry is still the Open, with the handle it gave out: looking at the file
  // through FileBytes adds no call.
  EXPECT_EQ(dos.Calls().back().handle, 6);
}

TEST(SimulatedDosCreate, CutsOrMakesTheFileAndRefusesWhatDosRefuses) {
  struct Case {
    const char* name;
    DosCall which;
    std::function<void(SimulatedDos&)> set_up;
    const char* path;
    std::uint16_t code;
    std::uint16_t extended;
  };
  // The full directory row sets a limit of 2, which F.TXT and DIR already use up, so N.TXT would
  // be a third entry: the call gives 5 and the extended error 82. The last two rows need
  // CreateNew, which refuses a taken name with 80 where Create would cut an existing file.
  const std::vector<Case> cases = {
      {"read-only", DosCall::kCreate, [](SimulatedDos& dos) { dos.SetReadOnly("C:\\F.TXT", true); },
       "C:\\F.TXT", 5, 5},
      {"directory", DosCall::kCreate, nullptr, "C:\\DIR", 5, 5},
      {"missing directory", DosCall::kCreate, nullptr, "C:\\NODIR\\N.TXT", 3, 3},
      {"full directory", DosCall::kCreate,
       [](SimulatedDos& dos) { dos.SetDirectoryEntryLimit("C:\\", 2); }, "C:\\N.TXT", 5, 82},
      {"no free handle", DosCall::kCreate, [](SimulatedDos& dos) { dos.SetHandleLimit(5); },
       "C:\\N.TXT", 4, 4},
      {"existing name", DosCall::kCreateNew, nullptr, "C:\\F.TXT", 80, 80},
      {"existing directory", DosCall::kCreateNew, nullptr, "C:\\DIR", 80, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    dos.PutFile("C:\\F.TXT", "data");
    dos.MakeDirectory("C:\\DIR");
    if (c.set_up) c.set_up(dos);
    const DosResult created =
        c.which == DosCall::kCreate ? dos.Create(c.path) : dos.CreateNew(c.path);
    EXPECT_TRUE(created.failed);
    EXPECT_EQ(created.value, c.code);
    EXPECT_EQ(dos.ExtendedError(), c.extended);
    // A refusal must leave no trace: no new name in the directory, and the old file not cut on the
    // way to the error.
    EXPECT_EQ(dos.AllFiles(), std::vector<std::string>{"C:\\F.TXT"});
    EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "data");
  }

  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "data");
  const DosHandle reader = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead);
  const DosResult cut = dos.Create("C:\\f.txt");
  ASSERT_FALSE(cut.failed);
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "");
  EXPECT_EQ(ReadText(dos, reader, 4), "");  // the other handle sees the cut
  const DosResult made = dos.CreateNew("C:\\NEW.TXT");
  ASSERT_FALSE(made.failed);
  ASSERT_EQ(WriteText(dos, made.value, "abc").value, 3);
  // The write left the pointer at 3, the end of the file; without moving it back the read would
  // give "".
  ASSERT_FALSE(dos.MoveFilePointer(made.value, SeekOrigin::kStart, 0).failed);
  EXPECT_EQ(ReadText(dos, made.value, 10), "abc");  // open for reading and writing
}

TEST(SimulatedDosHandles, ShareBytesKeepTheirOwnPositionsAndReuseTheLowestNumber) {
  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "abcdef");
  const DosHandle reader = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead);
  const DosHandle writer = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kReadWrite);
  // The reader moves to 2. The writer then turns "abcdef" into "XYZdef" from its own position 0,
  // so the reader's next two bytes are "Zd" and the writer goes on at 3 with "def".
  EXPECT_EQ(ReadText(dos, reader, 2), "ab");
  EXPECT_EQ(WriteText(dos, writer, "XYZ").value, 3);
  EXPECT_EQ(ReadText(dos, reader, 2), "Zd");
  EXPECT_EQ(ReadText(dos, writer, 10), "def");
  EXPECT_EQ(ReadText(dos, writer, 10), "");

  EXPECT_EQ(dos.OpenHandleCount(), 2);
  ASSERT_FALSE(dos.Close(reader).failed);
  EXPECT_FALSE(dos.IsOpen(reader));
  // Handle 5 is free again while 6 is still open, and the lowest free number is given out, not the
  // next unused one.
  EXPECT_EQ(OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead), reader);
  // One entry for each open handle, so a file opened twice is listed twice.
  EXPECT_EQ(dos.OpenHandlePaths(), (std::vector<std::string>{"C:\\F.TXT", "C:\\F.TXT"}));
}

TEST(SimulatedDosHandles, WritePastTheEndFillsWithZerosAndAnEmptyWriteCuts) {
  SimulatedDos dos;
  const DosHandle handle = dos.Create("C:\\F.BIN").value;
  const DosSeekResult moved = dos.MoveFilePointer(handle, SeekOrigin::kStart, 3);
  EXPECT_EQ(moved.position, 3u);
  ASSERT_EQ(WriteText(dos, handle, "ab").value, 2);
  // The length is given because the text begins with zero bytes; built from the bare literal, the
  // string would end at the first one and be empty.
  EXPECT_EQ(dos.FileBytes("C:\\F.BIN"), std::string("\0\0\0ab", 5));

  // The file has 5 bytes: 4 back from the end is 1, and one further is 2, the place where the
  // empty write below cuts.
  EXPECT_EQ(dos.MoveFilePointer(handle, SeekOrigin::kEnd, -4).position, 1u);
  EXPECT_EQ(dos.MoveFilePointer(handle, SeekOrigin::kCurrent, 1).position, 2u);
  // Writing no bytes is not a no-op: it ends the file at the pointer, here shortening it from 5
  // bytes to 2.
  EXPECT_EQ(dos.Write(handle, {}).value, 0);
  EXPECT_EQ(dos.FileBytes("C:\\F.BIN"), std::string(2, '\0'));

  // From 2, a move of -3 would land at -1. It is refused with error 1, and the pointer stays at 2,
  // as the move by 0 below shows.
  const DosSeekResult negative = dos.MoveFilePointer(handle, SeekOrigin::kCurrent, -3);
  EXPECT_TRUE(negative.failed);
  EXPECT_EQ(negative.error, 1);
  EXPECT_EQ(dos.MoveFilePointer(handle, SeekOrigin::kCurrent, 0).position, 2u);
}

TEST(SimulatedDosHandles, RefuseTheWrongDirectionAndUnknownHandles) {
  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "abc");
  const DosHandle reader = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead);
  const DosHandle writer = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kWrite);
  EXPECT_EQ(WriteText(dos, reader, "x").value, dos_error::kAccessDenied);
  EXPECT_EQ(ReadText(dos, writer, 1), "<failed 5>");
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "abc");

  // Handles 5 and 6 are open here, so 12 was never given out.
  const DosHandle unknown = 12;
  std::vector<std::uint8_t> buffer(4);
  EXPECT_EQ(dos.Close(unknown).value, dos_error::kInvalidHandle);
  EXPECT_EQ(dos.Read(unknown, buffer).value, dos_error::kInvalidHandle);
  EXPECT_EQ(WriteText(dos, unknown, "x").value, dos_error::kInvalidHandle);
  EXPECT_EQ(dos.MoveFilePointer(unknown, SeekOrigin::kStart, 0).error, dos_error::kInvalidHandle);
  EXPECT_EQ(dos.GetDeviceInformation(unknown).value, dos_error::kInvalidHandle);
  EXPECT_EQ(dos.Commit(unknown).value, dos_error::kInvalidHandle);
  EXPECT_EQ(dos.ExtendedError(), dos_error::kInvalidHandle);
  ASSERT_FALSE(dos.Close(reader).failed);
  // A closed number is as unknown as one never opened, so a second close is refused.
  EXPECT_EQ(dos.Close(reader).value, dos_error::kInvalidHandle);
}

TEST(SimulatedDosHandles, HandleLimitCountsTheStandardHandles) {
  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "");
  // Five standard handles and two more: the open gets 5, the create gets 6, and the third request
  // finds none.
  dos.SetHandleLimit(7);
  EXPECT_EQ(OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead), 5);
  EXPECT_EQ(dos.Create("C:\\G.TXT").value, 6);
  EXPECT_EQ(dos.Open("C:\\F.TXT", DosAccess::kRead).value, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(dos.CreateNew("C:\\H.TXT").value, dos_error::kTooManyOpenFiles);
  // The lack of a handle has to be noticed before the directory changes, or a refused CreateNew
  // would leave an empty file behind.
  EXPECT_FALSE(dos.Exists("C:\\H.TXT"));
}

TEST(SimulatedDosDiskRoom, AShortWriteStoresWhatFitsAndRoomComesBack) {
  SimulatedDos dos;
  dos.SetDiskRoom('c', 3);
  const DosHandle handle = dos.Create("C:\\F.TXT").value;
  // A full disk is no failure in the DOS sense: `failed` stays false and the count, 3 of 5, is the
  // one sign. With no room left the next write succeeds with 0, so callers must compare counts.
  const DosResult written = WriteText(dos, handle, "abcde");
  EXPECT_FALSE(written.failed);
  EXPECT_EQ(written.value, 3);
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "abc");
  EXPECT_EQ(WriteText(dos, handle, "z").value, 0);
  ASSERT_FALSE(dos.MoveFilePointer(handle, SeekOrigin::kStart, 1).failed);
  EXPECT_EQ(WriteText(dos, handle, "XY").value, 2);  // overwriting needs no room
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "aXY");

  ASSERT_FALSE(dos.Close(handle).failed);
  ASSERT_FALSE(dos.Delete("C:\\F.TXT").failed);
  // The deleted file held 3 bytes, and all 3 are free again; the drive letter is accepted in
  // either case.
  EXPECT_EQ(dos.DiskRoom('C'), 3u);
}

TEST(SimulatedDosDevices, ReportCharacterDevicesAndFilesApart) {
  SimulatedDos dos;
  dos.AddDrive('D');
  dos.PutFile("D:\\F.TXT", "");
  dos.AddCharacterDevice("prn");
  dos.SetDeviceInput("PRN", "in");
  EXPECT_EQ(dos.GetDeviceInformation(kStandardInput).value, 0x81);
  EXPECT_EQ(dos.GetDeviceInformation(kStandardOutput).value, 0x82);
  const DosHandle file = OpenOrFail(dos, "D:\\F.TXT", DosAccess::kRead);
  // For a file the value is the drive number counted from 0, so D gives 3. A device has 0x80 set
  // instead, which is how callers tell the two apart.
  EXPECT_EQ(dos.GetDeviceInformation(file).value, 3);
  EXPECT_EQ(dos.SetDeviceInformation(file, 0x20).value, 1);

  // A device name wins over directory and extension: none of these directories exists, and the
  // open still reaches PRN.
  const DosHandle printer = OpenOrFail(dos, R"(C:\NO\SUCH\DIR\prn.txt)", DosAccess::kReadWrite);
  EXPECT_EQ(dos.GetDeviceInformation(printer).value, 0x80);
  ASSERT_FALSE(dos.SetDeviceInformation(printer, 0x20).failed);
  // The bit set above is kept and read back with the device bit: 0x80 and 0x20 give 0xA0.
  EXPECT_EQ(dos.GetDeviceInformation(printer).value, 0xA0);
  EXPECT_EQ(WriteText(dos, printer, "out").value, 3);
  EXPECT_EQ(dos.DeviceOutput("PRN"), "out");
  EXPECT_EQ(ReadText(dos, printer, 10), "in");

  dos.SetStandardInputIsConsole(false);
  dos.SetStandardOutputIsConsole(false);
  EXPECT_EQ(dos.GetDeviceInformation(kStandardInput).value, 2);  // a file on drive C
  EXPECT_EQ(dos.GetDeviceInformation(kStandardOutput).value, 2);
}

TEST(SimulatedDosConsole, CapturesOutputAndFlushesTypedAheadKeys) {
  SimulatedDos dos;
  dos.ConsoleOutput('a');
  // Output by handle and by ConsoleOutput lands in one capture in the order of the calls, which
  // lets other tests compare a run's whole output as one string.
  EXPECT_EQ(WriteText(dos, kStandardOutput, "bc").value, 2);
  dos.ConsoleOutput('d');
  EXPECT_EQ(dos.StandardOutput(), "abcd");

  // Keys typed ahead are waiting when the flush comes and are thrown away; keys typed later arrive
  // after it. So both x are discarded and y is read.
  dos.TypeAhead("xx");
  dos.TypeLater("y");
  EXPECT_EQ(dos.FlushAndReadKey(), 'y');
  EXPECT_EQ(dos.KeysDiscarded(), 2);
  // With no key left the simulation answers 0x0D and counts the wait, so a test ends with a number
  // to check and does not hang.
  EXPECT_EQ(dos.FlushAndReadKey(), 0x0D);
  EXPECT_EQ(dos.KeyWaitsWithNothing(), 1);
  EXPECT_EQ(dos.KeyReads(), 2);

  // Terminate leaves by throwing ProcessEnded, as code after it must not run. Catching it by hand
  // gives access to the return code, which a plain EXPECT_THROW would not show.
  try {
    dos.Terminate(3);
    // cppcheck-suppress unreachableCode ; the test fails when Terminate returns
    ADD_FAILURE() << "Terminate returned";
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.return_code, 3);
  }
  EXPECT_TRUE(dos.Terminated());
}

TEST(SimulatedDosReplace, PutsFromInThePlaceOfToInOneStep) {
  SimulatedDos dos;
  dos.PutFile("C:\\DATA\\BOOK.NV", "old");
  dos.PutFile("C:\\DATA\\TMP.TXT", "new");
  // Both handles are opened before the replace, to show that a handle belongs to the file and not
  // to its name. The old reader still reads "old" after its file lost the name, and the writer's
  // "N" turns "new" into "New" under the new name.
  const DosHandle old_reader = OpenOrFail(dos, "C:\\DATA\\BOOK.NV", DosAccess::kRead);
  const DosHandle new_writer = OpenOrFail(dos, "C:\\DATA\\TMP.TXT", DosAccess::kWrite);
  ASSERT_FALSE(dos.Replace("C:\\DATA\\TMP.TXT", "C:\\DATA\\BOOK.NV").failed);
  EXPECT_EQ(dos.AllFiles(), std::vector<std::string>{"C:\\DATA\\BOOK.NV"});
  EXPECT_EQ(dos.FileBytes("C:\\DATA\\BOOK.NV"), "new");
  EXPECT_EQ(ReadText(dos, old_reader, 10), "old");
  ASSERT_EQ(WriteText(dos, new_writer, "N").value, 1);
  EXPECT_EQ(dos.FileBytes("C:\\DATA\\BOOK.NV"), "New");

  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::uint16_t code;
  };
  dos.PutFile("C:\\DATA\\RO.NV", "ro");
  dos.SetReadOnly("C:\\DATA\\RO.NV", true);
  dos.AddDrive('D');
  // These rows share one instance, which works because each is refused and changes nothing. The
  // list of files is checked in every row, since a replace that went through would spoil the scene
  // for the rows after it.
  for (const Case& c : std::vector<Case>{
           {"missing from", "C:\\DATA\\NONE.TXT", "C:\\DATA\\BOOK.NV", 2},
           {"read-only to", "C:\\DATA\\BOOK.NV", "C:\\DATA\\RO.NV", 5},
           {"directory to", "C:\\DATA\\BOOK.NV", "C:\\DATA", 5},
           {"missing directory of to", "C:\\DATA\\BOOK.NV", "C:\\NONE\\BOOK.NV", 3},
           {"other drive", "C:\\DATA\\BOOK.NV", "D:\\BOOK.NV", 17},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos.Replace(c.from, c.to).value, c.code);
    EXPECT_EQ(dos.AllFiles(), (std::vector<std::string>{"C:\\DATA\\BOOK.NV", "C:\\DATA\\RO.NV"}));
  }
}

TEST(SimulatedDosFiles, DeleteAndCopyAccessRightsActOnTheFile) {
  SimulatedDos dos;
  dos.PutFile("C:\\MODEL.NV", "m");
  dos.SetReadOnly("C:\\MODEL.NV", true);
  EXPECT_EQ(dos.Delete("C:\\MODEL.NV").value, dos_error::kAccessDenied);
  EXPECT_EQ(dos.Delete("C:\\NONE.NV").value, dos_error::kFileNotFound);

  const DosHandle handle = dos.Create("C:\\TMP.TXT").value;
  ASSERT_FALSE(dos.CopyAccessRights("C:\\MODEL.NV", handle).failed);
  EXPECT_TRUE(dos.IsReadOnly("C:\\TMP.TXT"));
  // Access is decided when the handle is opened, so the read-only mark just copied to the file
  // stops new opens for writing but not this handle.
  EXPECT_EQ(WriteText(dos, handle, "still").value, 5);  // the handle keeps its access
  EXPECT_EQ(dos.CopyAccessRights("C:\\NONE.NV", handle).value, dos_error::kFileNotFound);
  ASSERT_FALSE(dos.Close(handle).failed);
  EXPECT_EQ(dos.Open("C:\\TMP.TXT", DosAccess::kWrite).value, dos_error::kAccessDenied);

  // Delete refuses a read-only file, so the mark copied from the model has to be cleared first.
  dos.SetReadOnly("C:\\TMP.TXT", false);
  ASSERT_FALSE(dos.Delete("c:/tmp.txt").failed);
  EXPECT_FALSE(dos.Exists("C:\\TMP.TXT"));
}

TEST(SimulatedDosDriveStates, ReportDeviceFailuresThroughTheHandler) {
  struct Case {
    const char* name;
    bool write_protected;  // otherwise not ready
    // The handle was opened while the drive was still in order. Rows that work by path ignore it;
    // Read and Write need it.
    std::function<DosResult(SimulatedDos&, DosHandle)> call;
    std::uint8_t device_code;
  };
  const auto write_protected = [](const char* name,
                                  std::function<DosResult(SimulatedDos&, DosHandle)> call) {
    return Case{name, true, std::move(call), device_error::kWriteProtected};
  };
  const std::vector<Case> cases = {
      write_protected("Create", [](SimulatedDos& d, DosHandle) { return d.Create("A:\\N.TXT"); }),
      write_protected("CreateNew",
                      [](SimulatedDos& d, DosHandle) { return d.CreateNew("A:\\N.TXT"); }),
      write_protected(
          "Open for writing",
          [](SimulatedDos& d, DosHandle) { return d.Open("A:\\F.TXT", DosAccess::kWrite); }),
      write_protected("Write", [](SimulatedDos& d, DosHandle h) { return WriteText(d, h, "x"); }),
      write_protected("Delete", [](SimulatedDos& d, DosHandle) { return d.Delete("A:\\F.TXT"); }),
      write_protected("Replace", [](SimulatedDos& d,
                                    DosHandle) { return d.Replace("A:\\F.TXT", "A:\\G.TXT"); }),
      {"Open when not ready", false,
       [](SimulatedDos& d, DosHandle) { return d.Open("A:\\F.TXT", DosAccess::kRead); },
       device_error::kNotReady},
      {"Read when not ready", false,
       [](SimulatedDos& d, DosHandle h) {
         std::vector<std::uint8_t> buffer(1);
         return d.Read(h, buffer);
       },
       device_error::kNotReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    dos.AddDrive('A');
    dos.PutFile("A:\\F.TXT", "f");
    // Must come before the drive state is set: on a protected disk this open for writing would
    // itself be the failure, and the handler would see a second error.
    const DosHandle handle = OpenOrFail(dos, "A:\\F.TXT", DosAccess::kReadWrite);
    RecordingHandler recorder;
    dos.SetCriticalErrorHandler(recorder.Handler());
    if (c.write_protected) {
      dos.SetWriteProtected('A', true);
    } else {
      dos.SetNotReady('A', true);
    }
    const DosResult result = c.call(dos, handle);
    EXPECT_TRUE(result.failed);
    // When the handler answers "fail", the call gives a general failure whatever the device error
    // was. The device's own code reaches the handler alone, which is why the recorder is checked
    // as well.
    EXPECT_EQ(result.value, dos_error::kGeneralFailure);
    EXPECT_EQ(dos.ExtendedError(), dos_error::kFailOnCriticalError);
    // ASSERT, because the lines below read the first entry, which does not exist when the handler
    // was not called.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].code, c.device_code);
    EXPECT_TRUE(recorder.seen[0].disk_failure);
    EXPECT_EQ(dos.AllFiles(), std::vector<std::string>{"A:\\F.TXT"});
    EXPECT_EQ(dos.FileBytes("A:\\F.TXT"), "f");
  }

  SimulatedDos dos;
  dos.AddDrive('A');
  dos.PutFile("A:\\F.TXT", "f");
  dos.SetWriteProtected('A', true);
  const DosHandle reader = OpenOrFail(dos, "A:\\F.TXT", DosAccess::kRead);
  EXPECT_EQ(ReadText(dos, reader, 5), "f");  // reading a protected disk is fine
  dos.SetNotReady('A', true);
  EXPECT_EQ(ReadText(dos, reader, 5), "<failed 31>");  // no handler: the call fails
  // Just the read on the drive that was not ready counts; opening and reading the protected disk
  // raised nothing. The error is logged even though no handler is set.
  EXPECT_EQ(dos.CriticalErrors().size(), 1u);
}

TEST(SimulatedDosCriticalErrors, AThrowingHandlerLeavesTheCallAndChangesNothing) {
  SimulatedDos dos;
  dos.PutFile("C:\\F.TXT", "abc");
  const DosHandle first = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kReadWrite);
  const DosHandle second = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kRead);
  dos.SetCriticalErrorHandler([&](const CriticalError&) -> CriticalAction {
    dos.Close(second);  // the handler may call back in before it throws
    throw CriticalThrown{};
  });
  dos.Fail(DosCall::kWrite, "", 1, DosFailure::Critical(device_error::kWriteFault));
  EXPECT_THROW(WriteText(dos, first, "XYZ"), CriticalThrown);
  EXPECT_EQ(dos.FileBytes("C:\\F.TXT"), "abc");
  EXPECT_FALSE(dos.IsOpen(second));
  // The write is logged before its handler runs, so the Close made inside the handler comes after
  // it, and the write is the last entry but one.
  const DosCallRecord& write = dos.Calls()[dos.Calls().size() - 2];  // then the inner Close
  EXPECT_EQ(write.call, DosCall::kWrite);
  EXPECT_TRUE(write.failed);
  EXPECT_TRUE(write.faulted);

  // A close cut short by the exception leaves the handle open; a refused
  // one frees it.
  dos.Fail(DosCall::kClose, "f.txt", 1, DosFailure::Critical(device_error::kWriteFault));
  EXPECT_THROW(dos.Close(first), CriticalThrown);
  EXPECT_TRUE(dos.IsOpen(first));
  // The same handle now meets a refusal in place of an exception: the close reports access denied,
  // yet the handle is gone, leaving none open.
  dos.Fail(DosCall::kClose, "", 1, DosFailure::Refusal(dos_error::kAccessDenied));
  EXPECT_EQ(dos.Close(first).value, dos_error::kAccessDenied);
  EXPECT_EQ(dos.OpenHandleCount(), 0);

  // The handler may close the very handle of the failing call.
  const DosHandle third = OpenOrFail(dos, "C:\\F.TXT", DosAccess::kReadWrite);
  // Asking for a retry after closing the handle leaves nothing to retry on; the write must end as
  // a general failure and not go on with a closed handle.
  dos.SetCriticalErrorHandler([&](const CriticalError&) {
    dos.Close(third);
    return CriticalAction::kRetry;
  });
  dos.Fail(DosCall::kWrite, "", 1, DosFailure::Critical(device_error::kWriteFault));
  EXPECT_EQ(WriteText(dos, third, "XYZ").value, dos_error::kGeneralFailure);
  EXPECT_FALSE(dos.IsOpen(third));
}

TEST(SimulatedDosFaults, FireOnTheChosenOccurrenceOfTheChosenFileOnce) {
  SimulatedDos dos;
  dos.PutFile("C:\\DATA\\ADDRESS.CSV", "abcdef");
  dos.PutFile("C:\\OTHER.TXT", "xyz");
  const DosHandle address = OpenOrFail(dos, "C:\\DATA\\ADDRESS.CSV", DosAccess::kRead);
  const DosHandle other = OpenOrFail(dos, "C:\\OTHER.TXT", DosAccess::kRead);
  // Occurrences are counted among calls on the named file, whatever its directory or case. The
  // reads of OTHER.TXT in between do not count, so the second read of ADDRESS.CSV fails although
  // it is the fourth read in all.
  dos.Fail(DosCall::kRead, "address.csv", 2,
           DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kLockViolation));
  EXPECT_EQ(ReadText(dos, other, 1), "x");
  EXPECT_EQ(ReadText(dos, address, 2), "ab");
  EXPECT_EQ(ReadText(dos, other, 1), "y");
  EXPECT_EQ(ReadText(dos, address, 2), "<failed 5>");
  EXPECT_EQ(dos.ExtendedError(), dos_error::kLockViolation);
  EXPECT_EQ(ReadText(dos, address, 2), "cd");  // once only, and the position stayed
  EXPECT_EQ(dos.PendingFaultCount(), 0u);

  // An empty name matches any file, even one that does not exist yet when the fault is planned.
  dos.Fail(DosCall::kWrite, "", 1, DosFailure::ShortWrite(2));
  const DosHandle created = dos.Create("C:\\OUT.TXT").value;
  const DosResult short_write = WriteText(dos, created, "12345");
  EXPECT_FALSE(short_write.failed);
  EXPECT_EQ(short_write.value, 2);
  EXPECT_EQ(dos.FileBytes("C:\\OUT.TXT"), "12");

  // Failed calls are counted too: two reads of OTHER.TXT and three of ADDRESS.CSV, one of them
  // refused, make five.
  EXPECT_EQ(dos.CountCalls(DosCall::kRead), 5);
  EXPECT_EQ(dos.CountCalls(DosCall::kRead, "ADDRESS.csv"), 3);
  const DosCallRecord& last = dos.Calls().back();
  EXPECT_EQ(last.path, "C:\\OUT.TXT");
  EXPECT_EQ(last.handle, created);
  EXPECT_EQ(last.requested, 5u);
  EXPECT_EQ(last.transferred, 2u);

  // A plan that could not work is rejected when it is made: a short write on a read, and
  // occurrence 0, as counting starts at 1.
  EXPECT_THROW(dos.Fail(DosCall::kRead, "", 1, DosFailure::ShortWrite(1)), std::invalid_argument);
  EXPECT_THROW(dos.Fail(DosCall::kRead, "", 0, DosFailure::Refusal(5)), std::invalid_argument);
}

TEST(SimulatedDosFaults, ASweepFailsExactlyTheIndexedCall) {
  // The same short script, once per call, with that call failed.
  const auto script = [](SimulatedDos& dos) {
    // The script does not stop on a refused open: the error code then serves as the handle for
    // Read and Close, so the sequence of calls goes on.
    const DosResult opened = dos.Open("C:\\F.TXT", DosAccess::kRead);
    std::vector<std::uint8_t> buffer(8);
    dos.Read(opened.value, buffer);
    dos.CurrentDirectory(3);
    dos.DiskReset();
    dos.Close(opened.value);
  };
  // A run without faults supplies the number of calls and their names, which the sweep uses as its
  // bounds and trace labels.
  SimulatedDos clean;
  clean.PutFile("C:\\F.TXT", "abc");
  script(clean);
  const std::size_t count = clean.Calls().size();
  ASSERT_EQ(count, 5u);

  for (std::size_t index = 0; index < count; ++index) {
    SCOPED_TRACE(std::string(DosCallName(clean.Calls()[index].call)));
    SimulatedDos dos;
    dos.PutFile("C:\\F.TXT", "abc");
    dos.FailCallAt(index, DosFailure::Refusal(dos_error::kGeneralFailure, 99));
    script(dos);
    ASSERT_GT(dos.Calls().size(), index);
    for (std::size_t i = 0; i < dos.Calls().size(); ++i) {
      const DosCallRecord& record = dos.Calls()[i];
      EXPECT_EQ(record.faulted, i == index) << i;
      // Only a failed open drags the calls on its handle into failing.
      if (index != 0) {
        EXPECT_EQ(record.failed, i == index) << i;
      }
    }
    // The calls are numbered from 0: Open, Read, CurrentDirectory, DiskReset, Close. Index 3 is
    // the reset, and a refused reset is not counted as done.
    EXPECT_EQ(dos.DiskResets(), index == 3 ? 0 : 1);
    EXPECT_EQ(dos.OpenHandleCount(), 0);  // a refused close frees the handle too
  }
}

TEST(SimulatedDosFaults, CriticalFaultsReachTheHandlerEvenWhereNothingCanFail) {
  SimulatedDos dos;
  RecordingHandler recorder;
  dos.SetCriticalErrorHandler(recorder.Handler());
  // CurrentDrive has no way to report an error, so the fault shows in the handler alone and the
  // answer is still 2. The refusal planned for Version has no effect on its answer and does not
  // reach the handler, hence one recorded error.
  dos.Fail(DosCall::kCurrentDrive, "", 1,
           DosFailure::Critical(device_error::kGeneralFailure, false, 0x8000));
  dos.Fail(DosCall::kVersion, "", 1, DosFailure::Refusal(5));
  EXPECT_EQ(dos.CurrentDrive(), 2);
  EXPECT_EQ(dos.Version().major, 3);
  EXPECT_EQ(dos.Version().minor, 30);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_FALSE(recorder.seen[0].disk_failure);
  EXPECT_EQ(recorder.seen[0].device_attributes, 0x8000);

  // CurrentDirectory can say that it failed, so here the refusal shows as nullopt. The fault is
  // used up by that call, and the next one gives the root.
  dos.Fail(DosCall::kCurrentDirectory, "", 1, DosFailure::Refusal(dos_error::kInvalidDrive));
  EXPECT_EQ(dos.CurrentDirectory(3), std::nullopt);
  EXPECT_EQ(dos.CurrentDirectory(3), "");
}

TEST(SimulatedDosSafetyTest, FolderLocksAndFactsAsTheTestsSetThem) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\OTHER");
  dos.PutFile("C:\\BOOK.NV", "b");
  dos.SetLinkCount("C:\\BOOK.NV", 2);
  dos.PutFile("C:\\LINK.TXT", "l");
  dos.SetFileKind("C:\\LINK.TXT", FileKind::kSymbolicLink);
  dos.SetFolderHeldByAnother("C:\\OTHER", true);

  // LockFolder takes the path of a file and locks the folder it is in. "" and "C:\BOOK.NV" both
  // lead to the root of C, so the second call finds a folder this instance already holds, still
  // says locked, and the list has one entry.
  EXPECT_EQ(FolderLock::State::kLocked, dos.LockFolder("").state);
  EXPECT_EQ(FolderLock::State::kLocked, dos.LockFolder("C:\\BOOK.NV").state);
  EXPECT_EQ(std::vector<std::string>{"C:"}, dos.LockedFolders());
  EXPECT_EQ(FolderLock::State::kHeld, dos.LockFolder("C:\\OTHER\\X").state);
  // A lock that cannot be tried at all is told apart from one that another holds: kUnavailable
  // here, kHeld above.
  dos.Fail(DosCall::kLockFolder, "", 1, DosFailure::Refusal(5));
  EXPECT_EQ(FolderLock::State::kUnavailable, dos.LockFolder("").state);
  dos.UnlockFolders();
  EXPECT_TRUE(dos.LockedFolders().empty());

  EXPECT_EQ(2u, dos.PathFacts("C:\\BOOK.NV", true)->links);
  // The second argument decides whether a link is followed: with false the facts are those of the
  // link itself, with true those of a regular file.
  EXPECT_EQ(FileKind::kSymbolicLink, dos.PathFacts("C:\\LINK.TXT", false)->kind);
  EXPECT_EQ(FileKind::kRegular, dos.PathFacts("C:\\LINK.TXT", true)->kind);
  EXPECT_EQ(FileKind::kDirectory, dos.PathFacts("C:\\OTHER", true)->kind);
  EXPECT_FALSE(dos.PathFacts("C:\\NONE", true));
  const DosResult refused = dos.OpenWithoutLinks("C:\\LINK.TXT", DosAccess::kWrite);
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(5, refused.value);
  const DosResult opened = dos.Open("C:\\BOOK.NV", DosAccess::kRead);
  ASSERT_FALSE(opened.failed);
  // Facts taken by handle and by path must agree on which file it is. Both are dereferenced
  // unchecked, so the file has to exist and the handle be open, which the ASSERT above makes
  // certain.
  EXPECT_TRUE(dos.HandleFacts(opened.value)->IsSameFile(*dos.PathFacts("C:\\BOOK.NV", true)));
  dos.Fail(DosCall::kHandleFacts, "", 1, DosFailure::Refusal(5));
  EXPECT_FALSE(dos.HandleFacts(opened.value));
  // The fault is good for one call, so the same request is refused first and then goes through.
  dos.Fail(DosCall::kNarrowAccessRights, "", 1, DosFailure::Refusal(5));
  EXPECT_TRUE(dos.NarrowAccessRights(opened.value, "C:\\BOOK.NV").failed);
  EXPECT_FALSE(dos.NarrowAccessRights(opened.value, "C:\\BOOK.NV").failed);
}

}  // namespace
}  // namespace trovelin
