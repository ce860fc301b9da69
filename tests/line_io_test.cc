// AtEndOfFile, ReadLine, WriteText and WriteLine over channels on the
// simulated DOS: the line rules, block boundaries, long lines and the string
// space, the mode errors, the DOS failure and short-write rules, the bytes
// written, and the DOS calls that reading and writing cost.
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "linefile/channel_table.h"
#include "tests/support/channel_machine.h"
#include "tests/support/expected_texts.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// Text bytes with control bytes spelt out, for test messages.
std::string Shown(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    switch (c) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\0': shown += "<00>"; break;
      case '\x1A': shown += "<1A>"; break;
      default: shown.push_back(c);
    }
  }
  // The limit applies to the spelt-out form, but the count is that of the original bytes: 600
  // letters show as their first 40 and "... (600)".
  return shown.size() > 60 ? shown.substr(0, 40) + "... (" + std::to_string(bytes.size()) + ")"
                           : shown;
}

// `length` letters, varied so that a byte out of place shows.
std::string Letters(std::size_t length, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // The pattern repeats after 26 bytes. A later first letter runs on past 'z': 20 bytes from 'z'
    // end at 0x8D, which still avoids the four bytes that have line rules.
    text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
  }
  return text;
}

// ---- Reading ------------------------------------------------------------

struct ReadCase {
  std::string bytes;
  // An empty list means that the file is at its end from the start; a list holding one empty
  // string means that one empty line is read first.
  std::vector<std::string> lines;
};

// Reads every line of `c.bytes`, with and without looking ahead by
// AtEndOfFile (twice before each line), and checks the end and the reads.
void ExpectLines(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    for (bool look_ahead : {true, false}) {
      SCOPED_TRACE(Shown(c.bytes) + (look_ahead ? ", looking ahead" : ""));
      ChannelMachine m;
      m.OpenInput(c.bytes);
      // The calls made by opening are dropped here, so the counts below cover reading alone. They
      // are the same with and without looking ahead, because a block fetched by AtEndOfFile stays
      // in the channel for ReadLine.
      m.dos.ClearCalls();
      for (const std::string& line : c.lines) {
        if (look_ahead) {
          EXPECT_EQ(AtEndOfFile(m.table, 1), 0);
          EXPECT_EQ(AtEndOfFile(m.table, 1), 0);
        }
        EXPECT_EQ(Shown(ReadLine(m.table, 1).bytes()), Shown(line));
      }
      // Asked twice, since the end test must not change its answer or consume anything. It gives
      // -1 at the end and 0 before it; reading on regardless is error 62.
      EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
      EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
      EXPECT_EQ(ErrorOf([&] { ReadLine(m.table, 1); }), 62);

      // Blocks of 512 are asked for; the physical end costs one read that
      // gives nothing, a mark none; past the end nothing is asked.
      const std::size_t mark = c.bytes.find('\x1A');
      // Without a mark this is the number of blocks rounded up, plus the read that finds the end:
      // 1300 bytes take 3 + 1 reads, an empty file 0 + 1. A mark at offset 1300 lies in the third
      // block, so 1300 / 512 + 1 = 3 reads are enough.
      const std::size_t reads =
          mark != std::string::npos ? mark / 512 + 1 : (c.bytes.size() + 511) / 512 + 1;
      EXPECT_EQ(m.ReadAsked(), std::vector<std::size_t>(reads, 512));
      const std::vector<std::size_t> got = m.ReadGot();
      EXPECT_EQ(std::count(got.begin(), got.end(), 0u), mark != std::string::npos ? 0 : 1);
      EXPECT_EQ(m.dos.Calls().size(), reads);
      // The lines read were temporaries and have given their room back, so what remains in use is
      // the block of the one open channel.
      EXPECT_EQ(m.space.used(), kBlock);
    }
  }
}

// A CR ends a line and takes one directly following LF with it, so "\r\n\nb" gives an empty line
// and then "\nb". An LF alone is data, and so is a CR right after it: "a\n\r\rb" keeps the first
// CR and ends the line at the second.
TEST(ReadLineTest, LineRules) {
  // A dropped 0x00 still separates its neighbours. In "a\n\0\rb" the CR no longer follows the LF
  // directly and ends the line; in "a\r\0\nb" the LF is no longer part of the line end and starts
  // the next line. A file of two 0x00 bytes is not at its end, so it yields one empty line. The s
  // suffix keeps such literals from stopping at their first 0x00.
  ExpectLines({
      {"ab\r\nc", {"ab", "c"}},
      {"ab\r\n", {"ab"}},
      {"ab\nc\r\n", {"ab\nc"}},
      {"a\nb\n", {"a\nb\n"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb\r\n", {"a\n\rb"}},
      {"a\n\0\rb"s, {"a\n", "b"}},
      {"a\0b\r\n"s, {"ab"}},
      {"\r\n", {""}},
      {"\r\n\nb\r\n", {"", "\nb"}},
      {"\0\0"s, {""}},
      {"a\r\n\x1Ax\r\n", {"a"}},
      {"ab\x1A"
       "cd",
       {"ab"}},
      {"a\r\x1A", {"a"}},
      {"", {}},
      {"\x1A", {}},
      {"\x1A"
       "ab\r\n",
       {}},
      // Runs of LFs, and the CR that ends a run.
      {"a\n\n\rb\r", {"a\n\n\rb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"\n\r", {"\n\r"}},
      {"a\nb\rc", {"a\nb", "c"}},
      {"\r\r", {"", ""}},
      {"\r\n\r\n", {"", ""}},
      {"\n\x1A", {"\n"}},
      {"a\r\0\nb"s, {"a", "\nb"}},
  });
}

TEST(ReadLineTest, BlockBoundaries) {
  // After 511 letters the next byte is the last of the first block. A CR there forces the reader
  // to fetch the next block to see whether an LF follows; if a "y" is found instead, it must
  // remain as the start of the next line. With nothing after the CR, that fetch meets the physical
  // end.
  const std::string x511(511, 'x');
  ExpectLines({
      // The CR ends the first block, the LF starts the next.
      {x511 + "\r\ny\r\n", {x511, "y"}},
      {x511 + "\ry", {x511, "y"}},
      {x511 + "\r", {x511}},
      // An LF ends the first block, and the CR after it is data.
      {x511 + "\n\rb", {x511 + "\n\rb"}},
      {std::string(510, 'x') + "\r\nz", {std::string(510, 'x'), "z"}},
      {std::string(512, 'x') + "\x1A"
                               "tail",
       {std::string(512, 'x')}},
      {std::string(512, 'x'), {std::string(512, 'x')}},
      {std::string(1024, 'x'), {std::string(1024, 'x')}},
      {std::string(1300, 'x') + "\x1A", {std::string(1300, 'x')}},
  });
}

// A platform that answers a read with more bytes than the buffer holds
// gives no byte past the buffer, and loses none of the file.
TEST(ReadLineTest, AReadAnsweredWithMoreThanItAskedIsTakenAtTheBuffersSize) {
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 60; ++i) {
    // Each line starts with its own number and a shifted pattern, so a piece lost or repeated
    // between blocks cannot pass for the right text. The 60 lines make 1490 bytes, which spread
    // over three blocks.
    lines.push_back(std::to_string(i) + " " + Letters(20, static_cast<char>('a' + i % 26)));
    bytes += lines.back() + "\r\n";
  }
  ChannelMachine m;
  m.dos.SetOverAnsweredReads(300);
  m.OpenInput(bytes);
  for (const std::string& line : lines) {
    ASSERT_EQ(AtEndOfFile(m.table, 1), 0);
    EXPECT_EQ(Shown(ReadLine(m.table, 1).bytes()), Shown(line));
  }
  EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
}

TEST(ReadLineTest, LinesAroundTheStagingSize) {
  // 510 letters and their CR LF fill a block exactly, and 511 split the CR from the LF. The same
  // text comes again at offset length + 5, so it meets the block ends at other places, and there
  // the end of the file finishes it instead of a CR.
  for (std::size_t length : {1u, 254u, 255u, 256u, 509u, 510u, 511u, 600u, 1000u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string line = Letters(length);
    ChannelMachine m;
    std::string bytes = line;
    bytes += "\r\nz\r\n";
    bytes += line;
    m.OpenInput(bytes);
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), line);
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), "z");
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), line);
    EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
    EXPECT_EQ(m.space.used(), kBlock);
  }
}

TEST(ReadLineTest, LongestLineIs32766Bytes) {
  struct Case {
    std::size_t length;
    bool line_end;  // CR LF after the line, then "next" CR LF
    int error;
  };
  // 32766 bytes pass and 32767 fail with error 5, whether the line is finished by CR LF or by the
  // end of the file.
  const std::vector<Case> cases = {
      {32766, true, 0}, {32766, false, 0}, {32767, true, 5},  {32767, false, 5}, {32768, true, 5},
      {32895, true, 5}, {32896, true, 5},  {40000, false, 5}, {32765, true, 0},  {32640, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.line_end ? " with a line end" : " at the end"));
    // The space is far larger than the default, because joining a long line needs about twice its
    // length. With the default these lines would fail with 14, out of string space, before the
    // length limit could be reached.
    ChannelMachine m(kDos330, 200000);
    const std::string line = Letters(c.length);
    m.OpenInput(c.line_end ? line + "\r\nnext\r\n" : line);
    std::string got;
    // The bytes are copied within the statement, since the TextLine is a temporary whose room is
    // given back when the statement ends.
    EXPECT_EQ(ErrorOf([&] { got = std::string(ReadLine(m.table, 1).bytes()); }), c.error);
    EXPECT_EQ(m.space.used(), kBlock);  // nothing of the line stays behind
    if (c.error == 0) {
      // Compared as a truth value, so that a failure does not print two texts of more than 32,000
      // bytes.
      EXPECT_TRUE(got == line);
    }
    ASSERT_NE(m.table.FindChannel(1), nullptr);
    // The bytes read up to the failure are consumed: for a line that was
    // complete, the next line follows.
    if (c.line_end && c.length <= 32767) {
      // At 32767 bytes the line end has been consumed too, so reading goes on with "next". For
      // longer lines the failure may leave the position inside the line, and nothing is expected
      // of what follows.
      EXPECT_EQ(ReadLine(m.table, 1).bytes(), "next");
      EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
    }
  }
}

TEST(ReadLineTest, LongLineRunsOutOfTheDefaultStringSpace) {
  // With one channel open, the last join of a line of L bytes needs about
  // 2L bytes: somewhere between 27,000 and 29,000 bytes it stops fitting.
  {
    ChannelMachine m;
    const std::string line = Letters(27000);
    m.OpenInput(line + "\r\n");
    EXPECT_TRUE(ReadLine(m.table, 1).bytes() == line);
    EXPECT_EQ(m.space.used(), kBlock);
  }
  {
    ChannelMachine m;
    m.OpenInput(Letters(29000) + "\r\nnext\r\n");
    // The pieces gathered before the join failed must be released as well: after error 14 the
    // block of the channel is all that is in use, and the channel stays open.
    EXPECT_EQ(ErrorOf([&] { ReadLine(m.table, 1); }), 14);
    EXPECT_EQ(m.space.used(), kBlock);
    EXPECT_NE(m.table.FindChannel(1), nullptr);
  }
  // Texts already stored leave less room for the line.
  {
    ChannelMachine m;
    const std::string line = Letters(20000);
    m.OpenInput(line + "\r\n" + line + "\r\n");
    // The first line has to stay in a named variable. It holds its room while the second line of
    // the same length is read, and that is what makes the second one fail; as a temporary it would
    // leave the same space that the first one had.
    const TextLine first = ReadLine(m.table, 1);
    EXPECT_TRUE(first.bytes() == line);
    EXPECT_EQ(ErrorOf([&] { ReadLine(m.table, 1); }), 14);
    EXPECT_EQ(m.space.used(), kBlock + StringSpace::TextCost(20000));
  }
}

// ---- Mode errors ----------------------------------------------------------

TEST(LineModeTest, WrongNumbersAndModes) {
  ChannelMachine m;
  m.dos.PutFile("in.txt", "line\r\n");
  m.dos.PutFile("app.txt", "old");
  m.table.OpenChannel({.name = "in.txt", .number = 1, .mode = ChannelMode::kInput});
  m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
  m.table.OpenChannel({.name = "app.txt", .number = 3, .mode = ChannelMode::kAppend});
  m.table.OpenChannel({.name = "top.txt", .number = 255, .mode = ChannelMode::kOutput});
  // Opening asks DOS for several things; clearing here lets the check for an empty call list below
  // speak for the refused operations alone.
  m.dos.ClearCalls();

  // A 0 in the four columns means that the operation is allowed for that channel. It is then
  // skipped, so the loop leaves positions and buffers as they were for the checks after it.
  struct Case {
    const char* what;
    FileNumber number;
    int at_end;
    int read;
    int write_text;
    int write_line;
  };
  // Numbers outside 1 to 255 give the same 52 as an unused number. On a channel opened for
  // writing, the end test and the read differ: the first gives 54, bad file mode, the second 62,
  // as if past the end.
  const std::vector<Case> cases = {
      {"no channel", 9, 52, 52, 52, 52},   {"number 0", 0, 52, 52, 52, 52},
      {"number 256", 256, 52, 52, 52, 52}, {"number -1", -1, 52, 52, 52, 52},
      {"input", 1, 0, 0, 54, 54},          {"output", 2, 54, 62, 0, 0},
      {"append", 3, 54, 62, 0, 0},         {"output, the highest number", 255, 54, 62, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.at_end != 0) {
      EXPECT_EQ(ErrorOf([&] { AtEndOfFile(m.table, c.number); }), c.at_end);
    }
    if (c.read != 0) {
      EXPECT_EQ(ErrorOf([&] { ReadLine(m.table, c.number); }), c.read);
    }
    if (c.write_text != 0) {
      EXPECT_EQ(ErrorOf([&] { WriteText(m.table, c.number, "x"); }), c.write_text);
    }
    if (c.write_line != 0) {
      EXPECT_EQ(ErrorOf([&] { WriteLine(m.table, c.number, "x"); }), c.write_line);
    }
  }
  // The refusals asked DOS nothing and changed no channel.
  EXPECT_TRUE(m.dos.Calls().empty());
  EXPECT_EQ(m.table.OpenCount(), 4u);
  EXPECT_EQ(ReadLine(m.table, 1).bytes(), "line");
  // The text and the line go to the same channel and must come out joined as one line, which shows
  // that the highest number works like any other after the refusals.
  WriteText(m.table, 255, "the highest ");
  WriteLine(m.table, 255, "number");
  m.table.CloseAllChannels();
  EXPECT_EQ(m.dos.FileBytes("top.txt"), "the highest number\r\n");
  EXPECT_EQ(m.dos.FileBytes("in.txt"), "line\r\n");
  EXPECT_EQ(m.dos.FileBytes("out.txt"), "");
  EXPECT_EQ(m.dos.FileBytes("app.txt"), "old");
}

// ---- The DOS failure rule and the short-write rule ----------------------

TEST(LineFailureTest, RefusedReadKeepsTheChannel) {
  struct Case {
    const char* what;
    DosVersion version;
    bool through_at_end;  // the read is made by AtEndOfFile, else by ReadLine
    DosFailure failure;
    int error;
  };
  // The second number of a refusal is the extended error. On DOS 3.30 the values 32 and 33 turn
  // the result into 70; a plain code 5 or 6 gives 75. DOS 2.10 has no extended error to ask for,
  // so the same refusals end as 75 there.
  const std::vector<Case> cases = {
      {"extended 33", kDos330, false, DosFailure::Refusal(5, 33), 70},
      {"extended 32", kDos330, false, DosFailure::Refusal(5, 32), 70},
      {"code 5", kDos330, false, DosFailure::Refusal(5), 75},
      {"code 6", kDos330, false, DosFailure::Refusal(6), 75},
      {"extended 33", kDos210, false, DosFailure::Refusal(5, 33), 75},
      {"extended 33", kDos330, true, DosFailure::Refusal(5, 33), 70},
      {"code 6", kDos330, true, DosFailure::Refusal(6), 75},
      {"extended 32", kDos210, true, DosFailure::Refusal(5, 32), 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.through_at_end ? ", AtEndOfFile" : ", ReadLine") +
                 " (DOS " + std::to_string(c.version.major) + ")");
    ChannelMachine m(c.version);
    m.OpenInput("one\r\ntwo\r\n");
    m.dos.ClearCalls();
    // The first read of the file is the one refused. With through_at_end the end test makes that
    // read, because it needs a block before it can answer.
    m.dos.Fail(DosCall::kRead, "IN.TXT", 1, c.failure);
    EXPECT_EQ(ErrorOf([&] {
                if (c.through_at_end) {
                  AtEndOfFile(m.table, 1);
                } else {
                  ReadLine(m.table, 1);
                }
              }),
              c.error);
    if (!c.version.HasExtendedError()) {
      // The call must not even be tried on a version without it, whatever the result would be.
      EXPECT_EQ(m.dos.CountCalls(DosCall::kExtendedError), 0);
    }
    const FileChannel* channel = m.table.FindChannel(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    EXPECT_EQ(m.space.used(), kBlock);
    // Unchanged: the next read delivers the first line.
    EXPECT_EQ(AtEndOfFile(m.table, 1), 0);
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), "one");
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), "two");
    EXPECT_EQ(AtEndOfFile(m.table, 1), -1);
  }
}

TEST(LineFailureTest, RefusedReadOfALaterBlockAndALockedFile) {
  {
    ChannelMachine m;
    // The first block delivers 512 letters of the line before the second read is refused, so part
    // of the line is already held when the error comes. That part must not stay in the string
    // space.
    m.OpenInput(Letters(600) + "\r\n");
    m.dos.Fail(DosCall::kRead, "IN.TXT", 2, DosFailure::Refusal(5, 33));
    EXPECT_EQ(ErrorOf([&] { ReadLine(m.table, 1); }), 70);
    EXPECT_NE(m.table.FindChannel(1), nullptr);
    EXPECT_EQ(m.space.used(), kBlock);
  }
  {
    ChannelMachine m;
    m.OpenInput("one\r\n");
    // The lock stays in force until it is lifted, unlike a refusal set for one call. The full
    // "one" read afterwards shows that the failed end test consumed nothing.
    m.dos.SetLockViolation("in.txt", true);
    EXPECT_EQ(ErrorOf([&] { AtEndOfFile(m.table, 1); }), 70);
    m.dos.SetLockViolation("in.txt", false);
    EXPECT_EQ(ReadLine(m.table, 1).bytes(), "one");
  }
}

TEST(LineFailureTest, RefusedWriteOutKeepsTheChannel) {
  struct Case {
    const char* what;
    ChannelMode mode;
    DosVersion version;
    bool by_line;  // WriteLine of 511 bytes, else WriteText of 513
    // Which write of the file is refused. In output mode the first write is the one of zero bytes
    // that cuts the old contents, and the second is the block; append makes no cut, so its block
    // is the first.
    int occurrence;
    DosFailure failure;
    int error;
    std::string after;  // the file right after the failure
  };
  const auto kOut = ChannelMode::kOutput;
  const auto kApp = ChannelMode::kAppend;
  // The file's state tells how far the write-out got. A refused cut leaves "old"; a refused block
  // after a cut that went through leaves an empty file; in append mode "old" survives because
  // nothing was cut.
  const std::vector<Case> cases = {
      {"cut, extended 33", kOut, kDos330, false, 1, DosFailure::Refusal(5, 33), 70, "old"},
      {"cut, code 6", kOut, kDos330, false, 1, DosFailure::Refusal(6), 75, "old"},
      {"block, extended 33", kOut, kDos330, false, 2, DosFailure::Refusal(5, 33), 70, ""},
      {"block, extended 32", kOut, kDos330, true, 2, DosFailure::Refusal(5, 32), 70, ""},
      {"block, code 5", kOut, kDos330, false, 2, DosFailure::Refusal(5), 75, ""},
      {"block, extended 33", kOut, kDos210, true, 2, DosFailure::Refusal(5, 33), 75, ""},
      {"block, extended 32", kApp, kDos330, false, 1, DosFailure::Refusal(5, 32), 70, "old"},
      {"block, code 6", kApp, kDos210, true, 1, DosFailure::Refusal(6), 75, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == kOut ? "output: " : "append: ") + c.what +
                 (c.by_line ? ", WriteLine" : ", WriteText") + " (DOS " +
                 std::to_string(c.version.major) + ")");
    ChannelMachine m(c.version);
    m.dos.PutFile("out.txt", "old");
    m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = c.mode});
    m.dos.Fail(DosCall::kWrite, "OUT.TXT", c.occurrence, c.failure);
    EXPECT_EQ(ErrorOf([&] {
                if (c.by_line) {
                  // 511 letters and CR LF are 513 bytes, as many as WriteText gets below. The
                  // 513th byte is the one that forces the full buffer out, so both ways meet the
                  // refusal inside the call and not at the close.
                  WriteLine(m.table, 2, Letters(511));
                } else {
                  WriteText(m.table, 2, Letters(513));
                }
              }),
              c.error);
    if (!c.version.HasExtendedError()) {
      EXPECT_EQ(m.dos.CountCalls(DosCall::kExtendedError), 0);
    }
    EXPECT_EQ(m.dos.FileBytes("out.txt"), c.after);
    const FileChannel* channel = m.table.FindChannel(2);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m.dos.IsOpen(channel->handle));
    EXPECT_EQ(m.space.used(), kBlock);
    // The refusal was for one write, so the channel must now accept text and close without an
    // error.
    EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 2, "more"); }), 0);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
  }
}

TEST(LineFailureTest, LockedFileRefusesTheWriteOut) {
  ChannelMachine m;
  m.dos.PutFile("out.txt", "old");
  m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
  m.dos.SetLockViolation("out.txt", true);
  // With the lock on, the cut is already refused, so the old contents are still there.
  EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 2, Letters(513)); }), 70);
  EXPECT_EQ(m.dos.FileBytes("out.txt"), "old");
  EXPECT_NE(m.table.FindChannel(2), nullptr);
}

TEST(LineFailureTest, ShortWriteClosesAndReleasesTheChannel) {
  struct Case {
    const char* what;
    bool full_disk;  // else a short write of 100 bytes on the first block
    std::size_t written;
    std::size_t kept;
  };
  // Of 513 bytes the first block of 512 is handed over and 100 of them are taken. Of 1600 bytes
  // the first block fits into the room of 1000, and the second gets the remaining 488, so 1000 are
  // kept.
  const std::vector<Case> cases = {
      {"short write of the first block", false, 513, 100},
      {"disk full in the second block", true, 1600, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelMachine m;
    m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
    if (c.full_disk) {
      m.dos.SetDiskRoom('C', 1000);
    } else {
      // The second write is meant, because the first is the cut of zero bytes.
      m.dos.Fail(DosCall::kWrite, "OUT.TXT", 2, DosFailure::ShortWrite(100));
    }
    const std::string text = Letters(c.written);
    EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 2, text); }), 61);
    // Unlike a refused write, a short one ends the channel: the handle is closed, the number is
    // free, the block goes back to the string space and no close is left half done. The bytes that
    // DOS did take stay in the file.
    EXPECT_EQ(m.table.FindChannel(2), nullptr);
    EXPECT_EQ(m.table.OpenCount(), 0u);
    EXPECT_EQ(m.dos.OpenHandleCount(), 0);
    EXPECT_EQ(m.space.used(), 0u);
    EXPECT_EQ(m.table.ChannelBeingClosed(), nullptr);
    EXPECT_EQ(m.dos.FileBytes("out.txt"), text.substr(0, c.kept));
    // Its number is free: writing to it is refused, closing it passes.
    EXPECT_EQ(ErrorOf([&] { WriteText(m.table, 2, "x"); }), 52);
    EXPECT_EQ(ErrorOf([&] { m.table.CloseAllChannels(); }), 0);
  }
}

// ---- Writing ------------------------------------------------------------

TEST(WriteLineTest, BytesAsWritten) {
  struct Op {
    bool line;  // WriteLine, else WriteText
    std::string text;
  };
  struct Case {
    std::vector<Op> ops;
    std::string file;
  };
  const std::string long_text = Letters(600);
  // Writing filters nothing. The bytes 0x00, 0x1A and a CR of the text's own go out as they are,
  // though a reader would drop the first, stop at the second and end a line at the third. An empty
  // list of operations still leaves an empty file.
  const std::vector<Case> cases = {
      {{{false, "Name:"}, {true, "Bob"}}, "Name:Bob\r\n"},
      {{{true, ""}}, "\r\n"},
      {{{true, "a\nb"}}, "a\nb\r\n"},
      {{{false, long_text}}, long_text},
      {{{true, long_text}}, long_text + "\r\n"},
      {{{false, ""}}, ""},
      {{}, ""},
      {{{true,
         "a\0b\x1A"
         "c\r"s}},
       "a\0b\x1A"
       "c\r\r\n"s},
      {{{true, "x"}, {true, "y"}, {false, "z"}}, "x\r\ny\r\nz"},
      {{{false, "a"}, {false, "b"}, {true, ""}}, "ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.file));
    ChannelMachine m;
    m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
    for (const Op& op : c.ops) {
      if (op.line) {
        WriteLine(m.table, 2, op.text);
      } else {
        WriteText(m.table, 2, op.text);
      }
    }
    // Up to 512 bytes wait in the channel's buffer, so the short cases reach the file through this
    // close.
    m.table.CloseChannel(2);
    EXPECT_EQ(Shown(*m.dos.FileBytes("out.txt")), Shown(c.file));
    // The exact comparison is needed beside the shown one, because Shown shortens the cases of 600
    // letters.
    EXPECT_TRUE(m.dos.FileBytes("out.txt") == c.file);
  }
}

TEST(WriteLineTest, LineWithAnLfReadsBackWhole) {
  ChannelMachine m;
  m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
  WriteLine(m.table, 2, "a\nb");
  // The five bytes are still in the buffer until this close; opened before it, the input channel
  // would find no line.
  m.table.CloseChannel(2);
  m.table.OpenChannel({.name = "out.txt", .number = 3, .mode = ChannelMode::kInput});
  EXPECT_EQ(ReadLine(m.table, 3).bytes(), "a\nb");
  EXPECT_EQ(AtEndOfFile(m.table, 3), -1);
}

// ---- What reading and writing cost in DOS calls -------------------------

TEST(LineCallCountTest, ReadsAreWholeBlocksAndNoneIsPerLine) {
  struct Case {
    std::string bytes;
    // Bytes given by each read in order; the closing 0 is the read that finds the physical end.
    std::vector<std::size_t> got;
  };
  std::string hundred_lines;
  for (int i = 0; i < 100; ++i) hundred_lines += "abcdefghijk\r\n";  // 1300 bytes
  // 100 lines of 13 bytes split as 512 + 512 + 276. The 1024 bytes of the second case end exactly
  // with a block, and the end still costs a read of its own.
  const std::vector<Case> cases = {
      {hundred_lines, {512, 512, 276, 0}},
      {std::string(1022, 'x') + "\r\n", {512, 512, 0}},
      {"", {0}},
      {std::string(40, 'y') + "\r\n", {42, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ChannelMachine m;
    m.OpenInput(c.bytes);
    m.dos.ClearCalls();
    while (AtEndOfFile(m.table, 1) == 0) ReadLine(m.table, 1);
    EXPECT_EQ(m.ReadGot(), c.got);
    EXPECT_EQ(m.ReadAsked(), std::vector<std::size_t>(c.got.size(), 512));
    EXPECT_EQ(m.dos.Calls().size(), c.got.size());  // reads and nothing else
  }
}

TEST(LineCallCountTest, WritesAreWholeBlocksAndAShorterLastOne) {
  ChannelMachine m;
  m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
  m.dos.ClearCalls();
  std::string written;
  for (int i = 0; i < 100; ++i) {
    const std::string line = Letters(8, static_cast<char>('a' + i % 20));
    WriteLine(m.table, 2, line);
    written += line + "\r\n";
    // No DOS call per line: only the 513th byte hands a block over.
    if (written.size() <= 512) {
      // 51 lines of 10 bytes make 510, so the 52nd is the first to overflow the buffer. Until then
      // not even the cut has been sent.
      EXPECT_TRUE(m.WriteSizes().empty()) << i;
    }
  }
  // The 0 is the cut, sent just before the first block. Of the 1000 bytes written, 488 remain in
  // the buffer until the close.
  EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{0, 512}));
  m.table.CloseChannel(2);
  EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{0, 512, 488}));
  EXPECT_TRUE(m.dos.FileBytes("out.txt") == written);
}

TEST(LineCallCountTest, A512ByteBlockWaitsForTheNextByteOrTheClose) {
  {
    ChannelMachine m;
    m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
    m.dos.ClearCalls();
    WriteText(m.table, 2, Letters(512));
    // A buffer that is exactly full is not written out by itself. The close then has to send both
    // the cut and the block.
    EXPECT_TRUE(m.WriteSizes().empty());
    m.table.CloseChannel(2);
    EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{0, 512}));
    EXPECT_TRUE(m.dos.FileBytes("out.txt") == Letters(512));
  }
  {
    ChannelMachine m;
    m.table.OpenChannel({.name = "out.txt", .number = 2, .mode = ChannelMode::kOutput});
    m.dos.ClearCalls();
    WriteText(m.table, 2, Letters(512));
    WriteText(m.table, 2, "!");
    // One more byte pushes the full block out and is alone in the buffer afterwards, so the close
    // writes a single byte.
    EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{0, 512}));
    m.table.CloseChannel(2);
    EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{0, 512, 1}));
    EXPECT_TRUE(m.dos.FileBytes("out.txt") == Letters(512) + "!");
  }
  {
    // Append has no cut: only the blocks.
    ChannelMachine m;
    m.dos.PutFile("out.txt", "old");
    m.table.OpenChannel({.name = "out.txt", .number = 3, .mode = ChannelMode::kAppend});
    m.dos.ClearCalls();
    WriteText(m.table, 3, Letters(1000));
    m.table.CloseChannel(3);
    EXPECT_EQ(m.WriteSizes(), (std::vector<std::size_t>{512, 488}));
    EXPECT_TRUE(m.dos.FileBytes("out.txt") == "old" + Letters(1000));
  }
}

}  // namespace
}  // namespace trovelin
