// ChannelTable on the simulated DOS: the checks of OpenChannel in their
// order, every refusal while a file is opened, the after-open failures,
// character devices, the append positioning, "File already open", closing
// and its failures, the truncate mark, device failures through
// DeviceErrorHandler with what they release, the two notes, and the blocks
// in the string space.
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
#include "runtime/device_error_handler.h"
#include "tests/support/expected_texts.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// The two versions stand on either side of DOS 3.0, where extended error codes begin. The same
// refusal can therefore lead to two run errors: an open refused with code 5 and extended code 32
// gives 70 on 3.30 and 75 on 2.10.
constexpr DosVersion kDos330{3, 30};
constexpr DosVersion kDos210{2, 10};
// The 512 bytes of the default buffer and 38 bytes beside them: 512 + 38 = 550. The range test
// checks the same sum for other buffer lengths, so a change to the size of a channel's fixed part
// shows up there and here.
constexpr std::uint32_t kBlock = 550;  // the block of a channel with the default buffer

// Names a mode for the trace messages. The return after the switch gives a value outside the three
// enumerators a text as well, so that control cannot run off the end of the function.
const char* ModeName(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kInput: return "input";
    case ChannelMode::kOutput: return "output";
    case ChannelMode::kAppend: return "append";
  }
  return "?";
}

// A channel keeps its mode as a number, not as the enumerator, so expectations on the mode field
// have to convert first.
std::uint8_t ModeValue(ChannelMode mode) { return static_cast<std::uint8_t>(mode); }

// A simulated DOS of the given version with a string space and the channel
// table that stands on them.
struct Machine {
  // The version goes in twice: to the table, which picks its DOS calls by it, and to the simulated
  // DOS, which has to answer as that version. Both must get the same one, or a test would mix the
  // rules of two versions.
  explicit Machine(DosVersion version = kDos330,
                   std::uint32_t capacity = kFullStringSpaceBytes)
      : space(capacity), table(dos, space, version) {
    dos.SetVersion(version.major, version.minor);
  }

  // Installs the program's own device-failure handler.
  void HandleDeviceFailures() { dos.SetCriticalErrorHandler(DeviceErrorHandler(dos, table)); }

  // The sizes that the Write calls asked for, in order.
  std::vector<std::size_t> WriteSizes() const {
    // Collects the sizes asked for, not the bytes that arrived, so refused and short writes are
    // listed too. A cut of the file is a write of zero bytes and appears as 0: ten bytes written
    // to a file opened for output give {0, 10}.
    std::vector<std::size_t> sizes;
    for (const DosCallRecord& record : dos.Calls()) {
      if (record.call == DosCall::kWrite) sizes.push_back(record.requested);
    }
    return sizes;
  }

  // Nothing of any channel is left: no channel, no handle, no block, no note.
  void ExpectNothingOpen() {
    // The string space has to be wholly empty here, so a test that also keeps a text in it must
    // let that text go before it calls this.
    EXPECT_EQ(table.OpenCount(), 0u);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    EXPECT_EQ(space.used(), 0u);
    EXPECT_EQ(table.ChannelBeingOpened(), nullptr);
    EXPECT_EQ(table.ChannelBeingClosed(), nullptr);
  }

  // The order of these three matters. Members are built in the order of their declaration and
  // destroyed in reverse, and the table is built from the other two, so it must come last.
  SimulatedDos dos;
  StringSpace space;
  ChannelTable table;
};

// ---- The checks before DOS is asked -------------------------------------

TEST(OpenChannelChecksTest, NumberAndBufferLengthRanges) {
  // An error of 0 stands for an open that succeeds. An absent buffer length asks for the default
  // of 512.
  struct Case {
    FileNumber number;
    std::optional<int> buffer;
    int error;
  };
  // The rows sit on both sides of each bound. Numbers run from 1 to 255, and 0, 256 and -1 give
  // 52. Buffer lengths run from 1 to 32767, and 0, 32768 and the negative ones give 5.
  const std::vector<Case> cases = {
      {0, std::nullopt, 52},     {256, std::nullopt, 52}, {-1, std::nullopt, 52},
      {1, std::nullopt, 0},      {255, std::nullopt, 0},  {1, 0, 5},
      {1, -1, 5},                {1, 32768, 5},           {1, -32768, 5},
      {1, 1, 0},                 {1, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("number " + std::to_string(c.number) + " buffer " +
                 (c.buffer ? std::to_string(*c.buffer) : "none"));
    Machine m;
    m.dos.PutFile("x.txt", "abc");
    // ErrorOf turns the run error that the call raises into its number and gives 0 when the call
    // returns normally, so one comparison serves the good rows and the bad ones.
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", c.number, ChannelMode::kInput, c.buffer); }),
              c.error);
    if (c.error != 0) {
      // A refusal by number or length has to come before DOS is asked to open anything. Otherwise
      // a handle could be left that no channel owns.
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
      m.ExpectNothingOpen();
      continue;
    }
    const FileChannel* channel = m.table.FindChannel(c.number);
    ASSERT_NE(channel, nullptr);
    const std::uint32_t buffer = c.buffer ? static_cast<std::uint32_t>(*c.buffer) : 512;
    EXPECT_EQ(channel->buffer_size, buffer);
    // The block is the buffer and 38 bytes more: 39 for a buffer of 1, 550 for the default and
    // 32805 for the largest buffer of 32767.
    EXPECT_EQ(m.space.used(), buffer + 38);
    m.table.CloseChannel(c.number);
    m.ExpectNothingOpen();
  }
}

TEST(OpenChannelChecksTest, ChecksComeInTheirOrder) {
  // Each case breaks two rules; the earlier check names the error.
  struct Case {
    // Read together, the rows fix one chain: the name, the range of the number, whether the number
    // is in use, the buffer length, reserved devices, room in the string space, the file open
    // under another number, and last DOS itself. A program sees the error of the first check that
    // fails, so moving a check changes its behaviour.
    const char* what;
    std::string name;
    FileNumber number;
    std::optional<int> buffer;
    // The two channels opened beforehand take 2 * 550 = 1100 bytes. A capacity of 1100 thus leaves
    // nothing for a third block, while 58090 leaves plenty, so this field alone decides whether
    // the room check can fail.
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
    Machine m(kDos330, c.capacity);
    m.table.OpenChannel("open.txt", 1, ChannelMode::kOutput);
    m.table.OpenChannel("busy.txt", 2, ChannelMode::kOutput);
    // The two opens that prepare the case have made DOS calls of their own. They are dropped here
    // so that the count of opens below covers the refused call alone.
    m.dos.ClearCalls();
    // Append is a writing mode, so "busy.txt" would be refused with 55 for being open under number
    // 2 if the room check did not come first and give 7.
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel(c.name, c.number, ChannelMode::kAppend, c.buffer); }),
              c.error);
    EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
    EXPECT_EQ(m.table.OpenCount(), 2u);
    // A refused open must leave the other channels as they were: both blocks, both handles, and
    // number 1 still standing for the file it was opened on, even in the rows that tried to use
    // that number again.
    EXPECT_EQ(m.space.used(), 2 * kBlock);
    EXPECT_EQ(m.dos.OpenHandleCount(), 2);
    EXPECT_EQ(m.table.FindChannel(1)->resolved_path, "C:\\open.txt");
    EXPECT_EQ(m.table.FindChannel(3), nullptr);
  }
}

// The names cover capitals, small letters, mixed case and text after the colon, so the comparison
// has to ignore case and stop at the colon. All three modes give 68.
TEST(OpenChannelChecksTest, ReservedDevicesAreRefusedWithAnyValidNumber) {
  for (const char* name : {"KYBD:", "lpt1:", "Com2:", "SCRN:x"}) {
    for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
      SCOPED_TRACE(std::string(name) + " " + ModeName(mode));
      Machine m;
      EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel(name, 9, mode); }), 68);
      // This asks for more than the absence of an open: the refusal happens without a single DOS
      // call of any kind.
      EXPECT_TRUE(m.dos.Calls().empty());
      m.ExpectNothingOpen();
    }
  }
}

// ---- Refusals while the file is opened ----------------------------------

// The call of the create step: function 5Bh (CreateNew), which leaves alone
// a file that has appeared since the open, from DOS 3.0 on; 3Ch (Create)
// before.
DosCall CreateStep(DosVersion version) {
  // Extended error codes and CreateNew both arrived with DOS 3.0, so the one version check answers
  // for both. DOS 3.30 gives CreateNew here and 2.10 gives Create.
  return version.HasExtendedError() ? DosCall::kCreateNew : DosCall::kCreate;
}

// In the tables, kCreate stands for the create step of the DOS version.
struct Fault {
  // The occurrence counts from 1 among the calls of this kind that name the file, beginning when
  // the fault is set. With a missing file, occurrence 2 of the open call is the open that follows
  // the create step, because the first open has already found nothing.
  DosCall call;
  int occurrence;
  DosFailure failure;
};

// One refused open of "x.txt" under number 4. With no faults listed, the refusal has to come from
// the state of the disk itself, as in the row where the file is simply missing.
struct RefusalCase {
  const char* what;
  ChannelMode mode;
  DosVersion version;
  bool exists;  // "x.txt" holds "old" before the open; else it is missing
  std::vector<Fault> faults;  // on the calls naming X.TXT
  int error;
  // An empty string and no value differ. The empty string means that the create step made the file
  // and a later call failed, which leaves an empty file on the disk. No value means that no file
  // came into being.
  std::optional<std::string> after;  // the file afterwards; nothing: no file
};

// Builds an ordinary refusal from the code that the DOS call returns and the extended code that a
// program can ask for from DOS 3.0 on. With the extended code left at 0, the plain code alone has
// to decide the run error.
DosFailure Refused(std::uint16_t code, std::uint16_t extended = 0) {
  return DosFailure::Refusal(code, extended);
}

// Runs each row on a Machine of its own: prepare the file, plant the faults, open, then check the
// error, that nothing is held, and the file on the disk. The last step opens another file under
// the same number, which shows that the refusal did not use the number up.
void ExpectRefusals(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                 std::to_string(c.version.major) + ")");
    Machine m(c.version);
    if (c.exists) m.dos.PutFile("x.txt", "old");
    for (const Fault& fault : c.faults) {
      // The rows name one create call for both versions. Here it becomes the call that the row's
      // version really makes, since a fault planted on the other one would stay pending.
      const DosCall call = fault.call == DosCall::kCreate ? CreateStep(c.version) : fault.call;
      m.dos.Fail(call, "X.TXT", fault.occurrence, fault.failure);
    }
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, c.mode); }), c.error);
    // The right error number is not enough, as an earlier call could have produced it. With no
    // fault pending, each planted failure is known to have been met on the way.
    EXPECT_EQ(m.dos.PendingFaultCount(), 0u) << "a fault meant for the open never fired";
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // The function that reports extended errors does not exist before DOS 3.0, so on 2.10 it must
    // not be called even when a refusal carries an extended code.
    if (!c.version.HasExtendedError()) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kExtendedError), 0);
    }
    // Input expects its file to be there. A missing one gives 53 and must not be brought into
    // being by the attempt to read it.
    if (c.mode == ChannelMode::kInput) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kCreate), 0);
      EXPECT_EQ(m.dos.CountCalls(DosCall::kCreateNew), 0);
    }
    // The number stays free for a later open.
    m.dos.ClearFaults();
    // A second, existing file is used because "x.txt" may be absent at this point, in which case
    // the open would fail for a reason that has nothing to do with the number.
    m.dos.PutFile("y.txt", "");
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("y.txt", 4, ChannelMode::kInput); }), 0);
  }
}

TEST(OpenRefusalTest, Input) {
  // For input, code 3 gives 76 and code 5 gives 75, or 70 when DOS 3.30 adds extended code 32 or
  // 33. The other codes tried here, 2, 4 and 12, all give 53.
  constexpr auto kIn = ChannelMode::kInput;
  ExpectRefusals({
      {"first open, code 3", kIn, kDos330, true, {{DosCall::kOpen, 1, Refused(3)}}, 76, "old"},
      {"missing file", kIn, kDos330, false, {}, 53, std::nullopt},
      {"first open, code 2", kIn, kDos330, true, {{DosCall::kOpen, 1, Refused(2)}}, 53, "old"},
      {"first open, code 5", kIn, kDos330, true, {{DosCall::kOpen, 1, Refused(5)}}, 75, "old"},
      {"first open, code 5, extended 32", kIn, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5, 32)}}, 70, "old"},
      {"first open, code 5, extended 33", kIn, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5, 33)}}, 70, "old"},
      {"first open, code 5, extended 32", kIn, kDos210, true,
       {{DosCall::kOpen, 1, Refused(5, 32)}}, 75, "old"},
      {"first open, code 4", kIn, kDos330, true, {{DosCall::kOpen, 1, Refused(4)}}, 53, "old"},
      {"first open, code 12", kIn, kDos330, true, {{DosCall::kOpen, 1, Refused(12)}}, 53, "old"},
  });
}

TEST(OpenRefusalTest, Output) {
  // The rows follow the path of an output open: the first open, then for a missing file the
  // create, the close of the created handle and a second open. The same code can mean different
  // errors along the way: code 3 gives 76 at the first open but 67 at the create and at the second
  // open. Codes without a rule of their own, such as 4, give 67.
  constexpr auto kOut = ChannelMode::kOutput;
  // At the create step, code 5 needs more care than elsewhere. On 3.30, extended code 82 gives 67,
  // while a bare 5 gives 75 and so does a 5 with extended code 32, which means 70 at the other
  // steps. On 2.10 there is no extended code to ask for, and a bare 5 gives 67.
  ExpectRefusals({
      {"first open, code 3", kOut, kDos330, true, {{DosCall::kOpen, 1, Refused(3)}}, 76, "old"},
      {"first open, code 5", kOut, kDos330, true, {{DosCall::kOpen, 1, Refused(5)}}, 75, "old"},
      {"first open, code 5, extended 32", kOut, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5, 32)}}, 70, "old"},
      {"first open, code 5, extended 33", kOut, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5, 33)}}, 70, "old"},
      {"first open, code 5, extended 32", kOut, kDos210, true,
       {{DosCall::kOpen, 1, Refused(5, 32)}}, 75, "old"},
      {"first open, code 4", kOut, kDos330, true, {{DosCall::kOpen, 1, Refused(4)}}, 67, "old"},
      {"first open, code 12", kOut, kDos330, true, {{DosCall::kOpen, 1, Refused(12)}}, 67, "old"},
      {"create, code 5, extended 82", kOut, kDos330, false,
       {{DosCall::kCreate, 1, Refused(5, 82)}}, 67, std::nullopt},
      {"create, code 5", kOut, kDos330, false, {{DosCall::kCreate, 1, Refused(5)}}, 75,
       std::nullopt},
      {"create, code 5, extended 32", kOut, kDos330, false,
       {{DosCall::kCreate, 1, Refused(5, 32)}}, 75, std::nullopt},
      {"create, code 5", kOut, kDos210, false, {{DosCall::kCreate, 1, Refused(5)}}, 67,
       std::nullopt},
      {"create, code 2", kOut, kDos330, false, {{DosCall::kCreate, 1, Refused(2)}}, 53,
       std::nullopt},
      {"create, code 3", kOut, kDos330, false, {{DosCall::kCreate, 1, Refused(3)}}, 67,
       std::nullopt},
      {"create, code 4", kOut, kDos330, false, {{DosCall::kCreate, 1, Refused(4)}}, 67,
       std::nullopt},
      {"close of the created handle", kOut, kDos330, false, {{DosCall::kClose, 1, Refused(6)}},
       75, ""},
      {"close of the created handle, extended 32", kOut, kDos330, false,
       {{DosCall::kClose, 1, Refused(6, 32)}}, 70, ""},
      {"close of the created handle, extended 32", kOut, kDos210, false,
       {{DosCall::kClose, 1, Refused(6, 32)}}, 75, ""},
      {"open after the create, code 5", kOut, kDos330, false, {{DosCall::kOpen, 2, Refused(5)}},
       75, ""},
      {"open after the create, code 5, extended 33", kOut, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5, 33)}}, 70, ""},
      {"open after the create, code 5, extended 33", kOut, kDos210, false,
       {{DosCall::kOpen, 2, Refused(5, 33)}}, 75, ""},
      {"open after the create, code 2", kOut, kDos330, false, {{DosCall::kOpen, 2, Refused(2)}},
       53, ""},
      {"open after the create, code 3", kOut, kDos330, false, {{DosCall::kOpen, 2, Refused(3)}},
       67, ""},
      {"open after the create, code 4", kOut, kDos330, false, {{DosCall::kOpen, 2, Refused(4)}},
       67, ""},
  });
}

TEST(OpenRefusalTest, Append) {
  // Append differs from output in two ways. Codes without a rule of their own, such as 4, give 75
  // instead of 67. And code 5 at an open leads to a second try with write access alone, whose own
  // refusal then names the error: 76 for code 3, or 70 for code 5 with extended code 32 on 3.30.
  // If the second try succeeds, the result is still 75 and its handle has to be given back.
  constexpr auto kApp = ChannelMode::kAppend;
  ExpectRefusals({
      {"first open, code 3", kApp, kDos330, true, {{DosCall::kOpen, 1, Refused(3)}}, 76, "old"},
      {"first open, code 4", kApp, kDos330, true, {{DosCall::kOpen, 1, Refused(4)}}, 75, "old"},
      {"first open, code 12", kApp, kDos330, true, {{DosCall::kOpen, 1, Refused(12)}}, 75, "old"},
      // The retry with write access alone.
      {"first open, code 5; the retry succeeds", kApp, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5)}}, 75, "old"},
      {"first open, code 5; the retry, code 5", kApp, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5)}}, 75, "old"},
      {"first open, code 5; the retry, code 5, extended 32", kApp, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5, 32)}}, 70, "old"},
      {"first open, code 5; the retry, code 5, extended 32", kApp, kDos210, true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(5, 32)}}, 75, "old"},
      {"first open, code 5; the retry, code 3", kApp, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(3)}}, 76, "old"},
      {"first open, code 5; the retry, code 4", kApp, kDos330, true,
       {{DosCall::kOpen, 1, Refused(5)}, {DosCall::kOpen, 2, Refused(4)}}, 75, "old"},
      // The create step.
      {"create, code 5, extended 82", kApp, kDos330, false,
       {{DosCall::kCreate, 1, Refused(5, 82)}}, 67, std::nullopt},
      {"create, code 5", kApp, kDos330, false, {{DosCall::kCreate, 1, Refused(5)}}, 75,
       std::nullopt},
      {"create, code 5", kApp, kDos210, false, {{DosCall::kCreate, 1, Refused(5)}}, 67,
       std::nullopt},
      {"create, code 2", kApp, kDos330, false, {{DosCall::kCreate, 1, Refused(2)}}, 53,
       std::nullopt},
      {"create, code 3", kApp, kDos330, false, {{DosCall::kCreate, 1, Refused(3)}}, 75,
       std::nullopt},
      {"create, code 4", kApp, kDos330, false, {{DosCall::kCreate, 1, Refused(4)}}, 75,
       std::nullopt},
      {"close of the created handle", kApp, kDos330, false, {{DosCall::kClose, 1, Refused(6)}},
       75, ""},
      {"close of the created handle, extended 33", kApp, kDos330, false,
       {{DosCall::kClose, 1, Refused(6, 33)}}, 70, ""},
      {"open after the create, code 2", kApp, kDos330, false, {{DosCall::kOpen, 2, Refused(2)}},
       53, ""},
      {"open after the create, code 3", kApp, kDos330, false, {{DosCall::kOpen, 2, Refused(3)}},
       75, ""},
      {"open after the create, code 4", kApp, kDos330, false, {{DosCall::kOpen, 2, Refused(4)}},
       75, ""},
      // The retry after the create.
      {"open after the create, code 5; the retry succeeds", kApp, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5)}}, 75, ""},
      {"open after the create, code 5; the retry, code 5", kApp, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(5)}}, 75, ""},
      {"open after the create, code 5; the retry, code 5, extended 32", kApp, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(5, 32)}}, 70, ""},
      {"open after the create, code 5; the retry, code 2", kApp, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(2)}}, 53, ""},
      {"open after the create, code 5; the retry, code 4", kApp, kDos330, false,
       {{DosCall::kOpen, 2, Refused(5)}, {DosCall::kOpen, 3, Refused(4)}}, 75, ""},
  });
}

TEST(OpenRefusalTest, AppendRetryThatFindsNoFileGoesOnToCreateIt) {
  Machine m;
  m.dos.Fail(DosCall::kOpen, "X.TXT", 1, Refused(5));  // the retry then meets the missing file
  m.table.OpenChannel("x.txt", 4, ChannelMode::kAppend);
  // The three opens are the refused one, the retry that finds no file, and the open after the
  // create step. A retry that treated the absent file as final would stop at two and give an
  // error.
  EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 3);
  EXPECT_EQ(m.dos.CountCalls(CreateStep(kDos330)), 1);
  const FileChannel* channel = m.table.FindChannel(4);
  ASSERT_NE(channel, nullptr);
  // On a disk file the channel keeps append as its mode, unlike on a character device, where
  // append is recorded as output.
  EXPECT_EQ(channel->mode, ModeValue(ChannelMode::kAppend));
  WriteLine(m.table, 4, "c");
  m.table.CloseChannel(4);
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "c\r\n");
  m.ExpectNothingOpen();
}

TEST(OpenRefusalTest, FileThatAppearsBeforeTheCreateKeepsItsBytes) {
  // The open finds no file, but one is there by the create step.
  for (ChannelMode mode : {ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    Machine m;
    m.dos.PutFile("x.txt", "old");
    // A planted code 2 makes the first open report an absent file while "x.txt" is on the disk, so
    // the table goes on to the create step and meets the file there. A create that empties an
    // existing file would destroy "old" at that point.
    m.dos.Fail(DosCall::kOpen, "X.TXT", 1, Refused(2));
    m.table.OpenChannel("x.txt", 4, mode);
    // The bytes survive the open in both modes. Output cuts them off later, with its first
    // write-out, and that is why the final contents are "new" for output and "oldnew" for append.
    EXPECT_EQ(m.dos.FileBytes("x.txt"), "old");
    WriteText(m.table, 4, "new");
    m.table.CloseChannel(4);
    EXPECT_EQ(m.dos.FileBytes("x.txt"), mode == ChannelMode::kAppend ? "oldnew" : "new");
    m.ExpectNothingOpen();
  }
}

TEST(OpenRefusalTest, RealCauses) {
  // One open of the name given by the enclosing cause. An error of 0 again means that the open
  // succeeds.
  struct Case {
    const char* what;
    ChannelMode mode;
    DosVersion version;
    int error;
  };
  // Here the simulated disk is put into a state that makes DOS refuse by itself, instead of
  // planting a code. The results can be held against the planted rows above.
  struct Cause {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture anything. They reach
    // the Machine of the current case through their parameter.
    void (*set_up)(SimulatedDos&);
    std::optional<std::string> after;
    std::vector<Case> cases;
  };
  constexpr auto kIn = ChannelMode::kInput;
  constexpr auto kOut = ChannelMode::kOutput;
  constexpr auto kApp = ChannelMode::kAppend;
  // The rooted name on the absent drive B gives 76, the same as an absent directory. The name
  // "B:x.txt", without the backslash, is stopped by the checks before DOS and gives 68.
  const std::vector<Cause> causes = {
      {"nodir\\x.txt", [](SimulatedDos&) {}, std::nullopt,
       {{"no such directory", kIn, kDos330, 76},
        {"no such directory", kOut, kDos330, 76},
        {"no such directory", kApp, kDos330, 76}}},
      {"B:\\x.txt", [](SimulatedDos&) {}, std::nullopt,
       {{"no such drive", kIn, kDos330, 76},
        {"no such drive", kOut, kDos330, 76},
        {"no such drive", kApp, kDos330, 76}}},
      {"x.txt",
       [](SimulatedDos& dos) {
         dos.PutFile("x.txt", "old");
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
         // This limit leaves no handle for the open. The errors of 53, 67 and 75 by mode match the
         // rows with a planted code 4.
         dos.SetHandleLimit(5);
       },
       "old",
       {{"no free handle", kIn, kDos330, 53},
        {"no free handle", kOut, kDos330, 67},
        {"no free handle", kApp, kDos330, 75}}},
      {"x.txt",
       [](SimulatedDos& dos) {
         dos.PutFile("x.txt", "old");
         // The version matters here too: append gives 70 on 3.30, where the extended code tells a
         // sharing violation from other denials, and 75 on 2.10.
         dos.SetSharingViolation("x.txt", true);
       },
       "old",
       {{"sharing violation", kIn, kDos330, 70},
        {"sharing violation", kOut, kDos330, 70},
        {"sharing violation", kApp, kDos330, 70},
        {"sharing violation", kApp, kDos210, 75}}},
      {"x.txt", [](SimulatedDos& dos) { dos.SetDirectoryEntryLimit("C:\\", 0); }, std::nullopt,
       {{"full directory", kOut, kDos330, 67},
        {"full directory", kApp, kDos330, 67},
        {"full directory", kOut, kDos210, 67}}},
  };
  for (const Cause& cause : causes) {
    for (const Case& c : cause.cases) {
      SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                   std::to_string(c.version.major) + ")");
      Machine m(c.version);
      cause.set_up(m.dos);
      EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel(cause.name, 4, c.mode); }), c.error);
      // A read-only file may be opened for input, so this row leaves a channel that has to be
      // closed before the common check for nothing open.
      if (c.error == 0) {
        EXPECT_NE(m.table.FindChannel(4), nullptr);
        m.table.CloseAllChannels();
      }
      m.ExpectNothingOpen();
      EXPECT_EQ(m.dos.FileBytes("x.txt"), cause.after);
      // Counting the files on the whole disk also catches one created under another name or in
      // another directory, which the look at "x.txt" would not show.
      EXPECT_EQ(m.dos.AllFiles().size(), cause.after ? 1u : 0u);
    }
  }
}

// ---- After the file is open ---------------------------------------------

TEST(AfterOpenTest, DeviceInformationRefusedLeavesTheChannelToCloseAll) {
  // Up to the open of the file a refusal leaves nothing behind. From here on the channel is
  // already in the table with its handle and its block, and an error 57 leaves it there, to be
  // released by CloseAllChannels.
  Machine m;
  m.dos.PutFile("x.txt", "old");
  m.dos.Fail(DosCall::kGetDeviceInformation, "X.TXT", 1, Refused(6));
  EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, ChannelMode::kInput); }), 57);
  const FileChannel* channel = m.table.FindChannel(4);
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(m.dos.IsOpen(channel->handle));
  EXPECT_EQ(m.space.used(), kBlock);
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "old");
}

TEST(AfterOpenTest, RawModeRefusedByACharacterDevice) {
  for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    Machine m;
    m.dos.AddCharacterDevice("PRN");
    // The fault sits on the call that sets the device information, so reading the information has
    // succeeded and the channel is known to be a device. Switching it to raw mode then fails with
    // 57 in all three modes, input included.
    m.dos.Fail(DosCall::kSetDeviceInformation, "PRN", 1, Refused(1));
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("prn", 4, mode); }), 57);
    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    EXPECT_EQ(m.space.used(), kBlock);
    m.table.CloseAllChannels();
    m.ExpectNothingOpen();
    // The release closes the handle and sends nothing to the device, which would otherwise show up
    // as printed bytes.
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "");
  }
}

TEST(AfterOpenTest, RefusedMoveOfTheAppendPositioning) {
  // The three moves: to the end, to the start of the window, to the mark or
  // the end. Each refusal gives 63 and leaves the channel for CloseAll,
  // which writes nothing.
  for (const std::string& old : {"ab\r\n"s, "ab\x1A" "cd"s, std::string(300, 'q')}) {
    for (int move = 1; move <= 3; ++move) {
      SCOPED_TRACE("move " + std::to_string(move) + " on " + std::to_string(old.size()) +
                   " bytes");
      Machine m;
      m.dos.PutFile("x.txt", old);
      m.dos.Fail(DosCall::kMoveFilePointer, "X.TXT", move, Refused(1));
      EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, ChannelMode::kAppend); }), 63);
      const FileChannel* channel = m.table.FindChannel(4);
      ASSERT_NE(channel, nullptr);
      EXPECT_TRUE(m.dos.IsOpen(channel->handle));
      EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
      // The fault fires once, so this close succeeds. An append channel carries no truncate mark
      // and nothing has been written to it, so the file keeps its old bytes.
      EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
      m.ExpectNothingOpen();
      EXPECT_EQ(m.dos.FileBytes("x.txt"), old);
    }
  }
}

// A refused read ends differently from a refused move. It gives 75, or 70 for extended codes 32
// and 33 on 3.30, and the channel is released at once instead of waiting for CloseAllChannels.
TEST(AfterOpenTest, RefusedReadOfTheAppendPositioningReleasesTheChannel) {
  struct Case {
    const char* what;
    DosVersion version;
    int occurrence;  // 1: the read of the window; 2: the read that finds the end
    DosFailure failure;
    int error;
  };
  // The four bytes of the file do not fill the window and hold no mark, so a second read follows
  // to find the end. That makes occurrence 2 reachable here; a file with a mark would stop after
  // one read.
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
    Machine m(c.version);
    m.dos.PutFile("x.txt", "ab\r\n");
    m.dos.Fail(DosCall::kRead, "X.TXT", c.occurrence, c.failure);
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, ChannelMode::kAppend); }), c.error);
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), "ab\r\n");
    // The failed open has already released its channel, so the closing of all channels finds none
    // and must not raise a second error.
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
  }
}

// ---- Character devices --------------------------------------------------

TEST(CharacterDeviceTest, OutputIsRawUnbufferedAndHandedOverAtEachLineEnd) {
  for (ChannelMode mode : {ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(ModeName(mode));
    Machine m;
    m.dos.AddCharacterDevice("PRN");
    m.table.OpenChannel("prn", 3, mode);
    const FileChannel* channel = m.table.FindChannel(3);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->is_character_device);
    EXPECT_EQ(channel->buffer_size, 1);
    // Append is recorded as output, and a device is never positioned.
    EXPECT_EQ(channel->mode, ModeValue(ChannelMode::kOutput));
    EXPECT_EQ(m.dos.CountCalls(DosCall::kMoveFilePointer), 0);
    EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), 0);
    // The test asks the device for its information itself, to see that the raw bit was really set.
    // That call is recorded too, and the records are cleared before the writes are counted.
    EXPECT_NE(m.dos.GetDeviceInformation(channel->handle).value & kDeviceIsRaw, 0);

    m.dos.ClearCalls();
    WriteLine(m.table, 3, "ab");
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\n");
    WriteText(m.table, 3, "Name:");
    WriteLine(m.table, 3, "c");
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\nName:c\r\n");
    // With a buffer of one byte, each byte is a write of its own: "ab" and its line end make 4,
    // "Name:" makes 5, "c" and its line end make 3, together 12. The parentheses mean twelve
    // elements of value 1; braces would list the two numbers 12 and 1. No size of 0 appears, so
    // the device is not sent the cut that a disk file gets.
    EXPECT_EQ(m.WriteSizes(), std::vector<std::size_t>(12, 1));
    // The close finds nothing left to write, and nothing is cut.
    m.table.CloseChannel(3);
    EXPECT_EQ(m.WriteSizes(), std::vector<std::size_t>(12, 1));
    EXPECT_EQ(m.dos.DeviceOutput("PRN"), "ab\r\nName:c\r\n");
    m.ExpectNothingOpen();
  }
}

TEST(CharacterDeviceTest, InputReadsOneByteAtATime) {
  Machine m;
  m.dos.AddCharacterDevice("AUX");
  // The second line has no line end. ReadLine still has to return "cd" when the input runs out,
  // and only after that is the end of the file reported.
  m.dos.SetDeviceInput("AUX", "ab\r\ncd");
  m.table.OpenChannel("aux", 3, ChannelMode::kInput);
  EXPECT_EQ(m.table.FindChannel(3)->buffer_size, 1);
  EXPECT_EQ(ReadLine(m.table, 3).bytes(), "ab");
  EXPECT_EQ(ReadLine(m.table, 3).bytes(), "cd");
  // The end is reported as -1, the true value of the language being served, not as 1. The count of
  // seven reads below also shows that this question costs no further read after the last line has
  // met the end.
  EXPECT_EQ(AtEndOfFile(m.table, 3), -1);
  for (const DosCallRecord& record : m.dos.Calls()) {
    if (record.call == DosCall::kRead) {
      EXPECT_EQ(record.requested, 1u);
    }
  }
  EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), 7);  // six bytes and the end
  m.table.CloseChannel(3);
  m.ExpectNothingOpen();
}

// ---- The append positioning ---------------------------------------------

TEST(AppendPositioningTest, WritingStartsAtTheEndOrOnTheFirstMarkOfTheLast128Bytes) {
  // For a file of 300 bytes the window begins at 300 - 128 = 172. A mark at 171 lies just outside
  // and is ignored, so writing starts at 300. A mark at 172 is the window's first byte, and
  // writing starts on it. The mark at 100 is well outside.
  std::string mark_at_100(300, 'p');
  mark_at_100[100] = '\x1A';
  std::string mark_at_171(300, 'p');
  mark_at_171[171] = '\x1A';
  std::string mark_at_172(300, 'p');
  mark_at_172[172] = '\x1A';
  std::string q_at_172 = mark_at_172;
  // What the file should hold when "Q" lands on the mark: that one byte is replaced and the 127
  // bytes after it stay, as append does not shorten the file.
  q_at_172[172] = 'Q';
  // The same bound at the start of a file. With 128 bytes the window covers the whole file and
  // finds the mark at 0; with 129 bytes it starts at 1 and misses it, so writing starts at 129.
  std::string first_of_128 = std::string(1, '\x1A') + std::string(127, 'p');
  std::string first_of_129 = std::string(1, '\x1A') + std::string(128, 'p');
  const std::string long_text(600, 'n');

  // The start is the file offset of the first new byte. The reads follow from the contents: none
  // for an empty or missing file, one when the window holds a mark, and two when it does not, the
  // second meeting the end.
  struct Case {
    const char* what;
    std::optional<std::string> old;  // nothing: the file is missing
    std::string written;
    std::uint32_t start;  // where writing starts
    std::string after;
    int reads;  // DOS reads made by the positioning
  };
  // In "ab", mark, "xyz" writing starts at 2. One byte "c" replaces the mark and leaves "abcxyz".
  // The five bytes "cdefg" cover the mark and "xyz" and go one byte past the old end, giving
  // "abcdefg". With two marks the first one counts, so "Z" lands at 1 and the later mark stays.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "c\r\n", 0, "c\r\n", 0},
      {"empty file", "", "c\r\n", 0, "c\r\n", 0},
      {"no mark", "ab\r\n", "c\r\n", 4, "ab\r\nc\r\n", 2},
      {"a mark at the end", "ab\r\n\x1A", "c\r\n", 4, "ab\r\nc\r\n", 1},
      {"a mark inside, short text", "ab\x1Axyz", "c", 2, "abcxyz", 1},
      {"a mark inside, longer text", "ab\x1Axyz", "cdefg", 2, "abcdefg", 1},
      {"a mark inside, nothing written", "ab\x1Axyz", "", 2, "ab\x1Axyz", 1},
      {"two marks", "a\x1A" "b\x1A" "c", "Z", 1, "aZb\x1A" "c", 1},
      {"a mark before the window", mark_at_100, "Q", 300, mark_at_100 + "Q", 2},
      {"a mark just before the window", mark_at_171, "Q", 300, mark_at_171 + "Q", 2},
      {"a mark on the window's first byte", mark_at_172, "Q", 172, q_at_172, 1},
      {"128 bytes, mark first", first_of_128, "Q", 0, "Q" + first_of_128.substr(1), 1},
      {"129 bytes, mark first", first_of_129, "Q", 129, first_of_129 + "Q", 2},
      {"no mark, more than a buffer written", "ab\r\n", long_text, 4, "ab\r\n" + long_text, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    if (c.old) m.dos.PutFile("x.txt", *c.old);
    m.dos.ClearCalls();
    m.table.OpenChannel("x.txt", 4, ChannelMode::kAppend);

    // The positioning reads only the window, and once more to find its end.
    EXPECT_EQ(m.dos.CountCalls(DosCall::kRead), c.reads);
    std::size_t read_bytes = 0;
    std::vector<const DosCallRecord*> moves;
    for (const DosCallRecord& record : m.dos.Calls()) {
      if (record.call == DosCall::kRead) read_bytes += record.transferred;
      if (record.call == DosCall::kMoveFilePointer) moves.push_back(&record);
    }
    // The sum is of bytes transferred, not requested, so the second read, which meets the end and
    // brings nothing, adds 0. A positioning that read the whole file would exceed 128 on the rows
    // with 300 bytes.
    EXPECT_LE(read_bytes, 128u);
    ASSERT_FALSE(moves.empty());
    // The first move goes to the end, and its result is the size of the file, from which the start
    // of the window follows. The result of the last move is where writing begins.
    EXPECT_EQ(moves.front()->origin, SeekOrigin::kEnd);
    EXPECT_EQ(moves.front()->offset, 0);
    EXPECT_EQ(moves.back()->value, c.start);
    // An empty file is already positioned after the first move, and so is a missing one that was
    // just created. The other rows need all three moves.
    EXPECT_EQ(moves.size(), c.old && !c.old->empty() ? 3u : 1u);

    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->position, 0);
    // Without the truncate mark the first write-out does not cut the file. If append set it, the
    // old bytes after the starting point would be lost.
    EXPECT_FALSE(channel->truncate_mark);
    WriteText(m.table, 4, c.written);
    m.table.CloseChannel(4);
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // Append never cuts the file.
    for (std::size_t size : m.WriteSizes()) EXPECT_NE(size, 0u);
    m.ExpectNothingOpen();
  }
}

// ---- File already open --------------------------------------------------

TEST(FileAlreadyOpenTest, SameNumberInAnyMode) {
  // All nine pairs give 55, input after input included: the rule concerns the number, whatever the
  // file or the mode. It is separate from the rule on sharing a file between numbers.
  const std::vector<ChannelMode> modes = {ChannelMode::kInput, ChannelMode::kOutput,
                                          ChannelMode::kAppend};
  for (ChannelMode first : modes) {
    for (ChannelMode second : modes) {
      SCOPED_TRACE(std::string(ModeName(first)) + " then " + ModeName(second));
      Machine m;
      m.dos.PutFile("a.txt", "a");
      m.dos.PutFile("b.txt", "b");
      m.table.OpenChannel("a.txt", 7, first);
      EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("b.txt", 7, second); }), 55);
      // The count is limited to calls that name the second file, because opening "a.txt" has made
      // an open call of its own.
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen, "B.TXT"), 0);
      const FileChannel* channel = m.table.FindChannel(7);
      ASSERT_NE(channel, nullptr);
      EXPECT_EQ(channel->resolved_path, "C:\\a.txt");
      EXPECT_EQ(channel->mode, ModeValue(first));
      EXPECT_EQ(m.table.OpenCount(), 1u);
      EXPECT_EQ(m.dos.OpenHandleCount(), 1);
      EXPECT_EQ(m.space.used(), kBlock);
      m.table.CloseAllChannels();
      m.ExpectNothingOpen();
      // The second open may have been for output, which would have emptied "b.txt" at the close.
      // Its byte is still there, so the refused open left no trace on the disk.
      EXPECT_EQ(m.dos.FileBytes("b.txt"), "b");
    }
  }
}

TEST(FileAlreadyOpenTest, WritingRefusedWhileTheFileIsOpenUnderAnotherNumber) {
  // All of these lead to the same file from C:\DATA. They vary in letter case, in forward and back
  // slashes, in the steps "." and "..", and in whether drive and directory are given, so names
  // must be compared after they are resolved and without regard to case.
  const std::vector<std::string> spellings = {
      "tmpaddr.txt",           "TMPADDR.TXT",          ".\\tmpaddr.txt",
      "..\\DATA\\tmpaddr.txt", "sub\\..\\TmpAddr.Txt", "C:\\DATA\\TMPADDR.TXT",
      "c:/data/tmpaddr.txt",   "\\data\\tmpaddr.txt",
  };
  for (ChannelMode first : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
    for (ChannelMode second : {ChannelMode::kOutput, ChannelMode::kAppend}) {
      for (const std::string& spelling : spellings) {
        SCOPED_TRACE(std::string(ModeName(first)) + " under 2, then " + ModeName(second) +
                     " of " + spelling + " under 4");
        Machine m;
        // The subdirectory has to exist for the spelling that goes down into it and back up. The
        // current directory, set next, gives the relative spellings their meaning.
        m.dos.MakeDirectory("C:\\DATA\\SUB");
        m.dos.SetCurrentDirectory("C:\\DATA");
        m.dos.PutFile("C:\\DATA\\TMPADDR.TXT", "old\r\n");
        m.table.OpenChannel("tmpaddr.txt", 2, first);
        m.dos.ClearCalls();
        EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel(spelling, 4, second); }), 55);
        // The refusal comes from the table's own record of open files, before DOS sees the second
        // name. That is why it works on any DOS version and without any sharing support.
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
  Machine m;
  m.dos.PutFile("x.txt", "l1\r\nl2\r\n");
  m.table.OpenChannel("x.txt", 1, ChannelMode::kInput);
  m.table.OpenChannel("X.TXT", 2, ChannelMode::kInput);
  // The lines are read in the order 1, 2, 2, 1. Each channel has its own buffer and its own place
  // in the file, so reading ahead on one does not move the other.
  EXPECT_EQ(ReadLine(m.table, 1).bytes(), "l1");
  EXPECT_EQ(ReadLine(m.table, 2).bytes(), "l1");
  EXPECT_EQ(ReadLine(m.table, 2).bytes(), "l2");
  EXPECT_EQ(ReadLine(m.table, 1).bytes(), "l2");
  EXPECT_EQ(m.space.used(), 2 * kBlock);

  // Input while the same file is open for output or append elsewhere.
  m.table.OpenChannel("y.txt", 3, ChannelMode::kOutput);
  // The output open has just created "y.txt", so the input open finds it. The order matters:
  // writing second would be refused with 55, while reading second is allowed.
  m.table.OpenChannel("y.txt", 4, ChannelMode::kInput);
  m.table.OpenChannel("z.txt", 5, ChannelMode::kAppend);
  m.table.OpenChannel(".\\Z.TXT", 6, ChannelMode::kInput);
  EXPECT_EQ(m.table.OpenCount(), 6u);
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();

  // Once closed, the file may be opened for writing again.
  m.table.OpenChannel("x.txt", 1, ChannelMode::kInput);
  m.table.CloseChannel(1);
  m.table.OpenChannel("x.txt", 2, ChannelMode::kOutput);
  m.table.CloseChannel(2);
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "");
  m.ExpectNothingOpen();
}

// ---- Closing ------------------------------------------------------------

TEST(CloseChannelTest, NumberWithoutAChannelIsPassedOver) {
  Machine m;
  m.dos.PutFile("x.txt", "abc");
  // Free numbers and numbers out of range are treated alike: no error and no DOS call. OpenChannel
  // differs here, as it gives 52 for 0, 256 and negative numbers.
  for (FileNumber number : {1, 7, 255, 0, 256, -3}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(number); }), 0);
  }
  EXPECT_TRUE(m.dos.Calls().empty());

  m.table.OpenChannel("x.txt", 7, ChannelMode::kOutput);
  WriteText(m.table, 7, "new");
  m.table.CloseChannel(7);
  m.dos.ClearCalls();
  // A second close of the same number must not flush or cut again. The file still holds "new" and
  // DOS is not called.
  EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(7); }), 0);
  EXPECT_TRUE(m.dos.Calls().empty());
  EXPECT_EQ(m.dos.FileBytes("x.txt"), "new");
  m.ExpectNothingOpen();
}

TEST(CloseChannelTest, FailuresReleaseTheChannel) {
  // One failing close. The cause is either a planted fault or a lack of disk room, and the last
  // field is what the disk holds afterwards, which shows how far the close got.
  struct Case {
    const char* what;
    ChannelMode mode;
    DosVersion version;
    std::optional<Fault> fault;  // on a call naming X.TXT after "hello" is written
    std::optional<std::uint64_t> room;  // disk room left once the channel is open
    int error;
    std::string after;
  };
  constexpr auto kIn = ChannelMode::kInput;
  constexpr auto kOut = ChannelMode::kOutput;
  constexpr auto kApp = ChannelMode::kAppend;
  // For output a refused cut leaves "old content" whole, while a failure in the second write finds
  // the file already cut. A short write of 2 bytes leaves "he" and gives 61, and so does one of 0
  // bytes. For append with room for 4 bytes, "hell" of "hello" reaches the disk, again with 61.
  const std::vector<Case> cases = {
      // Output: the first write is the cut, the second the buffered bytes.
      {"cut refused", kOut, kDos330, Fault{DosCall::kWrite, 1, Refused(6)}, {}, 75, "old content"},
      {"cut refused, extended 33", kOut, kDos330, Fault{DosCall::kWrite, 1, Refused(5, 33)}, {},
       70, "old content"},
      {"write refused", kOut, kDos330, Fault{DosCall::kWrite, 2, Refused(6)}, {}, 75, ""},
      {"write refused, extended 33", kOut, kDos330, Fault{DosCall::kWrite, 2, Refused(5, 33)},
       {}, 70, ""},
      {"write refused, extended 32", kOut, kDos330, Fault{DosCall::kWrite, 2, Refused(5, 32)},
       {}, 70, ""},
      {"write refused, extended 33", kOut, kDos210, Fault{DosCall::kWrite, 2, Refused(5, 33)},
       {}, 75, ""},
      {"short write", kOut, kDos330, Fault{DosCall::kWrite, 2, DosFailure::ShortWrite(2)}, {},
       61, "he"},
      {"nothing written", kOut, kDos330, Fault{DosCall::kWrite, 2, DosFailure::ShortWrite(0)},
       {}, 61, ""},
      {"close refused", kOut, kDos330, Fault{DosCall::kClose, 1, Refused(6)}, {}, 75, "hello"},
      {"close refused, extended 32", kOut, kDos330, Fault{DosCall::kClose, 1, Refused(6, 32)},
       {}, 70, "hello"},
      {"close refused, extended 32", kOut, kDos210, Fault{DosCall::kClose, 1, Refused(6, 32)},
       {}, 75, "hello"},
      // Append: no cut; the bytes go after the old content.
      {"write refused", kApp, kDos330, Fault{DosCall::kWrite, 1, Refused(6)}, {}, 75,
       "old content"},
      {"write refused, extended 33", kApp, kDos330, Fault{DosCall::kWrite, 1, Refused(5, 33)},
       {}, 70, "old content"},
      {"short write", kApp, kDos330, Fault{DosCall::kWrite, 1, DosFailure::ShortWrite(2)}, {},
       61, "old contenthe"},
      {"full disk", kApp, kDos330, std::nullopt, 4, 61, "old contenthell"},
      {"close refused", kApp, kDos330, Fault{DosCall::kClose, 1, Refused(6)}, {}, 75,
       "old contenthello"},
      // Input: only the close.
      {"close refused", kIn, kDos330, Fault{DosCall::kClose, 1, Refused(6)}, {}, 75,
       "old content"},
      {"close refused, extended 33", kIn, kDos330, Fault{DosCall::kClose, 1, Refused(6, 33)}, {},
       70, "old content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + c.what + " (DOS " +
                 std::to_string(c.version.major) + ")");
    Machine m(c.version);
    m.dos.PutFile("x.txt", "old content");
    m.table.OpenChannel("x.txt", 4, c.mode);
    if (c.mode != ChannelMode::kInput) WriteText(m.table, 4, "hello");
    // The fault is planted after the text is written. The five bytes still wait in the 512-byte
    // buffer, so the writes it counts all belong to the close. An open of an existing file made no
    // close call that could be mistaken for this one.
    if (c.fault) m.dos.Fail(c.fault->call, "X.TXT", c.fault->occurrence, c.fault->failure);
    if (c.room) m.dos.SetDiskRoom('C', *c.room);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), c.error);
    EXPECT_EQ(m.dos.PendingFaultCount(), 0u);
    EXPECT_EQ(m.table.FindChannel(4), nullptr);
    m.ExpectNothingOpen();
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.after);
    // Released: the loop at the end of a run meets nothing more.
    m.dos.ClearCalls();
    // A failed close has released the channel all the same. If it stayed in the table, the closing
    // at the end of a run would try the same failing file again and raise the error a second time.
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), 0);
    EXPECT_TRUE(m.dos.Calls().empty());
  }
}

// ---- The truncate mark --------------------------------------------------

class TruncateTest : public ::testing::Test {
 protected:
  // The old content is in capitals and the new text in small letters, so a leftover old byte would
  // be visible. The 600 bytes of text exceed the buffer of 512 and force one write-out before the
  // close. The calls of the open are cleared so that the write sizes start with the test's own
  // writes.
  void SetUp() override {
    for (int i = 0; i < 1000; ++i) old_.push_back(static_cast<char>('A' + i % 26));
    for (int i = 0; i < 600; ++i) text_.push_back(static_cast<char>('a' + i % 26));
    m_.dos.PutFile("x.txt", old_);
    m_.table.OpenChannel("x.txt", 2, ChannelMode::kOutput);
    m_.dos.ClearCalls();
  }

  Machine m_;
  std::string old_;   // 1000 bytes
  std::string text_;  // 600 bytes
};

TEST_F(TruncateTest, TenBytesWrittenLeaveExactlyThoseTenBytes) {
  WriteText(m_.table, 2, text_.substr(0, 10));
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), old_);  // still the old content until the close
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 10));
  // The cut comes directly before the first bytes, as a write of size 0 at the start of the file.
  // Without it the file would keep 990 of its old bytes after the ten new ones.
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 10}));
}

TEST_F(TruncateTest, ClosedUnwrittenLeavesAnEmptyFile) {
  // No byte was ever buffered, yet the close still has to carry out the cut that the open only
  // marked. Otherwise a file opened for output and closed at once would keep its old content.
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), "");
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0}));
}

TEST_F(TruncateTest, FirstWriteOutCutsTheFile) {
  WriteText(m_.table, 2, text_);
  // The full buffer of 512 bytes goes out during the writing, and the other 600 - 512 = 88 wait
  // for the close. The cut is made once: the list of sizes holds a single 0.
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 512));
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 512}));
  m_.table.CloseChannel(2);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_);
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 512, 88}));
}

TEST_F(TruncateTest, FailedCutIsTriedAgainByTheNextFlush) {
  // The first write-out begins with the cut, which is refused, so the 512 buffered bytes are not
  // written and the old file is untouched. The truncate mark has to stay set for the next attempt.
  m_.dos.Fail(DosCall::kWrite, "X.TXT", 1, Refused(6));
  EXPECT_EQ(ErrorOf([&] { WriteText(m_.table, 2, text_); }), 75);
  EXPECT_NE(m_.table.FindChannel(2), nullptr);
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), old_);
  m_.table.CloseChannel(2);
  // The sizes are the refused cut, the repeated cut and the buffered block. The 88 bytes of the
  // text that came after the full buffer are missing, because the error ended WriteText before it
  // took them in.
  EXPECT_EQ(m_.WriteSizes(), (std::vector<std::size_t>{0, 0, 512}));
  EXPECT_EQ(m_.dos.FileBytes("x.txt"), text_.substr(0, 512));
  m_.ExpectNothingOpen();
}

TEST(TruncateMissingFileTest, OutputCreatesTheFileAndAnUnwrittenCloseLeavesItEmpty) {
  Machine m;
  m.table.OpenChannel("new.txt", 1, ChannelMode::kOutput);
  // The create step makes the file during the open, so it is on the disk before anything is
  // written or closed.
  EXPECT_EQ(m.dos.FileBytes("new.txt"), "");
  m.table.CloseChannel(1);
  EXPECT_EQ(m.dos.FileBytes("new.txt"), "");
  EXPECT_EQ(m.dos.AllFiles(), std::vector<std::string>{"C:\\NEW.TXT"});
  m.ExpectNothingOpen();
}

// ---- Device failures through DeviceErrorHandler -------------------------

struct DeviceFailureCase {
  // A device failure as the simulated DOS raises it, with the run error that DeviceErrorHandler
  // should make of it.
  const char* what;
  DosFailure failure;
  int error;
  // Whether a failure met while a channel is being closed also releases that channel. It has no
  // bearing on a failure during the open itself, which leaves no channel, or on a write-out in the
  // middle of writing, which leaves the channel open.
  bool releases;
};

const std::vector<DeviceFailureCase>& DeviceFailures() {
  // The same device code can give two errors. Not ready is 71 on a disk but 24 when the attribute
  // word 0x8000 marks a character device. A general failure becomes 70 when its extended code is
  // 32. The errors 57, 70, 71 and 72 release the channel; 24, 25, 27 and 68 do not.
  static const std::vector<DeviceFailureCase> cases = {
      {"not ready, disk", DosFailure::Critical(device_error::kNotReady), 71, true},
      {"unknown media, disk", DosFailure::Critical(device_error::kUnknownMedia), 72, true},
      {"write-protected", DosFailure::Critical(device_error::kWriteProtected), 70, true},
      {"sharing violation", DosFailure::CriticalWithExtended(device_error::kGeneralFailure, 32),
       70, true},
      {"CRC error", DosFailure::Critical(device_error::kCrcError), 57, true},
      {"read fault", DosFailure::Critical(device_error::kReadFault), 57, true},
      {"no such unit", DosFailure::Critical(device_error::kUnknownUnit), 68, false},
      {"out of paper", DosFailure::Critical(device_error::kOutOfPaper, false, 0x8000), 27, false},
      {"write fault", DosFailure::Critical(device_error::kWriteFault), 25, false},
      {"not ready, character device",
       DosFailure::Critical(device_error::kNotReady, false, 0x8000), 24, false},
  };
  return cases;
}

TEST(DeviceFailureTest, DuringTheOpenNoChannelIsLeft) {
  for (const DeviceFailureCase& c : DeviceFailures()) {
    for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
      for (DosCall call : {DosCall::kOpen, DosCall::kCreate}) {
        // Input has no create step, so a fault planted there would not fire and the open would
        // simply give 53.
        if (mode == ChannelMode::kInput && call == DosCall::kCreate) continue;
        SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode) + ", in " +
                     std::string(DosCallName(call)));
        Machine m;
        m.HandleDeviceFailures();
        // The file is there for a failure in the first open. For a failure in the create step it
        // must be absent, because the table goes on to create a file when the open has found none.
        if (call == DosCall::kOpen) m.dos.PutFile("x.txt", "old");
        m.dos.Fail(call == DosCall::kCreate ? CreateStep(kDos330) : call, "X.TXT", 1, c.failure);
        EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, mode); }), c.error);
        EXPECT_EQ(m.table.FindChannel(4), nullptr);
        // This holds for each failure, whatever its releases value: the channel under construction
        // is not yet in the table, so its block has to be given back here or nothing else would do
        // it.
        m.ExpectNothingOpen();
        EXPECT_EQ(m.dos.FileBytes("x.txt"),
                  call == DosCall::kOpen ? std::optional<std::string>("old") : std::nullopt);
        EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
      }
    }
  }
}

TEST(DeviceFailureTest, DrivesThatAreNotReadyOrWriteProtected) {
  struct Case {
    const char* what;
    bool write_protected;  // else not ready
    bool exists;
    ChannelMode mode;
    int error;
  };
  // A write-protected disk can still be read, so input succeeds. Output and append fail with 70 at
  // the open, not at the first write, since they ask for write access. On a drive that is not
  // ready, append gives 71 even for a missing file and does not go on to create it.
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
    SCOPED_TRACE(std::string(c.what) + ", " + ModeName(c.mode));
    Machine m;
    m.HandleDeviceFailures();
    if (c.exists) m.dos.PutFile("x.txt", "old");
    if (c.write_protected) {
      m.dos.SetWriteProtected('C', true);
    } else {
      m.dos.SetNotReady('C', true);
    }
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, c.mode); }), c.error);
    if (c.error == 0) m.table.CloseChannel(4);
    m.ExpectNothingOpen();
    m.dos.SetWriteProtected('C', false);
    m.dos.SetNotReady('C', false);
    EXPECT_EQ(m.dos.FileBytes("x.txt"), c.exists ? std::optional<std::string>("old") : std::nullopt);
  }
}

TEST(DeviceFailureTest, DuringAWriteOutTheChannelStaysOpen) {
  // A write-out in the middle of writing: no note holds the channel.
  for (const DeviceFailureCase& c : DeviceFailures()) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.HandleDeviceFailures();
    m.table.OpenChannel("x.txt", 4, ChannelMode::kOutput);
    // Planted once the channel is open, so the count starts with the write-out: write 1 is the cut
    // and write 2 the block of 512 bytes.
    m.dos.Fail(DosCall::kWrite, "X.TXT", 2, c.failure);  // the block after the cut
    // One byte more than the buffer holds, which forces a write-out from within WriteText. The
    // channel stays open for every failure in the list, even those that would release it during a
    // close.
    EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 4, std::string(513, 'w')); }), c.error);
    const FileChannel* channel = m.table.FindChannel(4);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    EXPECT_EQ(m.space.used(), kBlock);
    // The planted failure has been used up, so this close can write what is still buffered and
    // give everything back.
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
    m.ExpectNothingOpen();
  }
}

TEST(DeviceFailureTest, DuringACloseReleaseRulesAndOneMoreClose) {
  // A place in the close of an output channel that has text waiting: its calls are a cut, a write
  // of the buffer and a close of the handle, in that order.
  struct Where {
    const char* what;
    DosCall call;
    int occurrence;
  };
  const std::vector<Where> places = {
      {"the cut", DosCall::kWrite, 1},
      {"the write of the buffer", DosCall::kWrite, 2},
      {"the close of the handle", DosCall::kClose, 1},
  };
  for (const DeviceFailureCase& c : DeviceFailures()) {
    for (const Where& where : places) {
      // Then: nothing more, or a second close that also fails.
      for (bool second_fails : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " in " + where.what +
                     (second_fails ? ", the second close failing too" : ""));
        Machine m;
        m.HandleDeviceFailures();
        m.dos.PutFile("x.txt", "old");
        m.table.OpenChannel("x.txt", 4, ChannelMode::kOutput);
        WriteText(m.table, 4, "hello");
        // Taken before the close, so that the handle can be checked afterwards without depending
        // on what the failed close did to the channel.
        const DosHandle handle = m.table.FindChannel(4)->handle;
        m.dos.Fail(where.call, "X.TXT", where.occurrence, c.failure);
        EXPECT_EQ(ErrorOf([&] { m.table.CloseChannel(4); }), c.error);
        // The note must be taken back even though the close ended with an error. A stale one would
        // make the handler connect a later failure with this channel.
        EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
        if (c.releases) {
          EXPECT_EQ(m.table.FindChannel(4), nullptr);
          m.ExpectNothingOpen();
          // Nothing is left for a second close in this case, so both passes of the inner loop end
          // here.
          continue;
        }
        // Released nothing: the channel stays for exactly one more close.
        ASSERT_NE(m.table.FindChannel(4), nullptr);
        EXPECT_TRUE(m.dos.IsOpen(handle));
        EXPECT_EQ(m.table.OpenCount(), 1u);
        EXPECT_EQ(m.space.used(), kBlock);
        if (second_fails) {
          // Counting starts anew with each planted fault, so occurrence 1 is the next close call
          // even where the first attempt had already reached one. The second attempt raises the
          // error again but releases the channel this time, so a lasting device failure cannot
          // keep a program from ending.
          m.dos.Fail(DosCall::kClose, "X.TXT", 1, c.failure);
          EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), c.error);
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

TEST(DeviceFailureTest, DuringTheAppendPositioning) {
  for (const DeviceFailureCase& c : DeviceFailures()) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.HandleDeviceFailures();
    m.dos.PutFile("x.txt", "ab\r\n");
    // The first read is the one of the window. At this moment the table notes the channel as being
    // closed, so the handler applies the same rules on release as for a failing close.
    m.dos.Fail(DosCall::kRead, "X.TXT", 1, c.failure);
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 4, ChannelMode::kAppend); }), c.error);
    EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
    if (c.releases) {
      EXPECT_EQ(m.table.FindChannel(4), nullptr);
      m.ExpectNothingOpen();
    } else {
      // For the errors that do not release, a failed open leaves the channel in the table, and the
      // next CloseAllChannels gives it back. Both ways end with nothing open and the file
      // unchanged.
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
  Machine m;
  // A snapshot taken inside the handler. The number and the path are copied because a half-built
  // channel is gone once its open has failed. The two pointers may afterwards be compared with
  // null but not followed.
  struct Seen {
    const FileChannel* opened = nullptr;
    const FileChannel* closed = nullptr;
    FileNumber number = 0;
    std::string path;
    bool in_table = false;
  };
  std::vector<Seen> seen;
  // This handler takes the place of DeviceErrorHandler: it records the notes and lets the DOS call
  // fail, so the table goes on along its ordinary path for a refused call. The exact run error
  // does not matter to this test, which is why the calls below are checked just for not being 0.
  m.dos.SetCriticalErrorHandler([&](const CriticalError&) {
    Seen s;
    s.opened = m.table.ChannelBeingOpened();
    s.closed = m.table.ChannelBeingClosed();
    const FileChannel* noted = s.opened != nullptr ? s.opened : s.closed;
    if (noted != nullptr) {
      s.number = noted->number;
      s.path = noted->resolved_path;
      // Compares addresses, so it is true when the table holds this very channel. A half-built
      // channel gives false, since its number is not yet found.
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
  EXPECT_NE(ErrorOf([&] { m.table.OpenChannel("a.txt", 3, ChannelMode::kInput); }), 0);
  m.dos.Fail(CreateStep(kDos330), "B.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { m.table.OpenChannel("b.txt", 4, ChannelMode::kOutput); }), 0);
  // The append positioning reads with the channel noted as being closed.
  m.dos.Fail(DosCall::kRead, "C.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { m.table.OpenChannel("c.txt", 5, ChannelMode::kAppend); }), 0);
  // A write-out while writing notes nothing; one during the close does.
  m.table.OpenChannel("d.txt", 6, ChannelMode::kOutput);
  // The first write on the new channel is the cut before the full buffer. It fails inside
  // WriteText, where no note is set, and channel 6 stays open for the close that follows.
  m.dos.Fail(DosCall::kWrite, "D.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { WriteText(m.table, 6, std::string(513, 'd')); }), 0);
  // In this close the cut and the buffered block now succeed, and the failure comes at the handle,
  // with the channel noted as being closed.
  m.dos.Fail(DosCall::kClose, "D.TXT", 1, failure);
  EXPECT_NE(ErrorOf([&] { m.table.CloseChannel(6); }), 0);

  // One record for each planted failure, in the order they were met: the open of "a.txt", the
  // create of "b.txt", the read of "c.txt", then the write and the close of "d.txt". The indexes
  // below depend on that order.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_NE(seen[0].opened, nullptr);
  EXPECT_EQ(seen[0].closed, nullptr);
  EXPECT_EQ(seen[0].number, 3);
  EXPECT_EQ(seen[0].path, "C:\\a.txt");
  EXPECT_FALSE(seen[0].in_table);

  EXPECT_NE(seen[1].opened, nullptr);
  EXPECT_EQ(seen[1].closed, nullptr);
  EXPECT_EQ(seen[1].number, 4);
  EXPECT_EQ(seen[1].path, "C:\\b.txt");
  EXPECT_FALSE(seen[1].in_table);

  EXPECT_EQ(seen[2].opened, nullptr);
  EXPECT_NE(seen[2].closed, nullptr);
  EXPECT_EQ(seen[2].number, 5);
  EXPECT_TRUE(seen[2].in_table);

  // Without a note the handler has no channel to release, which is what keeps a channel open when
  // a write-out fails in the middle of writing.
  EXPECT_EQ(seen[3].opened, nullptr);
  EXPECT_EQ(seen[3].closed, nullptr);

  EXPECT_EQ(seen[4].opened, nullptr);
  EXPECT_NE(seen[4].closed, nullptr);
  EXPECT_EQ(seen[4].number, 6);
  EXPECT_TRUE(seen[4].in_table);

  EXPECT_EQ(m.table.ChannelBeingOpened(), nullptr);
  EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
  m.table.CloseAllChannels();
  m.ExpectNothingOpen();
}

// ---- Blocks in the string space -----------------------------------------

TEST(ChannelBlockTest, BlockMustFitAndGoesBackOnClose) {
  // The capacity decides the result. The channels before the last must fit, and the last one
  // either fills the space exactly or lacks a single byte.
  struct Case {
    std::uint32_t capacity;
    std::optional<int> buffer;
    int channels;  // opened one after another
    int error;     // of the last one
  };
  // A channel takes its buffer and 38 bytes more. One default channel therefore needs 550 and two
  // need 1100, a buffer of 100 needs 138, a buffer of 1 needs 39 and the largest needs 32805. Each
  // of these fits exactly, and one byte less gives 7.
  const std::vector<Case> cases = {
      {549, std::nullopt, 1, 7},   {550, std::nullopt, 1, 0}, {1099, std::nullopt, 2, 7},
      {1100, std::nullopt, 2, 0},  {137, 100, 1, 7},          {138, 100, 1, 0},
      {38, 1, 1, 7},               {39, 1, 1, 0},             {58090, 32767, 1, 0},
      {32804, 32767, 1, 7},        {32805, 32767, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.channels) +
                 " channel(s)");
    Machine m(kDos330, c.capacity);
    m.dos.PutFile("x.txt", "abc");
    // Opens all but the last channel, under the numbers from 1 up. With one channel the loop does
    // nothing. Input is used because it is the mode in which several numbers may share one file.
    for (int i = 1; i < c.channels; ++i) m.table.OpenChannel("x.txt", i, ChannelMode::kInput, c.buffer);
    const std::uint32_t before = m.space.used();
    m.dos.ClearCalls();
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 9, ChannelMode::kInput, c.buffer); }),
              c.error);
    if (c.error != 0) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kOpen), 0);
      // A block that does not fit must not be taken in part: the space in use is the same as
      // before, and DOS has not been asked for a handle.
      EXPECT_EQ(m.space.used(), before);
      EXPECT_EQ(m.table.FindChannel(9), nullptr);
    }
    m.table.CloseAllChannels();
    m.ExpectNothingOpen();
  }

  // Texts and blocks share the space.
  Machine m(kDos330, 600);
  m.dos.PutFile("x.txt", "abc");
  {
    // The 50 characters take 52 bytes in the space, and 52 + 550 = 602 is more than the capacity
    // of 600, so the open gives 7. The inner scope ends the text's life and gives its bytes back,
    // after which the same open fits.
    const TextLine text(m.space, std::string(50, 't'));  // 52
    EXPECT_EQ(ErrorOf([&] { m.table.OpenChannel("x.txt", 1, ChannelMode::kInput); }), 7);
  }
  m.table.OpenChannel("x.txt", 1, ChannelMode::kInput);
  EXPECT_EQ(m.space.used(), kBlock);
  m.table.CloseChannel(1);
  m.ExpectNothingOpen();
}

}  // namespace
}  // namespace trovelin
