// The line files on the real host: ChannelTable, ReadLine and the writers
// over the host of the build (NativeDos), on files of a temporary
// directory made current, with the bytes on disk checked at the moments
// that matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "linefile/channel_table.h"
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"
#include "platform/native_dos.h"
#include "tests/support/scoped_temp_dir.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// Passes only when operation throws a RunError with this number. A missing throw or a wrong number
// is a non-fatal failure, so the calling test goes on to its later checks. An exception of another
// type is not caught here.
template <typename Operation>
void ExpectRunError(int number, Operation&& operation) {
  try {
    operation();
    ADD_FAILURE() << "no RunError; expected " << number;
  } catch (const RunError& failure) {
    EXPECT_EQ(number, static_cast<int>(failure.number));
  }
}

// Member order matters: dir_ comes first, so the temporary directory is current before the table
// exists and is destroyed last. table_ is built from dos_ and space_ and has to follow them.
class HostLineFilesTest : public ::testing::Test {
 protected:
  // Closes what a test left open while the directory still exists, and turns a RunError from a
  // late flush into a test failure.
  void TearDown() override {
    try {
      table_.CloseAllChannels();
    } catch (const RunError& failure) {
      ADD_FAILURE() << "closing the channels raised " << static_cast<int>(failure.number);
    }
  }

  // Collects lines until the end check turns non-zero. The channel must be open for input, and it
  // stays open. A file at its end from the start gives an empty vector, which differs from one
  // holding a single empty line.
  std::vector<std::string> ReadAllLines(FileNumber number) {
    std::vector<std::string> lines;
    while (AtEndOfFile(table_, number) == 0) {
      // The test looks ahead without consuming anything.
      EXPECT_EQ(0, AtEndOfFile(table_, number));
      // The bytes go into a string of their own, so the result does not depend on later reads.
      lines.emplace_back(ReadLine(table_, number).bytes());
    }
    return lines;
  }

  ScopedTempDir dir_{/*enter=*/true};
  NativeDos dos_;
  StringSpace space_;
  ChannelTable table_{dos_, space_, dos_.Version()};
};

TEST_F(HostLineFilesTest, MissingFileForInputIsNotFoundAndNothingIsMade) {
  ExpectRunError(53, [&] {
    table_.OpenChannel({.name = "addrbook.nv", .number = 1, .mode = ChannelMode::kInput});
  });
  EXPECT_EQ(0u, table_.OpenCount());
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(HostLineFilesTest, MissingDirectoryIsPathNotFoundInEveryMode) {
  // Creating modes must fail too, since they make only the file and not its directory. Channel 1
  // is used again in each round, so a refused open must not keep the number taken.
  for (ChannelMode mode : {ChannelMode::kInput, ChannelMode::kOutput, ChannelMode::kAppend}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ExpectRunError(
        76, [&] { table_.OpenChannel({.name = "nodir\\addrbook.nv", .number = 1, .mode = mode}); });
    EXPECT_EQ(0u, table_.OpenCount());
  }
  // On a host where a backslash is an ordinary filename character, an untranslated name would show
  // up here as a new file.
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(HostLineFilesTest, OutputOnAMissingFileCreatesItEmpty) {
  table_.OpenChannel({.name = "tmpaddr.txt", .number = 2, .mode = ChannelMode::kOutput});
  // Checked while the channel is open: the file exists from the open on, not from the close.
  EXPECT_EQ("", dir_.Bytes("tmpaddr.txt"));
  table_.CloseChannel(2);
  EXPECT_EQ((std::set<std::string>{"tmpaddr.txt"}), dir_.Names());
  EXPECT_EQ("", dir_.Bytes("tmpaddr.txt"));
}

TEST_F(HostLineFilesTest, OutputOnAnExistingFileLeavesExactlyWhatWasWritten) {
  struct Case {
    const char* what;
    std::string written;
  };
  // Both texts are shorter than the 1000 old bytes, so an old tail left in place would show. With
  // nothing written, the close alone has to empty the file.
  const std::vector<Case> cases = {
      {"nothing written", ""},
      {"10 bytes written", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Put("tmpaddr.txt", std::string(1000, 'o'));
    table_.OpenChannel({.name = "tmpaddr.txt", .number = 2, .mode = ChannelMode::kOutput});
    WriteText(table_, 2, c.written);
    table_.CloseChannel(2);
    EXPECT_EQ(c.written, dir_.Bytes("tmpaddr.txt"));
  }
}

TEST_F(HostLineFilesTest, OutputKeepsTheOldContentUntilTheFirstFlush) {
  const std::string old(1000, 'o');
  std::string written;
  // The repeating alphabet makes lost or shifted bytes visible, which a run of one letter would
  // hide.
  for (int i = 0; i < 600; ++i) written.push_back(static_cast<char>('a' + i % 26));
  dir_.Put("tmpaddr.txt", old);
  table_.OpenChannel({.name = "tmpaddr.txt", .number = 2, .mode = ChannelMode::kOutput});
  EXPECT_EQ(old, dir_.Bytes("tmpaddr.txt"));
  WriteText(table_, 2, std::string_view(written).substr(0, 512));
  EXPECT_EQ(old, dir_.Bytes("tmpaddr.txt")) << "a full buffer is not written yet";
  WriteText(table_, 2, std::string_view(written).substr(512, 1));
  // The flush also cuts the old tail: the file goes from 1000 bytes to 512, while byte 513 waits
  // in the buffer.
  EXPECT_EQ(written.substr(0, 512), dir_.Bytes("tmpaddr.txt")) << "the 513th byte flushes";
  WriteText(table_, 2, std::string_view(written).substr(513));
  // The other 87 bytes join the one waiting. These 88 fit in the buffer, so they reach the disk
  // only at the close, giving 600.
  EXPECT_EQ(written.substr(0, 512), dir_.Bytes("tmpaddr.txt"));
  table_.CloseChannel(2);
  EXPECT_EQ(written, dir_.Bytes("tmpaddr.txt"));
}

TEST_F(HostLineFilesTest, AppendWritesAfterTheDataOfTheLastWindow) {
  std::string mark_at_100(300, 'p');
  mark_at_100[100] = '\x1A';
  std::string mark_at_150(200, 'q');
  mark_at_150[150] = '\x1A';
  struct Case {
    const char* what;
    std::optional<std::string> old;  // none: no file
    std::string text;
    bool as_line;
    std::string expected;
  };
  // A mark found in the window is overwritten and the file is not cut there: "c" onto "ab", mark,
  // "xyz" gives "abcxyz". A mark 50 bytes from the end is found; one 200 bytes from the end counts
  // as data, and the text goes after the last byte.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "c", false, "c"},
      {"empty file", "", "c", false, "c"},
      {"after a line end", "ab\r\n", "c", false, "ab\r\nc"},
      {"onto the mark after a line end", "ab\r\n\x1A", "c", true, "ab\r\nc\r\n"},
      {"onto the mark, shorter text", "ab\x1Axyz", "c", false, "abcxyz"},
      {"onto the mark, longer text", "ab\x1Axyz", "cdefg", false, "abcdefg"},
      {"mark before the window", mark_at_100, "c", false, mark_at_100 + "c"},
      {"mark inside the window", mark_at_150, "c", false,
       mark_at_150.substr(0, 150) + "c" + mark_at_150.substr(151)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.old) dir_.Put("tmpaddr.txt", *c.old);
    table_.OpenChannel({.name = "tmpaddr.txt", .number = 4, .mode = ChannelMode::kAppend});
    if (c.as_line) {
      WriteLine(table_, 4, c.text);
    } else {
      WriteText(table_, 4, c.text);
    }
    table_.CloseChannel(4);
    EXPECT_EQ(c.expected, dir_.Bytes("tmpaddr.txt"));
    // Without this, a case with no old file would append to what the case before it left.
    std::filesystem::remove(dir_.PathOf("tmpaddr.txt"));
  }
}

TEST_F(HostLineFilesTest, LinesFollowTheLineRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The s suffix keeps the NULs that would otherwise end a literal. Some literals are split after
  // \x1A because a following a, c or d would be read as part of the hex escape. In the block case,
  // 511 letters and the CR fill 512 bytes, so the LF to be swallowed arrives only with the next
  // read.
  const std::vector<Case> cases = {
      {"last line without line end", "ab\r\nc", {"ab", "c"}},
      {"no empty line after the last line end", "ab\r\n", {"ab"}},
      {"a lone LF is data", "ab\nc\r\n", {"ab\nc"}},
      {"LF-only line ends", "a\nb\n", {"a\nb\n"}},
      {"bare CR line ends", "a\rb\r", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"CR after LF is data", "a\n\rb\r\n", {"a\n\rb"}},
      {"a dropped NUL parts LF and CR", "a\n\0\rb"s, {"a\n", "b"}},
      {"NUL dropped", "a\0b\r\n"s, {"ab"}},
      {"one empty line", "\r\n", {""}},
      {"LF after the swallowed LF", "\r\n\nb\r\n", {"", "\nb"}},
      {"NULs alone", "\0\0"s, {""}},
      {"mark after a line",
       "a\r\n\x1A"
       "x\r\n",
       {"a"}},
      {"mark inside a line",
       "ab\x1A"
       "cd",
       {"ab"}},
      {"mark after a bare CR", "a\r\x1A", {"a"}},
      {"empty file", "", {}},
      {"mark first",
       "\x1A"
       "abc\r\n",
       {}},
      {"CR ends one block, LF starts the next",
       std::string(511, 'a') + "\r\nb",
       {std::string(511, 'a'), "b"}},
      {"a line across blocks", std::string(600, 'q') + "\r\nz", {std::string(600, 'q'), "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Put("addrbook.nv", c.bytes);
    table_.OpenChannel({.name = "addrbook.nv", .number = 1, .mode = ChannelMode::kInput});
    EXPECT_EQ(c.lines, ReadAllLines(1));
    // The end is lasting: the check keeps answering -1, and a read past it raises 62 instead of
    // returning an empty line. This also holds where bytes follow the mark.
    EXPECT_EQ(-1, AtEndOfFile(table_, 1));
    ExpectRunError(62, [&] { ReadLine(table_, 1); });
    table_.CloseChannel(1);
    EXPECT_EQ(c.bytes, dir_.Bytes("addrbook.nv")) << "reading changes nothing";
  }
}

}  // namespace
}  // namespace trovelin
