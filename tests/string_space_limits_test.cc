// What one run can hold: the string space decides which files import and in
// which pass those that do not fit fail with 14 "Out of string space".
//
// The string space holds 58,090 bytes with the full data area, less by what
// DOS grants less. A text of L bytes takes L + 2 bytes rounded up to even,
// the empty text nothing; an open channel's block takes 550 bytes, and two
// are open in every pass. Nothing stored is released, so pass 1 holds the
// book's lines, pass 2 adds the contact lines and their split parts, and
// pass 3 adds every line of the working file once more. Reading a line of
// more than 255 bytes needs its old and its longer copy at once for a
// moment. Each case below works out its pass with these numbers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

constexpr std::uint32_t kSpace = 58090;
constexpr std::uint32_t kTwoBlocks = 2 * 550;

constexpr std::uint32_t Cost(std::size_t length) {
  return length == 0 ? 0 : static_cast<std::uint32_t>((length + 3) / 2 * 2);
}

// Line `i` of a book: "line 001" padded with dots to `width`, then CR LF.
std::string Line(int i, std::size_t width) {
  std::string line = "line " + std::to_string(1000 + i).substr(1);
  line.resize(width, '.');
  return line + "\r\n";
}

std::string LinesOf(int count, std::size_t width) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += Line(i, width);
  return text;
}

// The contact list "h,e", "Ann,a.x": its two lines, their four parts, and
// the four non-empty lines of Ann's entry read back in pass 3.
const std::string kAnnList = "h,e\r\nAnn,a.x\r\n";
const std::string kAnn = Entry("Ann", "a.x");
constexpr std::uint32_t kAnnListCost = Cost(3) + Cost(7) + Cost(1) + Cost(1) + Cost(3) + Cost(3);
constexpr std::uint32_t kAnnEntryCost = Cost(10) + Cost(8) + Cost(9) + Cost(6);
static_assert(kAnnListCost == 36 && kAnnEntryCost == 42);

// A header and 100 contacts "Contact 001,contact001@example.org".
std::string HundredContactsList() {
  std::string list = "name,email\r\n";
  for (int i = 1; i <= 100; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    list += "Contact ";
    list += digits;
    list += ",contact";
    list += digits;
    list += "@example.org\r\n";
  }
  return list;
}

std::string HundredEntries() {
  std::string entries;
  for (int i = 1; i <= 100; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    entries += Entry("Contact " + digits, "contact" + digits + "@example.org");
  }
  return entries;
}

constexpr std::uint32_t kHundredListCost =
    Cost(10) + Cost(4) + Cost(5) + 100 * (Cost(34) + Cost(11) + Cost(22));
constexpr std::uint32_t kHundredEntryCost = 100 * (Cost(10) + Cost(16) + Cost(28) + Cost(6));

// Pass 1 holds 919 lines of 60 bytes, not 920.
constexpr std::uint32_t kLinesPassOneHolds = (kSpace - kTwoBlocks) / Cost(60);
static_assert(kLinesPassOneHolds == 919);

// Pass 1 fits 919 lines; then "h,e" takes the last 6 bytes but one, and
// "Ann,a.x" does not fit.
static_assert(919 * Cost(60) + kTwoBlocks + Cost(3) <= kSpace);
static_assert(919 * Cost(60) + kTwoBlocks + Cost(3) + Cost(7) > kSpace);

// 918 lines; the three contact lines fit, and the split stops at "Ann".
constexpr std::uint32_t kZedLineCost = Cost(4 + 40);
static_assert(918 * Cost(60) + kTwoBlocks + Cost(3) + Cost(7) + kZedLineCost <= kSpace);
static_assert(918 * Cost(60) + kTwoBlocks + Cost(3) + Cost(7) + kZedLineCost + Cost(1) + Cost(1) +
                  Cost(3) >
              kSpace);

// 458 lines of 60 bytes and one of 58, with Ann: pass 3 ends exactly full.
constexpr std::uint32_t kFullBookCost = 458 * Cost(60) + Cost(58);
static_assert(2 * kFullBookCost + kAnnListCost + kAnnEntryCost + kTwoBlocks == kSpace);
// The 459th line 60 bytes long: 4 bytes too many, at the last line read back.
static_assert(2 * (459 * Cost(60)) + kAnnListCost + kAnnEntryCost + kTwoBlocks == kSpace + 4);

// A line of 20,000 bytes fits pass 1 even with two copies, but not pass 3,
// where its first copy stays while the second one is read; one of 18,000
// fits even with three copies at once.
static_assert(kTwoBlocks + 2 * Cost(20000) <= kSpace);
static_assert(Cost(20000) + kAnnListCost + kTwoBlocks + Cost(20000 - 255) + Cost(20000) > kSpace);
static_assert(3 * Cost(18000) + kAnnListCost + kAnnEntryCost + kTwoBlocks <= kSpace);

// The benchmark case: a book of 300 lines of 60 bytes, a header and 100
// contacts.
static_assert(2 * 300 * Cost(60) + kHundredListCost + kHundredEntryCost + kTwoBlocks <= kSpace);

struct Case {
  std::string name;
  std::string book;
  std::string list;
  std::optional<std::uint32_t> granted;        // bytes of data area; full when not given
  ErrorNumber error = 0;                       // 0: the run imports
  CallSite site = CallSite::kOpenBookForCopy;  // of the report, with `error`
  std::optional<std::string> work;             // "tmpaddr.txt" afterwards
};

// A run that imports: the new book and the working file hold `merged`.
Case Imports(std::string name, std::string book, std::string list, std::string merged,
             std::optional<std::uint32_t> granted = std::nullopt) {
  return {
      std::move(name),  std::move(book), std::move(list), granted, 0, CallSite::kOpenBookForCopy,
      std::move(merged)};
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  SimulatedDos dos;
  dos.SetStandardOutputIsConsole(false);
  dos.PutFile(kAddressBookName, c.book);
  dos.PutFile(kContactListName, c.list);
  if (c.granted) dos.SetGrantedDataBytes(*c.granted);

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, c.error);
  EXPECT_EQ(outcome.output,
            c.error == 0 ? "" : ReportFor(c.error, static_cast<std::uint16_t>(c.site)));
  const std::optional<std::string> book = dos.FileBytes(kAddressBookName);
  const std::optional<std::string> work = dos.FileBytes(kWorkingFileName);
  // A failed run leaves the book as it was; one that imports rewrites it.
  const std::string& new_book = c.error == 0 ? *c.work : c.book;
  EXPECT_TRUE(SameBytes("addrbook.nv", book, new_book));
  EXPECT_TRUE(SameBytes("tmpaddr.txt", work, c.work));
  EXPECT_EQ(dos.FileBytes(kContactListName), c.list);
  std::vector<std::string> files = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV"};
  if (c.work) files.emplace_back("C:\\TMPADDR.TXT");
  EXPECT_EQ(dos.AllFiles(), files);
}

// One case for each pass, failing at a call of that pass, and what the files
// hold then: pass 1 a partial copy, pass 2 the complete copy and no entry,
// pass 3 the book as it was and the complete merged text.
TEST(StringSpaceLimits, FilesThatDoNotFitFailInThePassTheSpaceDecides) {
  const std::string full_book = LinesOf(458, 60) + Line(459, 58);
  const std::string over_book = LinesOf(459, 60);
  const std::string zed_list = kAnnList + "Zed," + std::string(40, 'z') + "\r\n";
  const std::string long_book = "x" + std::string(19999, 'y') + "\r\n";
  const std::vector<Case> cases = {
      {"pass 1: the 920th book line", LinesOf(920, 60), kAnnList, std::nullopt,
       error::kOutOfStringSpace, CallSite::kCopyRead, LinesOf(919, 60)},
      {"pass 2: the second contact line", LinesOf(919, 60), kAnnList, std::nullopt,
       error::kOutOfStringSpace, CallSite::kLoadRead, LinesOf(919, 60)},
      {"pass 2: the split parts", LinesOf(918, 60), zed_list, std::nullopt,
       error::kOutOfStringSpace, CallSite::kSplit, LinesOf(918, 60)},
      {"pass 3: the last merged line", over_book, kAnnList, std::nullopt, error::kOutOfStringSpace,
       CallSite::kWriteBackRead, over_book + kAnn},
      {"pass 3: a long line read a second time", long_book, kAnnList, std::nullopt,
       error::kOutOfStringSpace, CallSite::kWriteBackRead, long_book + kAnn},
      {"a data area 2 bytes short: pass 3 one line early", full_book, kAnnList, 65534,
       error::kOutOfStringSpace, CallSite::kWriteBackRead, full_book + kAnn},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(StringSpaceLimits, FilesThatFitImport) {
  const std::string full_book = LinesOf(458, 60) + Line(459, 58);
  const std::string long_book = "x" + std::string(17999, 'y') + "\r\n";
  const std::string bench_book = LinesOf(300, 60);
  std::string empty_lines;
  for (int i = 0; i < 3000; ++i) empty_lines += "\r\n";
  const std::vector<Case> cases = {
      Imports("pass 3 ends exactly full", full_book, kAnnList, full_book + kAnn),
      Imports("a data area above 64 KiB counts as 64 KiB", full_book, kAnnList, full_book + kAnn,
              70000),
      Imports("a line of 18,000 bytes", long_book, kAnnList, long_book + kAnn),
      Imports("300 lines of 60 bytes and 100 contacts", bench_book, HundredContactsList(),
              bench_book + HundredEntries()),
      Imports("3,000 empty lines and 100 contacts", empty_lines, HundredContactsList(),
              empty_lines + HundredEntries()),
  };
  for (const Case& c : cases) RunCase(c);
}

// A smaller data area leaves a smaller string space, smaller by exactly what
// is missing: files that fit the full one fail, with 14 for a text or 7 for
// a channel's block.
TEST(StringSpaceLimits, ASmallerDataAreaShrinksTheStringSpace) {
  const std::string book = "x\r\n";
  const std::string merged = book + kAnn;
  // Room for the texts of this run, all at once, and the two blocks.
  constexpr std::uint32_t kNeeded = 2 * Cost(1) + kAnnListCost + kAnnEntryCost + kTwoBlocks;
  constexpr std::uint32_t kFullArea = 65536;
  const std::vector<Case> cases = {
      Imports("exactly what the run needs", book, kAnnList, merged, kFullArea - (kSpace - kNeeded)),
      {"2 bytes less: the last merged line", book, kAnnList, kFullArea - (kSpace - kNeeded) - 2,
       error::kOutOfStringSpace, CallSite::kWriteBackRead, merged},
      {"room for one block only", book, kAnnList, kFullArea - (kSpace - kTwoBlocks) - 1,
       error::kOutOfMemory, CallSite::kOpenWorkForCopy, std::nullopt},
      {"room for no block", book, kAnnList, kFullArea - (kSpace - 549), error::kOutOfMemory,
       CallSite::kOpenBookForCopy, std::nullopt},
      {"the two blocks and nothing more", book, kAnnList, kFullArea - (kSpace - kTwoBlocks),
       error::kOutOfStringSpace, CallSite::kCopyRead, ""},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace trovelin
