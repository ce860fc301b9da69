// A whole import, failed again and again: once for every call that the run
// makes to the platform and every way that call can fail, first on the
// simulated DOS, then on the host with the failure injected below HostDos.
//
// After every run: the contact list is unchanged; the address book holds
// either exactly its old bytes or exactly the complete new text; no file is
// left but the three of the import; no handle is left open; the standard
// output is a sequence of well-formed reports (then the key prompt once,
// after a failure); the exit status is the number of the last report (0 when
// there is none); every report names the call site that was current when
// the failing call was made. A failure in the write-back leaves the old book
// and a complete working file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
#ifndef _WIN32
#include "tests/support/test_host_dos.h"
#endif

namespace trovelin {
namespace {

namespace fs = std::filesystem;

constexpr int kBookEntries = 20;  // 1378 bytes: three blocks
constexpr std::string_view kStaleWork = "left over from an earlier run\r\nand never removed\r\n";

constexpr std::uint16_t kWriteBackStart =
    static_cast<std::uint16_t>(CallSite::kOpenBookForWriteBack);
constexpr std::uint16_t kCommitSite =
    static_cast<std::uint16_t>(CallSite::kCloseBookAfterWriteBack);

// ---- Reading the standard output of a run ------------------------------------

struct Report {
  int number = 0;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

std::optional<std::uint16_t> FourHexDigits(std::string_view digits) {
  if (digits.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// The reports that make up `output`, whole; nothing (and `why`) when the
// output is anything else.
std::optional<std::vector<Report>> ParseReports(std::string_view output, std::string& why) {
  constexpr std::string_view kMiddle = " in module TROVELIN at address ";
  std::vector<Report> reports;
  while (!output.empty()) {
    if (output.substr(0, 2) != "\r\n") {
      why = "no CR LF where a report begins";
      return std::nullopt;
    }
    output.remove_prefix(2);
    const std::size_t end = output.find("\r\n");
    if (end == std::string_view::npos) {
      why = "a report without its line end";
      return std::nullopt;
    }
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 2);
    const std::size_t middle = line.find(kMiddle);
    if (middle == std::string_view::npos) {
      why = "not a report line: " + std::string(line);
      return std::nullopt;
    }
    const std::string_view address = line.substr(middle + kMiddle.size());
    const std::optional<int> number = NumberOfExpectedMessage(line.substr(0, middle));
    const std::optional<std::uint16_t> segment = FourHexDigits(address.substr(0, 4));
    const std::optional<std::uint16_t> offset =
        address.size() == 9 && address[4] == ':' ? FourHexDigits(address.substr(5)) : std::nullopt;
    if (!number || !segment || !offset) {
      why = "malformed report line: " + std::string(line);
      return std::nullopt;
    }
    reports.push_back({*number, *segment, *offset});
  }
  return reports;
}

// ---- What every run must leave -------------------------------------------------

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// Which run of a sweep: the failing call and the way it was made to fail.
struct RunContext {
  std::string call;
  std::string failure;
};

// Problems found over a whole sweep, grouped by what went wrong and then by
// the call that failed.
class Findings {
 public:
  void Add(const std::string& problem, const RunContext& context) {
    Problem& found = by_problem_[problem];
    ++found.runs;
    auto& [count, first_failure] = found.by_call[context.call];
    if (count++ == 0) first_failure = context.failure;
  }
  bool Empty() const { return by_problem_.empty(); }
  std::string Summary() const {
    std::ostringstream out;
    for (const auto& [problem, found] : by_problem_) {
      out << "\n* " << problem << " (" << found.runs << " runs), at:";
      for (const auto& [call, entry] : found.by_call) {
        out << "\n    " << call << " (" << entry.first << " of its failures, e.g. " << entry.second
            << ")";
      }
    }
    return out.str();
  }

 private:
  struct Problem {
    int runs = 0;
    std::map<std::string, std::pair<int, std::string>> by_call;
  };
  std::map<std::string, Problem> by_problem_;
};

// What a run gave, in terms common to both platforms.
struct SweptRun {
  std::optional<int> exit_status;  // none: the run did not end through Terminate
  std::optional<int> escaped_error;
  std::string output;
  std::string diagnostics;  // standard error
  int key_reads = 0;
  std::optional<std::string> book;
  std::optional<std::string> contacts;
  std::optional<std::string> work;
  std::set<std::string> files;  // names, upper case on the simulated DOS
  bool handles_left_open = false;
};

struct Expectations {
  std::string old_book;
  std::string new_book;
  std::string contacts;
  std::set<std::string> allowed_files;  // tmpaddr.txt among them
  // The platform's words for the failure made; when set, the line on
  // standard error of a failure that the fault caused must end with them.
  std::optional<std::string> reason;
  std::string book_name;
  std::string contacts_name;
  std::uint16_t call_site = 0;      // current when the failing call was made
  // The failing call comes after start-up has asked about the console (the
  // folder's lock, at call site 0 too).
  bool after_console_question = false;
  std::optional<int> first_number;  // the number the first report must have
  bool must_succeed = false;
};

void CheckRun(const SweptRun& run, const Expectations& expected, Findings& findings,
              const RunContext& context) {
  if (run.escaped_error) {
    findings.Add("RunError " + std::to_string(*run.escaped_error) +
                     " left StartRun without a report or EndRun",
                 context);
    return;
  }
  if (!run.exit_status) {
    findings.Add("the run did not terminate", context);
    return;
  }
  const int status = *run.exit_status;
  if (run.contacts != expected.contacts) findings.Add("address.csv changed or gone", context);
  if (run.book != expected.old_book && run.book != expected.new_book) {
    findings.Add("addrbook.nv neither its old bytes nor the complete new text", context);
  }
  for (const std::string& name : run.files) {
    if (expected.allowed_files.count(name) == 0) findings.Add("stray file " + name, context);
  }
  if (run.handles_left_open) findings.Add("handles left open", context);

  std::string output = run.output;
  const bool prompted =
      output.size() >= kKeyPrompt.size() &&
      output.compare(output.size() - kKeyPrompt.size(), kKeyPrompt.size(), kKeyPrompt) == 0;
  if (prompted) output.resize(output.size() - kKeyPrompt.size());
  std::string why;
  const std::optional<std::vector<Report>> reports = ParseReports(output, why);
  if (!reports) {
    findings.Add("standard output is not a sequence of reports (" + why + ")", context);
    return;
  }
  if (reports->empty()) {
    if (status != 0)
      findings.Add("status " + std::to_string(status) + " without a report", context);
  } else if (status != reports->back().number) {
    findings.Add("status " + std::to_string(status) + " is not the last report's number " +
                     std::to_string(reports->back().number),
                 context);
  }
  const bool failed = !reports->empty();
  // Standard error: one line for each report, each in the program's form.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.diagnostics.size();) {
    const std::size_t end = run.diagnostics.find('\n', at);
    if (end == std::string::npos) {
      findings.Add("standard error does not end with LF", context);
      break;
    }
    std::string line = run.diagnostics.substr(at, end - at);
    at = end + 1;
    // A note of the way the run went (a folder it could not lock) goes
    // with no report.
    if (line.find("going on without the lock") != std::string::npos) continue;
    lines.push_back(std::move(line));
  }
  if (lines.size() != reports->size()) {
    findings.Add(std::to_string(lines.size()) + " lines on standard error for " +
                     std::to_string(reports->size()) + " reports",
                 context);
  }
  for (const std::string& line : lines) {
    if (line.rfind("trovelin: ", 0) != 0) {
      findings.Add("a line on standard error without \"trovelin: \"", context);
      break;
    }
  }
  if (failed && !lines.empty() && expected.reason && expected.first_number &&
      (lines.front().size() < expected.reason->size() ||
       lines.front().compare(lines.front().size() - expected.reason->size(),
                             expected.reason->size(), *expected.reason) != 0)) {
    findings.Add("the line on standard error does not give the host's reason: " + lines.front(),
                 context);
  }
  // A failure of the start-up's own question whether a user sits at the
  // console leaves that unknown: then no key is awaited.
  const bool console_known = expected.call_site != 0 || expected.after_console_question;
  const bool prompt_due = failed && console_known;
  if (prompted != prompt_due || run.key_reads != (prompt_due ? 1 : 0)) {
    findings.Add(failed ? (console_known ? "no single key prompt after the reports"
                                         : "key prompt although the console is unknown")
                        : "key prompt after success",
                 context);
  }
  for (const Report& report : *reports) {
    if (report.segment != kExpectedSegment || report.offset != expected.call_site) {
      findings.Add("report names " + Hex4(report.segment) + ":" + Hex4(report.offset) +
                       " instead of 1C4F:" + Hex4(expected.call_site),
                   context);
      break;
    }
  }
  if (expected.first_number && (!failed || reports->front().number != *expected.first_number)) {
    findings.Add("first report is " +
                     (failed ? std::to_string(reports->front().number) : std::string("missing")) +
                     ", not " + std::to_string(*expected.first_number),
                 context);
  }
  if (expected.must_succeed && failed) findings.Add("a failure that cannot fail failed", context);
  if (!failed && run.book != expected.new_book) {
    findings.Add("success without the new address book", context);
  }
  if (failed && expected.call_site < kCommitSite && run.book != expected.old_book) {
    findings.Add("address book changed by a failure before the commit", context);
  }
  if (failed && expected.call_site >= kWriteBackStart && run.work != expected.new_book) {
    findings.Add("tmpaddr.txt not the complete merged text after a write-back failure", context);
  }
}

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
    case DosCall::kWrite:
      return violation ? 70 : 75;
    case DosCall::kClose:
      return IsTemporaryFile(call.path) ? commit_rule() : (violation ? 70 : 75);
    case DosCall::kCommit:
    case DosCall::kCopyAccessRights:
    case DosCall::kReplace:
    case DosCall::kCommitDirectory:
      return commit_rule();
    case DosCall::kMoveFilePointer:
      return 63;
    case DosCall::kGetDeviceInformation:
      if (call.handle > kStandardOutput) return 57;
      return std::nullopt;
    default:
      return std::nullopt;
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
    case DosCall::kUnlockFolders:
      return true;
    default:
      return false;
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
    case DosCall::kDiskReset:
      return true;
    default:
      return false;
  }
}

std::vector<SweepFailure> FailuresFor(const DosCallRecord& call) {
  std::vector<SweepFailure> failures;
  if (CannotFail(call.call)) return failures;
  constexpr std::uint16_t kCodes[] = {2, 3, 4, 5};
  constexpr std::uint16_t kExtendedErrors[] = {0, 5, 32, 33, 39, 82};
  for (const std::uint16_t code : kCodes) {
    for (const std::uint16_t extended : kExtendedErrors) {
      if (extended == code) continue;
      std::string name = "Refusal(" + std::to_string(code);
      if (extended != 0) name += ", extended " + std::to_string(extended);
      // A standard handle whose device information is refused is simply
      // not the console.
      const bool standard_handle_test =
          call.call == DosCall::kGetDeviceInformation && call.handle <= kStandardOutput;
      failures.push_back({name + ")", DosFailure::Refusal(code, extended),
                          RefusalNumber(call, extended == 0 ? code : extended),
                          standard_handle_test});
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

#ifndef _WIN32
// ---- The host --------------------------------------------------------------------

constexpr char kHostBook[] = "addrbook.nv";
constexpr char kHostWork[] = "tmpaddr.txt";
constexpr char kHostContacts[] = "address.csv";

std::optional<std::string> ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

// A fresh directory holding the book and the contact list, current while
// the object lives; removed afterwards, and the former current directory
// made current again.
class SweepDirectory {
 public:
  SweepDirectory(const std::string& base, std::size_t number, const std::string& book)
      : path_(fs::temp_directory_path() / (base + "-" + std::to_string(number))),
        previous_(fs::current_path()) {
    fs::remove_all(path_);
    fs::create_directory(path_);
    WriteHostFile(path_ / kHostBook, book);
    WriteHostFile(path_ / kHostContacts, kSampleContacts);
    fs::current_path(path_);
  }
  ~SweepDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
  }
  SweepDirectory(const SweepDirectory&) = delete;
  SweepDirectory& operator=(const SweepDirectory&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path previous_;
};

SweptRun RunOnTheHost(const SweepDirectory& directory, HostCallFaults& faults) {
  SweptRun run;
  const std::size_t descriptors = OpenDescriptorCount();
  TestHostOptions options;
  options.standard_input_is_console = true;
  options.standard_output_is_console = true;
  TestHostDos dos(faults.Injector(), options);
  const HostRunOutcome outcome = RunOnHost(dos);
  if (outcome.exit_status >= 0) run.exit_status = outcome.exit_status;
  if (outcome.escaped_error) run.escaped_error = *outcome.escaped_error;
  run.output = outcome.output;
  run.diagnostics = dos.Diagnostics();
  run.key_reads = dos.KeyReads();
  run.handles_left_open = OpenDescriptorCount() != descriptors;
  run.book = ReadHostFile(directory.path() / kHostBook);
  run.contacts = ReadHostFile(directory.path() / kHostContacts);
  run.work = ReadHostFile(directory.path() / kHostWork);
  for (const auto& entry : fs::directory_iterator(directory.path())) {
    run.files.insert(entry.path().filename().string());
  }
  return run;
}

std::string ErrnoName(int error) {
  switch (error) {
    case EIO:
      return "EIO";
    case ENOSPC:
      return "ENOSPC";
    case EACCES:
      return "EACCES";
    case EROFS:
      return "EROFS";
    case ENXIO:
      return "ENXIO";
    case EAGAIN:
      return "EAGAIN";
    case ETXTBSY:
      return "ETXTBSY";
    case EMFILE:
      return "EMFILE";
    case ENOENT:
      return "ENOENT";
    case EBADF:
      return "EBADF";
    case EINVAL:
      return "EINVAL";
    default:
      return std::to_string(error);
  }
}

// The number that a failure of host call `call` with `error` must be
// reported with, where it does not hang on the call's purpose: a full disk
// while writing, and the failures of the write-back's commit, which map as
// a write failure does.
std::optional<int> HostNumber(const HostCallRecord& call, int error) {
  if (call.name == "write" && error == ENOSPC) return 61;
  // An owner that cannot be given is no failure: the group alone is given,
  // or the group's bits are cleared.
  if (call.name == "fchown") return std::nullopt;
  if (call.call_site != kCommitSite) return std::nullopt;
  switch (error) {
    case ENOSPC:
      return 61;
    case EIO:
      return 25;
    case EROFS:
      return 70;
    default:
      return std::nullopt;
  }
}

TEST(FailureSweepTest, EveryFailureOfEveryHostCall) {
  const std::string book = SampleBook(kBookEntries);
  const std::string new_book = book + SampleEntries();
  const std::string base = "trovelin-sweep-" + std::to_string(std::random_device{}());
  const std::vector<int> errors = {EIO,     ENOSPC, EACCES, EROFS, ENXIO, EAGAIN,
                                   ETXTBSY, EMFILE, ENOENT, EBADF, EINVAL};
  std::size_t directories = 0;

  std::vector<HostCallRecord> calls;
  {
    SweepDirectory directory(base, directories++, book);
    HostCallFaults counting;
    const SweptRun clean = RunOnTheHost(directory, counting);
    ASSERT_FALSE(clean.escaped_error);
    ASSERT_EQ(clean.exit_status, 0) << clean.output;
    ASSERT_EQ(clean.book, new_book);
    ASSERT_FALSE(clean.handles_left_open);
    calls = counting.Calls();
  }
  ASSERT_FALSE(calls.empty());
  // The folder's lock: the open of the folder, then flock.
  std::size_t lock_call = 0;
  while (lock_call < calls.size() && calls[lock_call].name != "flock") ++lock_call;
  if (lock_call > 0) --lock_call;

  Expectations expected;
  expected.old_book = book;
  expected.new_book = new_book;
  expected.contacts = std::string(kSampleContacts);
  expected.allowed_files = {kHostBook, kHostContacts, kHostWork};
  Findings findings;
  std::size_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t n = 0; n < calls.size(); ++n) {
    for (const int error : errors) {
      const RunContext context{"host call #" + std::to_string(n) + " " + calls[n].name +
                                   " at 1C4F:" + Hex4(calls[n].call_site),
                               ErrnoName(error)};
      SweptRun run;
      HostCallFaults faults(n, error);
      {
        SweepDirectory directory(base, directories++, book);
        run = RunOnTheHost(directory, faults);
      }
      ++runs;
      if (!faults.Fired() || faults.Calls()[n].name != calls[n].name) {
        findings.Add("the run took another road before the failing call", context);
        continue;
      }
      expected.call_site = calls[n].call_site;
      expected.after_console_question = n >= lock_call;
      expected.first_number = HostNumber(calls[n], error);
      expected.reason = std::strerror(error);
      CheckRun(run, expected, findings, context);
    }
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ sweep    ] host: " << calls.size() << " host calls, " << runs << " runs in "
            << seconds << " s\n";
  RecordProperty("host_runs", static_cast<int>(runs));
  EXPECT_TRUE(findings.Empty()) << findings.Summary();
}

#else  // _WIN32

TEST(FailureSweepTest, EveryFailureOfEveryHostCall) {
  GTEST_SKIP() << "sweeps the POSIX host's calls (errno values through its fault injector); "
                  "the Win32 host's failure table has its own test";
}

#endif  // _WIN32

}  // namespace
}  // namespace trovelin
