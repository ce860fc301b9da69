// `trovelin --check` on the simulated DOS: one fixture for each kind of
// finding, with the check's whole output and status, every file as it was
// and no handle left open; the need it names for the string space, against
// runs with that room and one byte less; and --new-only, whose check and run
// leave out the contacts of the book and the list's repeats.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/import_cases.h"

namespace trovelin {
namespace {

const std::string kHeader = "name,email\r\n";
// Ann's contact as the book stores it: put in a book, it makes the same contact in a list count as
// already there.
const std::string kAnnEntry = Entry("Ann", "ann@example.org");

// One row of the table. The row is used twice, for the check and for the run after it, so its
// status must hold for both.
struct CheckCase {
  std::string name;
  // Without a value no book is put on the machine at all, which differs from an empty book.
  std::optional<std::string> book;
  std::string list;
  // Given without `check`: the test sets that on a copy for the check and uses these as they are
  // for the run.
  RunOptions options;
  int status;
  std::string output;  // the check's whole standard output
};

// Puts the program's prefix before each line and LF after it, so a row lists bare messages and
// still pins the whole output, order included.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "trovelin: " + line + "\n";
  return text;
}

// The closing line of a check that foresees success. `contacts` includes those counted in
// `in_book`, because a plain run imports them again: one known contact among three gives (3, 0,
// 1). Contacts without an e-mail part count only in `skipped`. With --new-only the ending reads
// differently, so that row spells its line out.
std::string WouldImport(int contacts, int skipped, int in_book) {
  return "address.csv: " + std::to_string(contacts) + (contacts == 1 ? " contact" : " contacts") +
         " would be imported into addrbook.nv (" + std::to_string(skipped) + " skipped, " +
         std::to_string(in_book) + " already in the book)";
}

// Ends in a colon and a space because the row appends the first finding to it, giving one line
// that names both the error and its cause.
const std::string kNoComma =
    "the run would end with 5 \"Illegal function call\" at 1C4F:00E6 "
    "(split the contact lines): ";

const std::vector<CheckCase> kCases = {
    {"a list that goes through",
     "x\r\n",
     kHeader + "Ann,ann@example.org\r\nBob,bob@b\r\n",
     {},
     0,
     Lines({WouldImport(2, 0, 0)})},
    {"six lines without a comma: all six, then the first as the run ends",
     "x\r\n",
     kHeader + "a\r\nAnn,ann@example.org\r\nb\r\nc\r\nBob,bob@b\r\nd\r\ne\r\nf\r\n",
     {},
     5,
     Lines({"address.csv:2: no comma in the line", "address.csv:4: no comma in the line",
            "address.csv:5: no comma in the line", "address.csv:7: no comma in the line",
            "address.csv:8: no comma in the line", "address.csv:9: no comma in the line",
            kNoComma + "address.csv:2: no comma in the line"})},
    {"with --backup: no backup kept, in the folder as in the output",
     "x\r\n",
     kHeader + "Ann,ann@example.org\r\n",
     {.backup = true},
     0,
     Lines({WouldImport(1, 0, 0)})},
    {"a contact without an e-mail part",
     "x\r\n",
     kHeader + "Ann,\r\nBob,bob@b\r\n",
     {},
     0,
     Lines({"address.csv:2: no e-mail part; the contact would be skipped", WouldImport(1, 1, 0)})},
    {"lines after the first empty line",
     "x\r\n",
     kHeader + "Ann,a@a\r\n\r\nBob,b@b\r\nCy,c@c\r\n",
     {},
     0,
     Lines({"address.csv:3: an empty line: the 2 lines after it would not be read",
            WouldImport(1, 0, 0)})},
    {"a header that holds \"@\"",
     "x\r\n",
     "Ann,ann@example.org\r\nBob,bob@b\r\n",
     {},
     0,
     Lines({"address.csv:1: the header line's e-mail part holds \"@\"; it is probably a contact, "
            "and the first line is never imported",
            WouldImport(1, 0, 0)})},
    {"a whole export: its header note and a quoted name cut at its comma, as the run says them",
     "x\r\n",
     "Name,E-mail,Phone\r\nAnn,ann@x,123\r\n\"Doe, Jo\",jo@z,7\r\n",
     {},
     0,
     Lines({"address.csv: the header has 3 columns, so each entry's address is the rest of its "
            "line; make a two-column list with trovelin --prepare",
            "address.csv:3: the name \"Doe was cut at the comma inside its quotes; make a "
            "two-column list with trovelin --prepare",
            WouldImport(2, 0, 0)})},
    {"a quoted name cut at its comma in a two-column list, and one not imported",
     "x\r\n",
     kHeader + "\"Smith, Ann\",ann@a\r\n\"Roe,\r\n",
     {},
     0,
     Lines({"address.csv:2: the name \"Smith was cut at the comma inside its quotes; make a "
            "two-column list with trovelin --prepare",
            "address.csv:3: no e-mail part; the contact would be skipped", WouldImport(1, 1, 0)})},
    {"a list in UTF-8 for a book in CP850",
     "x\r\n" + Entry("Lef\x8Avre Jos\x82", "l@example.fr"),
     kHeader + "J\xC3\xBCrgen,j@example.de\r\n",
     {},
     0,
     Lines({"address.csv is UTF-8, addrbook.nv is CP850: the names appended do not read as the "
            "book's own; make the list again beside the book with trovelin --prepare, which "
            "writes it as the book is",
            WouldImport(1, 0, 0)})},
    {"a book with LF line ends, before the findings of the list",
     "x\nType:Entry\nName:Ann\nEmail:ann@example.org\nAlias:\n",
     kHeader + "Ann,ann@example.org\r\nBob,\r\n",
     {},
     0,
     Lines({"addrbook.nv: LF line ends (a Unix text file); read with LF as the line end and "
            "written back with CR LF",
            "address.csv:2: already in the book (it would be imported again)",
            "address.csv:3: no e-mail part; the contact would be skipped", WouldImport(1, 1, 1)})},
    {"a list with bytes after an end-of-file mark, and LF line ends",
     "x\r\n",
     "name,email\nAnn,a@a\n\x1a"
     "Bob,b@b\n",
     {},
     0,
     Lines({"address.csv: an end-of-file mark (0x1A) at offset 19; the 8 bytes after it are not "
            "read",
            "address.csv: LF line ends (a Unix text file); read with LF as the line end",
            WouldImport(1, 0, 0)})},
    {"a contact already in the book, and a repeat",
     "x\r\n" + kAnnEntry,
     kHeader + "Bob,bob@b\r\nAnn,ann@example.org\r\nBob,bob@b\r\n",
     {},
     0,
     Lines({"address.csv:3: already in the book (it would be imported again)",
            "address.csv:4: the same contact as line 2 (it would be imported twice)",
            WouldImport(3, 0, 1)})},
    {"the same with --new-only",
     "x\r\n" + kAnnEntry,
     kHeader + "Bob,bob@b\r\nAnn,ann@example.org\r\nBob,bob@b\r\n",
     {.new_only = true},
     0,
     Lines({"address.csv:3: already in the book; left out",
            "address.csv:4: the same contact as line 2; left out",
            "address.csv: 1 contact would be imported into addrbook.nv (0 skipped, 1 already in "
            "the book and 1 repeated left out)"})},
    {"LF line ends",
     "x\r\n",
     "name,email\nAnn,a@a\n",
     {},
     0,
     Lines({"address.csv: LF line ends (a Unix text file); read with LF as the line end",
            WouldImport(1, 0, 0)})},
    {"mixed line ends",
     "x\r\n",
     kHeader + "Ann,a@a\nBob,b@b\r\n",
     {},
     0,
     Lines({"address.csv:2: mixed line ends (LF and CR); an LF inside a line is read as data",
            WouldImport(1, 0, 0)})},
    {"no book",
     std::nullopt,
     kHeader + "Ann,a@a\r\n",
     {},
     53,
     Lines({"the run would end with 53 \"File not found\" at 1C4F:0025 (open addrbook.nv for "
            "reading): addrbook.nv: cannot open for reading in /: DOS error 2; to start a first "
            "book, make an empty one: touch addrbook.nv (in a Windows command prompt: if not "
            "exist addrbook.nv type nul > addrbook.nv)"})},
    {"101 contacts",
     "x\r\n",
     ListOf(NumberedContacts(101)),
     {},
     9,
     Lines({"the run would end with 9 \"Subscript out of range\" at 1C4F:00E6 (split the "
            "contact lines): address.csv: 101 contacts; one run takes 100: import it in parts "
            "under another name (mv -n address.csv all-contacts.csv && trovelin-import-in-parts "
            "all-contacts.csv)"})},
};

TEST(CheckRunTest, EachFindingItsOutputAndStatusAndNoFileChanged) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Redirect(dos);
    if (c.book) dos.PutFile(kAddressBookName, *c.book);
    dos.PutFile(kContactListName, c.list);
    // A leftover working file with known bytes, so that a check that rewrites or deletes it shows
    // up in the folder comparison.
    dos.PutFile(kWorkingFileName, "stale\r\n");
    // Taken after the last PutFile and before the check, so any difference comes from the check.
    const auto before = FolderOf(dos);
    RunOptions options = c.options;
    options.check = true;
    const RunOutcome check = RunOn(dos, options);
    EXPECT_EQ(check.output, c.output);
    EXPECT_EQ(check.exit_status, c.status);
    EXPECT_EQ(FolderOf(dos), before) << "the check changed a file";
    // Counted before the next run, so that a handle found open can only be the check's.
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    // The run that follows ends as foreseen.
    EXPECT_EQ(RunOn(dos, c.options).exit_status, c.status);
  }
}

// The need named for 14 is the least room with which the run gets past the
// string space: with it the run goes through, with one byte less it fails.
TEST(CheckRunTest, TheNeedOfStringSpaceIsTheLeastThatTheRunTakes) {
  // The book alone nearly fills the 20,000 bytes granted below, so adding a hundred contacts must
  // run out of room.
  const std::string book = LinesOf(300, 60);  // about 19,000 bytes kept
  const std::string list = ListOf(NumberedContacts(100));
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, book);
  dos.PutFile(kContactListName, list);
  GrantStringSpace(dos, 20000);
  const RunOutcome check = RunOn(dos, {.check = true});
  // Stops the test here on any other status, as the parsing below relies on this message.
  ASSERT_EQ(check.exit_status, error::kOutOfStringSpace) << check.output;
  // Ends before the address, which is therefore left open.
  const std::string lead = "trovelin: the run would end with 14 \"Out of string space\" at ";
  ASSERT_EQ(check.output.substr(0, lead.size()), lead);
  const std::size_t at = check.output.find("need ");
  // Needed before the loop: npos + 5 would wrap round to 4 and read digits from the wrong place.
  ASSERT_NE(at, std::string::npos);
  std::string digits;
  // Starts past the 5 characters of "need " and drops the thousands commas, up to the space after
  // the number: "21,500 bytes" would give 21500.
  for (std::size_t i = at + 5; check.output[i] != ' '; ++i) {
    if (check.output[i] != ',') digits += check.output[i];
  }
  const auto need = static_cast<std::uint32_t>(std::stoul(digits));
  EXPECT_TRUE(check.output.ends_with(" bytes of 20,000\n")) << check.output;
  // The first LF is also the last byte, so nothing comes before or after the message.
  EXPECT_EQ(check.output.find('\n'), check.output.size() - 1) << "one line";
  // The constant is turned into an int so that both pairs have one type, which the braced list
  // needs.
  for (const auto& [room, status] :
       {std::pair{need, 0}, std::pair{need - 1, int{error::kOutOfStringSpace}}}) {
    SCOPED_TRACE(room);
    // A new machine for each room: the run that succeeds lengthens the book, and a second run on
    // it would fail for that reason and not for the missing byte.
    SimulatedDos run;
    Redirect(run);
    run.PutFile(kAddressBookName, book);
    run.PutFile(kContactListName, list);
    GrantStringSpace(run, room);
    EXPECT_EQ(RunOn(run).exit_status, status);
  }
}

// Run twice, the second run says that the contacts were imported before;
// with --new-only the second run appends nothing and ends with 0.
TEST(CheckRunTest, ASecondRunIsNamedAndNewOnlyAppendsNothing) {
  const std::vector<Contact> contacts = NumberedContacts(3);
  for (const bool new_only : {false, true}) {
    SCOPED_TRACE(new_only ? "--new-only" : "plain");
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, "x\r\n");
    dos.PutFile(kContactListName, ListOf(contacts));
    const RunOptions options{.new_only = new_only};
    ASSERT_EQ(RunOn(dos, options).exit_status, 0);
    // Nothing is said about new contacts, so the text compared further down comes from the second
    // run.
    EXPECT_EQ(dos.StandardError(), "");
    // Known contacts are a notice and not an error: the status is 0 whether they are appended
    // again or left out.
    ASSERT_EQ(RunOn(dos, options).exit_status, 0);
    // The book after one import. A second plain run adds the same entries once more, while
    // --new-only must leave exactly these bytes.
    const std::string once = "x\r\n" + EntriesOf(contacts);
    if (new_only) {
      EXPECT_EQ(dos.FileBytes(kAddressBookName), once);
      EXPECT_EQ(dos.StandardError(),
                "trovelin: address.csv: 3 contacts already in the book left out (lines 2, 3, 4)\n");
    } else {
      EXPECT_EQ(dos.FileBytes(kAddressBookName), once + EntriesOf(contacts));
      EXPECT_EQ(dos.StandardError(),
                "trovelin: address.csv: 3 of 3 contacts were already in the book (imported "
                "before?): lines 2, 3, 4\n");
    }
  }
}

}  // namespace
}  // namespace trovelin
