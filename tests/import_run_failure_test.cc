// Whole import runs on the simulated DOS that fail: every step's failure
// with its report, its exit status and the files it leaves, and failures
// after the rename, which leave the complete new book.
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

// The failure table of the import run, row by row. Whatever fails in the
// write-back leaves the address book as it was, the working file complete,
// and no temporary file.
TEST(ImportRunFailures, EachStepLeavesItsFiles) {
  // The members stand in the order address book, working file, contact list, and std::nullopt
  // means that the file does not exist. This is the usual start of a row. It is also the expected
  // end when the look through the address book fails: that look belongs to step 1, before the
  // working file is opened, so no working file may be left behind.
  const Files all{kBook, std::nullopt, kList};
  // The state once pass 1 is complete: the working file is an exact copy of the book and holds no
  // new entry yet. Failures in opening, loading or splitting the contact list end here, because
  // nothing is appended before step 10.
  const Files copied{kBook, kBook, kList};
  // The state once the append is closed: the working file holds the whole merged text while the
  // book still has its old bytes. Rows from step 12 on expect it, even the one whose rename is
  // refused, since the new text goes to the temporary file and reaches the book's name only
  // through that rename.
  const Files merged{kBook, kMerged, kList};
  // Two lines with a comma come before the one without. The row that uses this list expects the
  // working file to equal kBook, so the good line "Ann,a.x" must not have been appended when the
  // split fails on "Bob". The same string is the start and the expected end, as the run must not
  // change the list.
  const std::string no_comma = "name,email\r\nAnn,a.x\r\nBob\r\n";
  // A row gives its name, the files at the start, the trouble, the error number, the call site and
  // the files at the end. Disk room counts only what the run writes. With 100 bytes the copy fails
  // in a write and leaves 100 bytes; with 1100 it fails only at the close, when the last buffered
  // bytes go out. For the temporary file, twice kMerged.size() less one lets the working file fit
  // whole and leaves the new book one byte short. The directory limit of 3 is used up by the book,
  // the old working file and the list.
  const std::vector<FailureCase> cases = {
      // Step 1.
      {"address book missing: nothing created", FilesOf(std::nullopt, std::nullopt, kList),
       FilesAlone(), error::kFileNotFound, CallSite::kOpenBookForCopy,
       FilesOf(std::nullopt, std::nullopt, kList)},
      {"address book missing: an old working file untouched",
       FilesOf(std::nullopt, "old\r\n", kList), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenBookForCopy, FilesOf(std::nullopt, "old\r\n", kList)},
      // Step 2.
      {"working file read-only", FilesOf(kBook, "old\r\n", kList), ReadOnly(kWorkingFileName),
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy, FilesOf(kBook, "old\r\n", kList)},
      // The new working file needs a name of its own beside the old one.
      {"no directory entry left for the new working file", FilesOf(kBook, "old\r\n", kList),
       Unforeseeable(Limit([](SimulatedDos& dos) { dos.SetDirectoryEntryLimit("C:\\", 3); })),
       error::kTooManyFiles, CallSite::kOpenWorkForCopy, FilesOf(kBook, "old\r\n", kList)},
      {"the new working file cannot take the old one's name", FilesOf(kBook, "old\r\n", kList),
       Fault(Pick(DosCall::kReplace, ".tmpaddr.txt.trovelin-new"),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy, FilesOf(kBook, "old\r\n", kList)},
      // Pass 1.
      {"disk full in the copy", all, DiskRoom(100), error::kDiskFull, CallSite::kCopyWrite,
       FilesOf(kBook, kBook.substr(0, 100), kList)},
      {"short write in the copy", all,
       Fault(Pick(DosCall::kWrite, kWorkingFileName), DosFailure::ShortWrite(10)), error::kDiskFull,
       CallSite::kCopyWrite, FilesOf(kBook, kBook.substr(0, 10), kList)},
      {"disk full at the close of the copy", all, DiskRoom(1100), error::kDiskFull,
       CallSite::kCloseWorkAfterCopy, FilesOf(kBook, kBook.substr(0, 1100), kList)},
      {"string space in the copy", all, StringSpaceOf(kSpaceForThreeLines),
       error::kOutOfStringSpace, CallSite::kCopyRead, FilesOf(kBook, LinesOf(3, 60), kList)},
      // Step 6.
      {"contact list missing", FilesOf(kBook, std::nullopt, std::nullopt), FilesAlone(),
       error::kFileNotFound, CallSite::kOpenContacts, FilesOf(kBook, kBook, std::nullopt)},
      // Steps 8 and 9.
      {"a line without a comma", FilesOf(kBook, std::nullopt, no_comma), FilesAlone(),
       error::kIllegalFunctionCall, CallSite::kSplit, FilesOf(kBook, kBook, no_comma)},
      {"string space at the split", all, StringSpaceOf(kSpaceBeforeTheSplit),
       error::kOutOfStringSpace, CallSite::kSplit, copied},
      // The look through the book and the list belongs to their opening.
      {"the address book cannot be read", all,
       Fault(Pick(DosCall::kRead, kAddressBookName, 3),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kOpenBookForCopy, all},
      {"the contact list cannot be read", all,
       Fault(Pick(DosCall::kRead, kContactListName), DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kOpenContacts, copied},
      {"the contact list cannot be read from its start again", all,
       Fault(Pick(DosCall::kMoveFilePointer, kContactListName), DosFailure::Refusal(1)),
       error::kBadRecordNumber, CallSite::kOpenContacts, copied},
      {"the contact list cannot be read after the look", all,
       Fault(AfterTheLook(DosCall::kRead, kContactListName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kLoadAtEnd, copied},
      // Step 10.
      {"disk full while the entries are written", all, DiskRoom(kBook.size() + 100),
       error::kDiskFull, CallSite::kWriteEntries,
       FilesOf(kBook, kMerged.substr(0, kBook.size() + 100), kList)},
      {"disk full at the close of the append", all, DiskRoom(kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseWorkAfterAppend,
       FilesOf(kBook, kMerged.substr(0, kMerged.size() - 1), kList)},
      // Step 12.
      {"address book read-only", all, ReadOnly(kAddressBookName), error::kPathFileAccessError,
       CallSite::kOpenBookForWriteBack, merged},
      {"no directory entry left for the temporary file", all,
       Unforeseeable(Fault(
           Pick(DosCall::kCreateNew, kTemporaryName),
           DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry))),
       error::kTooManyFiles, CallSite::kOpenBookForWriteBack, merged},
      // Steps 13 to 15.
      {"string space in the write-back", all, StringSpaceOf(kSpaceForPassTwo),
       error::kOutOfStringSpace, CallSite::kWriteBackRead, merged},
      {"the working file cannot be read back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kWriteBackAtEnd, merged},
      {"a lock violation in the middle of the write-back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kLockViolation)),
       error::kPermissionDenied, CallSite::kWriteBackRead, merged},
      {"drive not ready while the working file is read back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kWriteBackAtEnd, merged},
      {"short write into the temporary file", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName), DosFailure::ShortWrite(100)),
       error::kDiskFull, CallSite::kWriteBackWrite, merged},
      {"write fault on the temporary file", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName),
             DosFailure::Critical(device_error::kWriteFault)),
       error::kDeviceFault, CallSite::kWriteBackWrite, merged},
      // Step 16: the commit of the new address book.
      {"disk full at the last block of the temporary file", all,
       DiskRoom(kMerged.size() + kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseBookAfterWriteBack, merged},
      {"commit refused", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"drive not ready at the commit", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kCloseBookAfterWriteBack, merged},
      {"access rights cannot be copied", all,
       Fault(InWriteBack(DosCall::kCopyAccessRights, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"the temporary file cannot be closed", all,
       Fault(InWriteBack(DosCall::kClose, kTemporaryName),
             DosFailure::Refusal(dos_error::kInvalidHandle)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"rename refused: sharing violation", all,
       Fault(InWriteBack(DosCall::kReplace, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)),
       error::kPermissionDenied, CallSite::kCloseBookAfterWriteBack, merged},
      {"rename on a write-protected disk", all,
       Fault(InWriteBack(DosCall::kReplace, kTemporaryName),
             DosFailure::Critical(device_error::kWriteProtected)),
       error::kPermissionDenied, CallSite::kCloseBookAfterWriteBack, merged},
  };
  // The files a new row must expect follow from its step: the start files until the working file
  // is replaced, a leading part of kBook during the copy, then copied, a leading part of kMerged
  // during the append, and merged from step 12 until the rename. The error depends on the second
  // code of a refusal too: kAccessDenied alone gives kPathFileAccessError, but with kLockViolation
  // or kSharingViolation it gives kPermissionDenied.
  ExpectFailureCases(cases);
}

// The two failures of pass 3 that come after the new address book has
// taken the old one's place: the flush of the directory, and the close of
// the working file at step 16. There is no old book left to keep by then:
// the failure is still reported, and the book holds the complete new text.
TEST(ImportRunFailures, AFailureAfterTheRenameLeavesTheCompleteNewBook) {
  // The same start as most rows of the table above; only the moment of the failure differs, and
  // with it the book that is left.
  const Files all{kBook, std::nullopt, kList};
  // Here the book holds kMerged as well, where the table above expects kBook. The working file
  // stays beside it, complete.
  const Files merged{kMerged, kMerged, kList};
  // The flush of the directory is part of closing the book, so it reports that call site. The
  // second fault has to wait for the rename because the working file is also closed after the copy
  // and after the append, and a fault on one of those closes would be reported from another site.
  const std::vector<FailureCase> cases = {
      {"directory flush failed", all,
       Fault(InWriteBack(DosCall::kCommitDirectory, kAddressBookName),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)),
       error::kPermissionDenied, CallSite::kCloseBookAfterWriteBack, merged},
      {"the working file cannot be closed after the write-back", all,
       Fault(AfterTheRename(DosCall::kClose, kWorkingFileName),
             DosFailure::Refusal(dos_error::kInvalidHandle)),
       error::kPathFileAccessError, CallSite::kCloseWorkAfterWriteBack, merged},
  };
  // The report alone does not tell which book is on the disk. A rename refused with a sharing
  // violation and a failed directory flush give the same error at the same call site, yet the
  // first leaves the old book and the second the new one. Only the comparison of the files tells
  // these two rows apart.
  ExpectFailureCases(cases);
}

}  // namespace
}  // namespace trovelin
