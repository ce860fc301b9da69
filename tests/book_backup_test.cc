// --backup: the book that a run replaces is kept as addrbook.nv~, as a
// second name of the old book or, where the drive makes none, as a copy;
// an existing backup is replaced only by a complete one, and a failure
// keeps every file as it was.
#include "linefile/file_backup.h"

#include <gtest/gtest.h>

#include <optional>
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

// The backup's name as cp and mv choose it: the kind from --backup=CONTROL,
// else VERSION_CONTROL, else "existing"; the suffix from --suffix, else
// SIMPLE_BACKUP_SUFFIX, else "~". Numbered backups count on from the
// highest, past a gap, and never replace one that a look missed.
TEST(BookBackup, TheNameIsChosenAsCpAndMvChooseIt) {
  struct Case {
    const char* name;
    std::optional<std::string> control;
    std::optional<std::string> suffix;
    std::vector<std::string> environment;
    std::vector<std::string> before;    // backups there before the run
    std::optional<std::string> backup;  // the name the old book gets; none: no backup
    bool look_misses_the_last = false;  // the look at the last of `before` fails
  };
  const std::vector<Case> cases = {
      {"--backup alone", {}, {}, {}, {}, "addrbook.nv~"},
      {"--backup alone after a numbered one", {}, {}, {}, {"addrbook.nv.~1~"}, "addrbook.nv.~2~"},
      {"simple after a numbered one", "simple", {}, {}, {"addrbook.nv.~1~"}, "addrbook.nv~"},
      {"never", "never", {}, {}, {}, "addrbook.nv~"},
      {"numbered, the first", "numbered", {}, {}, {"addrbook.nv~"}, "addrbook.nv.~1~"},
      {"t after two", "t", {}, {}, {"addrbook.nv.~1~", "addrbook.nv.~2~"}, "addrbook.nv.~3~"},
      {"numbered past a gap",
       "numbered",
       {},
       {},
       {"addrbook.nv.~1~", "addrbook.nv.~3~"},
       "addrbook.nv.~4~"},
      {"existing without numbered ones", "existing", {}, {}, {}, "addrbook.nv~"},
      {"nil after one", "nil", {}, {}, {"addrbook.nv.~1~"}, "addrbook.nv.~2~"},
      {"none", "none", {}, {}, {}, std::nullopt},
      {"off", "off", {}, {"VERSION_CONTROL=numbered"}, {}, std::nullopt},
      {"VERSION_CONTROL names the kind",
       {},
       {},
       {"VERSION_CONTROL=numbered"},
       {},
       "addrbook.nv.~1~"},
      {"VERSION_CONTROL=off", {}, {}, {"VERSION_CONTROL=off"}, {}, std::nullopt},
      {"the word wins over VERSION_CONTROL",
       "simple",
       {},
       {"VERSION_CONTROL=t"},
       {},
       "addrbook.nv~"},
      {"--suffix alone", {}, ".bak", {}, {}, "addrbook.nv.bak"},
      {"SIMPLE_BACKUP_SUFFIX", {}, {}, {"SIMPLE_BACKUP_SUFFIX=.old"}, {}, "addrbook.nv.old"},
      {"--suffix wins", {}, ".bak", {"SIMPLE_BACKUP_SUFFIX=.old"}, {}, "addrbook.nv.bak"},
      {"a SIMPLE_BACKUP_SUFFIX with a slash is passed over",
       {},
       {},
       {"SIMPLE_BACKUP_SUFFIX=x/y"},
       {},
       "addrbook.nv~"},
      {"a number that the look missed is not taken",
       "numbered",
       {},
       {},
       {"addrbook.nv.~1~", "addrbook.nv.~2~"},
       "addrbook.nv.~3~",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    PutTheFiles(dos, false);
    for (const std::string& name : c.before) dos.PutFile(name, "backup " + name + "\r\n");
    dos.SetEnvironment(c.environment);
    if (c.look_misses_the_last) {
      dos.Fail(DosCall::kPathFacts, c.before.back(), 1, DosFailure::Refusal(2));
    }
    RunOptions options{.backup = true};
    options.backup_control = c.control;
    options.backup_suffix = c.suffix;
    const RunOutcome outcome = RunOn(dos, options);
    EXPECT_EQ(outcome.exit_status, 0) << dos.StandardError();
    EXPECT_EQ(dos.FileBytes(kBookPath), kNewBook);
    for (const std::string& name : c.before) {
      EXPECT_EQ(dos.FileBytes(name), "backup " + name + "\r\n") << name << " changed";
    }
    std::size_t files = 3 + c.before.size();
    if (c.backup) {
      EXPECT_EQ(dos.FileBytes(*c.backup), kOldBook) << *c.backup;
      ++files;
    }
    EXPECT_EQ(dos.AllFiles().size(), files) << "a stray file";
  }
}

// A VERSION_CONTROL that names no kind stops the run before it looks at a
// file, as a wrong word on the command line does; without --backup it is
// not read.
TEST(BookBackup, AWrongVersionControlStopsTheRunBeforeAnyFile) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "--backup" : "no backup asked for");
    SimulatedDos dos;
    PutTheFiles(dos, false);
    dos.SetEnvironment({"VERSION_CONTROL=sometimes"});
    const RunOutcome outcome = RunOn(dos, {.backup = backup});
    if (!backup) {
      EXPECT_EQ(outcome.exit_status, 0);
      continue;
    }
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(dos.StandardError(),
              "trovelin: VERSION_CONTROL: unknown backup kind 'sometimes' (none, off, simple, "
              "never, numbered, t, existing or nil)\n");
    EXPECT_EQ(dos.CountCalls(DosCall::kOpen), 0);
    EXPECT_EQ(dos.FileBytes(kBookPath), kOldBook);
  }
}

// Another file put in the book's place between the run's last look and its
// backup (a link to a file of the user's that the other may not read, as
// the host would show it) never becomes the backup: neither the second
// name nor the copy is of any file but the book read.
TEST(BookBackup, AFilePutInTheBooksPlaceIsNotKept) {
  struct Case {
    const char* what;
    std::optional<std::string> control;
    bool no_links;
    std::string shown;  // the backup as the line names it
  };
  const std::vector<Case> cases = {
      {"a second name", {}, false, "addrbook.nv~"},
      {"a copy", {}, true, "addrbook.nv~"},
      {"a new numbered name", "numbered", false, "addrbook.nv.~1~"},
      {"a numbered copy", "numbered", true, "addrbook.nv.~1~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    PutTheFiles(dos, false);
    dos.SetDriveMakesNoLinks('C', c.no_links);
    bool swapped = false;
    dos.SetCallObserver([&](const DosCallRecord& record) {
      if (swapped || record.call != DosCall::kLink) return;
      swapped = true;
      dos.RemoveFile(kAddressBookName);
      dos.PutFile(kAddressBookName, "private key\r\n");
    });
    const RunOutcome outcome = RunOn(dos, {.backup = true, .backup_control = c.control});
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output,
              Report(error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack));
    EXPECT_EQ(dos.StandardError(),
              "trovelin: " + c.shown +
                  ": cannot keep the old book as its backup (the book is no longer the file the "
                  "run read); the book and its backup are as they were\n");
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
