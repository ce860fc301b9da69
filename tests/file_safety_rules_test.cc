// The rules that keep the three files safe, on the simulated DOS: one run at
// a time in a folder, the working file written only as a file of its own,
// disk files only, and a book with a second name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "errors/error_address.h"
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
  dos.Fail(DosCall::kLockFolder, "", 1, DosFailure::Refusal(dos_error::kGeneralFailure));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: .: cannot lock the folder (injected); going on without the lock, leaving "
            "any leftover in place\n");
}

// A folder that has locks but that this run may not lock (it may not open
// it) would let other runs in: the run stops before its first step.
TEST(FolderLockTest, ALockThatIsRefusedStopsBeforeTheFirstStep) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.Fail(DosCall::kLockFolder, "", 1, DosFailure::Refusal(dos_error::kAccessDenied));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, error::kPermissionDenied);
  EXPECT_EQ(outcome.output, Report(error::kPermissionDenied, CallSite{0}));
  EXPECT_EQ(dos.StandardError(), "trovelin: .: cannot lock the folder: DOS error 5\n");
  EXPECT_EQ(dos.CountCalls(DosCall::kOpen), 0);
  EXPECT_EQ(dos.FileBytes(kWorkingFileName), kStale);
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

// The working file is put in another's place between two passes: as a link,
// or as another file under its name; or another program writes to it. Nothing
// is read from or written to it, and the book keeps its bytes.
TEST(UnsafeFileTest, AWorkingFileReplacedBetweenPassesIsRefused) {
  struct SwapCase {
    const char* name;
    CallSite site;
    bool as_link;
    const char* diagnostic;
    bool written_to = false;  // the same file, written to by another program
  };
  const SwapCase cases[] = {
      // kStale is 7 bytes; the book's copy is 3 (and 51 with Ann's entry).
      {"the same file written to before the append", CallSite::kOpenWorkForAppend, false,
       "trovelin: tmpaddr.txt: 7 bytes long, not the 3 this run wrote (changed by another "
       "program since); not written through\n",
       true},
      {"the same file written to before the read-back", CallSite::kOpenWorkForWriteBack, false,
       "trovelin: tmpaddr.txt: 7 bytes long, not the 51 this run wrote (changed by another "
       "program since); not read\n",
       true},
      {"another file before the read-back", CallSite::kOpenWorkForWriteBack, false,
       "trovelin: tmpaddr.txt: another file than the one this run wrote (replaced since); "
       "not read\n"},
      {"a link before the read-back", CallSite::kOpenWorkForWriteBack, true,
       "trovelin: tmpaddr.txt: a symbolic link; not read\n"},
      {"another file before the append", CallSite::kOpenWorkForAppend, false,
       "trovelin: tmpaddr.txt: another file than the one this run wrote (replaced since); "
       "not written through\n"},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    PutThreeFiles(dos, /*stale_work=*/false);
    bool swapped = false;
    // At the first call that looks at the working file for the step.
    dos.SetCallObserver([&](const DosCallRecord& record) {
      std::string path = record.path;
      std::transform(path.begin(), path.end(), path.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      if (swapped || CurrentErrorAddress().offset != static_cast<std::uint16_t>(c.site) ||
          path.find(kWorkingFileName) == std::string::npos) {
        return;
      }
      swapped = true;
      if (!c.written_to) dos.RemoveFile(kWorkingFileName);
      dos.PutFile(kWorkingFileName, kStale);
      if (c.as_link) dos.SetFileKind(kWorkingFileName, FileKind::kSymbolicLink);
    });

    const RunOutcome outcome = RunOn(dos);

    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output, Report(error::kPathFileAccessError, c.site));
    EXPECT_EQ(dos.StandardError(), c.diagnostic);
    EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
    EXPECT_EQ(dos.FileBytes(kWorkingFileName), kStale);
    EXPECT_EQ(dos.AllFiles().size(), 3u);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

// A book or a list that is a symbolic link is followed only where no one
// else could have planted it: the link is the run's user's or root's, or
// the owner's of the folder that holds it, to a file of his own. That the
// link's owner owns the file it leads to does not make it trusted by
// itself (anyone may link to his own file).
TEST(UnsafeFileTest, ALinkIsFollowedOnlyWhenNoOneElseCouldHavePlantedIt) {
  constexpr std::uint32_t kRunner = 1000;
  struct LinkCase {
    const char* name;
    const char* file;
    std::uint32_t link_owner;
    std::uint32_t file_owner;
    std::uint32_t folder_owner;
    CallSite site;
    const char* line;  // empty: followed
  };
  const LinkCase cases[] = {
      {"the run's own link in a folder of root's", kAddressBookName, kRunner, 0, 0,
       CallSite::kOpenBookForCopy, ""},
      {"root's link in the run's folder", kAddressBookName, 0, 1001, kRunner,
       CallSite::kOpenBookForCopy, ""},
      {"the folder owner's link to his own file", kAddressBookName, 1001, 1001, 1001,
       CallSite::kOpenBookForCopy, ""},
      {"the folder owner's link to a file of a third user's", kAddressBookName, 1001, 1002, 1001,
       CallSite::kOpenBookForCopy,
       "trovelin: addrbook.nv: a symbolic link of user 1001's in a folder of user 1001's to a "
       "file of user 1002's; not followed\n"},
      {"a member's link to his own file in a folder of root's", kAddressBookName, 1001, 1001, 0,
       CallSite::kOpenBookForCopy,
       "trovelin: addrbook.nv: a symbolic link of user 1001's in a folder of user 0's to a file "
       "of user 1001's; not followed\n"},
      {"a third user's link in the run's folder", kAddressBookName, 1002, 0, kRunner,
       CallSite::kOpenBookForCopy,
       "trovelin: addrbook.nv: a symbolic link of user 1002's in a folder of user 1000's to a "
       "file of user 0's; not followed\n"},
      {"a list linked by a user to his own file in a folder of root's", kContactListName, 1001,
       1001, 0, CallSite::kOpenContacts,
       "trovelin: address.csv: a symbolic link of user 1001's in a folder of user 0's to a file "
       "of user 1001's; not followed\n"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    PutThreeFiles(dos);
    dos.SetRunningUser(kRunner);
    dos.SetFileKind(c.file, FileKind::kSymbolicLink);
    dos.SetFileOwner(c.file, c.file_owner);
    dos.SetLinkOwner(c.file, c.link_owner);
    dos.SetLinkFolderOwner(c.file, c.folder_owner);

    const RunOutcome outcome = RunOn(dos);

    if (std::string_view(c.line).empty()) {
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
      continue;
    }
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output, Report(error::kPathFileAccessError, c.site));
    EXPECT_EQ(dos.StandardError(), c.line);
    EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
    if (c.site == CallSite::kOpenBookForCopy) {
      EXPECT_EQ(dos.CountCalls(DosCall::kOpen), 0);
      EXPECT_EQ(dos.FileBytes(kWorkingFileName), kStale);
    }
  }
}

// Every further link on the way is held to the rule of the first: the
// run's own link into a folder where a third user's link leads on to
// another file is not followed.
TEST(UnsafeFileTest, EveryLinkOnTheWayIsHeldToTheRule) {
  constexpr std::uint32_t kRunner = 1000;
  struct ChainCase {
    const char* name;
    LinkOnTheWay further;
    const char* line;  // empty: followed
  };
  const ChainCase cases[] = {
      {"the run's own links", {"C:\\TEAM\\ADDRBOOK.NV", kRunner, 0, false}, ""},
      {"a further link of root's", {"C:\\TEAM\\ADDRBOOK.NV", 0, 1001, true}, ""},
      {"a further link of the team folder's owner to his own file",
       {"C:\\TEAM\\ADDRBOOK.NV", 1002, 1002, false},
       ""},
      {"a further link of the team folder's owner to a file of another's",
       {"C:\\TEAM\\ADDRBOOK.NV", 1001, 1001, false},
       "trovelin: addrbook.nv: leads through C:\\TEAM\\ADDRBOOK.NV, a symbolic link of user "
       "1001's in a folder of user 1001's to a file of user 1002's; not followed\n"},
      {"a further link of a member's in a team folder of root's",
       {"C:\\TEAM\\ADDRBOOK.NV", 1002, 0, false},
       "trovelin: addrbook.nv: leads through C:\\TEAM\\ADDRBOOK.NV, a symbolic link of user "
       "1002's in a folder of user 0's to a file of user 1002's; not followed\n"},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    PutThreeFiles(dos);
    dos.SetRunningUser(kRunner);
    dos.SetFileKind(kAddressBookName, FileKind::kSymbolicLink);
    dos.SetFileOwner(kAddressBookName, 1002);
    dos.SetLinkOwner(kAddressBookName, kRunner);
    dos.SetFurtherLinks(kAddressBookName, {c.further});

    const RunOutcome outcome = RunOn(dos);

    if (std::string_view(c.line).empty()) {
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
      continue;
    }
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output, Report(error::kPathFileAccessError, CallSite::kOpenBookForCopy));
    EXPECT_EQ(dos.StandardError(), c.line);
    EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
  }
}

// Once the new book has taken the old one's place, a folder that the run
// may not open for its flush does not fail the run: the import is done,
// and a failure would have it made again.
TEST(UnsafeFileTest, AFolderThatMayNotBeFlushedAfterTheRenameIsANote) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.Fail(DosCall::kCommitDirectory, kAddressBookName, 1,
           DosFailure::Refusal(dos_error::kAccessDenied));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook + Entry("Ann", "ann.home"));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: addrbook.nv: the new book is in place, but its folder could not be "
            "flushed to the disk (DOS error 5)\n");
}

// The line of a right that cannot be given has the platform's reason, which
// names the right on a host.
TEST(UnsafeFileTest, ARightThatCannotBeGivenIsNamedByItsReason) {
  SimulatedDos dos;
  PutThreeFiles(dos);
  dos.Fail(DosCall::kCopyAccessRights, "", 1, DosFailure::Refusal(dos_error::kAccessDenied));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.output,
            Report(error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: addrbook.nv: cannot give the new book the rights of the old one (DOS "
            "error 5); the book is unchanged\n");
  EXPECT_EQ(dos.FileBytes(kAddressBookName), kBook);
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
