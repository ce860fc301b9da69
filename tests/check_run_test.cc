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
const std::string kAnnEntry = Entry("Ann", "ann@example.org");

struct CheckCase {
  std::string name;
  std::optional<std::string> book;
  std::string list;
  RunOptions options;
  int status;
  std::string output;  // the check's whole standard output
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "trovelin: " + line + "\n";
  return text;
}

std::string WouldImport(int contacts, int skipped, int in_book) {
  return "address.csv: " + std::to_string(contacts) + (contacts == 1 ? " contact" : " contacts") +
         " would be imported into addrbook.nv (" + std::to_string(skipped) + " skipped, " +
         std::to_string(in_book) + " already in the book)";
}

// What the last line adds when `count` findings mean wrong entries.
std::string Wrong(int count) {
  return "; " + std::to_string(count) + (count == 1 ? " finding means" : " findings mean") +
         " wrong entries, so the status is 1";
}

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
     1,
     Lines({"address.csv: the header has 3 columns, so each entry's address is the rest of its "
            "line; make a two-column list with trovelin --prepare",
            "address.csv:3: the name \"Doe was cut at the comma inside its quotes; make a "
            "two-column list with trovelin --prepare",
            WouldImport(2, 0, 0) + Wrong(2)})},
    {"a quoted name cut at its comma in a two-column list, and one not imported",
     "x\r\n",
     kHeader + "\"Smith, Ann\",ann@a\r\n\"Roe,\r\n",
     {},
     1,
     Lines({"address.csv:2: the name \"Smith was cut at the comma inside its quotes; make a "
            "two-column list with trovelin --prepare",
            "address.csv:3: no e-mail part; the contact would be skipped",
            WouldImport(1, 1, 0) + Wrong(1)})},
    {"no \"@\" in an address, an empty name and one of blanks: each a finding of its own",
     "x\r\n",
     kHeader + "Ann,ann.home\r\n,bob@b\r\n \t,c@c\r\n,\r\n",
     {},
     1,
     Lines({"address.csv:2: no \"@\" in the e-mail part; the entry would have no address",
            "address.csv:3: an empty name; the entry would have no name",
            "address.csv:4: an empty name; the entry would have no name",
            "address.csv:5: no e-mail part; the contact would be skipped",
            WouldImport(3, 1, 0) + Wrong(3)})},
    {"wrong entries in a list that adds nothing: nothing changes, status 0",
     "x\r\n" + Entry("", "bob@b"),
     kHeader + ",bob@b\r\n",
     {.new_only = true},
     0,
     Lines({"address.csv:2: an empty name; the entry would have no name",
            "address.csv:2: already in the book; left out",
            "address.csv: 0 contacts would be imported into addrbook.nv (0 skipped, 1 already in "
            "the book and 0 repeated left out); nothing to add: the run would change no file"})},
    {"a list in UTF-8 for a book in CP850",
     "x\r\n" + Entry("Lef\x8Avre Jos\x82", "l@example.fr"),
     kHeader + "J\xC3\xBCrgen,j@example.de\r\n",
     {},
     1,
     Lines({"address.csv is UTF-8, addrbook.nv is CP850: the names appended do not read as the "
            "book's own; make the list again beside the book with trovelin --prepare, which "
            "writes it as the book is",
            WouldImport(1, 0, 0) + Wrong(1)})},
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
    {"an Email: line that does not follow its Name: line pairs with none",
     "x\r\nType:Entry\r\nName:Ann\r\nAlias:\r\nEmail:ann@example.org\r\n"
     "Type:Entry\r\nName:Bob\r\nNote:x\r\nEmail:bob@b\r\nName:Cy\r\n\r\nEmail:cy@c\r\n",
     kHeader + "Ann,ann@example.org\r\nBob,bob@b\r\nCy,cy@c\r\n",
     {.new_only = true},
     0,
     Lines({"address.csv: 3 contacts would be imported into addrbook.nv (0 skipped, 0 already in "
            "the book and 0 repeated left out)"})},
    {"nothing to import: the plural for none",
     "x\r\n" + kAnnEntry,
     kHeader + "Ann,ann@example.org\r\nBob,\r\n",
     {.new_only = true},
     0,
     Lines({"address.csv:2: already in the book; left out",
            "address.csv:3: no e-mail part; the contact would be skipped",
            "address.csv: 0 contacts would be imported into addrbook.nv (1 skipped, 1 already in "
            "the book and 0 repeated left out); nothing to add: the run would change no file"})},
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
     1,
     Lines({"address.csv:2: mixed line ends (LF and CR); an LF inside a line is read as data",
            WouldImport(1, 0, 0) + Wrong(1)})},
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
    dos.PutFile(kWorkingFileName, "stale\r\n");
    const auto before = FolderOf(dos);
    RunOptions options = c.options;
    options.check = true;
    const RunOutcome check = RunOn(dos, options);
    EXPECT_EQ(check.output, c.output);
    EXPECT_EQ(check.exit_status, c.status);
    EXPECT_EQ(FolderOf(dos), before) << "the check changed a file";
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    // The run that follows ends as foreseen: with the check's status when
    // it fails, else with 0 (1 is the check's own: wrong entries).
    EXPECT_EQ(RunOn(dos, c.options).exit_status, c.status == 1 ? 0 : c.status);
  }
}

// The run says after it went through what its check says of the list and
// the book in different encodings; two code pages are not compared.
TEST(CheckRunTest, TheRunSaysThatTheListAndTheBookDifferInEncoding) {
  const std::string utf8_list = kHeader + "J\xC3\xBCrgen,j@example.de\r\n";
  const std::string cp850_book = "x\r\n" + Entry("Lef\x8Avre Jos\x82", "l@example.fr");
  struct Case {
    std::string book;
    std::string list;
    std::string error;
  };
  const std::vector<Case> cases = {
      {cp850_book, utf8_list,
       "trovelin: address.csv is UTF-8, addrbook.nv is CP850: the names appended do not read as "
       "the book's own; make the list again beside the book with trovelin --prepare, which "
       "writes it as the book is\n"},
      {"x\r\n" + Entry("Zo\xC3\xAB", "z@example.no"), kHeader + "J\x81rgen,j@example.de\r\n",
       "trovelin: address.csv is CP850, addrbook.nv is UTF-8: the names appended do not read as "
       "the book's own; make the list again beside the book with trovelin --prepare, which "
       "writes it as the book is\n"},
      {cp850_book, kHeader + "J\x81rgen,j@example.de\r\n", ""},
      {"x\r\n" + Entry("Ann", "a@example.org"), utf8_list, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, c.book);
    dos.PutFile(kContactListName, c.list);
    EXPECT_EQ(RunOn(dos).exit_status, 0);
    EXPECT_EQ(dos.StandardError(), c.error);
  }
}

// The need named for 14 is the least room with which the run gets past the
// string space: with it the run goes through, with one byte less it fails.
TEST(CheckRunTest, TheNeedOfStringSpaceIsTheLeastThatTheRunTakes) {
  const std::string book = LinesOf(300, 60);  // about 19,000 bytes kept
  const std::string list = ListOf(NumberedContacts(100));
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, book);
  dos.PutFile(kContactListName, list);
  GrantStringSpace(dos, 20000);
  const RunOutcome check = RunOn(dos, {.check = true});
  ASSERT_EQ(check.exit_status, error::kOutOfStringSpace) << check.output;
  const std::string lead = "trovelin: the run would end with 14 \"Out of string space\" at ";
  ASSERT_EQ(check.output.substr(0, lead.size()), lead);
  const std::size_t at = check.output.find("need ");
  ASSERT_NE(at, std::string::npos);
  std::string digits;
  for (std::size_t i = at + 5; check.output[i] != ' '; ++i) {
    if (check.output[i] != ',') digits += check.output[i];
  }
  const auto need = static_cast<std::uint32_t>(std::stoul(digits));
  EXPECT_TRUE(check.output.ends_with(" bytes of 20,000\n")) << check.output;
  EXPECT_EQ(check.output.find('\n'), check.output.size() - 1) << "one line";
  for (const auto& [room, status] :
       {std::pair{need, 0}, std::pair{need - 1, int{error::kOutOfStringSpace}}}) {
    SCOPED_TRACE(room);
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
    EXPECT_EQ(dos.StandardError(), "");
    ASSERT_EQ(RunOn(dos, options).exit_status, 0);
    const std::string once = "x\r\n" + EntriesOf(contacts);
    if (new_only) {
      EXPECT_EQ(dos.FileBytes(kAddressBookName), once);
      EXPECT_EQ(dos.StandardError(),
                "trovelin: address.csv: 3 contacts already in the book left out (lines 2, 3, 4)\n"
                "trovelin: address.csv: nothing to add; addrbook.nv and tmpaddr.txt are left as "
                "they are\n");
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

namespace trovelin {
namespace {

// Known contacts are matched as people read them: the address with its
// blanks trimmed and its case folded (domain and local part), the name by
// its words, case folded, in any order. Near spellings of another person
// are new. Each spelling in turn is imported with --new-only into a book
// that holds John Doe: a known one adds nothing, a new one its entry.
TEST(CheckRunTest, KnownContactsAreMatchedAsPeopleReadThem) {
  const std::string book = "x\r\n" + Entry("John Doe", "john.doe@example.com");
  struct Spelling {
    std::string line;
    bool known;
  };
  const std::vector<Spelling> spellings = {
      {"John Doe,john.doe@example.com", true},
      {"Doe, John,john.doe@example.com", false},     // cut at its first comma: "Doe"
      {"\"Doe John\",john.doe@example.com", false},  // quotes are part of the name
      {"DOE John,john.doe@example.com", true},
      {"doe  john,John.Doe@Example.COM", true},
      {"John Doe, john.doe@example.com\t", true},
      {"John\tDoe,JOHN.DOE@EXAMPLE.COM", true},
      {"John Doe,john.doe@example.org", false},     // another domain
      {"Jon Doe,john.doe@example.com", false},      // another given name
      {"John Doe Jr,john.doe@example.com", false},  // another word
      {"John Doe,johndoe@example.com", false},      // another local part
      {"John,john.doe@example.com", false},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.line);
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, book);
    dos.PutFile(kContactListName, kHeader + s.line + "\r\n");
    const RunOutcome check = RunOn(dos, {.check = true, .new_only = true});
    EXPECT_EQ(check.output.find("address.csv:2: already in the book") != std::string::npos, s.known)
        << check.output;
    const RunOutcome run = RunOn(dos, {.new_only = true});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dos.FileBytes(kAddressBookName) == book, s.known);
  }
}

// The check and the run say how a known contact matched: nothing more for
// the same bytes, the book's spelling for another one.
TEST(CheckRunTest, TheBooksSpellingOfAKnownContactIsSaid) {
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName,
              "x\r\n" + Entry("Doe John", "John@Example.com") + Entry("Ann Lee", "ann@lee.org"));
  dos.PutFile(kContactListName, kHeader + "Ann Lee,ann@lee.org\r\njohn doe,john@example.com\r\n");
  EXPECT_EQ(RunOn(dos, {.check = true}).output,
            Lines({"address.csv:2: already in the book (it would be imported again)",
                   "address.csv:3: already in the book as \"Doe John\" <John@Example.com> (it "
                   "would be imported again)",
                   WouldImport(2, 0, 2)}));
  ASSERT_EQ(RunOn(dos).exit_status, 0);
  EXPECT_EQ(dos.StandardError(),
            "trovelin: address.csv: 2 of 2 contacts were already in the book (imported before?): "
            "lines 2, 3; line 3 as \"Doe John\" <John@Example.com>\n");
}

}  // namespace
}  // namespace trovelin

namespace trovelin {
namespace {

// The room that a text of `length` bytes takes in the string space: two
// bytes more, rounded up to an even number; an empty text takes none.
std::uint32_t Room(std::size_t length) {
  return length == 0 ? 0 : static_cast<std::uint32_t>((length + 3) / 2 * 2);
}

// --verbose: one line after the run that went through; --quiet: no note,
// but the lines of a failure stay; the default says the notes.
TEST(CheckRunTest, VerboseSaysOneSummaryLineAndQuietKeepsOnlyFailures) {
  const std::string long_line(6000, 'p');  // so that the share is no mere 0 %
  const std::string book = "x\r\n" + long_line + "\r\n" + Entry("Ann", "ann@a.org");
  const std::string list = kHeader + "Ann,ann@a.org\r\nBob,\r\nCy,cy@c.org\r\n";
  // Kept to the end: the book's lines twice, the list's lines, their parts
  // (the header's too), and the merged lines of the new entries.
  std::uint32_t room = 2 * Room(long_line.size());
  for (const char* line : {"x", "", "Type:Entry", "Name:Ann", "Email:ann@a.org", "Alias:"}) {
    room += 2 * Room(std::string_view(line).size());
  }
  for (const char* line : {"name,email", "Ann,ann@a.org", "Bob,", "Cy,cy@c.org", "name", "email",
                           "Ann", "ann@a.org", "Bob", "", "Cy", "cy@c.org"}) {
    room += Room(std::string_view(line).size());
  }
  for (const std::string& entry : {Entry("Ann", "ann@a.org"), Entry("Cy", "cy@c.org")}) {
    std::size_t start = 0;
    for (std::size_t end = entry.find("\r\n"); end != std::string::npos;
         start = end + 2, end = entry.find("\r\n", start)) {
      room += Room(end - start);
    }
  }
  const std::string percent = std::to_string(room * 100 / kFullStringSpaceBytes);
  ASSERT_EQ(percent, "21");
  const std::string notes =
      "trovelin: address.csv: 1 contact without an e-mail part skipped (line 3)\n"
      "trovelin: address.csv: 1 of 2 contacts was already in the book (imported before?): line "
      "2\n";
  struct Case {
    const char* name;
    RunOptions options;
    std::string standard_error;
  };
  const std::vector<Case> cases = {
      {"plain", {}, notes},
      {"--verbose",
       {.verbose = true},
       notes + "trovelin: 2 contacts imported into addrbook.nv, 1 already there; 3 entries, " +
           percent + " % of the string space\n"},
      {"--quiet", {.quiet = true}, ""},
      {"--quiet --verbose",
       {.quiet = true, .verbose = true},
       "trovelin: 2 contacts imported into addrbook.nv, 1 already there; 3 entries, " + percent +
           " % of the string space\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, book);
    dos.PutFile(kContactListName, list);
    EXPECT_EQ(RunOn(dos, c.options).exit_status, 0);
    EXPECT_EQ(dos.StandardError(), c.standard_error);
  }
  // A failure says why, also when quiet.
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kContactListName, list);
  EXPECT_EQ(RunOn(dos, {.quiet = true, .verbose = true}).exit_status, error::kFileNotFound);
  EXPECT_EQ(dos.StandardError(),
            "trovelin: addrbook.nv: cannot open for reading in /: DOS error 2; to start a first "
            "book, make an empty one: touch addrbook.nv (in a Windows command prompt: if not "
            "exist addrbook.nv type nul > addrbook.nv)\n");
}

}  // namespace
}  // namespace trovelin
