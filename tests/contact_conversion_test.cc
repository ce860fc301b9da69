// The contact conversion, through whole runs on the simulated DOS: which
// contact lines become entries, the exact bytes of each entry block, the
// capacity of one run (100 contacts), and the lines that stop the import.
//
// Every run starts from the address book "book" CR LF, so what the run
// appends is what follows those 6 bytes in "tmpaddr.txt" and in the new
// "addrbook.nv". Standard output is redirected: a failed run writes its
// report alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "tests/support/byte_comparison.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

const std::string kBook = "book\r\n";

// Joins `lines`, each followed by CR LF.
std::string ListOf(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += line + "\r\n";
  return list;
}

struct Imported {
  RunOutcome outcome;
  std::optional<std::string> book;
  std::optional<std::string> work;
  std::optional<std::string> list;
  std::vector<std::string> files;
};

// One whole run with the book "book" CR LF and the contact list `list`.
Imported Import(const std::string& list) {
  SimulatedDos dos;
  dos.SetStandardOutputIsConsole(false);
  dos.PutFile(kAddressBookName, kBook);
  dos.PutFile(kContactListName, list);
  Imported result;
  result.outcome = RunOn(dos);
  result.book = dos.FileBytes(kAddressBookName);
  result.work = dos.FileBytes(kWorkingFileName);
  result.list = dos.FileBytes(kContactListName);
  result.files = dos.AllFiles();
  return result;
}

const std::vector<std::string> kThreeFiles = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV",
                                              "C:\\TMPADDR.TXT"};

// A run that succeeded and appended exactly `appended`; one that had
// nothing to add wrote no file at all.
void ExpectAppended(const Imported& run, const std::string& list, const std::string& appended) {
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_EQ(run.outcome.output, "");
  EXPECT_TRUE(SameBytes("addrbook.nv", run.book, kBook + appended));
  EXPECT_TRUE(SameBytes("address.csv", run.list, list));
  if (appended.empty()) {
    EXPECT_EQ(run.work, std::nullopt);
    EXPECT_EQ(run.files, (std::vector<std::string>{"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV"}));
    return;
  }
  EXPECT_TRUE(SameBytes("tmpaddr.txt", run.work, kBook + appended));
  EXPECT_EQ(run.files, kThreeFiles);
}

// A run that stopped at the split with `number`: nothing appended anywhere.
void ExpectStoppedAtSplit(const Imported& run, const std::string& list, ErrorNumber number) {
  EXPECT_EQ(run.outcome.exit_status, number);
  EXPECT_EQ(run.outcome.output, ReportFor(number, static_cast<std::uint16_t>(CallSite::kSplit)));
  EXPECT_TRUE(SameBytes("tmpaddr.txt", run.work, kBook));
  EXPECT_TRUE(SameBytes("addrbook.nv", run.book, kBook));
  EXPECT_TRUE(SameBytes("address.csv", run.list, list));
  EXPECT_EQ(run.files, kThreeFiles);
}

// Every row of the contact-list cases. A contact whose e-mail part is empty
// is passed over and the ones after it are still imported; the first empty
// line ends the split; a line without a comma before it stops everything.
TEST(ContactConversion, ListsGiveTheirEntries) {
  struct Case {
    std::string name;
    std::string list;
    std::string appended;  // or, with `error`, nothing and this error
    ErrorNumber error = 0;
  };
  const std::vector<Case> cases = {
      {"entries in list order; the first line is not written",
       ListOf({"name,email", "Ann,ann.home", "Bob,bob.work"}),
       Entry("Ann", "ann.home") + Entry("Bob", "bob.work")},
      {"one line only, holding a comma", ListOf({"Ann,ann.home"}), ""},
      {"empty e-mail in the first line ends nothing", ListOf({"name,", "Ann,a.x"}),
       Entry("Ann", "a.x")},
      {"no lines at all", "", ""},
      {"further commas stay in the e-mail part", ListOf({"h,e", "Smith,John,js.work"}),
       Entry("Smith", "John,js.work")},
      {"blanks stay on both sides", ListOf({"h,e", "Ann , ann.home"}), Entry("Ann ", " ann.home")},
      {"empty name part", ListOf({"h,e", ",ann.home"}), Entry("", "ann.home")},
      {"a contact without e-mail is passed over", ListOf({"h,e", "Ann,a.x", "Bob,", "Cid,c.x"}),
       Entry("Ann", "a.x") + Entry("Cid", "c.x")},
      {"a line of a comma alone is passed over", ListOf({"h,e", "Ann,a.x", ",", "Cid,c.x"}),
       Entry("Ann", "a.x") + Entry("Cid", "c.x")},
      {"the first contact without e-mail", ListOf({"h,e", "Bob,", "Ann,a.x"}), Entry("Ann", "a.x")},
      {"the last contact without e-mail", ListOf({"h,e", "Ann,a.x", "Bob,"}), Entry("Ann", "a.x")},
      {"no contact has an e-mail", ListOf({"h,e", "Bob,", "Cid,"}), ""},
      {"the first empty line ends the split: no error after it",
       ListOf({"h,e", "Ann,a.x", "", "Bob"}), Entry("Ann", "a.x")},
      {"the first empty line ends the split: nothing imported after it",
       ListOf({"h,e", "Ann,a.x", "", "Cid,c.x"}), Entry("Ann", "a.x")},
      {"an empty first line: nothing split", ListOf({"", "Ann,a.x"}), ""},
      {"a line without a comma stops the whole import",
       ListOf({"h,e", "Ann,a.x", "Bob", "Cid,c.x"}), "", error::kIllegalFunctionCall},
      {"the first line is split too", ListOf({"header", "Ann,a.x"}), "",
       error::kIllegalFunctionCall},
      {"a line of blanks is not empty", ListOf({"h,e", "   "}), "", error::kIllegalFunctionCall},
      {"a line without a comma behind a contact without e-mail", ListOf({"h,e", "Bob,", "Cid"}), "",
       error::kIllegalFunctionCall},
      {"an e-mail part of one blank is not empty", ListOf({"h,e", "Ann, "}), Entry("Ann", " ")},
      {"LF line ends: read as its CR LF twin", "h,e\nAnn,a.x\nBob,b.y\n",
       Entry("Ann", "a.x") + Entry("Bob", "b.y")},
      {"LF line ends: the first empty line ends the list", "h,e\nAnn,a.x\n\nBob,b.y",
       Entry("Ann", "a.x")},
      {"LF line ends: 0x00 dropped, a last line without LF", "h,e\nA\0nn,a.x\nBob,b.y"s,
       Entry("Ann", "a.x") + Entry("Bob", "b.y")},
      {"LF line ends: nothing after 0x1A, a CR there does not count",
       "h,e\nAnn,a.x\n\x1A\r\nBob,b.y\r\n", Entry("Ann", "a.x")},
      {"one CR anywhere: a lone LF stays data", "h,e\nAnn,a.x\r\nBob,b.y\n", Entry("Bob", "b.y\n")},
      {"a quoted note of several lines stays one contact",
       "name,mail\r\nAnn,\"a.x\nsecond line\"\r\n", Entry("Ann", "\"a.x\nsecond line\"")},
      {"UTF-16 little-endian is refused", "\xFF\xFEh\0,\0e\0\n\0A\0,\0a\0\n\0"s, "",
       error::kIllegalFunctionCall},
      {"UTF-16 big-endian is refused", "\xFE\xFF\0h\0,\0e\0\r\0\n\0A\0,\0a"s, "",
       error::kIllegalFunctionCall},
      {"bare CR line ends", "h,e\rAnn,a.x\rBob,b.y\r", Entry("Ann", "a.x") + Entry("Bob", "b.y")},
      {"a last line without a line end", "h,e\r\nAnn,a.x", Entry("Ann", "a.x")},
      {"0x1A ends the list", "h,e\r\nAnn,a.x\r\n\x1Azed\r\nCid,c.x\r\n", Entry("Ann", "a.x")},
      {"0x00 vanishes from a contact line", "h,e\r\nA\0nn,a.\0x\r\n"s, Entry("Ann", "a.x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported run = Import(c.list);
    if (c.error != 0) {
      ExpectStoppedAtSplit(run, c.list, c.error);
    } else {
      ExpectAppended(run, c.list, c.appended);
    }
  }
}

// The name and the e-mail part reach the entry byte for byte: nothing is
// trimmed, unquoted or translated.
TEST(ContactConversion, PartsAreKeptByteForByte) {
  struct Case {
    std::string name;
    std::string line;
    std::string name_part;
    std::string email_part;
  };
  const std::vector<Case> cases = {
      {"quotes around a field with a comma", "\"Doe, Jane\",jd@x.org", "\"Doe", " Jane\",jd@x.org"},
      {"quoted e-mail", "Ann,\"ann@x.org\"", "Ann", "\"ann@x.org\""},
      {"tabs", "\tAnn\t,\tann@x\t", "\tAnn\t", "\tann@x\t"},
      {"blanks only", "   ,  ", "   ", "  "},
      {"semicolons and colons", "Ann;Bo:b,a;b:c", "Ann;Bo:b", "a;b:c"},
      {"bytes from 0x80 up", "Ren\xE9t,r\xE9n@x\xFF", "Ren\xE9t", "r\xE9n@x\xFF"},
      {"an LF inside the name", "Ann\nB,a.x", "Ann\nB", "a.x"},
      {"many commas", ",,,", "", ",,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = "h,e\r\n" + c.line + "\r\n";
    ExpectAppended(Import(list), list, Entry(c.name_part, c.email_part));
  }
}

// An entry block takes 37 bytes beyond its name part of n bytes and its
// e-mail part of e bytes, also when it runs across the 512-byte blocks.
TEST(ContactConversion, AnEntryBlockTakes37BytesBeyondItsParts) {
  struct Case {
    std::size_t n;
    std::size_t e;
  };
  for (const Case c : std::vector<Case>{{0, 1}, {1, 1}, {3, 8}, {250, 300}, {20, 1000}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", e " + std::to_string(c.e));
    const std::string list =
        "h,e\r\n" + std::string(c.n, 'n') + "," + std::string(c.e, 'e') + "\r\n";
    const Imported run = Import(list);
    EXPECT_EQ(run.outcome.exit_status, 0);
    ASSERT_TRUE(run.work.has_value());
    EXPECT_EQ(run.work->size(), kBook.size() + 37 + c.n + c.e);
    EXPECT_EQ(run.book, run.work);
  }
}

// "Contact 001", "c001@example.org" and on; `missing_email` has no e-mail.
std::vector<std::string> NumberedContactLines(int count, int missing_email = 0) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    lines.push_back("Contact " + digits + "," +
                    (i == missing_email ? "" : "c" + digits + "@example.org"));
  }
  return lines;
}

std::string EntriesOf(int count, int missing_email = 0) {
  std::string entries;
  for (int i = 1; i <= count; ++i) {
    if (i == missing_email) continue;
    const std::string digits = std::to_string(1000 + i).substr(1);
    entries += Entry("Contact " + digits, "c" + digits + "@example.org");
  }
  return entries;
}

std::string ListWithHeader(const std::vector<std::string>& contacts,
                           const std::vector<std::string>& after = {}) {
  std::vector<std::string> lines = {"name,email"};
  lines.insert(lines.end(), contacts.begin(), contacts.end());
  lines.insert(lines.end(), after.begin(), after.end());
  return ListOf(lines);
}

// A first line and 100 contacts fill slots 0 to 100: all 100 are imported,
// in order. One line more before the first empty line stops the run with 9
// before any entry is written.
TEST(ContactConversion, OneRunTakesAHundredContacts) {
  {
    SCOPED_TRACE("100 contacts");
    const std::string list = ListWithHeader(NumberedContactLines(100));
    ExpectAppended(Import(list), list, EntriesOf(100));
  }
  {
    SCOPED_TRACE("100 contacts, the 100th without e-mail");
    const std::string list = ListWithHeader(NumberedContactLines(100, 100));
    ExpectAppended(Import(list), list, EntriesOf(100, 100));
  }
  {
    SCOPED_TRACE("100 contacts, then an empty line and more lines");
    const std::string list =
        ListWithHeader(NumberedContactLines(100), {"", "Zed,z.x", "no comma here"});
    ExpectAppended(Import(list), list, EntriesOf(100));
  }
  {
    SCOPED_TRACE("101 contacts");
    const std::string list = ListWithHeader(NumberedContactLines(101));
    ExpectStoppedAtSplit(Import(list), list, error::kSubscriptOutOfRange);
  }
  {
    SCOPED_TRACE("100 contacts and a 102nd line without a comma");
    const std::string list = ListWithHeader(NumberedContactLines(100), {"no comma here"});
    ExpectStoppedAtSplit(Import(list), list, error::kSubscriptOutOfRange);
  }
  {
    SCOPED_TRACE("100 contacts and a 102nd line without e-mail");
    const std::string list = ListWithHeader(NumberedContactLines(100), {"Zed,"});
    ExpectStoppedAtSplit(Import(list), list, error::kSubscriptOutOfRange);
  }
  {
    SCOPED_TRACE("150 contacts");
    const std::string list = ListWithHeader(NumberedContactLines(150));
    ExpectStoppedAtSplit(Import(list), list, error::kSubscriptOutOfRange);
  }
  {
    SCOPED_TRACE("a line without a comma in slot 50 of 102 lines");
    std::vector<std::string> contacts = NumberedContactLines(101);
    contacts[49] = "no comma here";
    const std::string list = ListWithHeader(contacts);
    ExpectStoppedAtSplit(Import(list), list, error::kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace trovelin
