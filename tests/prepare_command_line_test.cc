// The words of the prepare step: each form read into its request, and each
// usage error with its line and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/command_line.h"

namespace trovelin {
namespace {

// Each case hands over words already split and without the program's name in front, so the first
// word of a list is the first one the reader sees.
CommandLineOutcome Read(const std::vector<std::string_view>& words) {
  return ReadCommandLine(words);
}

TEST(PrepareCommandLineTest, EachFormGivesItsRequest) {
  const CommandLineOutcome plain = Read({"--prepare", "export.csv"});
  // An assertion that ends the test, because the fields below are a prepare request and mean
  // something only under this action.
  ASSERT_EQ(CommandLineOutcome::Action::kPrepare, plain.action);
  EXPECT_EQ("export.csv", plain.prepare.export_name);
  // With no -o the list gets a default name, while the two encodings stay empty, so that no choice
  // can be told from a chosen UTF-8.
  EXPECT_EQ("address.csv", plain.prepare.output_name);
  EXPECT_FALSE(plain.prepare.output_encoding);
  EXPECT_FALSE(plain.prepare.input_encoding);
  EXPECT_FALSE(plain.prepare.all_addresses);

  // Options stand before and after --prepare, with their value joined by '=' or as the next word.
  // A lone "-" is taken as a name, both as the value of -o and as the export. Encoding names are
  // read in lower case too, and a repeated --name-column adds to the earlier one, in the order
  // given.
  const CommandLineOutcome full = Read(
      {"-o", "-", "--prepare", "-", "--input-encoding=utf-16le", "--encoding", "cp850",
       "--name-column=Full Name", "--email-column", "3", "--all-addresses", "--name-column=Nom"});
  ASSERT_EQ(CommandLineOutcome::Action::kPrepare, full.action);
  EXPECT_EQ("-", full.prepare.export_name);
  EXPECT_EQ("-", full.prepare.output_name);
  EXPECT_EQ(TextEncoding::kUtf16Le, full.prepare.input_encoding);
  EXPECT_EQ(TextEncoding::kCp850, full.prepare.output_encoding);
  EXPECT_EQ((std::vector<std::string>{"Full Name", "Nom"}), full.prepare.columns.name_columns);
  EXPECT_EQ("3", full.prepare.columns.email_column);
  EXPECT_TRUE(full.prepare.all_addresses);

  // After "--" a word is no longer read as an option, so "-o" becomes the export's name instead of
  // asking for a value.
  const CommandLineOutcome dashes = Read({"--prepare", "--output=list.csv", "--", "-o"});
  ASSERT_EQ(CommandLineOutcome::Action::kPrepare, dashes.action);
  EXPECT_EQ("-o", dashes.prepare.export_name);
  EXPECT_EQ("list.csv", dashes.prepare.output_name);
}

TEST(PrepareCommandLineTest, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> words;
    std::string line;
  };
  // The encoding cases show two different sets: UTF-16 is refused for the list written but named
  // among the choices for the input. An option of a run is refused on either side of --prepare.
  const std::vector<Case> cases = {
      {{"--prepare"}, "--prepare needs an export: trovelin --prepare EXPORT"},
      {{"--prepare", "a.csv", "b.csv"}, "a second export 'b.csv'"},
      {{"--prepare", "a.csv", "-o"}, "'-o' needs a value"},
      {{"--prepare", "a.csv", "--output="}, "'--output=' needs a file name"},
      {{"--prepare", "a.csv", "--frob"}, "unknown option '--frob'"},
      {{"--backup", "--prepare", "a.csv"}, "'--backup' is an option of a run, not of --prepare"},
      {{"--prepare", "a.csv", "--check"}, "'--check' is an option of a run, not of --prepare"},
      {{"--prepare", "a.csv", "--encoding=UTF-16LE"},
       "unknown list encoding 'UTF-16LE' (UTF-8 or a code page: ISO-8859-1 to ISO-8859-16, CP1250 "
       "to CP1258, CP437, CP850, CP852, CP866, MAC-ROMAN, KOI8-R or KOI8-U)"},
      {{"--prepare", "a.csv", "--encoding", "utf-16be"},
       "unknown list encoding 'utf-16be' (UTF-8 or a code page: ISO-8859-1 to ISO-8859-16, CP1250 "
       "to CP1258, CP437, CP850, CP852, CP866, MAC-ROMAN, KOI8-R or KOI8-U)"},
      {{"--prepare", "a.csv", "--input-encoding=latin11"},
       "unknown encoding 'latin11' (UTF-8, UTF-16LE, UTF-16BE or a code page: ISO-8859-1 to "
       "ISO-8859-16, CP1250 to CP1258, CP437, CP850, CP852, CP866, MAC-ROMAN, KOI8-R or KOI8-U)"},
      {{"-o", "x"}, "'-o' is an option of --prepare and --export"},
      {{"--all-addresses"}, "'--all-addresses' is an option of --prepare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLineOutcome outcome = Read(c.words);
    EXPECT_EQ(CommandLineOutcome::Action::kUsageError, outcome.action);
    EXPECT_EQ(2, outcome.status);
    // The table holds only the middle of each message; the program name in front and the pointer
    // to --help behind are the same for all cases and are compared here.
    EXPECT_EQ("trovelin: " + c.line + " (see trovelin --help)\n", outcome.text);
  }
}

}  // namespace
}  // namespace trovelin
