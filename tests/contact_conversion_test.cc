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
#include "tests/support/contact_list_cases.h"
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
  std::string standard_error;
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
  result.standard_error = dos.StandardError();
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
  for (const ContactListCase& c : ContactListCases()) {
    SCOPED_TRACE(c.what);
    const Imported run = Import(c.list);
    if (c.error != 0) {
      ExpectStoppedAtSplit(run, c.list, c.error);
    } else {
      ExpectAppended(run, c.list, EntriesOf(c.entries));
    }
    if (c.standard_error) {
      EXPECT_EQ(*c.standard_error, run.standard_error);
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
