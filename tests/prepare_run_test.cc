// The prepare step on the simulated DOS: the list it writes, the lines on
// standard error, the status, and the files left, for good exports, for
// each refusal (none leaves a file), and for a DOS call that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/prepare_run.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

constexpr char kList[] = "C:\\ADDRESS.CSV";

PrepareRequest Request(std::string export_name) {
  PrepareRequest request;
  request.export_name = std::move(export_name);
  return request;
}

struct RunCase {
  const char* what;
  std::string export_bytes;
  int status;
  std::optional<std::string> list;  // nothing: no list is left
  std::string error_part;           // a part of standard error
};

TEST(PrepareRunTest, ListsStatusAndLinesOfEachExport) {
  const std::vector<RunCase> cases = {
      {"a whole export: the chosen columns, CR LF, the summary",
       "First Name,Last Name,Company,E-mail 1 - Label,E-mail 1 - Value\n"
       "Zo\xC3\xAB,Halvorsby,Nordlicht,* Work,zoe@x.org ::: z@y.org\n",
       0, "Name,E-mail\r\nZo\xC3\xAB Halvorsby,zoe@x.org\r\n",
       "trovelin: EXP.CSV: 1 contact written to address.csv; 0 changed\n"},
      {"a comma in a name, left-out contacts, duplicates, a repeated header",
       "Name,E-mail Address\r\n\"Lee, Ann\",a@x\r\nBob,\r\n\"Lee, Ann\",a@x\r\n"
       "Name,E-mail Address\r\n",
       0, "Name,E-mail\r\nLee Ann,a@x\r\n",
       "left out: 1 without an address (line 3), 1 the same again (line 4), 1 a repeated header "
       "line (line 5); 1 changed"},
      {"a preamble and a semicolon list in CP850",
       "Kontakte\r\n\r\nVorname;Nachname;E-Mail-Adresse\r\nJ\x81rgen;M\x81ller;j@x\r\n\x1A", 0,
       "Name,E-mail\r\nJ\xC3\xBCrgen M\xC3\xBCller,j@x\r\n", "1 contact written"},
      {"UTF-16 with a mark",
       std::string("\xFF\xFEN\0a\0m\0e\0,\0E\0m\0a\0i\0l\0\n\0A\0,\0a\0\n\0", 30), 0,
       "Name,E-mail\r\nA,a\r\n", "1 contact written"},
      {"vCard", "BEGIN:VCARD\r\nFN:Ann\r\nEMAIL:a@x\r\nEND:VCARD\r\n", 0,
       "Name,E-mail\r\nAnn,a@x\r\n", "1 contact written"},
      {"a damaged record: the contacts before it, status 1", "Name,Email\r\nA,a@x\r\n\"B,b@x\r\n",
       1, "Name,E-mail\r\nA,a@x\r\n",
       "EXP.CSV:3: a quoted field is not closed by the end of the file; the contacts before "
       "it are written\n"},
      {"a damaged first record", "Name,Email\r\n\"B,b@x\r\n", 1, std::nullopt,
       "EXP.CSV:2: a quoted field is not closed by the end of the file; nothing written\n"},
      {"a ZIP file", "PK\x03\x04rest", 1, std::nullopt, "save it as CSV"},
      {"a binary file", std::string("\x01\x02\x03\x04\x05\x06", 6), 1, std::nullopt, "not text"},
      {"LDIF: a group left out and counted",
       "# book\ndn: cn=Ann\ncn: Ann\nmail: a@x\n\n"
       "dn: cn=g\nobjectclass: groupOfNames\nmember: cn=Ann\n",
       0, "Name,E-mail\r\nAnn,a@x\r\n",
       "1 contact written to address.csv; left out: 1 group card (line 6)"},
      {"empty", "", 1, std::nullopt, "EXP.CSV: empty; nothing to prepare\n"},
      {"a header only", "Name,Email\r\n", 1, std::nullopt, "a header line only"},
      {"no address at all", "Name,Email\r\nA,\r\n", 1, std::nullopt,
       "no contact has an e-mail address; nothing written"},
      {"no e-mail column", "Wer,Post\r\nA,a@x\r\n", 1, std::nullopt,
       "no e-mail column among the headers \"Wer\", \"Post\"; choose the columns with "
       "--email-column=HEADER and --name-column=HEADER"},
      {"a column chosen by hand that is not there", "Post,Email\r\nA,a@x\r\n", 1, std::nullopt,
       "EXP.CSV: no column \"Mail\" (--email-column) among the headers \"Post\", \"Email\"\n"},
      {"a name column chosen by hand that is not there", "Mail,Email\r\nA,a@x\r\n", 1, std::nullopt,
       "EXP.CSV: no column \"Wer\" (--name-column) among the headers \"Mail\", \"Email\"\n"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", c.export_bytes);
    PrepareRequest request = Request("EXP.CSV");
    if (c.export_bytes.starts_with("Post,")) request.columns.email_column = "Mail";
    if (c.export_bytes.starts_with("Mail,")) request.columns.name_column = "Wer";
    EXPECT_EQ(c.status, RunPrepare(dos, request));
    EXPECT_EQ(c.list, dos.FileBytes(kList));
    const std::vector<std::string> files = c.list ? std::vector<std::string>{kList, "C:\\EXP.CSV"}
                                                  : std::vector<std::string>{"C:\\EXP.CSV"};
    EXPECT_EQ(files, dos.AllFiles());
    EXPECT_NE(std::string::npos, dos.StandardError().find(c.error_part)) << dos.StandardError();
    EXPECT_EQ("", dos.StandardOutput());
  }
}

TEST(PrepareRunTest, TheOptionsChooseTheColumnsTheEncodingAndTheAddresses) {
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", "Wer,Post,Email\r\nJi\xC5\x99\xC3\xAD,a@x ::: b@x,c@x\r\n");
  PrepareRequest request = Request("EXP.CSV");
  request.columns = {.name_column = "Wer", .email_column = "2"};
  request.all_addresses = true;
  request.output_encoding = TextEncoding::kWindows1252;
  request.output_name = "-";
  EXPECT_EQ(0, RunPrepare(dos, request));
  EXPECT_EQ("Name,E-mail\r\nJi?\xED,a@x\r\nJi?\xED,b@x\r\n", dos.StandardOutput());
  EXPECT_NE(std::string::npos,
            dos.StandardError().find("EXP.CSV:2: \"Ji\xC5\x99\xC3\xAD\" <a@x>: 1 letter that "
                                     "Windows-1252 lacks written as \"?\"\n"));
  EXPECT_EQ(std::vector<std::string>{"C:\\EXP.CSV"}, dos.AllFiles());
}

TEST(PrepareRunTest, StandardInputAndAnotherFileInAFolder) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\DATA");
  dos.SetStandardInput("Email,Name\nb@x,Bea\n");
  PrepareRequest request = Request("-");
  request.output_name = R"(DATA\..\DATA\LIST.CSV)";
  EXPECT_EQ(0, RunPrepare(dos, request));
  EXPECT_EQ("Name,E-mail\r\nBea,b@x\r\n", dos.FileBytes("C:\\DATA\\LIST.CSV"));
  EXPECT_NE(std::string::npos, dos.StandardError().find("standard input: 1 contact written to "
                                                        "DATA\\..\\DATA\\LIST.CSV"));
}

TEST(PrepareRunTest, AnExistingListTheExportItselfAndALockedFolderAreRefused) {
  struct Case {
    const char* what;
    std::string export_name;
    bool list_exists;
    bool folder_held;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an existing list", "EXP.CSV", true, false,
       "trovelin: address.csv: exists, and a contact list is never written over; move it away "
       "(or name another file with -o)\n"},
      {"the export is the list", "address.csv", true, false,
       "trovelin: address.csv: is the list to write; name another with -o FILE\n"},
      {"another run's folder", "EXP.CSV", false, true,
       "trovelin: address.csv: another run is working in its folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x\r\n");
    if (c.list_exists) dos.PutFile(kList, "old");
    dos.SetFolderHeldByAnother("C:\\", c.folder_held);
    EXPECT_EQ(1, RunPrepare(dos, Request(c.export_name)));
    EXPECT_EQ(c.error, dos.StandardError());
    EXPECT_EQ(c.list_exists ? std::optional<std::string>("old") : std::nullopt,
              dos.FileBytes(kList));
    EXPECT_EQ(c.list_exists ? 2U : 1U, dos.AllFiles().size());
  }
}

TEST(PrepareRunTest, AFailedCallLeavesNoFileBehind) {
  const std::vector<std::pair<DosCall, DosFailure>> faults = {
      {DosCall::kRead, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kCreateNew, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kWrite, DosFailure::ShortWrite(3)},
      {DosCall::kWrite, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kCommit, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kClose, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kReplace, DosFailure::Refusal(dos_error::kAccessDenied)},
  };
  for (const auto& [call, failure] : faults) {
    SCOPED_TRACE(DosCallName(call));
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x\r\n");
    dos.Fail(call, {}, 1, failure);
    EXPECT_EQ(1, RunPrepare(dos, Request("EXP.CSV")));
    EXPECT_EQ(std::vector<std::string>{"C:\\EXP.CSV"}, dos.AllFiles());
    EXPECT_EQ(0, dos.OpenHandleCount());
  }
}

TEST(PrepareRunTest, ALeftoverOfAnInterruptedStepIsRemovedUnderTheLock) {
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x\r\n");
  dos.PutFile("C:\\.address.csv.trovelin-new", "half");
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_EQ("Name,E-mail\r\nA,a@x\r\n", dos.FileBytes(kList));
  EXPECT_NE(
      std::string::npos,
      dos.StandardError().find(".address.csv.trovelin-new: removed, left by an interrupted run"));
  EXPECT_EQ(2U, dos.AllFiles().size());
}

// A file is looked at whole for its encoding, then read again from after
// its first block; a FIFO is judged by its first block and read once. A
// Windows-1252 letter far beyond the first block is read right either way.
TEST(PrepareRunTest, AFileIsLookedAtWholeAndAFifoByItsFirstBlock) {
  std::string export_bytes = "Name,Email\r\n";
  while (export_bytes.size() < 200000) export_bytes += "Ann,a@x\r\n";
  export_bytes += "R\xE9ka,r@x\r\n";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a file");
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", export_bytes);
    if (fifo) dos.SetFileKind("C:\\EXP.CSV", FileKind::kFifo);
    EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
    EXPECT_EQ("Name,E-mail\r\nAnn,a@x\r\nR\xC3\xA9ka,r@x\r\n", dos.FileBytes(kList));
    EXPECT_EQ(fifo ? 0 : 1, dos.CountCalls(DosCall::kMoveFilePointer));
  }
}

TEST(PrepareRunTest, MoreThanAHundredPointsAtTheImportInParts) {
  std::string export_bytes = "Name,Email\r\n";
  for (int i = 0; i < 101; ++i)
    export_bytes += "N" + std::to_string(i) + ",a" + std::to_string(i) + "@x\r\n";
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", export_bytes);
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_NE(std::string::npos,
            dos.StandardError().find("101 contacts written to address.csv; 0 changed; a run "
                                     "imports 100 contacts: import them in parts under another "
                                     "name (mv -n address.csv all-contacts.csv && "
                                     "trovelin-import-in-parts all-contacts.csv)\n"));
}

}  // namespace
}  // namespace trovelin
