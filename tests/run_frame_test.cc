// The run frame through whole runs on the simulated DOS: the end of the run
// (repeated reports, the key prompt, the restored platform state) and
// start-up (the DOS version, the "NO87=" entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "tests/support/expected_report.h"
#include "tests/support/run_frame_fixture.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

// ---- The end of the run --------------------------------------------------------

TEST_F(RunFrameTest, CloseFailingInEndRunIsReportedAgainAndTheOtherFilesAreStillClosed) {
  dos_.SetStandardOutputIsConsole(true);
  // The read of the book's second block fails while tmpaddr.txt holds the
  // lines copied so far in its buffer; then EndRun's close of the book is
  // refused with a sharing violation.
  ASSERT_NE(book_[kWriteBlock - 1], '\n');
  dos_.Fail(DosCall::kRead, kBookFile, ReadsOfTheLook(book_.size()) + 2, DosFailure::Refusal(5));
  dos_.Fail(DosCall::kClose, kBookFile, 1, DosFailure::Refusal(5, 32));
  const RunOutcome outcome = RunOn(dos_);

  const std::uint16_t site = Offset(CallSite::kCopyRead);
  EXPECT_EQ(outcome.output, ExpectedReport("Path/File access error", site) +
                                ExpectedReport("Permission denied", site) +
                                std::string(kKeyPrompt));
  EXPECT_EQ(outcome.exit_status, 70);
  // The complete lines read before the failure reach tmpaddr.txt, after the
  // first report.
  const std::size_t copied = book_.rfind("\r\n", kWriteBlock - 1) + 2;
  EXPECT_EQ(dos_.FileBytes(kWorkPath), book_.substr(0, copied));
  const std::optional<std::size_t> report = FirstCall(dos_, DosCall::kConsoleOutput);
  const std::optional<std::size_t> flush = FirstCall(dos_, DosCall::kWrite, kWorkFile);
  ASSERT_TRUE(report && flush);
  EXPECT_LT(*report, *flush);
  EXPECT_EQ(dos_.OpenHandleCount(), 0);
  // One key prompt, after every file is closed.
  EXPECT_EQ(dos_.KeyReads(), 1);
  const std::optional<std::size_t> key = FirstCall(dos_, DosCall::kFlushAndReadKey);
  const std::optional<std::size_t> last_close = LastSuccessfulCall(dos_, DosCall::kClose);
  ASSERT_TRUE(key && last_close);
  EXPECT_GT(*key, *last_close);
  ExpectInputsUnchanged(dos_);
}

TEST_F(RunFrameTest, KeyPromptOnlyAfterAFailureWithBothStandardHandlesOnTheConsole) {
  struct Case {
    bool input_is_console;
    bool output_is_console;
    bool fails;
    bool prompts;
  };
  const std::vector<Case> cases = {
      {true, true, true, true},    {true, false, true, false}, {false, true, true, false},
      {false, false, true, false}, {true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "input console " << c.input_is_console << ", output console "
                 << c.output_is_console << ", fails " << c.fails);
    SimulatedDos dos;
    Prepare(dos, /*with_book=*/!c.fails);
    dos.SetStandardInputIsConsole(c.input_is_console);
    dos.SetStandardOutputIsConsole(c.output_is_console);
    dos.TypeAhead("xy");
    dos.TypeLater("k");
    const RunOutcome outcome = RunOn(dos);
    std::string expected;
    if (c.fails) expected = ExpectedReport("File not found", Offset(CallSite::kOpenBookForCopy));
    if (c.prompts) expected += kKeyPrompt;
    EXPECT_EQ(outcome.output, expected);
    EXPECT_EQ(outcome.exit_status, c.fails ? 53 : 0);
    EXPECT_EQ(dos.KeyReads(), c.prompts ? 1 : 0);
    // The keys typed before the prompt are thrown away, the next one read.
    EXPECT_EQ(dos.KeysDiscarded(), c.prompts ? 2 : 0);
    EXPECT_EQ(dos.KeyWaitsWithNothing(), 0);
  }
}

// A signal that came during the run and did not stop it is said at its end,
// with how the run came out; the new book is guarded until its rename.
TEST_F(RunFrameTest, SignalsThatDidNotStopTheRunAreSaidAtItsEnd) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing run" : "successful run");
    SimulatedDos dos;
    Prepare(dos, /*with_book=*/!fails);
    dos.SetHeldSignals({"SIGINT", "SIGQUIT", "SIGTERM", "SIGHUP"});
    const RunOutcome outcome = RunOn(dos);
    const std::string outcome_words =
        fails ? "it failed with error 53 (above)" : "the import is done";
    std::string said;
    for (const char* key : {"SIGINT", "SIGQUIT"}) {
      said += std::string("trovelin: ") + key +
              " during the run: a run does not stop halfway; it went on to its end, and " +
              outcome_words + "\n";
    }
    for (const char* request : {"SIGTERM", "SIGHUP"}) {
      said += std::string("trovelin: ") + request +
              " once the new address book was in place: the run went on to its end, and " +
              outcome_words + "\n";
    }
    const std::string& error = dos.StandardError();
    ASSERT_GE(error.size(), said.size());
    EXPECT_EQ(error.substr(error.size() - said.size()), said);
    EXPECT_EQ(outcome.exit_status, fails ? 53 : 0);
    EXPECT_EQ(dos.GuardedFile(), "") << "the new book was renamed: nothing left to guard";
  }
}

// At every DOS call of a run, with and without --backup and where no second
// name can be made (a copy), every temporary file that the run made for a
// file put in place is guarded, so that a request to end the process finds
// none that it would leave behind (the working file made new is put in
// place before its first byte and is not: the next run removes it); the
// run's words are set from its start.
TEST_F(RunFrameTest, EveryTemporaryFileIsGuardedAtEveryCall) {
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way == 0 ? "a plain run" : way == 1 ? "--backup" : "--backup by a copy");
    SimulatedDos dos;
    Prepare(dos);
    if (way == 2) dos.Fail(DosCall::kLink, {}, 1, DosFailure::Refusal(dos_error::kInvalidFunction));
    std::vector<std::string> unguarded;
    std::set<std::string> seen;
    // The simulated DOS keeps names in capitals; the run spells them as it
    // resolved them.
    auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    };
    dos.SetCallObserver([&](const DosCallRecord& record) {
      const std::string call(DosCallName(record.call));
      if (dos.StoppedLine().empty()) unguarded.push_back("no words at " + call);
      std::set<std::string> guarded;
      for (const std::string& file : dos.GuardedFiles()) guarded.insert(lower(file));
      for (const std::string& file : dos.AllFiles()) {
        const std::string name = lower(file);
        if (name.find(".trovelin-new") == std::string::npos) continue;
        if (name.find("tmpaddr.txt") != std::string::npos) continue;
        seen.insert(name);
        if (guarded.contains(name)) continue;
        std::string found = name;
        found += " at ";
        found += call;
        unguarded.push_back(std::move(found));
      }
    });
    const RunOutcome outcome = RunOn(dos, {.backup = way != 0});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(std::vector<std::string>{}, unguarded);
    EXPECT_EQ(seen.size(), way == 0 ? 1U : 2U) << "the new book's, and the backup's";
    EXPECT_EQ(dos.GuardedFiles(), std::vector<std::string>{});
    EXPECT_EQ(dos.StoppedLine(),
              "the run stopped before the new address book was in place; addrbook.nv is as it "
              "was");
  }
}

TEST_F(RunFrameTest, SuccessfulRunWritesNothingAndLeavesTheNewBook) {
  dos_.SetStandardOutputIsConsole(true);
  const RunOutcome outcome = RunOn(dos_);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dos_.StandardError(), "");
  EXPECT_EQ(dos_.CountCalls(DosCall::kConsoleOutput), 0);
  EXPECT_EQ(dos_.KeyReads(), 0);
  EXPECT_EQ(dos_.FileBytes(kBookPath), NewBook());
  EXPECT_EQ(dos_.FileBytes(kWorkPath), NewBook());
  EXPECT_EQ(dos_.FileBytes(kContactsPath), std::string(kSampleContacts));
  EXPECT_EQ(FilesOf(dos_), kTheThreeFiles);
  EXPECT_EQ(dos_.OpenHandleCount(), 0);
}

// Notes the platform state at the first Open, when the import run is under way.
class ObservingDos : public SimulatedDos {
 public:
  DosResult Open(std::string_view path, DosAccess access) override {
    if (!observed) {
      observed = true;
      break_check_during_run = BreakCheckState();
      handler_during_run = HasCriticalErrorHandler();
    }
    return SimulatedDos::Open(path, access);
  }

  bool observed = false;
  bool break_check_during_run = true;
  bool handler_during_run = false;
};

TEST_F(RunFrameTest, BreakCheckAndCriticalErrorHandlerAreRestoredAfterEveryEnd) {
  struct Case {
    bool break_check_before;
    bool fails;
    bool handler_before;
  };
  const std::vector<Case> cases = {
      {true, false, true},  {true, true, true},  {false, false, false},
      {false, true, false}, {true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "break check " << c.break_check_before << ", fails "
                                      << c.fails << ", handler " << c.handler_before);
    ObservingDos dos;
    Prepare(dos);
    if (c.fails) dos.Fail(DosCall::kWrite, kWorkFile, 2, DosFailure::Refusal(5));
    dos.SetBreakCheckState(c.break_check_before);
    int previous_handler_calls = 0;
    if (c.handler_before) {
      dos.SetCriticalErrorHandler([&previous_handler_calls](const CriticalError&) {
        ++previous_handler_calls;
        return CriticalAction::kFail;
      });
    }
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, c.fails ? 75 : 0);
    ASSERT_TRUE(dos.observed);
    EXPECT_FALSE(dos.break_check_during_run);
    EXPECT_TRUE(dos.handler_during_run);
    EXPECT_EQ(dos.BreakCheckState(), c.break_check_before);
    EXPECT_EQ(dos.HasCriticalErrorHandler(), c.handler_before);
    if (c.handler_before) {
      CriticalErrorHandler restored = dos.SetCriticalErrorHandler({});
      ASSERT_TRUE(restored);
      EXPECT_EQ(restored(CriticalError{}), CriticalAction::kFail);
      EXPECT_EQ(previous_handler_calls, 1);
    }
  }
}

// ---- Start-up ------------------------------------------------------------------

TEST_F(RunFrameTest, OldDosVersionsEndWithStatus1AndTouchNoFile) {
  struct Case {
    std::uint8_t major;
    std::uint8_t minor;
    std::string_view output;
  };
  const std::vector<Case> cases = {
      {0, 0, ""},
      {1, 0, ""},
      {1, 25, ""},
      {2, 0, "\r\nRequires DOS 2.10 or later"},
      {2, 1, "\r\nRequires DOS 2.10 or later"},
      {2, 9, "\r\nRequires DOS 2.10 or later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.major} << "." << int{c.minor});
    SimulatedDos dos;
    Prepare(dos);
    dos.SetStandardOutputIsConsole(true);
    dos.SetVersion(c.major, c.minor);
    // DOS 1 ends before the environment is looked at.
    if (c.major < 2) dos.SetEnvironment({"NO87=not written"});
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.output, c.output);
    for (const DosCallRecord& record : dos.Calls()) {
      const bool allowed = record.call == DosCall::kVersion || record.call == DosCall::kTerminate ||
                           record.call == DosCall::kGrantedDataBytes ||
                           record.call == DosCall::kEnvironment ||
                           record.call == DosCall::kConsoleOutput;
      EXPECT_TRUE(allowed) << DosCallName(record.call);
    }
    if (c.major < 2) {
      // DOS 1 ends before anything else is asked.
      EXPECT_EQ(dos.Calls().size(), 2u);
    }
    EXPECT_EQ(dos.KeyReads(), 0);
    EXPECT_FALSE(dos.HasCriticalErrorHandler());
    EXPECT_TRUE(dos.BreakCheckState());
    ExpectInputsUnchanged(dos);
    EXPECT_EQ(dos.AllFiles().size(), 2u);
  }
}

TEST_F(RunFrameTest, Dos210IsEnough) {
  dos_.SetVersion(2, 10);
  const RunOutcome outcome = RunOn(dos_);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dos_.FileBytes(kBookPath), NewBook());
}

TEST_F(RunFrameTest, No87ValueIsWrittenBeforeTheRun) {
  struct Case {
    std::vector<std::string> environment;
    std::string_view written;
  };
  const std::vector<Case> cases = {
      {{"NO87=Coprocessor off"}, "Coprocessor off\r\n"},
      {{"NO87=   leading blanks skipped, trailing kept  "},
       "leading blanks skipped, trailing kept  \r\n"},
      {{"PATH=C:\\DOS", "NO87=not the first entry"}, "not the first entry\r\n"},
      {{"NO87=    "}, ""},
      {{"NO87="}, ""},
      {{"no87=lower case"}, ""},
      {{"No87=mixed case"}, ""},
      {{"NO87 =blank before the sign"}, ""},
      {{"XNO87=longer name"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.back());
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(fails ? "failing run" : "successful run");
      SimulatedDos dos;
      Prepare(dos, /*with_book=*/!fails);
      dos.SetEnvironment(c.environment);
      const RunOutcome outcome = RunOn(dos);
      if (fails) {
        EXPECT_EQ(outcome.output,
                  std::string(c.written) +
                      ExpectedReport("File not found", Offset(CallSite::kOpenBookForCopy)));
        EXPECT_EQ(outcome.exit_status, 53);
        continue;
      }
      EXPECT_EQ(outcome.output, c.written);
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(dos.FileBytes(kBookPath), NewBook());
      // One write on handle 1, before any file is opened; no console output.
      const std::optional<std::size_t> write = FirstCall(dos, DosCall::kWrite);
      const std::optional<std::size_t> open = FirstCall(dos, DosCall::kOpen);
      ASSERT_TRUE(write && open);
      if (c.written.empty()) {
        EXPECT_GT(*write, *open);
      } else {
        EXPECT_LT(*write, *open);
        EXPECT_EQ(dos.Calls()[*write].handle, kStandardOutput);
        EXPECT_EQ(dos.Calls()[*write].requested, c.written.size());
      }
      EXPECT_EQ(dos.CountCalls(DosCall::kConsoleOutput), 0);
    }
  }
}

TEST_F(RunFrameTest, No87ValueComesBeforeTheVersionMessage) {
  dos_.SetStandardOutputIsConsole(true);
  dos_.SetEnvironment({"NO87=  x87 emulation"});
  dos_.SetVersion(2, 0);
  const RunOutcome outcome = RunOn(dos_);
  EXPECT_EQ(outcome.output, "x87 emulation\r\n\r\nRequires DOS 2.10 or later");
  EXPECT_EQ(outcome.exit_status, 1);
}

}  // namespace
}  // namespace trovelin
