// The failure report: its bytes for sample errors, the text of every
// number, the fixed offset of every call site, and the call site that a
// whole run's report names for each failing step.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "import/call_sites.h"
#include "runtime/report_run_error.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_frame_fixture.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

// Each report is compared byte for byte, so the CR LF before and after the sentence counts as much
// as the words.
TEST(RunErrorReportTest, BytesOfSampleErrors) {
  struct Case {
    // Filled as the number, then the two halves of the address: {53, {0x1C4F, 0x0025}} must print
    // the text of 53 and 1C4F:0025.
    RunError error;
    std::string_view bytes;
  };
  const std::vector<Case> cases = {
      {{53, {0x1C4F, 0x0025}}, "\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n"},
      {{61, {0x1C4F, 0x015E}}, "\r\nDisk full in module TROVELIN at address 1C4F:015E\r\n"},
      {{70, {0x1C4F, 0x0170}}, "\r\nPermission denied in module TROVELIN at address 1C4F:0170\r\n"},
      {{75, {0x1C4F, 0x00AF}},
       "\r\nPath/File access error in module TROVELIN at address 1C4F:00AF\r\n"},
      {{72, {0x1C4F, 0x0178}}, "\r\nDisk-media error in module TROVELIN at address 1C4F:0178\r\n"},
      {{5, {0x1C4F, 0x00E6}},
       "\r\nIllegal function call in module TROVELIN at address 1C4F:00E6\r\n"},
      // Numbers without a text of their own.
      {{1, {0x1C4F, 0x0025}}, "\r\nUnprintable error in module TROVELIN at address 1C4F:0025\r\n"},
      {{0, {0x1C4F, 0x0049}}, "\r\nUnprintable error in module TROVELIN at address 1C4F:0049\r\n"},
      {{255, {0x1C4F, 0x0136}},
       "\r\nUnprintable error in module TROVELIN at address 1C4F:0136\r\n"},
      // Both halves of the address: four digits, leading zeros, upper case.
      {{53, {0x0000, 0x0000}}, "\r\nFile not found in module TROVELIN at address 0000:0000\r\n"},
      {{53, {0xABCD, 0xEF09}}, "\r\nFile not found in module TROVELIN at address ABCD:EF09\r\n"},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show a decimal number whatever type holds it. Three rows share 53;
    // there the compared strings tell which one failed.
    SCOPED_TRACE(static_cast<int>(c.error.number));
    EXPECT_EQ(RunErrorReport(c.error), c.bytes);
  }
}

// The texts are the tests' own table (tests/support/expected_report.h).
TEST(RunErrorReportTest, EveryNumberOfTheProgramHasItsTextAndNoOtherHasOne) {
  int with_text = 0;
  // An int counter, because an eight-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int n = 0; n <= 255; ++n) {
    SCOPED_TRACE(n);
    const auto number = static_cast<ErrorNumber>(n);
    // A number has its own text when the lookup there and back returns to it: 53 gives "File not
    // found", which gives 53 again. Numbers that share a text cannot all pass, since the lookup
    // returns a single number.
    const bool has_text = NumberOfExpectedMessage(ExpectedMessage(n)) == n;
    EXPECT_EQ(RunErrorMessage(number), ExpectedMessage(n));
    EXPECT_EQ(HasRunErrorMessage(number), has_text);
    if (has_text) ++with_text;
  }
  // The comparisons in the loop would still agree if a text vanished from the program and from the
  // tests' table together; the fixed total catches that.
  EXPECT_EQ(with_text, 25);
  EXPECT_EQ(ExpectedMessage(0), "Unprintable error");
}

// ---- The address of a report -----------------------------------------------

TEST(CallSiteTest, EveryCallSiteHasItsOwnFixedOffset) {
  // The offsets that reports have always shown; a change breaks every
  // script and note that names a step by its address.
  const std::vector<std::uint16_t> fixed = {
      0x0025, 0x0037, 0x0049, 0x005E, 0x0071, 0x0083, 0x008B, 0x009D, 0x00AF, 0x00C1, 0x00D6,
      0x00E6, 0x00EE, 0x00F8, 0x0100, 0x0112, 0x0124, 0x0136, 0x014B, 0x015E, 0x0170, 0x0178,
  };
  // An assertion that stops the test, since the loop indexes both tables with the same i and would
  // read past the end of a shorter one.
  ASSERT_EQ(kCallSites.size(), fixed.size());
  std::set<std::uint16_t> distinct;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    SCOPED_TRACE(kCallSites[i].step);
    EXPECT_EQ(Offset(kCallSites[i].site), fixed[i]);
    // Equal offsets collapse in the set, so its size falls below the number of rows if two sites
    // share an address.
    distinct.insert(Offset(kCallSites[i].site));
    // The row found by its address is the row itself, and the steps of the
    // run follow one another in the order of the rows.
    EXPECT_EQ(&kCallSites[i], CallSiteAt(fixed[i]));
    // The first row has no predecessor, and i - 1 would wrap there. Equal numbers are allowed, so
    // neighbouring call sites may belong to one step.
    if (i != 0) {
      EXPECT_LE(kCallSites[i - 1].number, kCallSites[i].number);
    }
    // Fails if either text is empty, not only if both are.
    EXPECT_FALSE(kCallSites[i].file.empty() || kCallSites[i].doing.empty());
  }
  EXPECT_EQ(distinct.size(), fixed.size());
  EXPECT_EQ(nullptr, CallSiteAt(0x0026)) << "an address between the sites";
}

TEST_F(RunFrameTest, ReportNamesTheCallSiteOfTheFailingStep) {
  struct Fault {
    DosCall call;
    std::string_view file;
    // Counts the matching calls from 1. The write of the first block is the second write to the
    // working file, hence 2 in those rows.
    int occurrence;
    DosFailure failure;
  };
  struct Case {
    std::string_view name;
    // Without a fault the error comes from the files themselves: one that is missing, or a contact
    // line that cannot be split.
    std::optional<Fault> fault;
    bool with_book;
    std::string_view contacts;  // empty: no contact list at all
    // Both the error number behind the text and the exit status of the run.
    int status;
    std::string_view text;
    CallSite site;
    // True only where the failure comes after the rename over the address book, so the new
    // contents stay; every earlier failure must leave the old bytes.
    bool book_replaced;
  };
  // The header and the first contact are well formed, so the run gets as far as the third line
  // before the split fails with 5.
  const std::string_view kNoComma = "Name,E-mail\r\nAnn Archer,ann@example.org\r\nBo Brand\r\n";
  // The rows that fail a read add to ReadsOfTheLook, which counts the reads made before the step
  // under test: plus 2 for the book is the second block of the copy. The kind of failure decides
  // the number: a plain refusal 5 ends as 75, refusal 5 with 33 as 70, a critical failure as 57
  // and a short write as 61.
  const std::vector<Case> cases = {
      {"address book missing", std::nullopt, false, kSampleContacts, 53, "File not found",
       CallSite::kOpenBookForCopy, false},
      {"working file's directory refused",
       Fault{DosCall::kOpen, kWorkFile, 1, DosFailure::Refusal(3)}, true, kSampleContacts, 76,
       "Path not found", CallSite::kOpenWorkForCopy, false},
      {"no handle for the working file",
       Fault{DosCall::kOpen, kWorkFile, 1, DosFailure::Refusal(4)}, true, kSampleContacts, 67,
       "Too many files", CallSite::kOpenWorkForCopy, false},
      {"read of the second block refused",
       Fault{DosCall::kRead, kBookFile, ReadsOfTheLook(book_.size()) + 2, DosFailure::Refusal(5)},
       true, kSampleContacts, 75, "Path/File access error", CallSite::kCopyRead, false},
      {"first block write refused", Fault{DosCall::kWrite, kWorkFile, 2, DosFailure::Refusal(5)},
       true, kSampleContacts, 75, "Path/File access error", CallSite::kCopyWrite, false},
      {"first block write meets a device failure",
       Fault{DosCall::kWrite, kWorkFile, 2, DosFailure::Critical(0x0C)}, true, kSampleContacts, 57,
       "Device I/O error", CallSite::kCopyWrite, false},
      {"contact list missing", std::nullopt, true, "", 53, "File not found",
       CallSite::kOpenContacts, false},
      {"contact list locked",
       Fault{DosCall::kRead, kContactsFile, ReadsOfTheLook(kSampleContacts.size()) + 1,
             DosFailure::Refusal(5, 33)},
       true, kSampleContacts, 70, "Permission denied", CallSite::kLoadAtEnd, false},
      {"contact line without a comma", std::nullopt, true, kNoComma, 5, "Illegal function call",
       CallSite::kSplit, false},
      {"contact list's close refused",
       Fault{DosCall::kClose, kContactsFile, 1, DosFailure::Refusal(6)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseContacts, false},
      {"disk full in the write-back",
       Fault{DosCall::kWrite, kTemporaryFile, 1, DosFailure::ShortWrite(100)}, true,
       kSampleContacts, 61, "Disk full", CallSite::kWriteBackWrite, false},
      {"rename over the address book refused",
       Fault{DosCall::kReplace, {}, 2, DosFailure::Refusal(5)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseBookAfterWriteBack, false},
      {"last close of the working file refused",
       Fault{DosCall::kClose, kWorkFile, 5, DosFailure::Refusal(6)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseWorkAfterWriteBack, true},
  };
  // The second block of the book starts inside a line, so its read belongs
  // to ReadLine and not to AtEndOfFile.
  ASSERT_NE(book_[kWriteBlock - 1], '\n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, so that files, faults and open handles of one case cannot reach
    // the next.
    SimulatedDos dos;
    if (c.with_book) dos.PutFile(kBookPath, book_);
    if (!c.contacts.empty()) dos.PutFile(kContactsPath, c.contacts);
    dos.SetStandardOutputIsConsole(false);
    if (c.fault) {
      const Fault& fault = *c.fault;
      // Has to be set before the run starts, as the occurrence is counted over the calls of the
      // run.
      dos.Fail(fault.call, fault.file, fault.occurrence, fault.failure);
    }
    const RunOutcome outcome = RunOn(dos);
    // The whole output is compared, so the report must be the only thing printed there.
    EXPECT_EQ(outcome.output, ExpectedReport(c.text, Offset(c.site)));
    EXPECT_EQ(outcome.exit_status, c.status);
    // A fault still pending would mean that the run never made the call the row names, and that
    // the row tests something else.
    EXPECT_EQ(dos.PendingFaultCount(), 0u);
    if (c.with_book) {
      EXPECT_EQ(dos.FileBytes(kBookPath), c.book_replaced ? NewBook() : book_);
    }
    // Checks for strays only: a file outside the three fails, while a missing one passes, as the
    // rows without a book or a contact list need.
    for (const std::string& file : FilesOf(dos)) EXPECT_EQ(kTheThreeFiles.count(file), 1u) << file;
    // Holds for the rows with a refused close too: a failing run may leave no handle open.
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

}  // namespace
}  // namespace trovelin
