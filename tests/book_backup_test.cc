// --backup: the book that a run replaces is kept as addrbook.nv~, as a
// second name of the old book or, where the drive makes none, as a copy;
// an existing backup is replaced only by a complete one, and a failure
// keeps every file as it was.
#include "linefile/book_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/import_cases.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

constexpr char kBackupPath[] = "C:\\ADDRBOOK.NV~";
constexpr char kStagingPath[] = "C:\\.ADDRBOOK.NV~.TROVELIN-NEW";
const std::string kOldBook = "old\r\n";
const std::string kList = "name,mail\r\nAnn,ann.home\r\n";
const std::string kNewBook = kOldBook + Entry("Ann", "ann.home");

void PutTheFiles(SimulatedDos& dos, bool with_old_backup) {
  Redirect(dos);
  dos.PutFile(kAddressBookName, kOldBook);
  dos.PutFile(kContactListName, kList);
  if (with_old_backup) dos.PutFile("addrbook.nv~", "older\r\n");
}

std::vector<std::string> FilesWith(bool backup) {
  std::vector<std::string> files = {kBookPath, kListPath, kWorkPath};
  if (backup) files.insert(files.begin() + 1, kBackupPath);
  return files;
}

TEST(BookBackup, TheOldBookIsKeptAsItsBackup) {
  for (const bool no_links : {false, true}) {
    for (const bool with_old_backup : {false, true}) {
      SCOPED_TRACE(std::string(no_links ? "a copy" : "a second name") +
                   (with_old_backup ? ", over an older backup" : ""));
      SimulatedDos dos;
      PutTheFiles(dos, with_old_backup);
      dos.SetDriveMakesNoLinks('C', no_links);
      const RunOutcome outcome = RunOn(dos, {.backup = true});
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(dos.FileBytes(kBookPath), kNewBook);
      EXPECT_EQ(dos.FileBytes(kBackupPath), kOldBook);
      EXPECT_EQ(dos.AllFiles(), FilesWith(true));
      EXPECT_EQ(dos.OpenHandleCount(), 0);
    }
  }
  // Without the option no backup is made or looked for.
  SimulatedDos dos;
  PutTheFiles(dos, false);
  EXPECT_EQ(RunOn(dos).exit_status, 0);
  EXPECT_EQ(dos.AllFiles(), FilesWith(false));
  EXPECT_EQ(dos.CountCalls(DosCall::kLink), 0);
}

TEST(BookBackup, AFailureKeepsTheBookAndItsBackupAsTheyWere) {
  struct Case {
    const char* name;
    bool no_links;
    DosCall call;
    const char* file;
    DosFailure failure;
    std::string reason_part;
  };
  const std::vector<Case> cases = {
      {"the second name refused", false, DosCall::kLink, "addrbook.nv",
       DosFailure::Refusal(dos_error::kAccessDenied), "DOS error 5"},
      {"the rename over the backup refused", false, DosCall::kReplace, ".addrbook.nv~.trovelin-new",
       DosFailure::Refusal(dos_error::kAccessDenied), "DOS error 5"},
      {"the copy's disk full", true, DosCall::kWrite, ".addrbook.nv~.trovelin-new",
       DosFailure::ShortWrite(1), "short write"},
      {"the copy cannot be made", true, DosCall::kCreateNew, ".addrbook.nv~.trovelin-new",
       DosFailure::Refusal(dos_error::kAccessDenied), "DOS error 5"},
  };
  for (const Case& c : cases) {
    for (const bool with_old_backup : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_old_backup ? ", over an older backup" : ""));
      SimulatedDos dos;
      PutTheFiles(dos, with_old_backup);
      dos.SetDriveMakesNoLinks('C', c.no_links);
      dos.Fail(c.call, c.file, 1, c.failure);
      const RunOutcome outcome = RunOn(dos, {.backup = true});
      EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
      EXPECT_EQ(outcome.output,
                Report(error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack));
      EXPECT_EQ(dos.StandardError(),
                "trovelin: addrbook.nv~: cannot keep the old book as its backup (" + c.reason_part +
                    "); the book and its backup are as they were\n");
      EXPECT_EQ(dos.FileBytes(kBookPath), kOldBook);
      if (with_old_backup) {
        EXPECT_EQ(dos.FileBytes(kBackupPath), "older\r\n");
      }
      EXPECT_EQ(dos.AllFiles(), FilesWith(with_old_backup));
      EXPECT_EQ(dos.OpenHandleCount(), 0);
    }
  }
}

// Another file put in the book's place between the run's last look and its
// backup (a link to a file of the user's that the other may not read, as
// the host would show it) never becomes the backup: neither the second
// name nor the copy is of any file but the book read.
TEST(BookBackup, AFilePutInTheBooksPlaceIsNotKept) {
  for (const bool no_links : {false, true}) {
    SCOPED_TRACE(no_links ? "a copy" : "a second name");
    SimulatedDos dos;
    PutTheFiles(dos, false);
    dos.SetDriveMakesNoLinks('C', no_links);
    bool swapped = false;
    dos.SetCallObserver([&](const DosCallRecord& record) {
      if (swapped || record.call != DosCall::kLink) return;
      swapped = true;
      dos.RemoveFile(kAddressBookName);
      dos.PutFile(kAddressBookName, "private key\r\n");
    });
    const RunOutcome outcome = RunOn(dos, {.backup = true});
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output,
              Report(error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack));
    EXPECT_EQ(dos.StandardError(),
              "trovelin: addrbook.nv~: cannot keep the old book as its backup (the book is no "
              "longer the file the run read); the book and its backup are as they were\n");
    EXPECT_EQ(dos.FileBytes(kBookPath), "private key\r\n");
    EXPECT_EQ(dos.AllFiles(), FilesWith(false));
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

// A backup's temporary file left by a run that was killed is removed by
// the next run that keeps a backup.
TEST(BookBackup, ALeftoverOfAKilledRunIsRemoved) {
  SimulatedDos dos;
  PutTheFiles(dos, true);
  dos.PutFile(".addrbook.nv~.trovelin-new", "half");
  EXPECT_EQ(RunOn(dos, {.backup = true}).exit_status, 0);
  EXPECT_EQ(dos.FileBytes(kBackupPath), kOldBook);
  EXPECT_EQ(dos.AllFiles(), FilesWith(true));
  EXPECT_FALSE(dos.FileBytes(kStagingPath).has_value());
}

}  // namespace
}  // namespace trovelin
