// ChannelTable::OpenChannel on the simulated DOS when DOS refuses: every
// refusal while a file is opened, by mode, code and DOS version, and the
// failures once the file is open (device information, raw mode, the append
// positioning's move and read).
#include "linefile/channel_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"
#include "tests/support/channel_machine.h"
#include "tests/support/expected_texts.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// ---- Refusals while the file is opened ----------------------------------

struct RefusalCase {
  const char* what;
  ChannelMode mode;
  // Decides which DOS call creates the file and whether an extended error can be asked for, so one
  // and the same refusal may give different numbers on DOS 3.30 and DOS 2.10.
  DosVersion version;
  bool exists;                // "x.txt" holds "old" before the open; else it is missing
  std::vector<Fault> faults;  // on the calls naming X.TXT
  // The same DOS code can give a different number by mode and by stage. Code 4 on the first open
  // is 53 for input, 67 for output and 75 for append. Code 3 is 76 on the first open, but from the
  // create step on it is 67 for output and 75 for append.
  int error;
  // An empty text belongs to the failures after the create step: the new file stays on the disk
  // with no bytes in it, and the failed open does not delete it.
  std::optional<std::string> after;  // the file afterwards; nothing: no file
};

void ExpectRefusals(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                 std::to_string(c.version.major) + ")");
    ChannelMachine m(c.version);
    if (c.exists) m.dos.PutFile("x.txt", "old");
    for (const Fault& fault : c.faults) {
      // The tables write kCreate for the create step of any version. CreateStep turns it into the
      // call that the version in hand makes, since a fault planted on another call would not fire.
      const DosCall call = fault.call == DosCall::kCreate ? CreateStep(c.version) : fault.call;
      m.dos.Fail(call, "X.TXT", fault.occurrence, fault.failure);
    }
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = c.mode}); }),
              c.error);
    // Without this check a row could pass for the wrong reason, with the expected number coming
    // from an earlier refusal than the one it describes.
    EXPECT_EQ(m.dos.PendingFaultCount(), 0u) << "a fault meant for the open never fired";
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // A version without the extended error must not be asked for it. That is why an open refused
    // with code 5 and extended 32 gives 70 on DOS 3.30 but 75 on DOS 2.10.
    if (!c.version.HasExtendedError()) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kExtendedError), 0);
    }
    // Input may not bring a file into being, by either of the two creation calls.
    if (c.mode == ChannelMode::kInput) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kCreate), 0);
      EXPECT_EQ(m.dos.CountCalls(DosCall::kCreateNew), 0);
    }
    // The number stays free for a later open.
    m.dos.ClearFaults();
    // A different file and a plain input open, so an error here could only mean that number 4 was
    // not freed.
    m.dos.PutFile("y.txt", "");
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "y.txt", .number = 4, .mode = ChannelMode::kInput});
              }),
              0);
  }
}

// Every refusal of each mode, the mode a column of the table.
TEST(OpenRefusalTest, EachModeByCodeAndVersion) {
  // The occurrence picks the stage. For a missing file the calls run: open 1 finds nothing,
  // create, close of the created handle, open 2. Append tries again after an open refused with
  // code 5, which shifts the counts: the retry is open 2 for an existing file and open 3 after a
  // create. A retry that succeeds still ends in 75 with nothing open. On DOS 3.30 extended 32 and
  // 33 turn an open's code 5 into 70; at the create step 32 leaves it at 75, and extended 82 gives
  // 67.
  ExpectRefusals({
      {"first open, code 3",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(3)}},
       76,
       "old"},
      {"missing file", ChannelMode::kInput, kDos330, false, {}, 53, std::nullopt},
      {"first open, code 2",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(2)}},
       53,
       "old"},
      {"first open, code 5",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}},
       75,
       "old"},
      {"first open, code 5, extended 32",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5, 32)}},
       70,
       "old"},
      {"first open, code 5, extended 33",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5, 33)}},
       70,
       "old"},
      {"first open, code 5, extended 32",
       ChannelMode::kInput,
       kDos210,
       true,
       {{DosCall::kOpen, 1, Refused(5, 32)}},
       75,
       "old"},
      {"first open, code 4",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(4)}},
       53,
       "old"},
      {"first open, code 12",
       ChannelMode::kInput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(12)}},
       53,
       "old"},
      {"first open, code 3",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(3)}},
       76,
       "old"},
      {"first open, code 5",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}},
       75,
       "old"},
      {"first open, code 5, extended 32",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5, 32)}},
       70,
       "old"},
      {"first open, code 5, extended 33",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5, 33)}},
       70,
       "old"},
      {"first open, code 5, extended 32",
       ChannelMode::kOutput,
       kDos210,
       true,
       {{DosCall::kOpen, 1, Refused(5, 32)}},
       75,
       "old"},
      {"first open, code 4",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(4)}},
       67,
       "old"},
      {"first open, code 12",
       ChannelMode::kOutput,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(12)}},
       67,
       "old"},
      {"create, code 5, extended 82",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(5, 82)}},
       67,
       std::nullopt},
      {"create, code 5",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(5)}},
       75,
       std::nullopt},
      {"create, code 5, extended 32",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(5, 32)}},
       75,
       std::nullopt},
      {"create, code 5",
       ChannelMode::kOutput,
       kDos210,
       false,
       {{DosCall::kCreate, 1, Refused(5)}},
       67,
       std::nullopt},
      {"create, code 2",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(2)}},
       53,
       std::nullopt},
      {"create, code 3",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(3)}},
       67,
       std::nullopt},
      {"create, code 4",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(4)}},
       67,
       std::nullopt},
      {"close of the created handle",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kClose, 1, Refused(6)}},
       75,
       ""},
      {"close of the created handle, extended 32",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kClose, 1, Refused(6, 32)}},
       70,
       ""},
      {"close of the created handle, extended 32",
       ChannelMode::kOutput,
       kDos210,
       false,
       {{DosCall::kClose, 1, Refused(6, 32)}},
       75,
       ""},
      {"open after the create, code 5",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}},
       75,
       ""},
      {"open after the create, code 5, extended 33",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5, 33)}},
       70,
       ""},
      {"open after the create, code 5, extended 33",
       ChannelMode::kOutput,
       kDos210,
       false,
       {{DosCall::kOpen, 2, Refused(5, 33)}},
       75,
       ""},
      {"open after the create, code 2",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(2)}},
       53,
       ""},
      {"open after the create, code 3",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(3)}},
       67,
       ""},
      {"open after the create, code 4",
       ChannelMode::kOutput,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(4)}},
       67,
       ""},
      {"first open, code 3",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(3)}},
       76,
       "old"},
      {"first open, code 4",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(4)}},
       75,
       "old"},
      {"first open, code 12",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(12)}},
       75,
       "old"},
      // The retry with write access alone.
      {"first open, code 5; the retry succeeds",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}},
       75,
       "old"},
      {"first open, code 5; the retry, code 5",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5)}},
       75,
       "old"},
      {"first open, code 5; the retry, code 5, extended 32",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5, 32)}},
       70,
       "old"},
      {"first open, code 5; the retry, code 5, extended 32",
       ChannelMode::kAppend,
       kDos210,
       true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5, 32)}},
       75,
       "old"},
      {"first open, code 5; the retry, code 3",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(3)}},
       76,
       "old"},
      {"first open, code 5; the retry, code 4",
       ChannelMode::kAppend,
       kDos330,
       true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(4)}},
       75,
       "old"},
      // The create step.
      {"create, code 5, extended 82",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(5, 82)}},
       67,
       std::nullopt},
      {"create, code 5",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(5)}},
       75,
       std::nullopt},
      {"create, code 5",
       ChannelMode::kAppend,
       kDos210,
       false,
       {{DosCall::kCreate, 1, Refused(5)}},
       67,
       std::nullopt},
      {"create, code 2",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(2)}},
       53,
       std::nullopt},
      {"create, code 3",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(3)}},
       75,
       std::nullopt},
      {"create, code 4",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kCreate, 1, Refused(4)}},
       75,
       std::nullopt},
      {"close of the created handle",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kClose, 1, Refused(6)}},
       75,
       ""},
      {"close of the created handle, extended 33",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kClose, 1, Refused(6, 33)}},
       70,
       ""},
      {"open after the create, code 2",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(2)}},
       53,
       ""},
      {"open after the create, code 3",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(3)}},
       75,
       ""},
      {"open after the create, code 4",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(4)}},
       75,
       ""},
      // The retry after the create.
      {"open after the create, code 5; the retry succeeds",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}},
       75,
       ""},
      {"open after the create, code 5; the retry, code 5",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(5)}},
       75,
       ""},
      {"open after the create, code 5; the retry, code 5, extended 32",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(5, 32)}},
       70,
       ""},
      {"open after the create, code 5; the retry, code 2",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(2)}},
       53,
       ""},
      {"open after the create, code 5; the retry, code 4",
       ChannelMode::kAppend,
       kDos330,
       false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(4)}},
       75,
       ""},
  });
}

TEST(OpenRefusalTest, AppendRetryThatFindsNoFileGoesOnToCreateIt) {
  ChannelMachine m;
  m.dos.Fail(DosCall::kOpen, "X.TXT", 1, Refused(5));  // the retry then meets the missing file
  m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kAppend});
  // The refused open, the retry that finds no file, and the open after the create. The retry's
  // answer replaces that of the first open; had the first refusal decided, there would be no
  // create and the error would be 75.
  EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 3);
  EXPECT_EQ(m.dos.CountCalls(CreateStep(kDos330)), 1);
  const FileChannel* channel = m.table.FindChannel(4);
  ASSERT_NE(channel, nullptr);
  // A disk file keeps append as its recorded mode, unlike a character device, where append is
  // recorded as output.
  EXPECT_EQ(channel->mode, ModeValue(ChannelMode::kAppend));
  WriteLine(m.table, 4, "c");
  m.table.CloseChannel(4);
  // The new file is empty, so there is no window to search and the text starts at its first byte.
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "c\r\n");
  m.ExpectNothingOpen();
}

TEST(OpenRefusalTest, FileThatAppearsBeforeTheCreateKeepsItsBytes) {
  // The open finds no file, but one is there by the create step.
  for (ChannelMode mode : {ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    ChannelMachine m;
    m.dos.PutFile("x.txt", "old");
    // The file is there, but the first open is told that it is missing, so the table goes on to
    // the create step and meets the file there.
    m.dos.Fail(DosCall::kOpen, "X.TXT", 1, Refused(2));
    m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = mode});
    // Neither the create step nor the open after it may empty a file that it finds. For output the
    // old bytes go later, with the cut.
    EXPECT_EQ(m.dos.FileBytes("x.txt"), "old");
    WriteText(m.table, 4, "new");
    m.table.CloseChannel(4);
    // Three bytes stay in the buffer until the close. Append then writes them behind the old three
    // and gives "oldnew"; output cuts first and leaves the new text alone.
    EXPECT_EQ(m.dos.FileBytes("x.txt"), mode == ChannelMode::kAppend ? "oldnew" : "new");
    m.ExpectNothingOpen();
  }
}

// The refusals here arise from the state of the simulated DOS instead of planted faults, so the
// run error numbers are tied to conditions a program can really meet.
TEST(OpenRefusalTest, RealCauses) {
  struct Case {
    const char* what;
    ChannelMode mode;
    DosVersion version;
    int error;
  };
  struct Cause {
    // Passed to OpenChannel as it stands. The full path on drive B gives 76, whereas the
    // drive-relative B:x.txt is turned away with 68 while the name is checked.
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*set_up)(SimulatedDos&);
    // What x.txt in the current directory holds afterwards, also where the open named another
    // place; nothing when there is no such file.
    std::optional<std::string> after;
    std::vector<Case> cases;
  };
  constexpr auto kIn = ChannelMode::kInput;
  constexpr auto kOut = ChannelMode::kOutput;
  constexpr auto kApp = ChannelMode::kAppend;
  const std::vector<Cause> causes = {
      {"nodir\\x.txt",
       [](SimulatedDos&) {},
       std::nullopt,
       {{"no such directory", kIn, kDos330, 76},
        {"no such directory", kOut, kDos330, 76},
        {"no such directory", kApp, kDos330, 76}}},
      {"B:\\x.txt",
       [](SimulatedDos&) {},
       std::nullopt,
       {{"no such drive", kIn, kDos330, 76},
        {"no such drive", kOut, kDos330, 76},
        {"no such drive", kApp, kDos330, 76}}},
      {"x.txt",
       [](SimulatedDos& dos) {
         dos.PutFile("x.txt", "old");
         // Reading a read-only file is allowed, so the input row has error 0. Both writing modes
         // get 75, and for output this is the same on DOS 2.10.
         dos.SetReadOnly("x.txt", true);
       },
       "old",
       {{"read-only file", kIn, kDos330, 0},
        {"read-only file", kOut, kDos330, 75},
        {"read-only file", kApp, kDos330, 75},
        {"read-only file", kOut, kDos210, 75}}},
      {"x.txt",
       [](SimulatedDos& dos) {
         dos.PutFile("x.txt", "old");
         // The limit is already used up when the first channel is opened. The numbers 53, 67 and
         // 75 are those that code 4 gives by mode in the table of refusals.
         dos.SetHandleLimit(5);
       },
       "old",
       {{"no free handle", kIn, kDos330, 53},
        {"no free handle", kOut, kDos330, 67},
        {"no free handle", kApp, kDos330, 75}}},
      {"x.txt",
       [](SimulatedDos& dos) {
         dos.PutFile("x.txt", "old");
         // DOS 3.30 reveals the sharing violation through the extended error, which gives 70; DOS
         // 2.10 has none to ask for, so append ends in 75.
         dos.SetSharingViolation("x.txt", true);
       },
       "old",
       {{"sharing violation", kIn, kDos330, 70},
        {"sharing violation", kOut, kDos330, 70},
        {"sharing violation", kApp, kDos330, 70},
        {"sharing violation", kApp, kDos210, 75}}},
      {"x.txt",
       [](SimulatedDos& dos) { dos.SetDirectoryEntryLimit("C:\\", 0); },
       std::nullopt,
       {{"full directory", kOut, kDos330, 67},
        {"full directory", kApp, kDos330, 67},
        {"full directory", kOut, kDos210, 67}}},
  };
  for (const Cause& cause : causes) {
    for (const Case& c : cause.cases) {
      SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                   std::to_string(c.version.major) + ")");
      // A new machine for each row, so that neither the set-up nor an open channel can reach the
      // next one.
      ChannelMachine m(c.version);
      cause.set_up(m.dos);
      EXPECT_EQ(
          ErrorOf([&] { m.table.OpenChannel({.name = cause.name, .number = 4, .mode = c.mode}); }),
          c.error);
      // Just the read-only file opened for input comes this way, and it has to be closed before
      // the next check can hold.
      if (c.error == 0) {
        EXPECT_NE(m.table.FindChannel(4), nullptr);
        m.table.CloseAllChannels();
      }
      m.ExpectNothingOpen();
      EXPECT_EQ(m.dos.FileBytes("x.txt"), cause.after);
      // Counts all files, not just x.txt, so a stray one made under another path by a failed open
      // would show up too.
      EXPECT_EQ(m.dos.AllFiles().size(), cause.after ? 1u : 0u);
    }
  }
}

// ---- After the file is open ---------------------------------------------

TEST(AfterOpenTest, DeviceInformationRefusedLeavesTheChannelToCloseAll) {
  ChannelMachine m;
  m.dos.PutFile("x.txt", "old");
  // Device information is asked for when the handle is open and the channel is already in the
  // table, so this refusal does not undo the open as the refusals above do.
  m.dos.Fail(DosCall::kGetDeviceInformation, "X.TXT", 1, Refused(6));
  EXPECT_EQ(ErrorOf([&] {
              m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kInput});
            }),
            57);
  const FileChannel* channel = m.table.FindChannel(4);
  ASSERT_NE(channel, nullptr);
  // Handle and block are still held under number 4, and the program has to close the channel
  // although OpenChannel reported an error.
  EXPECT_TRUE(m.dos.IsOpen(channel->handle));
  EXPECT_EQ(m.space.used(), kBlock);
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "old");
}

TEST(AfterOpenTest, RawModeRefusedByACharacterDevice) {
  for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    ChannelMachine m;
    m.dos.AddCharacterDevice("PRN");
    // The first setting of device information is the switch to raw mode, which comes after the
    // channel is in the table.
    m.dos.Fail(DosCall::kSetDeviceInformation, "PRN", 1, Refused(1));
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel({.name = "prn", .number = 4, .mode = mode}); }),
              57);
    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    // The block has the default size although a device works with a one-byte buffer: it was taken
    // before DOS was asked to open the name.
    EXPECT_EQ(m.space.used(), kBlock);
    m.table.CloseAllChannels();
    m.ExpectNothingOpen();
    // Closing a channel that took no text sends the device nothing, in the writing modes too.
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "");
  }
}

TEST(AfterOpenTest, RefusedMoveOfTheAppendPositioning) {
  // The three moves: to the end, to the start of the window, to the mark or
  // the end. Each refusal gives 63 and leaves the channel for CloseAll,
  // which writes nothing.
  for (const std::string& old : {"ab\r\n"s,
                                 "ab\x1A"
                                 "cd"s,
                                 std::string(300, 'q')}) {
    // The texts have no mark, a mark inside, and more bytes than the window holds. Move 2
    // therefore goes to 0, 0 and 300 - 128 = 172, and move 3 to 4, 2 and 300.
    for (int move = 1; move <= 3; ++move) {
      SCOPED_TRACE("move " + std::to_string(move) + " on " + std::to_string(old.size()) + " bytes");
      ChannelMachine m;
      m.dos.PutFile("x.txt", old);
      // The moves before this occurrence succeed, so the third refusal strikes after the window
      // has been read.
      m.dos.Fail(DosCall::kMoveFilePointer, "X.TXT", move, Refused(1));
      EXPECT_EQ(ErrorOf([&] {
                  m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kAppend});
                }),
                63);
      // A refused move leaves the channel in the table, whereas a refused read, tested next,
      // releases it.
      const FileChannel* channel = m.table.FindChannel(4);
      ASSERT_NE(channel, nullptr);
      EXPECT_TRUE(m.dos.IsOpen(channel->handle));
      // No note may outlast the failed open, or a handler would later take this channel for one
      // being closed.
      EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
      EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
      m.ExpectNothingOpen();
      // The close must neither write nor cut, wherever in the old text the refused move left the
      // file pointer.
      EXPECT_EQ(m.dos.FileBytes("x.txt"), old);
    }
  }
}

TEST(AfterOpenTest, RefusedReadOfTheAppendPositioningReleasesTheChannel) {
  struct Case {
    const char* what;
    DosVersion version;
    int occurrence;  // 1: the read of the window; 2: the read that finds the end
    DosFailure failure;
    int error;
  };
  // The file has no mark, so the positioning makes both reads and occurrence 2 can be reached.
  // Code 6 gives 75, extended 32 and 33 give 70, and DOS 2.10, with no extended error to ask for,
  // falls back to 75.
  const std::vector<Case> cases = {
      {"code 6", kDos330, 1, Refused(6), 75},
      {"code 5, extended 33", kDos330, 1, Refused(5, 33), 70},
      {"code 5, extended 32", kDos330, 1, Refused(5, 32), 70},
      {"code 5, extended 33", kDos210, 1, Refused(5, 33), 75},
      {"the read that finds the end, code 6", kDos330, 2, Refused(6), 75},
      {"the read that finds the end, extended 33", kDos330, 2, Refused(5, 33), 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (DOS " + std::to_string(c.version.major) + ")");
    ChannelMachine m(c.version);
    m.dos.PutFile("x.txt", "ab\r\n");
    m.dos.Fail(DosCall::kRead, "X.TXT", c.occurrence, c.failure);
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kAppend});
              }),
              c.error);
    // The table entry, the handle and the block are gone by the time the error arrives, so the
    // program has nothing to close.
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), "ab\r\n");
    // Closing an empty table counts as success, so a program may call this after any failed open
    // without knowing whether a channel was left.
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
  }
}

}  // namespace
}  // namespace trovelin
