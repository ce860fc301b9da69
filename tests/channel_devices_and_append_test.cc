// Channels on character devices (raw, unbuffered, one byte at a time) and
// the positioning of an append channel (the end of the file, or the first
// 0x1A of its last 128 bytes), on the simulated DOS.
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

// ---- Character devices --------------------------------------------------

TEST(CharacterDeviceTest, OutputIsRawUnbufferedAndHandedOverAtEachLineEnd) {
  for (ChannelMode mode : {ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    ChannelMachine m;
    m.dos.AddCharacterDevice("PRN");
    m.table.OpenChannel({.name = "prn", .number = 3, .mode = mode});
    const FileChannel* channel = m.table.FindChannel(3);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->is_character_device);
    EXPECT_EQ(channel->buffer_size, 1);
    // Append is recorded as output, and a device is never positioned.
    EXPECT_EQ(channel->mode, ModeValue(ChannelMode::kOutput));
    // The counts run from the start of the machine, so they cover the open itself.
    EXPECT_EQ(m.dos.CountCalls(DosCall::kMoveFilePointer), 0);
    EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), 0);
    EXPECT_NE(m.dos.GetDeviceInformation(channel->handle).value & kDeviceIsRaw, 0);

    // Forgets the calls of the open, so that the write sizes below belong to the text alone.
    m.dos.ClearCalls();
    WriteLine(m.table, 3, "ab");
    // The line has arrived while the channel is still open, without waiting for the close.
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\n");
    WriteText(m.table, 3, "Name:");
    WriteLine(m.table, 3, "c");
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\nName:c\r\n");
    // With a one-byte buffer each byte is a write of its own: "ab" and its line end make 4,
    // "Name:" makes 5, "c" and its line end make 3, together 12.
    EXPECT_EQ(m.WriteSizes(), std::vector<std::size_t>(12, 1));
    // The close finds nothing left to write, and nothing is cut.
    m.table.CloseChannel(3);
    // Still 12 entries of size 1; a disk output channel would have added a zero-byte write for its
    // cut.
    EXPECT_EQ(m.WriteSizes(), std::vector<std::size_t>(12, 1));
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\nName:c\r\n");
    m.ExpectNothingOpen();
  }
}

TEST(CharacterDeviceTest, InputReadsOneByteAtATime) {
  ChannelMachine m;
  m.dos.AddCharacterDevice("AUX");
  // The last line has no line end, so the second ReadLine has to run into the end of the input.
  m.dos.SetDeviceInput("AUX", "ab\r\ncd");
  m.table.OpenChannel({.name = "aux", .number = 3, .mode = ChannelMode::kInput});
  EXPECT_EQ(m.table.FindChannel(3)->buffer_size, 1);
  EXPECT_EQ(ReadLine(m.table, 3).bytes(), "ab");
  EXPECT_EQ(ReadLine(m.table, 3).bytes(), "cd");
  EXPECT_EQ(AtEndOfFile(m.table, 3), -1);
  for (const DosCallRecord& record : m.dos.Calls()) {
    if (record.call == DosCall::kRead) {
      EXPECT_EQ(record.requested, 1u);
    }
  }
  // The read that returned nothing and ended "cd" is remembered, so AtEndOfFile does not ask the
  // device again.
  EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), 7);  // six bytes and the end
  m.table.CloseChannel(3);
  m.ExpectNothingOpen();
}

// ---- The append positioning ---------------------------------------------

TEST(AppendPositioningTest, WritingStartsAtTheEndOrOnTheFirstMarkOfTheLast128Bytes) {
  // The window is the last 128 bytes, so in 300 bytes it starts at 300 - 128 = 172: a mark at 171
  // lies just outside it and one at 172 is its first byte.
  std::string mark_at_100(300, 'p');
  mark_at_100[100] = '\x1A';
  std::string mark_at_171(300, 'p');
  mark_at_171[171] = '\x1A';
  std::string mark_at_172(300, 'p');
  mark_at_172[172] = '\x1A';
  std::string q_at_172 = mark_at_172;
  q_at_172[172] = 'Q';
  // With 128 bytes the window starts at 0 and holds the mark; with 129 it starts at 1 and misses
  // it.
  std::string first_of_128 = std::string(1, '\x1A') + std::string(127, 'p');
  std::string first_of_129 = std::string(1, '\x1A') + std::string(128, 'p');
  // Longer than the 512-byte buffer, so a write-out happens before the close.
  const std::string long_text(600, 'n');

  struct Case {
    const char* what;
    std::optional<std::string> old;  // nothing: the file is missing
    std::string written;
    std::uint32_t start;  // where writing starts
    std::string after;
    // None for a missing or empty file, one when the window holds a mark, and two when it holds
    // none, because a second read then returns nothing and shows the end.
    int reads;  // DOS reads made by the positioning
  };
  // A mark is overwritten in place and old bytes past the new text stay: "c" written at 2 over the
  // mark before "xyz" gives "abcxyz", while the five bytes of "cdefg" reach from 2 to 7 and pass
  // the old end at 6. The literals with two marks are split because a hex escape would take a
  // following b or c as one more digit.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "c\r\n", 0, "c\r\n", 0},
      {"empty file", "", "c\r\n", 0, "c\r\n", 0},
      {"no mark", "ab\r\n", "c\r\n", 4, "ab\r\nc\r\n", 2},
      {"a mark at the end", "ab\r\n\x1A", "c\r\n", 4, "ab\r\nc\r\n", 1},
      {"a mark inside, short text", "ab\x1Axyz", "c", 2, "abcxyz", 1},
      {"a mark inside, longer text", "ab\x1Axyz", "cdefg", 2, "abcdefg", 1},
      {"a mark inside, nothing written", "ab\x1Axyz", "", 2, "ab\x1Axyz", 1},
      {"two marks",
       "a\x1A"
       "b\x1A"
       "c",
       "Z", 1,
       "aZb\x1A"
       "c",
       1},
      {"a mark before the window", mark_at_100, "Q", 300, mark_at_100 + "Q", 2},
      {"a mark just before the window", mark_at_171, "Q", 300, mark_at_171 + "Q", 2},
      {"a mark on the window's first byte", mark_at_172, "Q", 172, q_at_172, 1},
      {"128 bytes, mark first", first_of_128, "Q", 0, "Q" + first_of_128.substr(1), 1},
      {"129 bytes, mark first", first_of_129, "Q", 129, first_of_129 + "Q", 2},
      {"no mark, more than a buffer written", "ab\r\n", long_text, 4, "ab\r\n" + long_text, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelMachine m;
    if (c.old) m.dos.PutFile("x.txt", *c.old);
    m.dos.ClearCalls();
    m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kAppend});

    // The positioning reads only the window, and once more to find its end.
    EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), c.reads);
    // Adds up the bytes delivered, not those asked for, so the read that finds the end adds
    // nothing and the limit of 128 holds.
    std::size_t read_bytes = 0;
    std::vector<const DosCallRecord*> moves;
    for (const DosCallRecord& record : m.dos.Calls()) {
      if (record.call == DosCall::kRead) read_bytes += record.transferred;
      if (record.call == DosCall::kMoveFilePointer) moves.push_back(&record);
    }
    EXPECT_LE(read_bytes, 128u);
    ASSERT_FALSE(moves.empty());
    // The move to the end with offset 0 yields the file length, from which the start of the window
    // follows.
    EXPECT_EQ(moves.front()->origin, SeekOrigin::kEnd);
    EXPECT_EQ(moves.front()->offset, 0);
    EXPECT_EQ(moves.back()->value, c.start);
    // An empty file has no window, so its first move is also its last. Otherwise two more follow,
    // to the start of the window and to the place where writing begins.
    EXPECT_EQ(moves.size(), c.old && !c.old->empty() ? 3u : 1u);

    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    // Although the window has been read, the channel starts out empty and with no cut to make, so
    // the text written next is all that reaches the file.
    EXPECT_EQ(channel->position, 0);
    EXPECT_FALSE(channel->truncate_mark);
    WriteText(m.table, 4, c.written);
    m.table.CloseChannel(4);
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // Append never cuts the file.
    for (std::size_t size : m.WriteSizes()) EXPECT_NE(size, 0u);
    m.ExpectNothingOpen();
  }
}

}  // namespace
}  // namespace trovelin
