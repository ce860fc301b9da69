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

bool IsTemporaryFile(std::string_view path) {
  constexpr std::string_view kSuffix = ".trovelin-new";
  if (path.size() < kSuffix.size()) return false;
  std::string tail(path.substr(path.size() - kSuffix.size()));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == kSuffix;
}

// The number that a refusal of `call` must be reported with, where the rule
// does not depend on the opening mode: the DOS failure rule for transfers
// and closes, the commit's rule for the steps of the write-back's commit.
std::optional<int> RefusalNumber(const DosCallRecord& call, std::uint16_t extended) {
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
SweepFailure RefusalOf(const DosCallRecord& call, std::uint16_t code, std::uint16_t extended) {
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
  return {name + ")", DosFailure::Refusal(code, extended),
          folder_not_flushed ? std::nullopt : RefusalNumber(call, extended == 0 ? code : extended),
          standard_handle_test || folder_not_flushed};
}

std::vector<SweepFailure> FailuresFor(const DosCallRecord& call) {
  std::vector<SweepFailure> failures;
  if (CannotFail(call.call)) return failures;
  constexpr std::uint16_t kCodes[] = {2, 3, 4, 5};
  constexpr std::uint16_t kExtendedErrors[] = {0, 5, 32, 33, 39, 82};
  for (const std::uint16_t code : kCodes) {
    for (const std::uint16_t extended : kExtendedErrors) {
      if (extended != code) failures.push_back(RefusalOf(call, code, extended));
    }
  }
  if (call.call == DosCall::kWrite) {
    // A short count is a full disk; a cut (nothing asked) is not affected.
    const bool cut = call.requested == 0;
    const std::optional<int> disk_full = cut ? std::optional<int>() : std::optional<int>(61);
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
};

constexpr char kSimBook[] = "C:\\addrbook.nv";
constexpr char kSimWork[] = "C:\\tmpaddr.txt";
constexpr char kSimContacts[] = "C:\\address.csv";

void PrepareSimulated(SimulatedDos& dos, const SimulatedState& state, const std::string& book) {
  dos.PutFile(kSimBook, book);
  dos.PutFile(kSimContacts, kSampleContacts);
  if (state.stale_work) dos.PutFile(kSimWork, *state.stale_work);
}

SweptRun RunSimulated(SimulatedDos& dos) {
  SweptRun run;
  try {
    const RunOutcome outcome = RunOn(dos);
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

TEST(FailureSweepTest, EveryFailureOfEveryCallOnTheSimulatedDos) {
  const std::string book = SampleBook(kBookEntries);
  const std::string new_book = book + SampleEntries();
  const std::vector<SimulatedState> states = {
      {"first run", std::nullopt},
      {"stale working file", std::string(kStaleWork)},
  };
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
    const SweptRun clean = RunSimulated(counting);
    ASSERT_EQ(clean.exit_status, 0) << clean.output;
    ASSERT_EQ(clean.book, new_book);
    const std::vector<DosCallRecord> calls = counting.Calls();
    ASSERT_EQ(sites.size(), calls.size());
    std::size_t lock_call = 0;
    while (lock_call < calls.size() && calls[lock_call].call != DosCall::kLockFolder) ++lock_call;

    Expectations expected;
    expected.old_book = book;
    expected.new_book = new_book;
    expected.contacts = std::string(kSampleContacts);
    expected.allowed_files = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV", "C:\\TMPADDR.TXT"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
      for (const SweepFailure& failure : FailuresFor(calls[i])) {
        const RunContext context{state.name + ": call #" + std::to_string(i) + " " +
                                     std::string(DosCallName(calls[i].call)) + "(" + calls[i].path +
                                     ") at 1C4F:" + Hex4(sites[i]),
                                 failure.name};
        SimulatedDos dos;
        PrepareSimulated(dos, state, book);
        dos.FailCallAt(i, failure.failure);
        const SweptRun run = RunSimulated(dos);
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
      }
    }
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ sweep    ] simulated DOS: " << runs << " runs in " << seconds << " s\n";
  RecordProperty("simulated_runs", static_cast<int>(runs));
  EXPECT_TRUE(findings.Empty()) << findings.Summary();
}

}  // namespace
}  // namespace trovelin
