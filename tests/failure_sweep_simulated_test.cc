// A whole import on the simulated DOS, failed again and again: once for
// every call that the run makes and every way that call can fail. Each run
// must leave what tests/support/sweep_checks.h says.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error_address.h"
#include "errors/run_error.h"
#include "import/call_sites.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"
#include "tests/support/sweep_checks.h"
#ifndef _WIN32
#include "tests/support/test_posix_dos.h"
#endif

namespace trovelin {
namespace {

// ---- The simulated DOS -----------------------------------------------------------

struct SweepFailure {
  std::string name;
  DosFailure failure;
  std::optional<int> first_number;  // what the first report must say, where it is known
  bool must_succeed = false;        // the program takes the failure in its stride
};

bool EndsWithFolded(std::string_view path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  std::string tail(path.substr(path.size() - suffix.size()));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == suffix;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsTemporaryFile(std::string_view path) { return EndsWithFolded(path, ".trovelin-new"); }

// A call of the backup at the commit: on its temporary name, on the empty
// file that takes a new numbered name, or the reading of the book for its
// copy. The lock of the backup's folder is not one: that folder is the
// book's, locked already, and a lock refused there is the lock's own rule.
bool IsBackupCall(const DosCallRecord& call, std::uint16_t site, std::string_view staging_tail,
                  std::string_view backup_path) {
  return site == kCommitSite &&
         (call.call == DosCall::kLink ||
          (call.call != DosCall::kPathFacts && call.call != DosCall::kLockFolder &&
           (EndsWithFolded(call.path, staging_tail) || EndsWithFolded(call.path, backup_path))) ||
          (EndsWithFolded(call.path, "\\addrbook.nv") &&
           (call.call == DosCall::kOpen || call.call == DosCall::kRead ||
            call.call == DosCall::kClose)));
}

// The number that a refusal of `call` must be reported with, where the rule
// does not depend on the opening mode: the DOS failure rule for transfers
// and closes, the commit's rule for the steps of the write-back's commit.
std::optional<int> RefusalNumber(const DosCallRecord& call, std::uint16_t extended,
                                 bool backup_call) {
  // Every refusal met while keeping the backup is 75, with its line.
  if (backup_call) return 75;
  const bool violation = extended == 32 || extended == 33;
  auto commit_rule = [&] { return extended == 39 ? 61 : violation ? 70 : 75; };
  switch (call.call) {
    case DosCall::kRead:
    case DosCall::kWrite: return violation ? 70 : 75;
    case DosCall::kClose: return IsTemporaryFile(call.path) ? commit_rule() : (violation ? 70 : 75);
    case DosCall::kCommit:
    case DosCall::kCopyAccessRights:
    case DosCall::kReplace:
    case DosCall::kCommitDirectory: return commit_rule();
    case DosCall::kMoveFilePointer: return 63;
    case DosCall::kGetDeviceInformation:
      if (call.handle > kStandardOutput) return 57;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Calls that DOS answers without looking at a device or a file, and that
// have no way to report a failure.
bool CannotFail(DosCall call) {
  switch (call) {
    case DosCall::kVersion:
    case DosCall::kCurrentDrive:
    case DosCall::kExtendedError:
    case DosCall::kFlushAndReadKey:
    case DosCall::kBreakCheck:
    case DosCall::kSetBreakCheck:
    case DosCall::kEnvironment:
    case DosCall::kGrantedDataBytes:
    case DosCall::kFinalPath:
    case DosCall::kSetCriticalErrorHandler:
    case DosCall::kTerminate:
    case DosCall::kUnlockFolders: return true;
    default: return false;
  }
}

// Calls during which a device can fail.
bool TouchesADevice(DosCall call) {
  switch (call) {
    case DosCall::kOpen:
    case DosCall::kCreate:
    case DosCall::kCreateNew:
    case DosCall::kClose:
    case DosCall::kRead:
    case DosCall::kWrite:
    case DosCall::kCommit:
    case DosCall::kCopyAccessRights:
    case DosCall::kReplace:
    case DosCall::kDelete:
    case DosCall::kCommitDirectory:
    case DosCall::kConsoleOutput:
    case DosCall::kDiskReset: return true;
    default: return false;
  }
}

// The refusal of `call` with `code` and `extended`, and what the run must
// answer to it.
SweepFailure RefusalOf(const DosCallRecord& call, std::uint16_t code, std::uint16_t extended,
                       bool backup_call) {
  std::string name = "Refusal(" + std::to_string(code);
  if (extended != 0) name += ", extended " + std::to_string(extended);
  // A standard handle whose device information is refused is simply not
  // the console.
  const bool standard_handle_test =
      call.call == DosCall::kGetDeviceInformation && call.handle <= kStandardOutput;
  // A folder that may not be opened for its flush, once the new book is in
  // place: the run goes on, with a note.
  const bool folder_not_flushed =
      call.call == DosCall::kCommitDirectory && code == 5 && (extended == 0 || extended == 5);
  // The book's close after the copy read it changes nothing of the copy.
  const bool book_read_closed =
      backup_call && call.call == DosCall::kClose && EndsWithFolded(call.path, "\\addrbook.nv");
  return {name + ")", DosFailure::Refusal(code, extended),
          folder_not_flushed || book_read_closed
              ? std::nullopt
              : RefusalNumber(call, extended == 0 ? code : extended, backup_call),
          standard_handle_test || folder_not_flushed || book_read_closed};
}

std::vector<SweepFailure> FailuresFor(const DosCallRecord& call, bool backup_call) {
  std::vector<SweepFailure> failures;
  if (CannotFail(call.call)) return failures;
  constexpr std::uint16_t kCodes[] = {2, 3, 4, 5};
  constexpr std::uint16_t kExtendedErrors[] = {0, 5, 32, 33, 39, 82};
  for (const std::uint16_t code : kCodes) {
    for (const std::uint16_t extended : kExtendedErrors) {
      if (extended != code) failures.push_back(RefusalOf(call, code, extended, backup_call));
    }
  }
  if (call.call == DosCall::kWrite) {
    // A short count is a full disk; a cut (nothing asked) is not affected.
    const bool cut = call.requested == 0;
    const std::optional<int> disk_full =
        cut ? std::optional<int>() : std::optional<int>(backup_call ? 75 : 61);
    failures.push_back({"ShortWrite(0)", DosFailure::ShortWrite(0), disk_full, cut});
    failures.push_back(
        {"ShortWrite(half)", DosFailure::ShortWrite(call.requested / 2), disk_full, cut});
  }
  if (TouchesADevice(call.call)) {
    // The device-failure table.
    const int numbers[13] = {70, 68, 71, 57, 57, 57, 57, 72, 57, 27, 25, 57, 57};
    for (std::uint8_t code = 0; code <= 0x0C; ++code) {
      failures.push_back(
          {"Critical(" + Hex4(code) + ")", DosFailure::Critical(code), numbers[code]});
    }
    failures.push_back(
        {"Critical(0002, character device)", DosFailure::Critical(0x02, false, 0), 24});
    failures.push_back(
        {"Critical(000C, extended 32)", DosFailure::CriticalWithExtended(0x0C, 32), 70});
    failures.push_back(
        {"Critical(000C, extended 33)", DosFailure::CriticalWithExtended(0x0C, 33), 70});
  }
  return failures;
}

struct SimulatedState {
  std::string name;
  std::optional<std::string> stale_work;
  bool backup = false;                    // the run keeps the book it replaces
  std::optional<std::string> old_backup;  // an addrbook.nv~ before the run
  bool no_links = false;                  // the drive makes no second names: a copy
  // The backup's kind and suffix (as --backup=CONTROL and --suffix give
  // them), the name it gets, and the numbered backups there before.
  std::optional<std::string> control{};
  std::optional<std::string> suffix{};
  std::string backup_path = "C:\\addrbook.nv~";
  std::vector<std::string> numbered_before{};
};

// The end of the backup's temporary name.
std::string StagingTail(const SimulatedState& state) {
  const std::size_t cut = state.backup_path.find_last_of('\\');
  return state.backup_path.substr(cut + 1 + std::string_view("addrbook.nv").size()) +
         ".trovelin-new";
}

constexpr char kSimBook[] = "C:\\addrbook.nv";
constexpr char kSimWork[] = "C:\\tmpaddr.txt";
constexpr char kSimContacts[] = "C:\\address.csv";

void PrepareSimulated(SimulatedDos& dos, const SimulatedState& state, const std::string& book) {
  dos.PutFile(kSimBook, book);
  dos.PutFile(kSimContacts, kSampleContacts);
  if (state.stale_work) dos.PutFile(kSimWork, *state.stale_work);
  if (state.old_backup) dos.PutFile(state.backup_path, *state.old_backup);
  for (const std::string& name : state.numbered_before) dos.PutFile(name, "numbered " + name);
  if (state.no_links) dos.SetDriveMakesNoLinks('C', true);
}

SweptRun RunSimulated(SimulatedDos& dos, const SimulatedState& state) {
  SweptRun run;
  RunOptions options;
  options.backup = state.backup;
  options.backup_control = state.control;
  options.backup_suffix = state.suffix;
  try {
    const RunOutcome outcome = RunOn(dos, options);
    if (outcome.exit_status >= 0) run.exit_status = outcome.exit_status;
    run.output = outcome.output;
  } catch (const RunError& error) {
    run.escaped_error = error.number;
  }
  run.diagnostics = dos.StandardError();
  run.key_reads = dos.KeyReads();
  run.book = dos.FileBytes(kSimBook);
  run.contacts = dos.FileBytes(kSimContacts);
  run.work = dos.FileBytes(kSimWork);
  for (const std::string& file : dos.AllFiles()) run.files.insert(file);
  run.handles_left_open = dos.OpenHandleCount() != 0;
  return run;
}

// A run with --backup leaves addrbook.nv~ absent, the old backup or the old
// book: never a part of one, never the new book. Counts the failed call in
// `failed` by its name when it is one of the backup's.
void CheckBackup(const SimulatedDos& dos, const SimulatedState& state, const std::string& book,
                 const DosCallRecord& call, const RunContext& context, Findings& findings,
                 std::map<std::string, std::size_t>& failed) {
  const std::optional<std::string> kept = dos.FileBytes(state.backup_path);
  if (kept != state.old_backup && kept != book) {
    findings.Add(state.backup_path + " neither absent, the old backup nor the old book", context);
  }
  for (const std::string& name : state.numbered_before) {
    if (dos.FileBytes(name) != "numbered " + name) findings.Add(name + " changed", context);
  }
  if (call.call == DosCall::kLink || EndsWithFolded(call.path, StagingTail(state))) {
    ++failed[std::string(DosCallName(call.call))];
  }
}

// What every run of `state` must leave, whatever call fails.
Expectations ExpectationsOf(const SimulatedState& state, const std::string& book,
                            const std::string& new_book) {
  Expectations expected;
  expected.old_book = book;
  expected.new_book = new_book;
  expected.contacts = std::string(kSampleContacts);
  expected.allowed_files = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV", "C:\\TMPADDR.TXT"};
  if (state.backup) expected.allowed_files.insert(Upper(state.backup_path));
  for (const std::string& name : state.numbered_before) {
    expected.allowed_files.insert(Upper(name));
  }
  // A look at ~1~ that fails tells "existing" that there are no numbered
  // backups: it keeps a simple one then, and loses nothing.
  if (state.control == "existing") expected.allowed_files.insert("C:\\ADDRBOOK.NV~");
  return expected;
}

TEST(FailureSweepTest, EveryFailureOfEveryCallOnTheSimulatedDos) {
  const std::string book = SampleBook(kBookEntries);
  const std::string new_book = book + SampleEntries();
  const std::vector<SimulatedState> states = {
      {"first run", std::nullopt, false, std::nullopt, false},
      {"stale working file", std::string(kStaleWork), false, std::nullopt, false},
      {"--backup", std::nullopt, true, std::nullopt, false},
      {"--backup over an old backup", std::nullopt, true, "older\r\n", false},
      {"--backup where no link can be made: a copy", std::nullopt, true, "older\r\n", true},
      {"--backup=numbered after ~1~ and ~2~",
       std::nullopt,
       true,
       std::nullopt,
       false,
       "numbered",
       std::nullopt,
       "C:\\addrbook.nv.~3~",
       {"C:\\addrbook.nv.~1~", "C:\\addrbook.nv.~2~"}},
      {"--backup=existing after ~1~, where no link can be made",
       std::nullopt,
       true,
       std::nullopt,
       true,
       "existing",
       std::nullopt,
       "C:\\addrbook.nv.~2~",
       {"C:\\addrbook.nv.~1~"}},
      {"--suffix=.bak over an old one", std::nullopt, true, "older\r\n", false, std::nullopt,
       ".bak", "C:\\addrbook.nv.bak"},
  };
  std::map<std::string, std::size_t> backup_calls;
  Findings findings;
  std::size_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const SimulatedState& state : states) {
    SCOPED_TRACE(state.name);
    SimulatedDos counting;
    // The call site that was current when each call was made.
    std::vector<std::uint16_t> sites;
    counting.SetCallObserver(
        [&sites](const DosCallRecord&) { sites.push_back(CurrentErrorAddress().offset); });
    PrepareSimulated(counting, state, book);
    const SweptRun clean = RunSimulated(counting, state);
    ASSERT_EQ(clean.exit_status, 0) << clean.output;
    ASSERT_EQ(clean.book, new_book);
    if (state.backup) {
      ASSERT_EQ(counting.FileBytes(state.backup_path), book);
    }
    const std::vector<DosCallRecord> calls = counting.Calls();
    ASSERT_EQ(sites.size(), calls.size());
    std::size_t lock_call = 0;
    while (lock_call < calls.size() && calls[lock_call].call != DosCall::kLockFolder) ++lock_call;

    Expectations expected = ExpectationsOf(state, book, new_book);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const bool backup_call =
          state.backup && IsBackupCall(calls[i], sites[i], StagingTail(state),
                                       state.backup_path.substr(2));  // without "C:"
      for (const SweepFailure& failure : FailuresFor(calls[i], backup_call)) {
        const RunContext context{state.name + ": call #" + std::to_string(i) + " " +
                                     std::string(DosCallName(calls[i].call)) + "(" + calls[i].path +
                                     ") at 1C4F:" + Hex4(sites[i]),
                                 failure.name};
        SimulatedDos dos;
        PrepareSimulated(dos, state, book);
        dos.FailCallAt(i, failure.failure);
        const SweptRun run = RunSimulated(dos, state);
        ++runs;
        if (dos.Calls().size() <= i || dos.Calls()[i].call != calls[i].call) {
          findings.Add("the run took another road before the failing call", context);
          continue;
        }
        expected.call_site = sites[i];
        expected.after_console_question = i >= lock_call;
        expected.first_number = failure.first_number;
        expected.must_succeed = failure.must_succeed;
        CheckRun(run, expected, findings, context);
        if (state.backup) CheckBackup(dos, state, book, calls[i], context, findings, backup_calls);
      }
    }
  }
  // Every call of the backup was failed: the link, and where no link can
  // be made, each call of the copy and its rename.
  for (const char* call :
       {"Link", "CreateNew", "CopyAccessRights", "Write", "Commit", "Close", "Replace"}) {
    EXPECT_GT(backup_calls[call], 0U) << "no failure of the backup's " << call;
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ sweep    ] simulated DOS: " << runs << " runs in " << seconds << " s\n";
  RecordProperty("simulated_runs", static_cast<int>(runs));
  EXPECT_TRUE(findings.Empty()) << findings.Summary();
}

}  // namespace
}  // namespace trovelin
