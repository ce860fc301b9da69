/*
 * Turns a whole program run into a value the test can inspect. RunOnHost calls StartRun, and the
 * exception thrown by Terminate unwinds back to it with the return code. Output gathers in the
 * TestPosixDos object for its whole life, so a second run on the same object returns the text of
 * both. HostCallFaults takes part through the injector given to the constructor, using the length
 * of its record list as the call counter.
 */
#include "tests/support/test_posix_dos.h"

#include <utility>

#include "errors/error_address.h"
#include "errors/run_error.h"
#include "runtime/start_run.h"

namespace trovelin {
namespace {

constexpr std::uint16_t kConsoleInput = kDeviceIsCharacterDevice | kDeviceIsConsoleInput;
constexpr std::uint16_t kConsoleOutput = kDeviceIsCharacterDevice | kDeviceIsConsoleOutput;
constexpr std::uint16_t kFileOnDriveC = 2;  // the drive's number, bit 7 clear

}  // namespace

TestPosixDos::TestPosixDos(HostFaultInjector injector, TestHostOptions options)
    : PosixDos(std::move(injector)), options_(std::move(options)) {}

DosResult TestPosixDos::GetDeviceInformation(DosHandle handle) {
  // The host is asked first, so that a fault injected into it still counts.
  const DosResult answer = PosixDos::GetDeviceInformation(handle);
  // A failed answer and handles above 1 pass through unchanged; only the two lowest are
  // overridden.
  if (answer.failed || handle > kStandardOutput) return answer;
  if (handle == kStandardInput) {
    return DosResult::Ok(options_.standard_input_is_console ? kConsoleInput : kFileOnDriveC);
  }
  return DosResult::Ok(options_.standard_output_is_console ? kConsoleOutput : kFileOnDriveC);
}

void TestPosixDos::ConsoleOutput(std::uint8_t byte) { output_.push_back(static_cast<char>(byte)); }

void TestPosixDos::DiagnosticOutput(std::string_view text) { diagnostics_.append(text); }

std::uint8_t TestPosixDos::FlushAndReadKey() {
  ++key_reads_;
  return 0x0D;
}

std::vector<std::string> TestPosixDos::Environment() { return options_.environment; }

void TestPosixDos::Terminate(std::uint8_t return_code) { throw ProcessEnded{return_code}; }

HostRunOutcome RunOnHost(TestPosixDos& dos) {
  HostRunOutcome outcome;
  try {
    StartRun(dos);
  } catch (const ProcessEnded& ended) {
    outcome.exit_status = ended.return_code;
  } catch (const RunError& error) {
    outcome.escaped_error = error.number;
  }
  // Read after both handlers, so text written before an escaped error is still reported;
  // exit_status then stays -1.
  outcome.output = dos.Output();
  return outcome;
}

HostFaultInjector HostCallFaults::Injector() {
  return [this](std::string_view call) -> int {
    // Taken before the push, so it is 0-based: with index_ 2, the first two calls return 0 and the
    // third returns error_. The failing call is recorded too.
    const std::size_t index = calls_.size();
    calls_.push_back({std::string(call), CurrentErrorAddress().offset});
    if (index != index_) return 0;
    fired_ = true;
    return error_;
  };
}

}  // namespace trovelin
