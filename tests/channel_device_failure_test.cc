// Device failures through the program's DeviceErrorHandler while channels
// are opened, written and closed, with what each releases, and the two
// notes (the channel being opened, the one being closed) as the handler
// sees them from inside the failing call.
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
#include "tests/support/device_failures.h"
#include "tests/support/expected_texts.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// ---- Device failures through DeviceErrorHandler -------------------------

TEST(DeviceFailureTest, DuringTheOpenNoChannelIsLeft) {
  // A row carries the failure to raise, the run error number it must give and whether it releases
  // a channel. The last plays no part here, because a failure during the open must leave nothing
  // under any row.
  for (const DeviceFailureRow& c : DeviceFailures()) {
    for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
      for (DosCall call : {DosCall::kOpen, DosCall::kCreate}) {
        // Input has no create step, so a fault planted there could not fire.
        if (mode == ChannelMode::kInput && call == DosCall::kCreate) continue;
        SCOPED_TRACE(std::string(c.name) + ", " + ModeName(mode) + ", in " +
                     std::string(DosCallName(call)));
        ChannelMachine m;
        m.HandleDeviceFailures();
        // The file's presence steers the open to the failing call: an existing file makes the
        // first open the one that fails, while a missing one sends the table on to the create
        // step.
        if (call == DosCall::kOpen) m.dos.PutFile("x.txt", "old");
        m.dos.Fail(call == DosCall::kCreate ? CreateStep(kDos330) : call, "X.TXT", 1, c.failure);
        EXPECT_EQ(
            ErrorOf([&] { m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = mode}); }),
            c.number);
        EXPECT_EQ(m.table.FindChannel(4), nullptr);
        m.ExpectNothingOpen();
        // A failed open must not empty the old file, and a failed create must not leave a new one.
        EXPECT_EQ(m.dos.FileBytes("x.txt"),
                  call == DosCall::kOpen ? std::optional<std::string>("old") : std::nullopt);
        EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
      }
    }
  }
}

TEST(DeviceFailureTest, DrivesThatAreNotReadyOrWriteProtected) {
  struct Case {
    const char* name;
    bool write_protected;  // else not ready
    bool exists;
    ChannelMode mode;
    // Zero means that the open succeeds, which a write-protected drive allows for reading.
    int number;
  };
  const std::vector<Case> cases = {
      {"not ready", false, true, ChannelMode::kInput, 71},
      {"not ready", false, true, ChannelMode::kOutput, 71},
      {"not ready", false, false, ChannelMode::kAppend, 71},
      {"write-protected, existing file", true, true, ChannelMode::kInput, 0},
      {"write-protected, existing file", true, true, ChannelMode::kOutput, 70},
      {"write-protected, existing file", true, true, ChannelMode::kAppend, 70},
      {"write-protected, missing file", true, false, ChannelMode::kOutput, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + ModeName(c.mode));
    ChannelMachine m;
    m.HandleDeviceFailures();
    if (c.exists) m.dos.PutFile("x.txt", "old");
    if (c.write_protected) {
      m.dos.SetWriteProtected('C', true);
    } else {
      m.dos.SetNotReady('C', true);
    }
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = c.mode}); }),
              c.number);
    // The one row that opens leaves a channel behind, so it is closed here to let the next check
    // hold for all rows.
    if (c.number == 0) m.table.CloseChannel(4);
    m.ExpectNothingOpen();
    // Both conditions are lifted, whichever was set, before the bytes are compared. The output row
    // on the write-protected drive must still find "old", so its refusal came before any cut.
    m.dos.SetWriteProtected('C', false);
    m.dos.SetNotReady('C', false);
    EXPECT_EQ(m.dos.FileBytes("x.txt"),
              c.exists ? std::optional<std::string>("old") : std::nullopt);
  }
}

TEST(DeviceFailureTest, DuringAWriteOutTheChannelStaysOpen) {
  // A write-out in the middle of writing: no note holds the channel.
  for (const DeviceFailureRow& c : DeviceFailures()) {
    SCOPED_TRACE(c.name);
    ChannelMachine m;
    m.HandleDeviceFailures();
    m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kOutput});
    m.dos.Fail(DosCall::kWrite, "X.TXT", 2, c.failure);  // the block after the cut
    // 513 bytes are one more than the default buffer of 512, so a write-out has to happen before
    // all of the text is taken.
    EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 4, std::string(513, 'w')); }), c.number);
    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    EXPECT_EQ(m.space.used(), kBlock);
    // The fault fires once, so this later close succeeds and gives back the handle and the block.
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
    m.ExpectNothingOpen();
  }
}

TEST(DeviceFailureTest, DuringACloseReleaseRulesAndOneMoreClose) {
  struct Where {
    const char* what;
    DosCall call;
    int occurrence;
  };
  // The close of an output channel makes these DOS calls in this order: the write that cuts the
  // old contents, the write of the five buffered bytes, the close of the handle. The occurrence
  // tells the two writes apart.
  const std::vector<Where> places = {
      {"the cut", DosCall::kWrite, 1},
      {"the write of the buffer", DosCall::kWrite, 2},
      {"the close of the handle", DosCall::kClose, 1},
  };
  for (const DeviceFailureRow& c : DeviceFailures()) {
    for (const Where& where : places) {
      // Then: nothing more, or a second close that also fails.
      for (bool second_fails : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " in " + where.what +
                     (second_fails ? ", the second close failing too" : ""));
        ChannelMachine m;
        m.HandleDeviceFailures();
        m.dos.PutFile("x.txt", "old");
        m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kOutput});
        WriteText(m.table, 4, "hello");
        // Kept apart from the channel, because the pointer to the channel may not outlive the
        // close.
        const DosHandle handle = m.table.FindChannel(4)->handle;
        // Placed after the text is written: five bytes stay in the 512-byte buffer, so no write
        // has happened yet and write 1 is the cut.
        m.dos.Fail(where.call, "X.TXT", where.occurrence, c.failure);
        EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), c.number);
        // The note has to be cleared on the failing path as well, or a later failure would seem to
        // belong to a close that is over.
        EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
        // The kind of failure, not the place where it struck, decides whether the failed close
        // gives up the channel.
        if (c.releases) {
          EXPECT_EQ(m.table.FindChannel(4), nullptr);
          m.ExpectNothingOpen();
          // With nothing left there is no second close to fail, so both values of second_fails end
          // here.
          continue;
        }
        // Released nothing: the channel stays for exactly one more close.
        ASSERT_NE(m.table.FindChannel(4), nullptr);
        // The handle survives even when the failing call was its own close.
        EXPECT_TRUE(m.dos.IsOpen(handle));
        EXPECT_EQ(m.table.OpenCount(), 1u);
        EXPECT_EQ(m.space.used(), kBlock);
        if (second_fails) {
          // The new fault counts afresh from here, so occurrence 1 is the handle close of the
          // second attempt, also where the first attempt failed at that same call.
          m.dos.Fail(DosCall::kClose, "X.TXT", 1, c.failure);
          // The error is reported again, but this time the channel goes whatever the row says, so
          // a device that stays broken cannot hold it for good.
          EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), c.number);
        } else {
          EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
        }
        EXPECT_EQ(m.table.FindChannel(4), nullptr);
        m.ExpectNothingOpen();
        EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
      }
    }
  }
}

// A read that fails once the handle is open follows the rules of a close, not those of an open:
// depending on the row the channel is released or stays in the table, although it was OpenChannel
// that raised the error.
TEST(DeviceFailureTest, DuringTheAppendPositioning) {
  for (const DeviceFailureRow& c : DeviceFailures()) {
    SCOPED_TRACE(c.name);
    ChannelMachine m;
    m.HandleDeviceFailures();
    m.dos.PutFile("x.txt", "ab\r\n");
    m.dos.Fail(DosCall::kRead, "X.TXT", 1, c.failure);
    EXPECT_EQ(ErrorOf([&] {
                m.table.OpenChannel({.name = "x.txt", .number = 4, .mode = ChannelMode::kAppend});
              }),
              c.number);
    EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
    if (c.releases) {
      EXPECT_EQ(m.table.FindChannel(4), nullptr);
      m.ExpectNothingOpen();
    } else {
      // The caller has seen a failed open, yet number 4 stays in use until the next close.
      ASSERT_NE(m.table.FindChannel(4), nullptr);
      EXPECT_EQ(m.table.OpenCount(), 1u);
    }
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), "ab\r\n");
  }
}

// ---- The notes that a device-failure handler reads ----------------------

TEST(ChannelNotesTest, SeenFromInsideTheFailingCall) {
  ChannelMachine m;
  // The pointers serve for null checks alone once the call is over, because a half-built channel
  // does not outlive its failed open. The number and the path are copied while the handler runs.
  struct Seen {
    const FileChannel* opened = nullptr;
    const FileChannel* closed = nullptr;
    FileNumber number = 0;
    std::string path;
    bool in_table = false;
  };
  std::vector<Seen> seen;
  // Takes the place of HandleDeviceFailures so that the notes can be read while the DOS call is
  // still in progress. kFail lets that call come back as failed, and OpenChannel, WriteText or
  // CloseChannel then raises the run error.
  m.dos.SetCriticalErrorHandler([&](const CriticalError&) {
    Seen s;
    s.opened = m.table.ChannelBeingOpened();
    s.closed = m.table.ChannelBeingClosed();
    const FileChannel* noted = s.opened != nullptr ? s.opened : s.closed;
    if (noted != nullptr) {
      s.number = noted->number;
      s.path = noted->resolved_path;
      // Compares identity, not just the number: the table has to hold this very channel.
      s.in_table = m.table.FindChannel(noted->number) == noted;
    }
    seen.push_back(s);
    return CriticalAction::kFail;
  });
  const DosFailure failure = DosFailure::Critical(device_error::kGeneralFailure);
  m.dos.PutFile("a.txt", "a");
  m.dos.PutFile("c.txt", "abc");

  // Opening an existing file, then creating a missing one: the half-built
  // channel is noted, and it is not in the table.
  m.dos.Fail(DosCall::kOpen, "A.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] {
              m.table.OpenChannel({.name = "a.txt", .number = 3, .mode = ChannelMode::kInput});
            }),
            0);
  // b.txt does not exist, so the open goes on to the create step, which fails here.
  m.dos.Fail(CreateStep(kDos330), "B.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] {
              m.table.OpenChannel({.name = "b.txt", .number = 4, .mode = ChannelMode::kOutput});
            }),
            0);
  // The append positioning reads with the channel noted as being closed.
  m.dos.Fail(DosCall::kRead, "C.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] {
              m.table.OpenChannel({.name = "c.txt", .number = 5, .mode = ChannelMode::kAppend});
            }),
            0);
  // A write-out while writing notes nothing; one during the close does.
  m.table.OpenChannel({.name = "d.txt", .number = 6, .mode = ChannelMode::kOutput});
  // Write 1 is the cut, which goes ahead of the first block when 513 bytes overflow the buffer.
  m.dos.Fail(DosCall::kWrite, "D.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { WriteText(m.table, 6, std::string(513, 'd')); }), 0);
  m.dos.Fail(DosCall::kClose, "D.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { m.table.CloseChannel(6); }), 0);

  // Five failures give five handler calls in the order of the calls above; the check also guards
  // the indexing below.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_NE(seen[0].opened, nullptr);
  EXPECT_EQ(seen[0].closed, nullptr);
  EXPECT_EQ(seen[0].number, 3);
  // The path is already resolved when DOS is asked, and it keeps the letter case of the name as
  // given.
  EXPECT_EQ(seen[0].path, "C:\\a.txt");
  EXPECT_FALSE(seen[0].in_table);

  EXPECT_NE(seen[1].opened, nullptr);
  EXPECT_EQ(seen[1].closed, nullptr);
  EXPECT_EQ(seen[1].number, 4);
  EXPECT_EQ(seen[1].path, "C:\\b.txt");
  EXPECT_FALSE(seen[1].in_table);

  // By the time of this read the channel is in the table, and OpenChannel has exchanged the one
  // note for the other.
  EXPECT_EQ(seen[2].opened, nullptr);
  EXPECT_NE(seen[2].closed, nullptr);
  EXPECT_EQ(seen[2].number, 5);
  EXPECT_TRUE(seen[2].in_table);

  // With neither note set the handler cannot tell which channel was being written, and number and
  // path keep their defaults.
  EXPECT_EQ(seen[3].opened, nullptr);
  EXPECT_EQ(seen[3].closed, nullptr);

  EXPECT_EQ(seen[4].opened, nullptr);
  EXPECT_NE(seen[4].closed, nullptr);
  EXPECT_EQ(seen[4].number, 6);
  EXPECT_TRUE(seen[4].in_table);

  EXPECT_EQ(m.table.ChannelBeingOpened(), nullptr);
  EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
  // Picks up the channels that a failed close or a failed positioning may have left in the table.
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();
}

}  // namespace
}  // namespace trovelin
