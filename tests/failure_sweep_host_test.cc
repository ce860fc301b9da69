// A whole import on the host, failed again and again with the failure
// injected below PosixDos: every host call the run makes, with every errno
// it can give. Each run must leave what tests/support/sweep_checks.h says.
#ifndef _WIN32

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
#include "tests/support/test_posix_dos.h"

namespace trovelin {
namespace {

namespace fs = std::filesystem;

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
  TestPosixDos dos(faults.Injector(), options);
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
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    case EROFS: return "EROFS";
    case ENXIO: return "ENXIO";
    case EAGAIN: return "EAGAIN";
    case ETXTBSY: return "ETXTBSY";
    case EMFILE: return "EMFILE";
    case ENOENT: return "ENOENT";
    case EBADF: return "EBADF";
    case EINVAL: return "EINVAL";
    default: return std::to_string(error);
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
  // The look at the book just before the rename: a book that cannot be
  // looked at may have been changed by another program, and is not replaced.
  if (call.name == "lstat") return 75;
  switch (error) {
    case ENOSPC: return 61;
    case EIO: return 25;
    case EROFS: return 70;
    default: return std::nullopt;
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

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

TEST(FailureSweepTest, EveryFailureOfEveryHostCall) {
  GTEST_SKIP() << "sweeps the POSIX host's calls (errno values through its fault injector); "
                  "the Win32 host's failure table has its own test (win32_failure_test.cc)";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
