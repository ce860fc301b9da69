// CopyLines against the loop of end tests, reads and writes that it stands
// for: random files with every kind of line end, long lines and blocks
// boundaries, string spaces that run out, disks that fill, and each DOS call
// of a copy refused in turn. Both must leave the same bytes, the same rooms,
// the same string space, the same DOS calls and the same failure at the
// same call site.
#include "linefile/line_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "errors/error_address.h"
#include "errors/run_error.h"
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"
#include "tests/support/channel_machine.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

constexpr FileNumber kFrom = 1;
constexpr FileNumber kTo = 2;
constexpr CopySites kSites{.at_end = 0x0101, .read = 0x0202, .write = 0x0303};

// Every line shown to it, with its number: "0=bytes|1=bytes|".
class RecordingWatch final : public LineWatch {
 public:
  RecordingWatch() : LineWatch(EveryByte()) {}
  void Seen(std::size_t number, std::string_view line) override {
    shown += std::to_string(number) + "=" + std::string(line) + "|";
  }
  std::string shown;

 private:
  static std::string_view EveryByte() {
    static const std::string every = [] {
      std::string bytes;
      for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
      return bytes;
    }();
    return every;
  }
};

// The loop that CopyLines stands for, written out; every line read is
// recorded as a watch that wants every line is shown it.
void CopyStepByStep(ChannelTable& table, KeptRoom& kept, RecordingWatch& watch) {
  std::string bytes;
  for (std::size_t number = 0;; ++number) {
    EnterCallSite(kSites.at_end);
    if (AtEndOfFile(table, kFrom) != 0) return;
    EnterCallSite(kSites.read);
    kept.Add(ReadLineInto(table, kFrom, bytes));
    watch.Look(number, bytes);
    EnterCallSite(kSites.write);
    WriteLine(table, kTo, bytes);
  }
}

struct Setting {
  std::string file;
  std::uint32_t capacity = kFullStringSpaceBytes;
  std::optional<std::uint64_t> disk_room;   // for the bytes of the copy
  std::optional<std::size_t> refused_call;  // counted from the first call of the copy
};

// What a copy left behind, shown as one text so that a difference names
// what differs.
std::string Outcome(const Setting& setting, bool by_copy_lines) {
  ChannelMachine m(kDos330, setting.capacity);
  m.dos.PutFile("in.txt", setting.file);
  m.table.OpenChannel({.name = "in.txt", .number = kFrom, .mode = ChannelMode::kInput});
  m.table.OpenChannel({.name = "out.txt", .number = kTo, .mode = ChannelMode::kOutput});
  if (setting.disk_room) m.dos.SetDiskRoom('C', *setting.disk_room);
  m.dos.ClearCalls();
  if (setting.refused_call) m.dos.FailCallAt(*setting.refused_call, DosFailure::Refusal(5));
  EnterCallSite(0);
  KeptRoom kept;
  RecordingWatch watch;
  std::string outcome;
  try {
    if (by_copy_lines) {
      CopyLines(m.table, kFrom, kTo, kSites, kept, &watch);
    } else {
      CopyStepByStep(m.table, kept, watch);
    }
    outcome = "copied";
  } catch (const RunError& failure) {
    outcome = "error " + std::to_string(failure.number);
  }
  outcome += " at " + std::to_string(CurrentErrorAddress().offset) + "; lines kept " +
             std::to_string(kept.count()) + " taking " + std::to_string(kept.cost());
  outcome += "; lines shown " + watch.shown;
  outcome += "; space used " + std::to_string(m.space.used()) + "; calls";
  for (const DosCallRecord& call : m.dos.Calls()) {
    outcome += " " + std::to_string(static_cast<int>(call.call)) + ":" +
               std::to_string(call.requested) + "/" + std::to_string(call.transferred) +
               (call.failed ? "!" : "");
  }
  outcome += "; written " + m.dos.FileBytes("out.txt").value_or("(none)");
  // What the channels hold: a close after a failure still writes out the
  // output's buffer, and the input's read position says what was consumed.
  if (const FileChannel* input = m.table.FindChannel(kFrom)) {
    outcome += "; input at " + std::to_string(input->position) + " of " +
               std::to_string(input->byte_count);
  }
  if (const FileChannel* output = m.table.FindChannel(kTo)) {
    outcome += "; buffered " +
               std::string(output->buffer.begin(), output->buffer.begin() + output->position);
  }
  return outcome;
}

void ExpectSameOutcome(const Setting& setting) {
  EXPECT_EQ(Outcome(setting, true), Outcome(setting, false));
}

// Lines of mostly letters, with every byte that has a rule of its own
// somewhere, some lines longer than a stage or a block.
std::string RandomFile(std::mt19937& random) {
  const std::string specials = std::string("\r\n\0\x1A\t\x7F\x80\xFF", 8);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string file;
  const int lines = std::uniform_int_distribution<int>(0, 40)(random);
  for (int line = 0; line < lines; ++line) {
    const int kind = percent(random);
    const std::size_t length = kind < 5 ? std::size_t{0}
                               : kind < 15
                                   ? std::uniform_int_distribution<std::size_t>(250, 600)(random)
                                   : std::uniform_int_distribution<std::size_t>(1, 90)(random);
    for (std::size_t i = 0; i < length; ++i) {
      file += percent(random) < 3
                  ? specials[static_cast<std::size_t>(percent(random)) % specials.size()]
                  : static_cast<char>('a' + i % 26);
    }
    const int end = percent(random);
    file += end < 80 ? "\r\n" : end < 90 ? "\r" : end < 95 ? "\n\r" : "";
  }
  return file;
}

TEST(LineCopy, RandomFilesAsTheStepByStepLoop) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 1500; ++round) {
    Setting setting;
    setting.file = RandomFile(random);
    if (round % 3 == 1) {
      // Room for the two channel blocks and a few lines.
      setting.capacity = 2 * kBlock + std::uniform_int_distribution<std::uint32_t>(0, 3000)(random);
    }
    if (round % 4 == 2) {
      setting.disk_room =
          std::uniform_int_distribution<std::uint64_t>(0, setting.file.size() + 20)(random);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(setting.file.size()) +
                 " bytes");
    ExpectSameOutcome(setting);
  }
}

// Every DOS call of the copy of a file of some blocks refused in turn: the
// reads of both, the writes of the whole lines moved from buffer to buffer.
TEST(LineCopy, EachCallRefusedInTurn) {
  std::string file;
  for (int line = 0; line < 60; ++line) {
    file += std::string(static_cast<std::size_t>(20 + line * 7 % 90), 'q') + "\r\n";
  }
  Setting plain;
  plain.file = file;
  ChannelMachine m;
  m.dos.PutFile("in.txt", file);
  m.table.OpenChannel({.name = "in.txt", .number = kFrom, .mode = ChannelMode::kInput});
  m.table.OpenChannel({.name = "out.txt", .number = kTo, .mode = ChannelMode::kOutput});
  m.dos.ClearCalls();
  KeptRoom kept;
  CopyLines(m.table, kFrom, kTo, kSites, kept);
  const std::size_t calls = m.dos.Calls().size();
  ASSERT_GT(calls, 10u);
  for (std::size_t refused = 0; refused < calls; ++refused) {
    SCOPED_TRACE("call " + std::to_string(refused) + " refused");
    Setting setting = plain;
    setting.refused_call = refused;
    ExpectSameOutcome(setting);
  }
}

// The output buffer runs ahead of the input block by the LF that a lone CR
// gains, or behind it by the 0x00 bytes dropped; then the room of the output
// buffer, not the input block, decides whether a line goes in one step. Every
// alignment of a run of short lines with both buffers' ends, and long lines
// around the edge of a block.
TEST(LineCopy, LinesAtTheEdgesOfBothBuffers) {
  const std::vector<std::string> shifts = {"", "x\r", "x\rx\r", std::string(1, '\0'),
                                           std::string(3, '\0')};
  for (const std::string& shift : shifts) {
    for (std::size_t offset = 0; offset < 102; ++offset) {
      Setting setting;
      setting.file = shift + std::string(offset, 'y') + "\r\n";
      for (int line = 0; line < 8; ++line) setting.file += std::string(100, 'z') + "\r\n";
      SCOPED_TRACE("offset " + std::to_string(offset));
      ExpectSameOutcome(setting);
    }
  }
  for (std::size_t first = 500; first <= 515; ++first) {
    for (const char* end : {"\r\n", "\r", "\r\x1A", "\n\r"}) {
      Setting setting;
      setting.file = std::string(first - 2, 'a') + "\r\n" + std::string(8, 'b') + end + "cc\r\n";
      SCOPED_TRACE(std::to_string(first) + " bytes first");
      ExpectSameOutcome(setting);
      setting.capacity = 2 * kBlock + static_cast<std::uint32_t>(first) + 4;
      ExpectSameOutcome(setting);
    }
  }
}

int ErrorOfCopy(ChannelTable& table, FileNumber from, FileNumber to, KeptRoom& kept) {
  try {
    CopyLines(table, from, to, kSites, kept);
  } catch (const RunError& failure) {
    return failure.number;
  }
  return 0;
}

// A copy onto a channel that does not take lines fails as the write would,
// and one from a number without a channel as the end test would.
TEST(LineCopy, ChannelsThatTheStepsRefuse) {
  ChannelMachine m;
  m.dos.PutFile("in.txt", "a\r\nb\r\n");
  m.table.OpenChannel({.name = "in.txt", .number = kFrom, .mode = ChannelMode::kInput});
  KeptRoom kept;
  EXPECT_EQ(ErrorOfCopy(m.table, kFrom, 3, kept), error::kBadFileNameOrNumber);
  m.dos.PutFile("other.txt", "x\r\n");
  m.table.OpenChannel({.name = "other.txt", .number = 3, .mode = ChannelMode::kInput});
  EXPECT_EQ(ErrorOfCopy(m.table, kFrom, 3, kept), error::kBadFileMode);
  EXPECT_EQ(ErrorOfCopy(m.table, 4, kFrom, kept), error::kBadFileNameOrNumber);
}

}  // namespace
}  // namespace trovelin
