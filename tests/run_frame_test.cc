// The run frame through whole runs on the simulated DOS: the failure report
// and its address, device failures and what they release, the end of the
// run (repeated reports, the key prompt, the restored platform state) and
// start-up (the DOS version, the "NO87=" entry).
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
#include "tests/support/expected_report.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

constexpr char kBookPath[] = "C:\\addrbook.nv";
constexpr char kWorkPath[] = "C:\\tmpaddr.txt";
constexpr char kContactsPath[] = "C:\\address.csv";
constexpr char kBookFile[] = "ADDRBOOK.NV";
constexpr char kWorkFile[] = "TMPADDR.TXT";
constexpr char kContactsFile[] = "ADDRESS.CSV";
constexpr char kTemporaryFile[] = ".ADDRBOOK.NV.TROVELIN-NEW";
constexpr std::size_t kBlock = 512;
constexpr int kBookEntries = 16;  // 1102 bytes: three blocks, the last one partly filled

const std::set<std::string> kTheThreeFiles = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV",
                                              "C:\\TMPADDR.TXT"};

std::uint16_t Offset(CallSite site) { return static_cast<std::uint16_t>(site); }

std::string UpperLastName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  std::string name(path);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool IsCallOn(const DosCallRecord& record, DosCall call, std::string_view file) {
  return record.call == call && (file.empty() || UpperLastName(record.path) == file);
}

std::optional<std::size_t> FirstCall(const SimulatedDos& dos, DosCall call,
                                     std::string_view file = {}) {
  const auto& calls = dos.Calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (IsCallOn(calls[i], call, file)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> LastSuccessfulCall(const SimulatedDos& dos, DosCall call,
                                              std::string_view file = {}) {
  const auto& calls = dos.Calls();
  for (std::size_t i = calls.size(); i-- > 0;) {
    if (IsCallOn(calls[i], call, file) && !calls[i].failed) return i;
  }
  return std::nullopt;
}

std::set<std::string> FilesOf(const SimulatedDos& dos) {
  const std::vector<std::string> all = dos.AllFiles();
  return {all.begin(), all.end()};
}

// A whole import on the simulated DOS: the sample book and contact list in
// the root of C, standard output redirected to a file unless a test puts it
// back on the console.
class RunFrameTest : public ::testing::Test {
 protected:
  RunFrameTest() : book_(SampleBook(kBookEntries)) { Prepare(dos_); }

  void Prepare(SimulatedDos& dos, bool with_book = true) const {
    if (with_book) dos.PutFile(kBookPath, book_);
    dos.PutFile(kContactsPath, kSampleContacts);
    dos.SetStandardOutputIsConsole(false);
  }

  std::string NewBook() const { return book_ + SampleEntries(); }

  // The address book and the contact list are as they were before the run.
  void ExpectInputsUnchanged(const SimulatedDos& dos) const {
    EXPECT_EQ(dos.FileBytes(kBookPath), book_);
    EXPECT_EQ(dos.FileBytes(kContactsPath), std::string(kSampleContacts));
  }

  std::string book_;
  SimulatedDos dos_;
};

// ---- The report ------------------------------------------------------------

TEST(RunErrorReportTest, BytesOfSampleErrors) {
  struct Case {
    RunError error;
    std::string_view bytes;
  };
  const std::vector<Case> cases = {
      {{53, {0x1C4F, 0x0025}}, "\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n"},
      {{61, {0x1C4F, 0x015E}}, "\r\nDisk full in module TROVELIN at address 1C4F:015E\r\n"},
      {{70, {0x1C4F, 0x0170}}, "\r\nPermission denied in module TROVELIN at address 1C4F:0170\r\n"},
      {{75, {0x1C4F, 0x00AF}},
       "\r\nPath/File access error in module TROVELIN at address 1C4F:00AF\r\n"},
      {{72, {0x1C4F, 0x0178}}, "\r\nDisk-media error in module TROVELIN at address 1C4F:0178\r\n"},
      {{5, {0x1C4F, 0x00E6}},
       "\r\nIllegal function call in module TROVELIN at address 1C4F:00E6\r\n"},
      // Numbers without a text of their own.
      {{1, {0x1C4F, 0x0025}}, "\r\nUnprintable error in module TROVELIN at address 1C4F:0025\r\n"},
      {{0, {0x1C4F, 0x0049}}, "\r\nUnprintable error in module TROVELIN at address 1C4F:0049\r\n"},
      {{255, {0x1C4F, 0x0136}},
       "\r\nUnprintable error in module TROVELIN at address 1C4F:0136\r\n"},
      // Both halves of the address: four digits, leading zeros, upper case.
      {{53, {0x0000, 0x0000}}, "\r\nFile not found in module TROVELIN at address 0000:0000\r\n"},
      {{53, {0xABCD, 0xEF09}}, "\r\nFile not found in module TROVELIN at address ABCD:EF09\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error.number));
    EXPECT_EQ(RunErrorReport(c.error), c.bytes);
  }
}

// The texts are the tests' own table (tests/support/expected_report.h).
TEST(RunErrorReportTest, EveryNumberOfTheProgramHasItsTextAndNoOtherHasOne) {
  int with_text = 0;
  for (int n = 0; n <= 255; ++n) {
    SCOPED_TRACE(n);
    const auto number = static_cast<ErrorNumber>(n);
    const bool has_text = NumberOfExpectedMessage(ExpectedMessage(n)) == n;
    EXPECT_EQ(RunErrorMessage(number), ExpectedMessage(n));
    EXPECT_EQ(HasRunErrorMessage(number), has_text);
    if (has_text) ++with_text;
  }
  EXPECT_EQ(with_text, 25);
  EXPECT_EQ(ExpectedMessage(0), "Unprintable error");
}

// ---- The address of a report -----------------------------------------------

TEST(CallSiteTest, EveryCallSiteHasItsOwnFixedOffset) {
  // The offsets that reports have always shown; a change breaks every
  // script and note that names a step by its address.
  const std::vector<std::uint16_t> fixed = {
      0x0025, 0x0037, 0x0049, 0x005E, 0x0071, 0x0083, 0x008B, 0x009D, 0x00AF, 0x00C1, 0x00D6,
      0x00E6, 0x00EE, 0x00F8, 0x0100, 0x0112, 0x0124, 0x0136, 0x014B, 0x015E, 0x0170, 0x0178,
  };
  ASSERT_EQ(kCallSites.size(), fixed.size());
  std::set<std::uint16_t> distinct;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    SCOPED_TRACE(kCallSites[i].step);
    EXPECT_EQ(Offset(kCallSites[i].site), fixed[i]);
    distinct.insert(Offset(kCallSites[i].site));
  }
  EXPECT_EQ(distinct.size(), fixed.size());
}

TEST_F(RunFrameTest, ReportNamesTheCallSiteOfTheFailingStep) {
  struct Fault {
    DosCall call;
    std::string_view file;
    int occurrence;
    DosFailure failure;
  };
  struct Case {
    std::string_view name;
    std::optional<Fault> fault;
    bool with_book;
    std::string_view contacts;  // empty: no contact list at all
    int status;
    std::string_view text;
    CallSite site;
    bool book_replaced;
  };
  const std::string_view kNoComma = "Name,E-mail\r\nAnn Archer,ann@example.org\r\nBo Brand\r\n";
  const std::vector<Case> cases = {
      {"address book missing", std::nullopt, false, kSampleContacts, 53, "File not found",
       CallSite::kOpenBookForCopy, false},
      {"working file's directory refused",
       Fault{DosCall::kOpen, kWorkFile, 1, DosFailure::Refusal(3)}, true, kSampleContacts, 76,
       "Path not found", CallSite::kOpenWorkForCopy, false},
      {"no handle for the working file",
       Fault{DosCall::kOpen, kWorkFile, 1, DosFailure::Refusal(4)}, true, kSampleContacts, 67,
       "Too many files", CallSite::kOpenWorkForCopy, false},
      {"read of the second block refused",
       Fault{DosCall::kRead, kBookFile, 2, DosFailure::Refusal(5)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCopyRead, false},
      {"first block write refused", Fault{DosCall::kWrite, kWorkFile, 2, DosFailure::Refusal(5)},
       true, kSampleContacts, 75, "Path/File access error", CallSite::kCopyWrite, false},
      {"first block write meets a device failure",
       Fault{DosCall::kWrite, kWorkFile, 2, DosFailure::Critical(0x0C)}, true, kSampleContacts, 57,
       "Device I/O error", CallSite::kCopyWrite, false},
      {"contact list missing", std::nullopt, true, "", 53, "File not found",
       CallSite::kOpenContacts, false},
      {"contact list locked", Fault{DosCall::kRead, kContactsFile, 2, DosFailure::Refusal(5, 33)},
       true, kSampleContacts, 70, "Permission denied", CallSite::kLoadAtEnd, false},
      {"contact line without a comma", std::nullopt, true, kNoComma, 5, "Illegal function call",
       CallSite::kSplit, false},
      {"contact list's close refused",
       Fault{DosCall::kClose, kContactsFile, 1, DosFailure::Refusal(6)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseContacts, false},
      {"disk full in the write-back",
       Fault{DosCall::kWrite, kTemporaryFile, 1, DosFailure::ShortWrite(100)}, true,
       kSampleContacts, 61, "Disk full", CallSite::kWriteBackWrite, false},
      {"rename over the address book refused",
       Fault{DosCall::kReplace, {}, 1, DosFailure::Refusal(5)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseBookAfterWriteBack, false},
      {"last close of the working file refused",
       Fault{DosCall::kClose, kWorkFile, 4, DosFailure::Refusal(6)}, true, kSampleContacts, 75,
       "Path/File access error", CallSite::kCloseWorkAfterWriteBack, true},
  };
  // The second block of the book starts inside a line, so its read belongs
  // to ReadLine and not to AtEndOfFile.
  ASSERT_NE(book_[kBlock - 1], '\n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    if (c.with_book) dos.PutFile(kBookPath, book_);
    if (!c.contacts.empty()) dos.PutFile(kContactsPath, c.contacts);
    dos.SetStandardOutputIsConsole(false);
    if (c.fault) dos.Fail(c.fault->call, c.fault->file, c.fault->occurrence, c.fault->failure);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.output, ExpectedReport(c.text, Offset(c.site)));
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(dos.PendingFaultCount(), 0u);
    if (c.with_book) {
      EXPECT_EQ(dos.FileBytes(kBookPath), c.book_replaced ? NewBook() : book_);
    }
    for (const std::string& file : FilesOf(dos)) EXPECT_EQ(kTheThreeFiles.count(file), 1u) << file;
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

// ---- Device failures ---------------------------------------------------------

struct DeviceCase {
  std::string_view name;
  DosFailure failure;
  int number;
  std::string_view text;
  bool releases;  // the channel being opened or closed is released before the report
};

std::vector<DeviceCase> DeviceCases() {
  return {
      {"write-protected", DosFailure::Critical(0x00), 70, "Permission denied", true},
      {"no such unit", DosFailure::Critical(0x01), 68, "Device unavailable", false},
      {"disk not ready", DosFailure::Critical(0x02), 71, "Disk not ready", true},
      {"character device not ready", DosFailure::Critical(0x02, false, 0x0000), 24,
       "Device timeout", false},
      {"not ready, attribute bit 7 marks a disk", DosFailure::Critical(0x02, false, 0x0080), 71,
       "Disk not ready", true},
      {"unknown command", DosFailure::Critical(0x03), 57, "Device I/O error", true},
      {"CRC error", DosFailure::Critical(0x04), 57, "Device I/O error", true},
      {"bad request length", DosFailure::Critical(0x05), 57, "Device I/O error", true},
      {"seek error", DosFailure::Critical(0x06), 57, "Device I/O error", true},
      {"unknown media on a disk", DosFailure::Critical(0x07), 72, "Disk-media error", true},
      {"unknown media on a character device", DosFailure::Critical(0x07, false, 0x0000), 57,
       "Device I/O error", true},
      {"sector not found", DosFailure::Critical(0x08), 57, "Device I/O error", true},
      {"out of paper", DosFailure::Critical(0x09), 27, "Out of paper", false},
      {"write fault", DosFailure::Critical(0x0A), 25, "Device fault", false},
      {"read fault", DosFailure::Critical(0x0B), 57, "Device I/O error", true},
      {"general failure", DosFailure::Critical(0x0C), 57, "Device I/O error", true},
      {"sharing violation", DosFailure::CriticalWithExtended(0x0C, 32), 70, "Permission denied",
       true},
      {"lock violation", DosFailure::CriticalWithExtended(0x02, 33), 70, "Permission denied", true},
      {"sharing violation beats a write fault", DosFailure::CriticalWithExtended(0x0A, 32), 70,
       "Permission denied", true},
  };
}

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
  const std::size_t data_writes = (book_.size() + kBlock - 1) / kBlock;
  ASSERT_EQ(data_writes, 3u);
  // Writes of tmpaddr.txt in pass 1: the cut of the first flush, then one
  // write per block, the last one in the flush of CloseChannel 2.
  const std::vector<Moment> moments = {
      {"open of tmpaddr.txt", DosCall::kOpen, 1, CallSite::kOpenWorkForCopy, Held::kBeingOpened,
       std::nullopt},
      {"write inside a line write", DosCall::kWrite, 2, CallSite::kCopyWrite, Held::kNothing,
       std::string()},
      {"write inside a close", DosCall::kWrite, static_cast<int>(1 + data_writes),
       CallSite::kCloseWorkAfterCopy, Held::kBeingClosed, book_.substr(0, 2 * kBlock)},
      {"close of the handle", DosCall::kClose, 2, CallSite::kCloseWorkAfterCopy, Held::kBeingClosed,
       book_},
      {"read of the append positioning", DosCall::kRead, 1, CallSite::kOpenWorkForAppend,
       Held::kBeingClosed, book_},
  };
  for (const Moment& moment : moments) {
    for (const DeviceCase& c : DeviceCases()) {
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
  for (const DeviceCase& c : DeviceCases()) {
    if (c.releases) continue;
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Prepare(dos);
    dos.Fail(DosCall::kClose, kWorkFile, 2, c.failure);
    dos.Fail(DosCall::kClose, kWorkFile, 3, c.failure);
    const RunOutcome outcome = RunOn(dos);
    const std::string report = ExpectedReport(c.text, Offset(CallSite::kCloseWorkAfterCopy));
    EXPECT_EQ(outcome.output, report + report);
    EXPECT_EQ(outcome.exit_status, c.number);
    // The close after the create, the cut-short close, EndRun's close, and
    // the close of the release.
    EXPECT_EQ(dos.CountCalls(DosCall::kClose, kWorkFile), 4);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    EXPECT_EQ(dos.FileBytes(kWorkPath), book_);
    ExpectInputsUnchanged(dos);
  }
}

TEST_F(RunFrameTest, CloseThatKeepsFailingStillEnds) {
  for (int occurrence = 2; occurrence <= 12; ++occurrence) {
    dos_.Fail(DosCall::kClose, kWorkFile, occurrence, DosFailure::Critical(0x0A));
  }
  const RunOutcome outcome = RunOn(dos_);
  const std::string report = ExpectedReport("Device fault", Offset(CallSite::kCloseWorkAfterCopy));
  EXPECT_EQ(outcome.output, report + report);
  EXPECT_EQ(outcome.exit_status, 25);
  EXPECT_LE(dos_.CountCalls(DosCall::kClose, kWorkFile), 4);
  ExpectInputsUnchanged(dos_);
}

// ---- The end of the run --------------------------------------------------------

TEST_F(RunFrameTest, CloseFailingInEndRunIsReportedAgainAndTheOtherFilesAreStillClosed) {
  dos_.SetStandardOutputIsConsole(true);
  // The read of the book's second block fails while tmpaddr.txt holds the
  // lines copied so far in its buffer; then EndRun's close of the book is
  // refused with a sharing violation.
  ASSERT_NE(book_[kBlock - 1], '\n');
  dos_.Fail(DosCall::kRead, kBookFile, 2, DosFailure::Refusal(5));
  dos_.Fail(DosCall::kClose, kBookFile, 1, DosFailure::Refusal(5, 32));
  const RunOutcome outcome = RunOn(dos_);

  const std::uint16_t site = Offset(CallSite::kCopyRead);
  EXPECT_EQ(outcome.output, ExpectedReport("Path/File access error", site) +
                                ExpectedReport("Permission denied", site) +
                                std::string(kKeyPrompt));
  EXPECT_EQ(outcome.exit_status, 70);
  // The complete lines read before the failure reach tmpaddr.txt, after the
  // first report.
  const std::size_t copied = book_.rfind("\r\n", kBlock - 1) + 2;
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
