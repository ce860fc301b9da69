// The line on standard error of a failure: which file, which step, and why,
// in whole runs on the simulated DOS (whose reasons are "DOS error N",
// "device error N" and "short write") and for DOS itself, which has none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "errors/run_error.h"
#include "import/call_sites.h"
#include "runtime/failure_diagnostic.h"
#include "tests/support/run_on.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

// The run works in a folder below the root, which a line that names the
// folder shows as DOS names it.
constexpr char kFolder[] = "C:\\HOME\\ANN";
constexpr char kBookPath[] = R"(C:\HOME\ANN\addrbook.nv)";
constexpr char kContactsPath[] = R"(C:\HOME\ANN\address.csv)";

void WorkInTheFolder(SimulatedDos& dos) {
  dos.MakeDirectory(kFolder);
  dos.SetCurrentDirectory(kFolder);
}

struct Fault {
  DosCall call;
  std::string file;
  int occurrence;
  DosFailure failure;
};

TEST(FailureDiagnosticTest, EachFailureOfARunGetsOneLineNamingTheFileAndTheReason) {
  struct Case {
    const char* name;
    bool with_book;
    std::optional<Fault> fault;
    int status;
    std::string standard_error;
  };
  const std::vector<Case> cases = {
      {"book missing", false, std::nullopt, 53,
       "trovelin: addrbook.nv: cannot open for reading in C:\\HOME\\ANN: DOS error 2; to start a "
       "first book, make an empty one: touch addrbook.nv (in a Windows command prompt: if not "
       "exist addrbook.nv type nul > addrbook.nv)\n"},
      {"working file cannot be made", true,
       Fault{DosCall::kCreateNew, "TMPADDR.TXT", 1, DosFailure::Refusal(5, 5)}, 75,
       "trovelin: tmpaddr.txt: cannot open for writing in C:\\HOME\\ANN: DOS error 5\n"},
      {"no room for the temporary book", true,
       Fault{DosCall::kCreateNew, ".ADDRBOOK.NV.TROVELIN-NEW", 1, DosFailure::Refusal(5, 82)}, 67,
       "trovelin: addrbook.nv: cannot make the new book .addrbook.nv.trovelin-new in "
       "C:\\HOME\\ANN: DOS error 82\n"},
      {"contact list locked", true,
       Fault{DosCall::kRead, "ADDRESS.CSV", 3, DosFailure::Refusal(5, 33)}, 70,
       "trovelin: address.csv: cannot read: DOS error 33\n"},
      {"a device failure while the copy is written", true,
       Fault{DosCall::kWrite, "TMPADDR.TXT", 2, DosFailure::Critical(0x0C)}, 57,
       "trovelin: tmpaddr.txt: cannot write: device error 12\n"},
      {"disk full in the write-back", true,
       Fault{DosCall::kWrite, ".ADDRBOOK.NV.TROVELIN-NEW", 1, DosFailure::ShortWrite(100)}, 61,
       "trovelin: addrbook.nv: cannot write the new address book: short write\n"},
      {"the new book cannot be made beside the book", true,
       Fault{DosCall::kCreateNew, ".ADDRBOOK.NV.TROVELIN-NEW", 1, DosFailure::Refusal(5, 5)}, 75,
       "trovelin: addrbook.nv: cannot make the new book .addrbook.nv.trovelin-new in "
       "C:\\HOME\\ANN: DOS error 5\n"},
      {"rename refused", true, Fault{DosCall::kReplace, {}, 2, DosFailure::Refusal(5)}, 75,
       "trovelin: addrbook.nv: cannot commit the new address book: DOS error 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    WorkInTheFolder(dos);
    if (c.with_book) dos.PutFile(kBookPath, SampleBook(16));
    dos.PutFile(kContactsPath, kSampleContacts);
    dos.SetStandardOutputIsConsole(false);
    if (c.fault) dos.Fail(c.fault->call, c.fault->file, c.fault->occurrence, c.fault->failure);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(c.status, outcome.exit_status);
    EXPECT_EQ(c.standard_error, dos.StandardError());
  }
}

// Under DOS there is no host reason: the message of the number says why. A
// failure before any call site names no file; the string space names the
// pass; a missing folder is named as such.
TEST(FailureDiagnosticTest, WithoutAHostReasonTheMessageSaysWhy) {
  auto at = [](ErrorNumber number, CallSite site) {
    return RunError{number, {kCodeSegment, static_cast<std::uint16_t>(site)}, {}};
  };
  // A missing book names the folder and says how to start a book; a book
  // that exists (a link to a missing file) only says what was not found.
  EXPECT_EQ(
      "addrbook.nv: cannot open for reading in C:\\DATA: File not found; to start a first book, "
      "make an empty one: touch addrbook.nv (in a Windows command prompt: if not exist "
      "addrbook.nv type nul > addrbook.nv)",
      FailureDiagnostic(at(53, CallSite::kOpenBookForCopy), "", false, "C:\\DATA"));
  EXPECT_EQ("addrbook.nv: cannot open for reading: File not found",
            FailureDiagnostic(at(53, CallSite::kOpenBookForCopy), "", true, "C:\\DATA"));
  EXPECT_EQ("address.csv: cannot read: Path/File access error",
            FailureDiagnostic(at(75, CallSite::kLoadRead), ""));
  EXPECT_EQ("Device I/O error", FailureDiagnostic(RunError{57, {kCodeSegment, 0}, {}}, ""));
  // A folder that cannot be told is the current folder.
  EXPECT_EQ("tmpaddr.txt: cannot open for appending in the current folder: Too many files",
            FailureDiagnostic(at(67, CallSite::kOpenWorkForAppend), "", false, ""));
  EXPECT_EQ("Device I/O error: Input/output error",
            FailureDiagnostic(RunError{57, {kCodeSegment, 0}, {}}, "Input/output error"));
  EXPECT_EQ("out of string space while copying addrbook.nv into tmpaddr.txt; the book is unchanged",
            FailureDiagnostic(at(14, CallSite::kCopyRead), "stale"));
  EXPECT_EQ("out of string space while reading address.csv; the book is unchanged",
            FailureDiagnostic(at(14, CallSite::kLoadRead), ""));
  EXPECT_EQ(
      "out of string space while splitting the contact lines of address.csv; the book is "
      "unchanged",
      FailureDiagnostic(at(14, CallSite::kSplit), ""));
  // The folder is named only when the refused open had to make the file.
  EXPECT_EQ("tmpaddr.txt: cannot open for writing in the current folder: Permission denied",
            FailureDiagnostic(at(75, CallSite::kOpenWorkForCopy), "Permission denied", false));
  EXPECT_EQ("tmpaddr.txt: cannot open for writing: Is a directory",
            FailureDiagnostic(at(75, CallSite::kOpenWorkForCopy), "Is a directory", true));
  EXPECT_EQ("tmpaddr.txt: cannot open for appending: Permission denied",
            FailureDiagnostic(at(75, CallSite::kOpenWorkForAppend), "Permission denied", true));
  EXPECT_EQ("addrbook.nv: cannot open for the write-back: Permission denied",
            FailureDiagnostic(at(75, CallSite::kOpenBookForWriteBack), "Permission denied", true));
  EXPECT_EQ("out of string space while copying addrbook.nv back; the book is unchanged",
            FailureDiagnostic(at(14, CallSite::kWriteBackRead), ""));
  EXPECT_EQ("the current folder cannot be found (was it removed?): Device unavailable",
            FailureDiagnostic(at(68, CallSite::kOpenBookForCopy), ""));
  // A number that no file call gives does not take the host's last reason.
  EXPECT_EQ("address.csv: cannot split the contact lines: Illegal function call",
            FailureDiagnostic(at(5, CallSite::kSplit), "No such file or directory"));
}

// A failure that brings its own line keeps it; the frame adds none.
TEST(FailureDiagnosticTest, AFailureWithItsOwnLineGetsNoOther) {
  SimulatedDos dos;
  WorkInTheFolder(dos);
  dos.PutFile(kBookPath, SampleBook(16));
  dos.PutFile(kContactsPath, "h,e\r\nAnn,a.x\r\nBob\r\n");
  dos.SetStandardOutputIsConsole(false);
  const RunOutcome outcome = RunOn(dos);
  EXPECT_EQ(5, outcome.exit_status);
  EXPECT_EQ("trovelin: address.csv:3: no comma in the line\n", dos.StandardError());
}

// What a run passed over (a contact without an e-mail part, lines after the
// first empty line, a header that holds "@") is said only by a run that
// succeeded; a run that fails afterwards says only why it failed.
TEST(FailureDiagnosticTest, WhatWasPassedOverIsSaidOnlyAfterASuccess) {
  const std::string list = "h,e@x\r\nAnn,a.x\r\nBob,\r\n\r\nCid,c.x\r\n";
  const std::string notes =
      "trovelin: address.csv: 1 contact without an e-mail part skipped (line 3)\n"
      "trovelin: address.csv: 1 line after the empty line 4 not read (an empty line ends the "
      "list)\n"
      "trovelin: address.csv:1: the header line's e-mail part holds \"@\"; it is probably a "
      "contact, and the first line is never imported\n";
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    int status;
    std::string standard_error;
  };
  const std::vector<Case> cases = {
      {"success", std::nullopt, 0, notes},
      {"the entries cannot be closed",
       Fault{DosCall::kClose, "TMPADDR.TXT", 3, DosFailure::Refusal(5, 5)}, 75,
       "trovelin: tmpaddr.txt: cannot write and close: DOS error 5\n"},
      {"the new book cannot be written",
       Fault{DosCall::kWrite, ".ADDRBOOK.NV.TROVELIN-NEW", 1, DosFailure::ShortWrite(10)}, 61,
       "trovelin: addrbook.nv: cannot write the new address book: short write\n"},
      {"the working file cannot be closed after the rename",
       Fault{DosCall::kClose, "TMPADDR.TXT", 5, DosFailure::Refusal(6, 6)}, 75,
       "trovelin: tmpaddr.txt: cannot close: DOS error 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    WorkInTheFolder(dos);
    dos.PutFile(kBookPath, SampleBook(16));
    dos.PutFile(kContactsPath, list);
    dos.SetStandardOutputIsConsole(false);
    if (c.fault) dos.Fail(c.fault->call, c.fault->file, c.fault->occurrence, c.fault->failure);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(c.status, outcome.exit_status);
    EXPECT_EQ(c.standard_error, dos.StandardError());
  }
}

}  // namespace
}  // namespace trovelin
