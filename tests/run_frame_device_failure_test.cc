// Device failures through whole runs on the simulated DOS: the number and
// report of every row of the device-failure table at five moments of a run,
// what each releases, the disk reset, DOS before 3.0, and a close that a
// device failure cut short.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "import/call_sites.h"
#include "runtime/report_run_error.h"
#include "tests/support/device_failures.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_frame_fixture.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

TEST_F(RunFrameTest, DeviceFailuresGiveTheNumbersOfTheTableAndReleaseWhatTheyShould) {
  enum class Held { kNothing, kBeingOpened, kBeingClosed };
  struct Moment {
    std::string_view name;
    DosCall call;
    int occurrence;
    CallSite site;
    Held held;
    std::optional<std::string> work_after;  // tmpaddr.txt afterwards; nothing: no such file
  };
  const std::size_t data_writes = (book_.size() + kWriteBlock - 1) / kWriteBlock;
  ASSERT_EQ(data_writes, 3u);
  // Writes of tmpaddr.txt in pass 1: the cut of the first flush, then one
  // write per block, the last one in the flush of CloseChannel 2.
  const std::vector<Moment> moments = {
      {"open of tmpaddr.txt", DosCall::kOpen, 1, CallSite::kOpenWorkForCopy, Held::kBeingOpened,
       std::nullopt},
      {"write inside a line write", DosCall::kWrite, 2, CallSite::kCopyWrite, Held::kNothing,
       std::string()},
      {"write inside a close", DosCall::kWrite, static_cast<int>(1 + data_writes),
       CallSite::kCloseWorkAfterCopy, Held::kBeingClosed, book_.substr(0, 2 * kWriteBlock)},
      {"close of the handle", DosCall::kClose, 3, CallSite::kCloseWorkAfterCopy, Held::kBeingClosed,
       book_},
      {"read of the append positioning", DosCall::kRead, 1, CallSite::kOpenWorkForAppend,
       Held::kBeingClosed, book_},
  };
  for (const Moment& moment : moments) {
    for (const DeviceFailureRow& c : DeviceFailures()) {
      SCOPED_TRACE(std::string(moment.name) + ", " + std::string(c.name));
      SimulatedDos dos;
      Prepare(dos);
      dos.Fail(moment.call, kWorkFile, moment.occurrence, c.failure);
      const RunOutcome outcome = RunOn(dos);

      EXPECT_EQ(outcome.output, ExpectedReport(c.text, Offset(moment.site)));
      EXPECT_EQ(outcome.exit_status, c.number);
      EXPECT_EQ(dos.PendingFaultCount(), 0u);
      EXPECT_EQ(dos.DiskResets(), c.failure.critical.code == device_error::kWriteProtected ? 1 : 0);
      EXPECT_EQ(dos.OpenHandleCount(), 0);
      ExpectInputsUnchanged(dos);
      EXPECT_EQ(dos.FileBytes(kWorkPath), moment.work_after);

      const std::optional<std::size_t> report = FirstCall(dos, DosCall::kConsoleOutput);
      const std::optional<std::size_t> closed = LastSuccessfulCall(dos, DosCall::kClose, kWorkFile);
      ASSERT_TRUE(report.has_value());
      if (moment.held == Held::kBeingOpened) {
        // The half-built channel never had a handle of its own.
        EXPECT_EQ(dos.CountCalls(DosCall::kClose, kWorkFile), 0);
      } else {
        ASSERT_TRUE(closed.has_value());
        // Released: its handle was closed before the report. Not released
        // (or nothing noted): EndRun closes it after the report.
        const bool released = moment.held == Held::kBeingClosed && c.releases;
        EXPECT_EQ(*closed < *report, released);
      }
    }
  }
}

TEST_F(RunFrameTest, DeviceFailureDuringTheDiskResetIsIgnored) {
  dos_.Fail(DosCall::kWrite, kWorkFile, 2, DosFailure::Critical(device_error::kWriteProtected));
  dos_.Fail(DosCall::kDiskReset, {}, 1, DosFailure::Critical(device_error::kWriteFault));
  const RunOutcome outcome = RunOn(dos_);
  EXPECT_EQ(outcome.output, ExpectedReport("Permission denied", Offset(CallSite::kCopyWrite)));
  EXPECT_EQ(outcome.exit_status, 70);
  EXPECT_EQ(dos_.CountCalls(DosCall::kDiskReset), 1);
  EXPECT_EQ(dos_.CriticalErrors().size(), 2u);
  EXPECT_EQ(dos_.OpenHandleCount(), 0);
}

TEST_F(RunFrameTest, DosBefore3HasNoExtendedErrorToAskFor) {
  struct Case {
    std::string_view name;
    DosFailure failure;
    std::string_view text;
  };
  // Under 2.10 neither the DOS failure rule nor the device-failure handler
  // may ask for the extended error: a sharing violation is not seen.
  const std::vector<Case> cases = {
      {"refusal", DosFailure::Refusal(5, 32), "Path/File access error"},
      {"device failure", DosFailure::CriticalWithExtended(0x0C, 32), "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Prepare(dos);
    dos.SetVersion(2, 10);
    dos.Fail(DosCall::kWrite, kWorkFile, 2, c.failure);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.output, ExpectedReport(c.text, Offset(CallSite::kCopyWrite)));
    EXPECT_EQ(dos.CountCalls(DosCall::kExtendedError), 0);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

TEST_F(RunFrameTest, CloseCutShortIsFinishedByEndRunsSecondClose) {
  // A device failure that releases nothing leaves the channel for one more
  // close; when that one fails too, it releases the channel: two reports,
  // no third attempt by EndRun, every handle closed.
  for (const DeviceFailureRow& c : DeviceFailures()) {
    if (c.releases) continue;
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Prepare(dos);
    dos.Fail(DosCall::kClose, kWorkFile, 3, c.failure);
    dos.Fail(DosCall::kClose, kWorkFile, 4, c.failure);
    const RunOutcome outcome = RunOn(dos);
    const std::string report = ExpectedReport(c.text, Offset(CallSite::kCloseWorkAfterCopy));
    EXPECT_EQ(outcome.output, report + report);
    EXPECT_EQ(outcome.exit_status, c.number);
    // The close after the create, the close before the new working file
    // takes the name, the cut-short close, EndRun's close, and the close of
    // the release.
    EXPECT_EQ(dos.CountCalls(DosCall::kClose, kWorkFile), 5);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    EXPECT_EQ(dos.FileBytes(kWorkPath), book_);
    ExpectInputsUnchanged(dos);
  }
}

TEST_F(RunFrameTest, CloseThatKeepsFailingStillEnds) {
  for (int occurrence = 3; occurrence <= 12; ++occurrence) {
    dos_.Fail(DosCall::kClose, kWorkFile, occurrence, DosFailure::Critical(0x0A));
  }
  const RunOutcome outcome = RunOn(dos_);
  const std::string report = ExpectedReport("Device fault", Offset(CallSite::kCloseWorkAfterCopy));
  EXPECT_EQ(outcome.output, report + report);
  EXPECT_EQ(outcome.exit_status, 25);
  EXPECT_LE(dos_.CountCalls(DosCall::kClose, kWorkFile), 5);
  ExpectInputsUnchanged(dos_);
}

}  // namespace
}  // namespace trovelin
