// trovelin --export: the command line, the bytes that each format writes,
// the book read as a run reads it (its refusals with the run's numbers),
// and the output file made as --prepare makes its list, on the simulated
// DOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exports/book_formats.h"
#include "exports/csv_writer.h"
#include "exports/ldif_writer.h"
#include "exports/vcard_writer.h"
#include "runtime/command_line.h"
#include "runtime/export_run.h"
#include "tests/support/simulated_dos.h"
#ifndef _WIN32
#include "tests/support/program_run.h"
#include "tests/support/scoped_temp_dir.h"
#endif

namespace trovelin {
namespace {

using namespace std::string_literals;

// Builds argument lists and small address books, passes them to the code under test and compares
// what comes out. Command-line tests stop at the parsed outcome. Run tests put a book at this path
// on a new simulated DOS, call ExportRun, then check its status, both output streams and the files
// left. The format tests call the append functions directly, since odd characters are easier to
// place in an entry than in a book. One test runs the real program, because a shell's redirection
// cannot be tried on the simulated DOS.
constexpr char kBook[] = "C:\\ADDRBOOK.NV";

// A book with lines of its own between its entries: a title, a note, an
// entry cut short after its name, and a Name/Email pair without its
// Type:Entry line. Two entries: Ann's (line 3) and Zoe's (line 11).
constexpr char kMixedBook[] =
    "Book of the Lees\r\n"
    "\r\n"
    "Type:Entry\r\n"
    "Name:Ann Lee\r\n"
    "Email:ann@example.org\r\n"
    "Alias:annie\r\n"
    "a note\r\n"
    "Type:Entry\r\n"
    "Name:cut short\r\n"
    "\r\n"
    "Type:Entry\r\n"
    "Name:Zo\xC3\xAB Ivanova\r\n"
    "Email:zoe@example.org\r\n"
    "Alias:\r\n"
    "Name:Not an entry\r\n"
    "Email:no@example.org\r\n";

// Expected in every LDIF record below, between the dn line and the cn, sn or mail lines. It ends
// with its own CRLF, so the expected strings are joined to it directly.
constexpr char kObjectClasses[] =
    "objectclass: top\r\n"
    "objectclass: person\r\n"
    "objectclass: organizationalPerson\r\n"
    "objectclass: inetOrgPerson\r\n";

// The span covers the by-value parameter, which lives only until the return. The words themselves
// are views of string literals, so text they refer to outlives the call. The program's own name is
// not among the words.
CommandLineOutcome Read(std::vector<std::string_view> words) {
  return ReadCommandLine(std::span<const std::string_view>(words));
}

// The defaults ask for standard output, written as "-", and no replacing, so a test names only
// what it departs from.
ExportRequest Request(ExportFormat format, std::string output = "-", bool force = false) {
  return ExportRequest{format, std::move(output), force};
}

// Options may stand before or after --export, the format's letter case does not matter, and long
// options take their value after "=" or as the next word.
TEST(ExportCommandLineTest, TheFormatTheOutputAndForce) {
  struct Case {
    std::vector<std::string_view> words;
    ExportFormat format;
    std::string output;
    bool force;
    // Expected in the run part of the outcome, not in the export request: -C picks the working
    // folder for an export through the same field as for a run.
    std::optional<std::string> directory;
  };
  // The first row fixes the defaults: a bare --export means vCard to standard output. In the last
  // row a closing "--" with nothing after it is accepted.
  const std::vector<Case> cases = {
      {{"--export"}, ExportFormat::kVcard, "-", false, std::nullopt},
      {{"--export=CSV", "-o", "book.csv"}, ExportFormat::kCsv, "book.csv", false, std::nullopt},
      {{"-C", "dir", "--output=b.ldif", "--export=ldif", "-f"},
       ExportFormat::kLdif,
       "b.ldif",
       true,
       "dir"},
      {{"--force", "--export=List", "--output", "l.csv", "--"},
       ExportFormat::kList,
       "l.csv",
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const CommandLineOutcome outcome = Read(c.words);
    // ASSERT leaves the test at the first wrong action, since the export fields say nothing after
    // a usage error. The outcome's text is printed because it then holds the message that explains
    // the refusal.
    ASSERT_EQ(CommandLineOutcome::Action::kExport, outcome.action) << outcome.text;
    EXPECT_EQ(c.format, outcome.book_export.format);
    EXPECT_EQ(c.output, outcome.book_export.output_name);
    EXPECT_EQ(c.force, outcome.book_export.force);
    EXPECT_EQ(c.directory, outcome.run.directory);
  }
}

TEST(ExportCommandLineTest, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> words;
    // Only the middle of the message; the program name before it and the pointer to --help after
    // it are the same for all rows and are added in the comparison.
    std::string line;
  };
  // The rows with "-o" show what decides its meaning: after "--" it is an operand, which an export
  // refuses; as the last option it lacks a value; without --prepare or --export it has no step to
  // belong to. The clash of the two steps gives the same message in either order.
  const std::vector<Case> cases = {
      {{"--export=xml"}, "unknown export format 'xml' (vcard, csv, list or ldif)"},
      {{"--export="}, "unknown export format '' (vcard, csv, list or ldif)"},
      {{"--export", "csv"}, "unexpected argument 'csv' (--export takes no operand)"},
      {{"--export", "--", "-o"}, "unexpected argument '-o' (--export takes no operand)"},
      {{"--export", "-o"}, "'-o' needs a value"},
      {{"--export", "--output="}, "'--output=' needs a file name"},
      {{"--export", "--prepare", "a.csv"},
       "--prepare and --export are two steps: give one of them"},
      {{"--prepare", "a.csv", "--export"},
       "--prepare and --export are two steps: give one of them"},
      {{"--export", "--encoding=CP850"},
       "'--encoding=CP850' is an option of --prepare, not of "
       "--export"},
      {{"--backup", "--export"}, "'--backup' is an option of a run, not of --export"},
      {{"--export", "--frob"}, "unknown option '--frob'"},
      {{"--force"}, "'--force' is an option of --prepare and --export"},
      {{"-o", "x"}, "'-o' is an option of --prepare and --export"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLineOutcome outcome = Read(c.words);
    EXPECT_EQ(CommandLineOutcome::Action::kUsageError, outcome.action);
    // Status 2 keeps a mistake on the command line apart from the 1 of a refused output file and
    // from the run-error numbers, such as 53, of a refused book.
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ("trovelin: " + c.line + " (see trovelin --help)\n", outcome.text);
  }
}

TEST(ExportRunTest, EachFormatWritesTheEntriesAndNoOtherLine) {
  struct Case {
    ExportFormat format;
    std::string bytes;
    std::string summary;
  };
  // A name is split at its last blank, so "Ann Lee" gives the family name Lee. Zoe's empty alias
  // leaves out NICKNAME but keeps an empty third CSV field. CSV starts with the UTF-8 byte order
  // mark; the list does not. In LDIF a value with a non-ASCII letter takes "::" and base64,
  // decided value by value: her surname stays plain.
  const std::vector<Case> cases = {
      {ExportFormat::kVcard,
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL:ann@example.org\r\n"
       "NICKNAME:annie\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zo\xC3\xAB Ivanova\r\nN:Ivanova;Zo\xC3\xAB;;;\r\n"
       "EMAIL:zoe@example.org\r\nEND:VCARD\r\n",
       "2 entries written to standard output as vCard 4.0\n"},
      {ExportFormat::kCsv,
       "\xEF\xBB\xBFName,E-mail,Alias\r\nAnn Lee,ann@example.org,annie\r\n"
       "Zo\xC3\xAB Ivanova,zoe@example.org,\r\n",
       "2 entries written to standard output as CSV\n"},
      {ExportFormat::kList,
       "Name,E-mail\r\nAnn Lee,ann@example.org\r\nZo\xC3\xAB Ivanova,zoe@example.org\r\n",
       "2 entries written to standard output as a two-column list\n"},
      {ExportFormat::kLdif,
       std::string("version: 1\r\n\r\ndn: cn=Ann Lee,mail=ann@example.org\r\n") + kObjectClasses +
           "cn: Ann Lee\r\nsn: Lee\r\ngivenName: Ann\r\nmail: ann@example.org\r\n"
           "\r\ndn:: Y249Wm/DqyBJdmFub3ZhLG1haWw9em9lQGV4YW1wbGUub3Jn\r\n" +
           kObjectClasses +
           "cn:: Wm/DqyBJdmFub3Zh\r\nsn: Ivanova\r\ngivenName:: Wm/Dqw==\r\n"
           "mail: zoe@example.org\r\n",
       "2 entries written to standard output as LDIF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // A new DOS for each row, so that files and captured output of one format cannot reach the
    // checks of the next.
    SimulatedDos dos;
    dos.PutFile(kBook, kMixedBook);
    EXPECT_EQ(0, ExportRun(dos, Request(c.format)));
    EXPECT_EQ(c.bytes, dos.StandardOutput());
    // The summary goes to standard error, which keeps standard output pure export data for a pipe.
    // The whole text is compared, so the title, the note and the entry cut short must pass without
    // a remark.
    EXPECT_EQ("trovelin: addrbook.nv: " + c.summary, dos.StandardError());
    // The book is only read.
    EXPECT_EQ(kMixedBook, dos.FileBytes(kBook));
    // With standard output as the target, the book must be the only file at the end; a leftover
    // working file would show here.
    EXPECT_EQ(std::vector<std::string>{kBook}, dos.AllFiles());
  }
}

// An empty book is a success, not an error. vCard has no header of its own, so its output is
// empty, while the other formats still write theirs.
TEST(ExportRunTest, AnEmptyBookWritesTheHeaderAlone) {
  const std::vector<std::pair<ExportFormat, std::string>> cases = {
      {ExportFormat::kVcard, ""},
      {ExportFormat::kCsv, "\xEF\xBB\xBFName,E-mail,Alias\r\n"},
      {ExportFormat::kList, "Name,E-mail\r\n"},
      {ExportFormat::kLdif, "version: 1\r\n"},
  };
  for (const auto& [format, bytes] : cases) {
    SimulatedDos dos;
    dos.PutFile(kBook, "");
    EXPECT_EQ(0, ExportRun(dos, Request(format)));
    EXPECT_EQ(bytes, dos.StandardOutput());
    EXPECT_NE(std::string::npos, dos.StandardError().find("0 entries written"));
  }
}

TEST(ExportRunTest, TheBookIsReadByTheRunsLineRulesAndInItsEncoding) {
  struct Case {
    const char* what;
    std::string book;
    std::string list;
    std::string summary_end;
  };
  // The row with 0x00 needs the s suffix: without it the string would end at the zero byte.
  // Dropping that byte turns "Na", 0x00, "me:" back into a Name line. In the last row the comma
  // and the tab become blanks and the outer blanks go; Bo is left out and reported by the line of
  // his Type:Entry, the fourth.
  const std::vector<Case> cases = {
      {"LF line ends", "Type:Entry\nName:Ann\nEmail:a@x\nAlias:\nType:Entry\nName:Bo\nEmail:b@x\n",
       "Name,E-mail\r\nAnn,a@x\r\nBo,b@x\r\n", "list\n"},
      {"a closing end-of-file mark, 0x00 dropped, a last line without its end",
       "Type:Entry\r\nNa\0me:Ann\r\nEmail:a@x\r\n\x1A"s, "Name,E-mail\r\nAnn,a@x\r\n", "list\n"},
      {"a CP850 book", "Type:Entry\r\nName:J\x81rgen M\x81ller\r\nEmail:j@x\r\n",
       "Name,E-mail\r\nJ\xC3\xBCrgen M\xC3\xBCller,j@x\r\n", "list; the book read as CP850\n"},
      {"a Windows-1252 book", "Type:Entry\r\nName:Ren\xE9\r\nEmail:r@x\r\n",
       "Name,E-mail\r\nRen\xC3\xA9,r@x\r\n", "list; the book read as Windows-1252\n"},
      {"names cleaned as --prepare cleans them, an entry without an address",
       "Type:Entry\r\nName: Lee,Ann\tB \r\nEmail: a@x \r\nType:Entry\r\nName:Bo\r\nEmail:\r\n",
       "Name,E-mail\r\nLee Ann B,a@x\r\n", "list; left out: 1 without an address (line 4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile(kBook, c.book);
    EXPECT_EQ(0, ExportRun(dos, Request(ExportFormat::kList)));
    EXPECT_EQ(c.list, dos.StandardOutput());
    const std::string error = dos.StandardError();
    // Only the end is compared, because the entry count before it differs between rows. Ending in
    // "list" and a line break also proves that no remark on encoding or left-out entries follows.
    EXPECT_TRUE(error.ends_with(c.summary_end)) << error;
    // Decoding happens on the way out only; a CP850 or Windows-1252 book keeps its own bytes.
    EXPECT_EQ(c.book, dos.FileBytes(kBook));
  }
}

TEST(ExportRunTest, AListOfMoreThanARunTakesSaysHowToImportIt) {
  SimulatedDos dos;
  std::string book;
  // 101 entries is the smallest count over the 100 that a run imports. They share one name and
  // differ in address, p0 to p100, and all are counted.
  for (int i = 0; i < 101; ++i)
    book += "Type:Entry\r\nName:P\r\nEmail:p" + std::to_string(i) + "\r\n";
  dos.PutFile(kBook, book);
  // Too long a list is still written in full with status 0; the advice is only added to the
  // summary.
  EXPECT_EQ(0, ExportRun(dos, Request(ExportFormat::kList)));
  EXPECT_EQ(
      "trovelin: addrbook.nv: 101 entries written to standard output as a two-column list; a run "
      "imports 100 contacts: import them in parts with trovelin-import-in-parts\n",
      dos.StandardError());
}

TEST(ExportRunTest, ABookThatARunRefusesIsRefusedWithTheRunsNumber) {
  struct Case {
    const char* what;
    std::optional<std::string> book;
    bool folder_held;
    int status;
    std::string error_part;
  };
  // The numbers in the first row come from its bytes: the three lines take 12, 10 and 11 bytes
  // with their CRLFs, so the mark stands at offset 33, and the Type:Entry line after it is the 12
  // hidden bytes.
  const std::vector<Case> cases = {
      {"data after an end-of-file mark",
       std::string("Type:Entry\r\nName:Ann\r\nEmail:a@x\r\n\x1AType:Entry\r\n"), false, 75,
       "trovelin: addrbook.nv: an end-of-file mark (0x1A) at offset 33 hides the 12 bytes after "
       "it"},
      {"no book", std::nullopt, false, 53, "trovelin: addrbook.nv: cannot open for reading"},
      {"another run in the folder", std::string("Type:Entry\r\n"), true, 70,
       "trovelin: .: another run is working in this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    if (c.book) dos.PutFile(kBook, *c.book);
    dos.SetFolderHeldByAnother("C:\\", c.folder_held);
    EXPECT_EQ(c.status, ExportRun(dos, Request(ExportFormat::kVcard, "BOOK.VCF")));
    EXPECT_EQ("", dos.StandardOutput());
    EXPECT_TRUE(dos.StandardError().starts_with(c.error_part)) << dos.StandardError();
    const std::string error = dos.StandardError();
    // One line break means one message: a refusal must not be followed by a summary or a second
    // reason.
    EXPECT_EQ(1, std::count(error.begin(), error.end(), '\n')) << error;
    // Covers both kinds of row: an existing book keeps its bytes, and a missing one, nullopt on
    // both sides, is not created by the attempt.
    EXPECT_EQ(c.book, dos.FileBytes(kBook));
    EXPECT_EQ(std::nullopt, dos.FileBytes("C:\\BOOK.VCF"));
  }
}

TEST(ExportRunTest, TheOutputFileIsNeverWrittenOverButAnExportIsWithForce) {
  struct Case {
    const char* what;
    std::optional<std::string> existing;
    bool force;
    int status;
    // Part of the refusal, or of the success summary where the status is 0.
    std::string error_part;
  };
  const std::string list = "Name,E-mail\r\nAnn,a@x\r\n";
  // With --force the old file's beginning decides: an LDIF version line, a list header or an empty
  // file may be replaced, whatever format is now written, but "my notes" may not. Without it even
  // a real list is refused, and only then does the message suggest --force.
  const std::vector<Case> cases = {
      {"a new file", std::nullopt, false, 0, "1 entry written to out.csv as a two-column list"},
      {"an existing file", std::string("Name,E-mail\r\nOld,o@x\r\n"), false, 1,
       "trovelin: out.csv: exists, and an export is never written over; move it away (or name "
       "another file with -o, or replace an export made before with --force)\n"},
      {"an export of another format, with --force", std::string("version: 1\r\n"), true, 0,
       "1 entry written to out.csv"},
      {"a list, with --force", std::string("Name,E-mail\r\nOld,o@x\r\n"), true, 0,
       "1 entry written to out.csv"},
      {"an empty file, with --force", std::string(), true, 0, "1 entry written to out.csv"},
      {"another file, with --force", std::string("my notes\r\n"), true, 1,
       "trovelin: out.csv: exists, and an export is never written over; move it away (or name "
       "another file with -o; --force replaces only a file that begins as an export does)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile(kBook, "Type:Entry\r\nName:Ann\r\nEmail:a@x\r\n");
    if (c.existing) dos.PutFile("C:\\OUT.CSV", *c.existing);
    EXPECT_EQ(c.status, ExportRun(dos, Request(ExportFormat::kList, "out.csv", c.force)));
    // Success must leave exactly the new list, with nothing of the old file behind it; a refusal
    // must leave the old bytes as they were.
    EXPECT_EQ(c.status == 0 ? std::optional<std::string>(list) : c.existing,
              dos.FileBytes("C:\\OUT.CSV"));
    EXPECT_NE(std::string::npos, dos.StandardError().find(c.error_part)) << dos.StandardError();
    EXPECT_EQ("", dos.StandardOutput());
    // No temporary file is left.
    std::vector<std::string> files = {kBook};
    if (c.status == 0 || c.existing) files.emplace_back("C:\\OUT.CSV");
    EXPECT_EQ(files, dos.AllFiles());
  }
}

TEST(ExportRunTest, TheBookItselfIsNeverTheOutput) {
  SimulatedDos dos;
  // The book is empty on purpose: with --force an empty file may be replaced, so only the check
  // for the book itself can refuse here. The name is given in other letter case, which must not
  // hide that it is the same file.
  dos.PutFile(kBook, "");
  EXPECT_EQ(1, ExportRun(dos, Request(ExportFormat::kVcard, "AddrBook.nv", true)));
  EXPECT_EQ("trovelin: AddrBook.nv: is the address book; name another file with -o FILE\n",
            dos.StandardError());
  EXPECT_EQ("", dos.FileBytes(kBook));
}

#ifndef _WIN32
// The shell opens standard output before the program runs: sent to the
// book ("> addrbook.nv" has emptied it already, ">>" would add the export
// to it), it is refused, and nothing is written.
TEST(ExportProgramTest, StandardOutputSentToTheBookIsRefused) {
  const ScopedTempDir dir;
  dir.Put("addrbook.nv", "Type:Entry\r\nName:Ann\r\nEmail:a@x\r\n");
  ProgramRunOptions options;
  options.arguments = {"--export=csv"};
  // Opening the file for the program's output empties it before the program starts, as ">" does in
  // a shell.
  options.standard_output_file = dir.PathOf("addrbook.nv");
  const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
  EXPECT_EQ(1, run.exit_status);
  EXPECT_EQ("trovelin: standard output: is the address book; name another file with -o FILE\n",
            run.standard_error);
  // The entry was lost to the redirection, not to the program. Empty here means that the program
  // added no export, not even the CSV header.
  EXPECT_EQ("", dir.Bytes("addrbook.nv"));
}
#endif

// The letter e with an acute accent, `count` times: two bytes each.
std::string Accents(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xC3\xA9";
  return text;
}

TEST(BookFormatsTest, EscapesQuotesFoldsAndBase64) {
  struct Case {
    const char* what;
    // The three writers share this shape: they add one record to the end of the string and return
    // whether the entry could be written.
    bool (*append)(const ExportEntry&, std::string&);
    ExportEntry entry;
    std::string bytes;
  };
  // The fold row counts bytes: "FN:a" is 4, and 35 accents make 74; a 36th would make 76, so the
  // line breaks early. "N:a" is 3, and 36 accents fill exactly 75. The LDIF rows escape a comma, a
  // plus or a leading blank inside the dn only; the cn line has the plain value, or base64 when it
  // begins with a blank.
  const std::vector<Case> cases = {
      {"vCard escapes",
       AppendVcard,
       {"Lee, Ann; Jr\\", "a@x", "a,b"},
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lee\\, Ann\\; Jr\\\\\r\nN:Jr\\\\;Lee\\, Ann\\;;;;\r\n"
       "EMAIL:a@x\r\nNICKNAME:a\\,b\r\nEND:VCARD\r\n"},
      {"vCard: a line break in a name, one word, no address",
       AppendVcard,
       {"Two\nLines", "", ""},
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Two\\nLines\r\nN:Two\\nLines;;;;\r\nEND:VCARD\r\n"},
      {"vCard folds at 75 bytes, never inside a letter",
       AppendVcard,
       {"a" + Accents(40), "", ""},
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:a" + Accents(35) + "\r\n " + Accents(5) + "\r\nN:a" +
           Accents(36) + "\r\n " + Accents(4) + ";;;;\r\nEND:VCARD\r\n"},
      {"CSV quotes",
       AppendCsvRecord,
       {"Say \"hi\", Bo", "a\nb", "plain"},
       "\"Say \"\"hi\"\", Bo\",\"a\nb\",plain\r\n"},
      {"LDIF: a distinguished name's specials",
       AppendLdifRecord,
       {"Lee, Ann + co", "a@x", ""},
       "\r\ndn: cn=Lee\\, Ann \\+ co,mail=a@x\r\n" + std::string(kObjectClasses) +
           "cn: Lee, Ann + co\r\nsn: co\r\ngivenName: Lee, Ann +\r\nmail: a@x\r\n"},
      {"LDIF: a value that begins with a blank, no address",
       AppendLdifRecord,
       {" lead blank", "", ""},
       "\r\ndn: cn=\\ lead blank\r\n" + std::string(kObjectClasses) +
           "cn:: IGxlYWQgYmxhbms=\r\nsn: blank\r\ngivenName: lead\r\n"},
      {"LDIF: no name",
       AppendLdifRecord,
       {"", "a@x", ""},
       "\r\ndn: mail=a@x\r\n" + std::string(kObjectClasses) + "mail: a@x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Text already in the string must survive, as records are added one after another to the same
    // output.
    std::string out = "before";
    EXPECT_TRUE(c.append(c.entry, out));
    EXPECT_EQ("before" + c.bytes, out);
  }
  std::string out;
  // An alias alone cannot form a dn, which is built from the name and the address. The writer then
  // returns false and must leave the string untouched, with no half-written record.
  EXPECT_FALSE(AppendLdifRecord({"", "", "alias"}, out));
  EXPECT_EQ("", out);
}

}  // namespace
}  // namespace trovelin
