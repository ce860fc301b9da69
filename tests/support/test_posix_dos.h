// TestPosixDos: the host platform for whole runs inside the test process.
//
// It is PosixDos with the ends of the process taken back: Terminate throws
// ProcessEnded instead of ending the process, ConsoleOutput keeps the bytes
// instead of writing them to the test's standard output, FlushAndReadKey
// answers at once, and the environment and the console test of the standard
// handles are chosen by the test instead of coming from the test process.
// Every file call goes to the host as usual, through the fault injector
// given to the constructor.
//
// HostCallFaults is an injector that counts the host calls, notes for each
// one the call site that was current when it was made, and fails one of
// them with a chosen errno.
#ifndef TROVELIN_TESTS_SUPPORT_TEST_POSIX_DOS_H_
#define TROVELIN_TESTS_SUPPORT_TEST_POSIX_DOS_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_number.h"
#include "platform/posix/dos.h"

namespace trovelin {

struct TestHostOptions {
  // What GetDeviceInformation answers for handles 0 and 1 once the host has
  // answered without failure: the console, or a file on the host's drive.
  bool standard_input_is_console = false;
  bool standard_output_is_console = false;
  // What Environment answers.
  std::vector<std::string> environment;
};

class TestPosixDos : public PosixDos {
 public:
  explicit TestPosixDos(HostFaultInjector injector = {}, TestHostOptions options = {});

  DosResult GetDeviceInformation(DosHandle handle) override;
  void ConsoleOutput(std::uint8_t byte) override;
  void DiagnosticOutput(std::string_view text) override;
  std::uint8_t FlushAndReadKey() override;
  std::vector<std::string> Environment() override;
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

  // The ConsoleOutput bytes, in order.
  const std::string& Output() const { return output_; }
  // The DiagnosticOutput text, in order.
  const std::string& Diagnostics() const { return diagnostics_; }
  int KeyReads() const { return key_reads_; }

 private:
  TestHostOptions options_;
  std::string output_;
  std::string diagnostics_;
  int key_reads_ = 0;
};

struct HostRunOutcome {
  int exit_status = -1;  // the return code given to Terminate; -1 if none
  std::string output;    // what the run wrote through ConsoleOutput
  // A RunError that left StartRun instead of ending the run through EndRun.
  std::optional<ErrorNumber> escaped_error;
};

// Runs StartRun on `dos` until it terminates.
HostRunOutcome RunOnHost(TestPosixDos& dos);

// One host call, as HostCallFaults saw it.
struct HostCallRecord {
  std::string name;             // "open", "read", ...
  std::uint16_t call_site = 0;  // CurrentErrorAddress().offset when it was made
};

class HostCallFaults {
 public:
  static constexpr std::size_t kNoFault = std::numeric_limits<std::size_t>::max();

  // Fails the host call at `index` (0-based, counted over every host call)
  // with `error`; with kNoFault, fails nothing.
  explicit HostCallFaults(std::size_t index = kNoFault, int error = 0)
      : index_(index), error_(error) {}

  // An injector that reports to this object, which must outlive it.
  HostFaultInjector Injector();

  const std::vector<HostCallRecord>& Calls() const { return calls_; }
  bool Fired() const { return fired_; }

 private:
  std::size_t index_;
  int error_;
  bool fired_ = false;
  std::vector<HostCallRecord> calls_;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_TEST_POSIX_DOS_H_
