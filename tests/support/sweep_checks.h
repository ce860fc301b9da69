// The checks of the failure sweeps: what every run of a whole import that
// was made to fail must leave (the contact list unchanged; the address book
// either its old bytes or the complete new text; no file but the three of
// the import; no handle open; standard output a sequence of well-formed
// reports, then the key prompt once after a failure; the exit status the
// number of the last report; every report naming the call site that was
// current when the failing call was made; a failure in the write-back
// leaving the old book and a complete working file), and the reading of a
// run's standard output into its reports.
#ifndef TROVELIN_TESTS_SUPPORT_SWEEP_CHECKS_H_
#define TROVELIN_TESTS_SUPPORT_SWEEP_CHECKS_H_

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
#include "tests/support/test_posix_dos.h"

namespace trovelin {

inline constexpr int kBookEntries = 20;  // 1378 bytes: three blocks
inline constexpr std::string_view kStaleWork =
    "left over from an earlier run\r\nand never removed\r\n";

inline constexpr std::uint16_t kWriteBackStart =
    static_cast<std::uint16_t>(CallSite::kOpenBookForWriteBack);
inline constexpr std::uint16_t kCommitSite =
    static_cast<std::uint16_t>(CallSite::kCloseBookAfterWriteBack);

// ---- Reading the standard output of a run ------------------------------------

struct Report {
  int number = 0;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

inline std::optional<std::uint16_t> FourHexDigits(std::string_view digits) {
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
inline std::optional<std::vector<Report>> ParseReports(std::string_view output, std::string& why) {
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

inline std::string Hex4(std::uint16_t value) {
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
    // The count of runs that failed at this call, and the first of them.
    std::pair<int, std::string>& at_call = found.by_call[context.call];
    if (at_call.first++ == 0) at_call.second = context.failure;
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
  std::uint16_t call_site = 0;  // current when the failing call was made
  // The failing call comes after start-up has asked about the console (the
  // folder's lock, at call site 0 too).
  bool after_console_question = false;
  std::optional<int> first_number;  // the number the first report must have
  bool must_succeed = false;
};

// The files and handles a run leaves.
inline void CheckFiles(const SweptRun& run, const Expectations& expected, Findings& findings,
                       const RunContext& context) {
  if (run.contacts != expected.contacts) findings.Add("address.csv changed or gone", context);
  if (run.book != expected.old_book && run.book != expected.new_book) {
    findings.Add("addrbook.nv neither its old bytes nor the complete new text", context);
  }
  for (const std::string& name : run.files) {
    if (expected.allowed_files.count(name) == 0) findings.Add("stray file " + name, context);
  }
  if (run.handles_left_open) findings.Add("handles left open", context);
}

// The lines on standard error, each ended by LF; a note of the way the run
// went (a folder it could not lock, or could not flush once the new book
// was in place), which goes with no report, left out.
inline std::vector<std::string> DiagnosticLines(const SweptRun& run, Findings& findings,
                                                const RunContext& context) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.diagnostics.size();) {
    const std::size_t end = run.diagnostics.find('\n', at);
    if (end == std::string::npos) {
      findings.Add("standard error does not end with LF", context);
      break;
    }
    std::string line = run.diagnostics.substr(at, end - at);
    at = end + 1;
    if (line.find("going on without the lock") != std::string::npos) continue;
    if (line.find("could not be flushed to the disk") != std::string::npos) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Standard error: one line for each report, each in the program's form, the
// first giving the host's reason where one is expected.
inline void CheckStandardError(const SweptRun& run, const std::vector<Report>& reports,
                               const Expectations& expected, Findings& findings,
                               const RunContext& context) {
  const std::vector<std::string> lines = DiagnosticLines(run, findings, context);
  if (lines.size() != reports.size()) {
    findings.Add(std::to_string(lines.size()) + " lines on standard error for " +
                     std::to_string(reports.size()) + " reports",
                 context);
  }
  for (const std::string& line : lines) {
    if (line.rfind("trovelin: ", 0) != 0) {
      findings.Add("a line on standard error without \"trovelin: \"", context);
      break;
    }
  }
  if (!reports.empty() && !lines.empty() && expected.reason && expected.first_number &&
      !EndsWith(lines.front(), *expected.reason)) {
    findings.Add("the line on standard error does not give the host's reason: " + lines.front(),
                 context);
  }
}

// The reports: the status is the last one's number, each names the call
// site, the first has the number expected.
inline void CheckReports(const std::vector<Report>& reports, int status,
                         const Expectations& expected, Findings& findings,
                         const RunContext& context) {
  if (reports.empty()) {
    if (status != 0) {
      findings.Add("status " + std::to_string(status) + " without a report", context);
    }
  } else if (status != reports.back().number) {
    findings.Add("status " + std::to_string(status) + " is not the last report's number " +
                     std::to_string(reports.back().number),
                 context);
  }
  for (const Report& report : reports) {
    if (report.segment != kExpectedSegment || report.offset != expected.call_site) {
      findings.Add("report names " + Hex4(report.segment) + ":" + Hex4(report.offset) +
                       " instead of 1C4F:" + Hex4(expected.call_site),
                   context);
      break;
    }
  }
  const bool failed = !reports.empty();
  if (expected.first_number && (!failed || reports.front().number != *expected.first_number)) {
    findings.Add("first report is " +
                     (failed ? std::to_string(reports.front().number) : std::string("missing")) +
                     ", not " + std::to_string(*expected.first_number),
                 context);
  }
}

// What a failure, or a success, leaves of the book and the working file.
inline void CheckOutcome(const SweptRun& run, bool failed, const Expectations& expected,
                         Findings& findings, const RunContext& context) {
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

inline void CheckRun(const SweptRun& run, const Expectations& expected, Findings& findings,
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
  CheckFiles(run, expected, findings, context);

  std::string output = run.output;
  const bool prompted = EndsWith(output, kKeyPrompt);
  if (prompted) output.resize(output.size() - kKeyPrompt.size());
  std::string why;
  const std::optional<std::vector<Report>> reports = ParseReports(output, why);
  if (!reports) {
    findings.Add("standard output is not a sequence of reports (" + why + ")", context);
    return;
  }
  const bool failed = !reports->empty();
  CheckReports(*reports, *run.exit_status, expected, findings, context);
  CheckStandardError(run, *reports, expected, findings, context);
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
  CheckOutcome(run, failed, expected, findings, context);
}

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SWEEP_CHECKS_H_
