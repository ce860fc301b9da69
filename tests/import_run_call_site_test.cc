// The address that each call site of the import run gives to a report: a
// failing call at each of the 22 sites, each with its own address, and the
// same site always giving the same one.
#include "import/import_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "tests/support/byte_comparison.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/import_cases.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// A failing call at each of the 22 call sites: each report names its own
// site, and no two sites share an address.
TEST(ImportRunCallSites, EachSiteGivesItsOwnAddress) {
  const Files all{kBook, std::nullopt, kList};
  const Files no_comma{kBook, std::nullopt, "h,e\r\nBob\r\n"};
  const DosFailure refused = DosFailure::Refusal(dos_error::kAccessDenied);
  const DosFailure bad_handle = DosFailure::Refusal(dos_error::kInvalidHandle);
  const std::vector<FailureCase> cases = {
      {"step 1", FilesOf(std::nullopt, std::nullopt, kList), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenBookForCopy, Files()},
      {"step 2", FilesOf(kBook, "old\r\n", kList), ReadOnly(kWorkingFileName),
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy, Files()},
      {"step 3, end test", all, Fault(AfterTheLook(DosCall::kRead, kAddressBookName), refused),
       error::kPathFileAccessError, CallSite::kCopyAtEnd, Files()},
      // Line 9 of the book runs across the end of the first block.
      {"step 3, read", all,
       Fault(AfterTheLook(DosCall::kRead, kAddressBookName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kLockViolation)),
       error::kPermissionDenied, CallSite::kCopyRead, Files()},
      {"step 3, write", all, DiskRoom(100), error::kDiskFull, CallSite::kCopyWrite, Files()},
      {"step 4, close of tmpaddr.txt", all, DiskRoom(1100), error::kDiskFull,
       CallSite::kCloseWorkAfterCopy, Files()},
      {"step 4, close of addrbook.nv", all,
       Fault(Pick(DosCall::kClose, kAddressBookName), bad_handle), error::kPathFileAccessError,
       CallSite::kCloseBookAfterCopy, Files()},
      {"step 6", FilesOf(kBook, std::nullopt, std::nullopt), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenContacts, Files()},
      {"step 7", all,
       Fault(Pick(DosCall::kMoveFilePointer, kWorkingFileName), DosFailure::Refusal(1)),
       error::kBadRecordNumber, CallSite::kOpenWorkForAppend, Files()},
      {"step 8, end test", all, Fault(AfterTheLook(DosCall::kRead, kContactListName), refused),
       error::kPathFileAccessError, CallSite::kLoadAtEnd, Files()},
      // Line 15 of the list runs across the end of the first block.
      {"step 8, read", all, Fault(AfterTheLook(DosCall::kRead, kContactListName, 2), refused),
       error::kPathFileAccessError, CallSite::kLoadRead, Files()},
      {"step 9", no_comma, FilesAlone(), error::kIllegalFunctionCall, CallSite::kSplit, Files()},
      {"step 10", all, DiskRoom(kBook.size() + 100), error::kDiskFull, CallSite::kWriteEntries,
       Files()},
      {"step 11, close of address.csv", all,
       Fault(Pick(DosCall::kClose, kContactListName), bad_handle), error::kPathFileAccessError,
       CallSite::kCloseContacts, Files()},
      {"step 11, close of tmpaddr.txt", all, DiskRoom(kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseWorkAfterAppend, Files()},
      {"step 12", all, ReadOnly(kAddressBookName), error::kPathFileAccessError,
       CallSite::kOpenBookForWriteBack, Files()},
      {"step 13", all,
       Fault(InWriteBack(DosCall::kOpen, kWorkingFileName),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)),
       error::kPermissionDenied, CallSite::kOpenWorkForWriteBack, Files()},
      {"step 15, end test", all, Fault(InWriteBack(DosCall::kRead, kWorkingFileName), refused),
       error::kPathFileAccessError, CallSite::kWriteBackAtEnd, Files()},
      {"step 15, read", all, Fault(InWriteBack(DosCall::kRead, kWorkingFileName, 2), refused),
       error::kPathFileAccessError, CallSite::kWriteBackRead, Files()},
      {"step 15, write", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName), DosFailure::ShortWrite(0)),
       error::kDiskFull, CallSite::kWriteBackWrite, Files()},
      {"step 16, close of addrbook.nv", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName), refused), error::kPathFileAccessError,
       CallSite::kCloseBookAfterWriteBack, Files()},
      {"step 16, close of tmpaddr.txt", all,
       Fault(AfterTheRename(DosCall::kClose, kWorkingFileName), bad_handle),
       error::kPathFileAccessError, CallSite::kCloseWorkAfterWriteBack, Files()},
  };
  ASSERT_EQ(cases.size(), kCallSites.size());
  std::set<std::string> addresses;
  std::size_t foreseen = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(dos.FileBytes(kContactListName), c.files.list) << "address.csv changed";
    const std::size_t at = outcome.output.rfind(" at address ");
    if (at != std::string::npos) addresses.insert(outcome.output.substr(at));
    if (!c.trouble.pick && c.trouble.foreseeable) {
      ExpectTheCheckForesees(c);
      ++foreseen;
    }
  }
  std::cout << "[ check    ] foreseen by --check: " << foreseen << " of " << cases.size()
            << " cases\n";
  EXPECT_EQ(addresses.size(), kCallSites.size()) << "two call sites share an address";
}

// The address names the call site alone: not the error, not the line, not
// the folder the run is in; it stays in force for a failure while the run's
// end closes the files.
TEST(ImportRunCallSites, TheSameSiteGivesTheSameAddress) {
  {
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kContactListName, kList);
    EXPECT_EQ(RunOn(dos).output, "\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n");
  }
  for (const char* folder : {"C:\\DATA", R"(C:\A\B\C\D\E)", "D:\\"}) {
    SCOPED_TRACE(folder);
    SimulatedDos dos;
    Redirect(dos);
    dos.AddDrive('D');
    dos.MakeDirectory(folder);
    dos.SetCurrentDirectory(folder);
    dos.PutFile(kContactListName, kList);
    EXPECT_EQ(RunOn(dos).output, Report(error::kFileNotFound, CallSite::kOpenBookForCopy));
  }

  // Three failures of the copy's read, on different lines and of different
  // kinds.
  const Files all{kBook, std::nullopt, kList};
  const std::vector<FailureCase> reads = {
      {"string space on line 4", all, StringSpaceOf(kSpaceForThreeLines), error::kOutOfStringSpace,
       CallSite::kCopyRead, Files()},
      {"refused read on line 9", all,
       Fault(AfterTheLook(DosCall::kRead, kAddressBookName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCopyRead, Files()},
      {"not ready on line 17", all,
       Fault(AfterTheLook(DosCall::kRead, kAddressBookName, 3),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kCopyRead, Files()},
  };
  for (const FailureCase& c : reads) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
  }

  // The split fails; then the close of address.csv at the end of the run
  // fails too: both reports name the split.
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, kBook);
  dos.PutFile(kContactListName, "h,e\r\nBob\r\n");
  dos.Fail(DosCall::kClose, kContactListName, 1, DosFailure::Refusal(dos_error::kInvalidHandle));
  const RunOutcome outcome = RunOn(dos);
  EXPECT_EQ(outcome.output, Report(error::kIllegalFunctionCall, CallSite::kSplit) +
                                Report(error::kPathFileAccessError, CallSite::kSplit));
  EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
}

}  // namespace
}  // namespace trovelin
