// ChannelTable::OpenChannel on the simulated DOS before DOS opens anything:
// the checks in their order, "File already open" by number and by file, and
// the channel's block in the string space.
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

// ---- The checks before DOS is asked -------------------------------------

TEST(OpenChannelChecksTest, NumberAndBufferLengthRanges) {
  // An error of 0 means that the open succeeds; an absent buffer length asks for the default.
  struct Case {
    FileNumber number;
    std::optional<int> buffer;
    int error;
  };
  // Both ends of each range are tried: numbers run from 1 to 255, with 52 outside, and buffer
  // lengths from 1 to 32767, with 5 outside.
  const std::vector<Case> cases = {
      {0, std::nullopt, 52},
      {256, std::nullopt, 52},
      {-1, std::nullopt, 52},
      {1, std::nullopt, 0},
      {255, std::nullopt, 0},
      {1, 0, 5},
      {1, -1, 5},
      {1, 32768, 5},
      {1, -32768, 5},
      {1, 1, 0},
      {1, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("number " + std::to_string(c.number) + " buffer " +
                 (c.buffer ? std::to_string(*c.buffer) : "none"));
    ChannelMachine m;
    m.dos.PutFile("x.txt", "abc");
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "x.txt",
                                     .number = c.number,
                                     .mode = ChannelMode::kInput,
                                     .buffer_length = c.buffer});
              }),
              c.error);
    if (c.error != 0) {
      // The refusal has to come before DOS is asked, so there is no handle to give back.
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
      m.ExpectNothingOpen();
      continue;
    }
    const FileChannel* channel = m.table.FindChannel(c.number);
    ASSERT_NE(channel, nullptr);
    // An open without a buffer length gets 512 bytes.
    const std::uint32_t buffer = c.buffer ? static_cast<std::uint32_t>(*c.buffer) : 512;
    EXPECT_EQ(channel->buffer_size, buffer);
    // A channel takes 38 bytes beside its buffer: 512 + 38 = 550 by default, and 32767 + 38 =
    // 32805 for the longest buffer.
    EXPECT_EQ(m.space.used(), buffer + 38);
    m.table.CloseChannel(c.number);
    m.ExpectNothingOpen();
  }
}

TEST(OpenChannelChecksTest, ChecksComeInTheirOrder) {
  // Each case breaks two rules; the earlier check names the error.
  struct Case {
    // Read together, the cases give one chain: the name (empty, malformed or on an unknown drive),
    // the range of the number, the number in use, the buffer length, a reserved device, room in
    // the string space, the same file open elsewhere, and last DOS itself. A row that reports the
    // error from further down the chain shows that two checks have changed places.
    const char* what;
    std::string name;
    FileNumber number;
    std::optional<int> buffer;
    // 1100 is exactly the two blocks of 550 taken before each case, so a third channel finds no
    // room; 58090 leaves plenty.
    std::uint32_t capacity;
    int error;
  };
  // Number 1 is open on "open.txt" for output, and "busy.txt" is open for
  // output under 2, before each case.
  const std::vector<Case> cases = {
      {"empty name before a used number", "", 1, std::nullopt, 58090, 52},
      {"bad name before a bad number", "a|b", 0, std::nullopt, 58090, 64},
      {"bad name before a used number", "a|b", 1, std::nullopt, 58090, 64},
      {"unknown drive before a bad number", "B:x.txt", 256, std::nullopt, 58090, 68},
      {"bad number before a bad buffer", "x.txt", 256, 0, 58090, 52},
      {"bad number before a reserved device", "KYBD:", 0, std::nullopt, 58090, 52},
      {"used number before a bad buffer", "x.txt", 1, 0, 58090, 55},
      {"used number before a reserved device", "LPT1:", 1, std::nullopt, 58090, 55},
      {"bad buffer before a reserved device", "lpt1:", 3, 40000, 58090, 5},
      {"bad buffer before no room", "x.txt", 3, 0, 1100, 5},
      {"reserved device before no room", "PIPE:", 3, std::nullopt, 1100, 68},
      {"no room before the file open elsewhere", "busy.txt", 3, std::nullopt, 1100, 7},
      {"no room before DOS", "missing\\x.txt", 3, std::nullopt, 1100, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelMachine m(kDos330, c.capacity);
    m.table.OpenChannel({.name = "open.txt", .number = 1, .mode = ChannelMode::kOutput});
    m.table.OpenChannel({.name = "busy.txt", .number = 2, .mode = ChannelMode::kOutput});
    // The two opens made DOS calls of their own, which must not count below.
    m.dos.ClearCalls();
    // Append is used because the check for a file open elsewhere applies to writing. Input on
    // busy.txt would be let through, and the row that sets that check against the lack of room
    // would prove nothing.
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = c.name,
                                     .number = c.number,
                                     .mode = ChannelMode::kAppend,
                                     .buffer_length = c.buffer});
              }),
              c.error);
    EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
    // A refusal leaves the two earlier channels, their blocks and their handles as they were.
    EXPECT_EQ(m.table.OpenCount(), 2u);
    EXPECT_EQ(m.space.used(), 2 * kBlock);
    EXPECT_EQ(m.dos.OpenHandleCount(), 2);
    EXPECT_EQ(m.table.FindChannel(1)->resolved_path, "C:\\open.txt");
    EXPECT_EQ(m.table.FindChannel(3), nullptr);
  }
}

TEST(OpenChannelChecksTest, ReservedDevicesAreRefusedWithAnyValidNumber) {
  // Neither the letter case nor text after the colon keeps a reserved name from being recognised.
  for (const char* name : {"KYBD:", "lpt1:", "Com2:", "SCRN:x"}) {
    for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
      SCOPED_TRACE(std::string(name) + " " + ModeName(mode));
      ChannelMachine m;
      // Number 9 is valid and free and the buffer length is left to its default, so the earlier
      // checks pass and 68 comes from the name.
      EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel({.name = name, .number = 9, .mode = mode}); }),
                68);
      // The name is recognised without a single DOS call.
      EXPECT_TRUE(m.dos.Calls().empty());
      m.ExpectNothingOpen();
    }
  }
}

// ---- File already open --------------------------------------------------

TEST(FileAlreadyOpenTest, SameNumberInAnyMode) {
  const std::vector<ChannelMode> modes = {ChannelMode::kInput, ChannelMode::kOutput,
                                          ChannelMode::kAppend};
  // All nine pairs of modes are tried, since a clash over the number does not depend on what
  // either channel does.
  for (ChannelMode first : modes) {
    for (ChannelMode second : modes) {
      SCOPED_TRACE(std::string(ModeName(first)) + " then " + ModeName(second));
      ChannelMachine m;
      m.dos.PutFile("a.txt", "a");
      m.dos.PutFile("b.txt", "b");
      m.table.OpenChannel({.name = "a.txt", .number = 7, .mode = first});
      // b.txt is a different file that no channel has open, so 55 can come from the number alone.
      EXPECT_EQ(
          ErrorOf([&] { m.table.OpenChannel({.name = "b.txt", .number = 7, .mode = second}); }),
          55);
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen, "B.TXT"), 0);
      const FileChannel* channel = m.table.FindChannel(7);
      ASSERT_NE(channel, nullptr);
      EXPECT_EQ(channel->resolved_path, "C:\\a.txt");
      // The refused open must not touch the entry it ran into: path and mode are still those of
      // the first open.
      EXPECT_EQ(channel->mode, ModeValue(first));
      EXPECT_EQ(m.table.OpenCount(), 1u);
      EXPECT_EQ(m.dos.OpenHandleCount(), 1);
      EXPECT_EQ(m.space.used(), kBlock);
      m.table.CloseAllChannels();
      m.ExpectNothingOpen();
      // Had the second open gone through for output, the close would have cut this file.
      EXPECT_EQ(m.dos.FileBytes("b.txt"), "b");
    }
  }
}

TEST(FileAlreadyOpenTest, WritingRefusedWhileTheFileIsOpenUnderAnotherNumber) {
  // With C:\DATA as the current directory all eight spellings lead to one file. They differ in
  // letter case, in steps through "." and "..", in the direction of the slashes and in how much of
  // the path is given.
  const std::vector<std::string> spellings = {
      "tmpaddr.txt",           "TMPADDR.TXT",          ".\\tmpaddr.txt",
      "..\\DATA\\tmpaddr.txt", "sub\\..\\TmpAddr.Txt", "C:\\DATA\\TMPADDR.TXT",
      "c:/data/tmpaddr.txt",   "\\data\\tmpaddr.txt",
  };
  for (ChannelMode first : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
    // Input is left out as the second mode, because reading a file that is open elsewhere is
    // allowed.
    for (ChannelMode second : {ChannelMode::kOutput, ChannelMode::kAppend}) {
      for (const std::string& spelling : spellings) {
        SCOPED_TRACE(std::string(ModeName(first)) + " under 2, then " + ModeName(second) + " of " +
                     spelling + " under 4");
        ChannelMachine m;
        // Gives the spelling that goes through sub\.. a directory to pass through.
        m.dos.MakeDirectory("C:\\DATA\\SUB");
        m.dos.SetCurrentDirectory("C:\\DATA");
        m.dos.PutFile("C:\\DATA\\TMPADDR.TXT", "old\r\n");
        m.table.OpenChannel({.name = "tmpaddr.txt", .number = 2, .mode = first});
        m.dos.ClearCalls();
        // The clash has to be found on the resolved path without regard to letter case; comparing
        // the names as typed would miss seven of the eight spellings.
        EXPECT_EQ(
            ErrorOf([&] { m.table.OpenChannel({.name = spelling, .number = 4, .mode = second}); }),
            55);
        EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
        EXPECT_EQ(m.table.FindChannel(4), nullptr);
        EXPECT_NE(m.table.FindChannel(2), nullptr);
        EXPECT_EQ(m.space.used(), kBlock);
        EXPECT_EQ(m.dos.OpenHandleCount(), 1);
        m.table.CloseAllChannels();
        m.ExpectNothingOpen();
      }
    }
  }
}

TEST(FileAlreadyOpenTest, InputMayShareAFile) {
  ChannelMachine m;
  m.dos.PutFile("x.txt", "l1\r\nl2\r\n");
  // Two readers of one file each have a position and a block of their own, so a line read under
  // one number does not move the other, as the interleaved reads show.
  m.table.OpenChannel({.name = "x.txt", .number = 1, .mode = ChannelMode::kInput});
  m.table.OpenChannel({.name = "X.TXT", .number = 2, .mode = ChannelMode::kInput});
  EXPECT_EQ(ReadLine(m.table, 1).bytes(), "l1");
  EXPECT_EQ(ReadLine(m.table, 2).bytes(), "l1");
  EXPECT_EQ(ReadLine(m.table, 2).bytes(), "l2");
  EXPECT_EQ(ReadLine(m.table, 1).bytes(), "l2");
  EXPECT_EQ(m.space.used(), 2 * kBlock);

  // Input while the same file is open for output or append elsewhere.
  m.table.OpenChannel({.name = "y.txt", .number = 3, .mode = ChannelMode::kOutput});
  // The rule works one way: a writer is refused while the file is open elsewhere, but a reader may
  // join a writer. y.txt was missing until the output open created it, so this open finds a file.
  m.table.OpenChannel({.name = "y.txt", .number = 4, .mode = ChannelMode::kInput});
  m.table.OpenChannel({.name = "z.txt", .number = 5, .mode = ChannelMode::kAppend});
  m.table.OpenChannel({.name = ".\\Z.TXT", .number = 6, .mode = ChannelMode::kInput});
  EXPECT_EQ(m.table.OpenCount(), 6u);
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();

  // Once closed, the file may be opened for writing again.
  m.table.OpenChannel({.name = "x.txt", .number = 1, .mode = ChannelMode::kInput});
  m.table.CloseChannel(1);
  m.table.OpenChannel({.name = "x.txt", .number = 2, .mode = ChannelMode::kOutput});
  m.table.CloseChannel(2);
  // No text was written, yet the close of an output channel still cuts the old contents.
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "");
  m.ExpectNothingOpen();
}

// ---- Blocks in the string space -----------------------------------------

TEST(ChannelBlockTest, BlockMustFitAndGoesBackOnClose) {
  struct Case {
    std::uint32_t capacity;
    std::optional<int> buffer;
    int channels;  // opened one after another
    int error;     // of the last one
  };
  // The pairs sit on either side of an exact fit: 550 for one default block, 1100 for two, and
  // otherwise the buffer length plus 38, as in 138 for 100 and 32805 for 32767. One byte less
  // gives 7.
  const std::vector<Case> cases = {
      {549, std::nullopt, 1, 7},
      {550, std::nullopt, 1, 0},
      {1099, std::nullopt, 2, 7},
      {1100, std::nullopt, 2, 0},
      {137, 100, 1, 7},
      {138, 100, 1, 0},
      {38, 1, 1, 7},
      {39, 1, 1, 0},
      {58090, 32767, 1, 0},
      {32804, 32767, 1, 7},
      {32805, 32767, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.channels) +
                 " channel(s)");
    ChannelMachine m(kDos330, c.capacity);
    m.dos.PutFile("x.txt", "abc");
    // Opens one channel fewer than the count; the last one, under number 9, is the one being
    // tested.
    for (int i = 1; i < c.channels; ++i)
      m.table.OpenChannel(
          {.name = "x.txt", .number = i, .mode = ChannelMode::kInput, .buffer_length = c.buffer});
    // Taken after the earlier channels are open, so that a refusal can be seen to take no space.
    const std::uint32_t before = m.space.used();
    m.dos.ClearCalls();
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "x.txt",
                                     .number = 9,
                                     .mode = ChannelMode::kInput,
                                     .buffer_length = c.buffer});
              }),
              c.error);
    if (c.error != 0) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
      EXPECT_EQ(m.space.used(), before);
      EXPECT_EQ(m.table.FindChannel(9), nullptr);
    }
    m.table.CloseAllChannels();
    m.ExpectNothingOpen();
  }

  // Texts and blocks share the space.
  ChannelMachine m(kDos330, 600);
  m.dos.PutFile("x.txt", "abc");
  {
    // The text takes 52 of the 600 bytes and leaves 548, two short of a default block.
    const TextLine text(m.space, std::string(50, 't'));  // 52
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "x.txt", .number = 1, .mode = ChannelMode::kInput});
              }),
              7);
  }
  // The text has gone out of scope and given back its 52 bytes, so the same open now fits.
  m.table.OpenChannel({.name = "x.txt", .number = 1, .mode = ChannelMode::kInput});
  EXPECT_EQ(m.space.used(), kBlock);
  m.table.CloseChannel(1);
  m.ExpectNothingOpen();
}

}  // namespace
}  // namespace trovelin
