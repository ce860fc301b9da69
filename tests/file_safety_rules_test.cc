// The rules that keep the three files safe, on the simulated DOS: one run at
// a time in a folder, the working file written only as a file of its own,
// disk files only, and a book with a second name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

constexpr char kBook[] = "x\r\n";
constexpr char kList[] = "name,mail\r\nAnn,ann.home\r\n";
constexpr char kStale[] = "stale\r\n";

std::string Report(ErrorNumber number, CallSite site) {
  return ReportFor(number, static_cast<std::uint16_t>(site));
}

void PutThreeFiles(SimulatedDos& dos, bool stale_work = true) {
  dos.SetStandardInputIsConsole(false);
  dos.SetStandardOutputIsConsole(false);
  dos.PutFile(kAddressBookName, kBook);
  dos.PutFile(kContactListName, kList);
  if (stale_work) dos.PutFile(kWorkingFileName, kStale);
}

std::size_t IndexOf(const SimulatedDos& dos, DosCall call) {
  const auto& calls = dos.Calls();
  const auto found = std::find_if(calls.begin(), calls.end(),
                                  [call](const DosCallRecord& r) { return r.call == call; });
  return static_cast<std::size_t>(found - calls.begin());
}

TEST(FolderLockTest, HeldByAnotherRunStopsBeforeTheFirstStep) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.SetFolderHeldByAnother("C:\\", true);

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, error::kPermissionDenied);
  EXPECT_EQ(outcome.output, "\r\nPermission denied in module TROVELIN at address 1C4F:0000\r\n");
  EXPECT_EQ(dos.StandardError(), "trovelin: .: another run is working in this folder\n");
  EXPECT_EQ(dos.CountCalls(DosCall::kOpen), 0);
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
  EXPECT_EQ(dos.FileBytes(kWorkingFileName), kStale);
}

TEST(FolderLockTest, IsTakenBeforeTheFirstStepAndGivenUpBeforeTheKeyPrompt) {
  SimulatedDos dos;
  dos.PutFile(kContactListName, kList);  // no book: 53 at 0025, then the prompt
  dos.TypeLater("k");

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, error::kFileNotFound);
  EXPECT_LT(IndexOf(dos, DosCall::kLockFolder), IndexOf(dos, DosCall::kOpen));
  EXPECT_LT(IndexOf(dos, DosCall::kUnlockFolders), IndexOf(dos, DosCall::kFlushAndReadKey));
  EXPECT_TRUE(dos.LockedFolders().empty());
}

TEST(FolderLockTest, AFolderThatCannotBeLockedIsWorkedInWithoutTheLock) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.Fail(DosCall::kLockFolder, "", 1, DosFailure::Refusal(dos_error::kAccessDenied));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: .: cannot lock the folder (injected); going on without the lock, leaving "
            "any leftover in place\n");
}

// How the working file, or one of the other two files, is made unsafe, and
// what the run must answer. Nothing is ever written through such a file.
struct UnsafeCase {
  const char* name;
  std::function<void(SimulatedDos&)> set_up;
  ErrorNumber error;
  CallSite site;
  const char* diagnostic;
};

TEST(UnsafeFileTest, IsRefusedAtItsOpenAndLeftUntouched) {
  const std::vector<UnsafeCase> cases = {
      {"a working file that is a symbolic link",
       [](SimulatedDos& d) { d.SetFileKind(kWorkingFileName, FileKind::kSymbolicLink); },
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy,
       "trovelin: tmpaddr.txt: a symbolic link; not written through\n"},
      {"a working file with a second name",
       [](SimulatedDos& d) { d.SetLinkCount(kWorkingFileName, 2); }, error::kPathFileAccessError,
       CallSite::kOpenWorkForCopy,
       "trovelin: tmpaddr.txt: has 2 names (a hard link); not written through\n"},
      {"a working file whose rights cannot be narrowed",
       [](SimulatedDos& d) {
         d.Fail(DosCall::kNarrowAccessRights, kWorkingFileName, 1,
                DosFailure::Refusal(dos_error::kAccessDenied));
       },
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy,
       "trovelin: tmpaddr.txt: owned by user 0; cannot narrow its permissions to those of "
       "addrbook.nv (remove it)\n"},
      {"a working file that is a FIFO",
       [](SimulatedDos& d) { d.SetFileKind(kWorkingFileName, FileKind::kFifo); },
       error::kDeviceUnavailable, CallSite::kOpenWorkForCopy,
       "trovelin: tmpaddr.txt: a FIFO, not a file on a disk; refused\n"},
      {"a book that is a block device",
       [](SimulatedDos& d) { d.SetFileKind(kAddressBookName, FileKind::kBlockDevice); },
       error::kDeviceUnavailable, CallSite::kOpenBookForCopy,
       "trovelin: addrbook.nv: a block device, not a file on a disk; refused\n"},
      {"a contact list that is a character device",
       [](SimulatedDos& d) { d.SetFileKind(kContactListName, FileKind::kCharacterDevice); },
       error::kDeviceUnavailable, CallSite::kOpenContacts,
       "trovelin: address.csv: a character device, not a file on a disk; refused\n"},
      {"a contact list that is a socket",
       [](SimulatedDos& d) { d.SetFileKind(kContactListName, FileKind::kSocket); },
       error::kDeviceUnavailable, CallSite::kOpenContacts,
       "trovelin: address.csv: a socket, not a file on a disk; refused\n"},
  };
  for (const UnsafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    PutThreeFiles(dos);
    c.set_up(dos);

    const RunOutcome outcome = RunOn(dos);

    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(dos.StandardError(), c.diagnostic);
    EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
    EXPECT_EQ(dos.FileBytes(kContactListName), kList);
    const bool copied = c.site == CallSite::kOpenContacts;
    EXPECT_EQ(dos.FileBytes(kWorkingFileName), copied ? std::string(kBook) : kStale);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

// A device found only on the open handle (the name changed in between) is
// refused just the same, its handle closed.
TEST(UnsafeFileTest, ADeviceSeenOnlyOnTheHandleIsRefused) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.SetFileKind(kContactListName, FileKind::kFifo);
  dos.Fail(DosCall::kPathFacts, kContactListName, 1, DosFailure::Refusal(dos_error::kAccessDenied));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, error::kDeviceUnavailable);
  EXPECT_EQ(outcome.output, Report(error::kDeviceUnavailable, CallSite::kOpenContacts));
  EXPECT_EQ(dos.OpenHandleCount(), 0);
}

TEST(UnsafeFileTest, ABookWithASecondNameIsReplacedAndTheOtherNamesAreSaid) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.SetLinkCount(kAddressBookName, 3);

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: addrbook.nv: had 2 other names (hard links), which keep the old book\n");
}

}  // namespace
}  // namespace trovelin
