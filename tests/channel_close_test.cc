// ChannelTable::CloseChannel on the simulated DOS: a number without a
// channel, the failures of a close and what they release, and the truncate
// mark of an output channel.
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

// ---- Closing ------------------------------------------------------------

TEST(CloseChannelTest, NumberWithoutAChannelIsPassedOver) {
  ChannelMachine m;
  m.dos.PutFile("x.txt", "abc");
  // No channel is open yet, so every number here is without one; 0, 256 and -3 must be passed over
  // just as quietly as 1, 7 and 255, with no error raised.
  for (FileNumber number : {1, 7, 255, 0, 256, -3}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(number); }), 0);
  }
  // Passing over a number must not reach DOS at all, not even with a close.
  EXPECT_TRUE(m.dos.Calls().empty());

  // The same rule for a number that did have a channel: its second close must neither raise an
  // error nor touch the file written by the first.
  m.table.OpenChannel({.name = "x.txt", .number = 7, .mode = ChannelMode::kOutput});
  WriteText(m.table, 7, "new");
  m.table.CloseChannel(7);
  // Forgets the calls of the open and the first close, so that the check below sees the second
  // close alone.
  m.dos.ClearCalls();
  EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(7); }), 0);
  EXPECT_TRUE(m.dos.Calls().empty());
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "new");
  m.ExpectNothingOpen();
}

// A close that fails still raises its error, but the channel and its handle are gone afterwards.
// Each case opens one channel, lets one thing go wrong during the close, and checks the error
// number, the bytes left in the file and that a later close finds nothing to do.
TEST(CloseChannelTest, FailuresReleaseTheChannel) {
  struct Case {
    const char* what;
    ChannelMode mode;
    DosVersion version;
    std::optional<Fault> fault;         // on a call naming X.TXT after "hello" is written
    std::optional<std::uint64_t> room;  // disk room left once the channel is open
    // The number that CloseChannel raises: 61 when fewer bytes are taken than asked, 70 when DOS
    // 3.30 gives extended error 32 or 33, and 75 for the other refusals. DOS 2.10 has no extended
    // errors, so the same fault gives 75 there.
    int error;
    // The file's bytes after the failed close. They show how far it came: a refused cut leaves the
    // old content, while a refused write after the cut leaves an empty file.
    std::string after;
  };
  constexpr auto kIn = ChannelMode::kInput;
  constexpr auto kOut = ChannelMode::kOutput;
  constexpr auto kApp = ChannelMode::kAppend;
  const std::vector<Case> cases = {
      // Output: the first write is the cut, the second the buffered bytes.
      {"cut refused", kOut, kDos330, Fault{DosCall::kWrite, 1, Refused(6)}, {}, 75, "old content"},
      {"cut refused, extended 33",
       kOut,
       kDos330,
       Fault{DosCall::kWrite, 1, Refused(5, 33)},
       {},
       70,
       "old content"},
      {"write refused", kOut, kDos330, Fault{DosCall::kWrite, 2, Refused(6)}, {}, 75, ""},
      {"write refused, extended 33",
       kOut,
       kDos330,
       Fault{DosCall::kWrite, 2, Refused(5, 33)},
       {},
       70,
       ""},
      {"write refused, extended 32",
       kOut,
       kDos330,
       Fault{DosCall::kWrite, 2, Refused(5, 32)},
       {},
       70,
       ""},
      {"write refused, extended 33",
       kOut,
       kDos210,
       Fault{DosCall::kWrite, 2, Refused(5, 33)},
       {},
       75,
       ""},
      {"short write",
       kOut,
       kDos330,
       Fault{DosCall::kWrite, 2, DosFailure::ShortWrite(2)},
       {},
       61,
       "he"},
      {"nothing written",
       kOut,
       kDos330,
       Fault{DosCall::kWrite, 2, DosFailure::ShortWrite(0)},
       {},
       61,
       ""},
      {"close refused", kOut, kDos330, Fault{DosCall::kClose, 1, Refused(6)}, {}, 75, "hello"},
      {"close refused, extended 32",
       kOut,
       kDos330,
       Fault{DosCall::kClose, 1, Refused(6, 32)},
       {},
       70,
       "hello"},
      {"close refused, extended 32",
       kOut,
       kDos210,
       Fault{DosCall::kClose, 1, Refused(6, 32)},
       {},
       75,
       "hello"},
      // Append: no cut; the bytes go after the old content.
      {"write refused",
       kApp,
       kDos330,
       Fault{DosCall::kWrite, 1, Refused(6)},
       {},
       75,
       "old content"},
      {"write refused, extended 33",
       kApp,
       kDos330,
       Fault{DosCall::kWrite, 1, Refused(5, 33)},
       {},
       70,
       "old content"},
      {"short write",
       kApp,
       kDos330,
       Fault{DosCall::kWrite, 1, DosFailure::ShortWrite(2)},
       {},
       61,
       "old contenthe"},
      {"full disk", kApp, kDos330, std::nullopt, 4, 61, "old contenthell"},
      {"close refused",
       kApp,
       kDos330,
       Fault{DosCall::kClose, 1, Refused(6)},
       {},
       75,
       "old contenthello"},
      // Input: only the close.
      {"close refused", kIn, kDos330, Fault{DosCall::kClose, 1, Refused(6)}, {}, 75, "old content"},
      {"close refused, extended 33",
       kIn,
       kDos330,
       Fault{DosCall::kClose, 1, Refused(6, 33)},
       {},
       70,
       "old content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                 std::to_string(c.version.major) + ")");
    ChannelMachine m(c.version);
    m.dos.PutFile("x.txt", "old content");
    m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = c.mode});
    // Five bytes stay in the channel's buffer, so for output and append the first write to the
    // file falls within the close.
    if (c.mode != ChannelMode::kInput) WriteText(m.table, 4, "hello");
    // Armed only after the open and the text, so that the fault meets the close and not the
    // preparation.
    if (c.fault) m.dos.Fail(c.fault->call, "X.TXT", c.fault->occurrence, c.fault->failure);
    // With room for 4 bytes, appending "hello" stores "hell" and the close raises 61 for the
    // missing byte.
    if (c.room) m.dos.SetDiskRoom('C', *c.room);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), c.error);
    // Nothing pending means that the fault was really met; a case whose fault never struck would
    // test nothing.
    EXPECT_EQ(m.dos.PendingFaultCount(), 0u);
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // Released: the loop at the end of a run meets nothing more.
    m.dos.ClearCalls();
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), 0);
    EXPECT_TRUE(m.dos.Calls().empty());
  }
}

// ---- The truncate mark --------------------------------------------------

class TruncateTest : public ::testing::Test {
 protected:
  // The old content is longer than any text written and in upper case, the new text in lower case,
  // so an old tail left behind would show. The 600 bytes exceed the 512 written out at once, which
  // forces a write before the close.
  void SetUp() override {
    for (int i = 0; i < 1000; ++i) old_.push_back(static_cast<char>('A' + i % 26));
    for (int i = 0; i < 600; ++i) text_.push_back(static_cast<char>('a' + i % 26));
    m_.dos.PutFile("x.txt", old_);
    m_.table.OpenChannel({.name = "x.txt", .number = 2, .mode = ChannelMode::kOutput});
    // Drops the calls made by the open, so that the tests look only at what follows it.
    m_.dos.ClearCalls();
  }

  ChannelMachine m_;
  std::string old_;   // 1000 bytes
  std::string text_;  // 600 bytes
};

TEST_F(TruncateTest, TenBytesWrittenLeaveExactlyThoseTenBytes) {
  WriteText(m_.table, 2, text_.substr(0, 10));
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), old_);  // still the old content until the close
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 10));
  // The write of 0 bytes is the cut: DOS ends a file at the current position when asked to write
  // nothing. It has to come before the 10 bytes, or the remaining 990 old ones would stay.
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 10}));
}

// The cut does not depend on any text: the close makes it even when no write has come before.
TEST_F(TruncateTest, ClosedUnwrittenLeavesAnEmptyFile) {
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), "");
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0}));
}

TEST_F(TruncateTest, FirstWriteOutCutsTheFile) {
  WriteText(m_.table, 2, text_);
  // The first 512 bytes go out during WriteText, preceded by the cut; the other 88 wait in the
  // buffer.
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 512));
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 512}));
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_);
  // The close writes the 88 bytes left (600 - 512) without a second cut, which would be another 0
  // in this list.
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 512, 88}));
}

TEST_F(TruncateTest, FailedCutIsTriedAgainByTheNextFlush) {
  m_.dos.Fail(DosCall::kWrite, "X.TXT", 1, Refused(6));
  // The refused cut comes up in WriteText, when the first 512 bytes are to go out. The text beyond
  // them is not taken into the channel.
  EXPECT_EQ(ErrorOf([&] { WriteText(m_.table, 2, text_); }), 75);
  // Unlike a failed close, a failed write keeps the channel open, with its buffered bytes and its
  // truncate mark.
  EXPECT_NE(m_.table.FindChannel(2), nullptr);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), old_);
  m_.table.CloseChannel(2);
  // The first 0 is the refused cut, the second the one made again by the close, followed by the
  // 512 bytes still buffered.
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 0, 512}));
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 512));
  m_.ExpectNothingOpen();
}

TEST(TruncateMissingFileTest, OutputCreatesTheFileAndAnUnwrittenCloseLeavesItEmpty) {
  ChannelMachine m;
  m.table.OpenChannel({.name = "new.txt", .number = 1, .mode = ChannelMode::kOutput});
  // The file exists from the open on, before any write or close.
  EXPECT_EQ(m.dos.FileBytes("new.txt"), "");
  m.table.CloseChannel(1);
  EXPECT_EQ(m.dos.FileBytes("new.txt"), "");
  EXPECT_EQ(m.dos.AllFiles(), std::vector<std::string>{"C:\\NEW.TXT"});
  m.ExpectNothingOpen();
}

}  // namespace
}  // namespace trovelin
