// Whole import runs on the simulated DOS that succeed: the bytes that the
// three passes leave in "addrbook.nv", "tmpaddr.txt" and "address.csv", a
// second run, the leftover of an interrupted run, and a book of many lines.
//
// Standard output is redirected in every run, as when the program is
// scripted, so that a failed run writes its report and no key prompt.
#include "import/import_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "import/import_tables.h"
#include "linefile/channel_table.h"
#include "tests/support/byte_comparison.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/import_cases.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

TEST(ImportRunWhole, TheExampleImportsOneContact) {
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, "x\r\n");
  dos.PutFile(kContactListName, "name,mail\r\nAnn,ann.home\r\n");

  const RunOutcome outcome = RunOn(dos);

  const std::string expected =
      "x\r\n"
      "\r\n"
      "Type:Entry\r\n"
      "Name:Ann\r\n"
      "Email:ann.home\r\n"
      "Alias:\r\n";
  ASSERT_EQ(expected.size(), 51u);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  ExpectFiles(dos, {expected, expected, "name,mail\r\nAnn,ann.home\r\n"});
  EXPECT_EQ(dos.OpenHandleCount(), 0);
}

// The three passes alone, without the frame of a run: also a list that
// adds nothing goes through the copy and the write-back.
void RunThePassesAlone(SimulatedDos& dos) {
  StringSpace space(kFullStringSpaceBytes);
  ChannelTable channels(dos, space, dos.Version());
  ImportTables tables;
  ImportRun(channels, tables);
  channels.CloseAllChannels();
}

// The copies of pass 1 and pass 3 follow the line rules: every line goes
// back with CR LF, 0x00 vanishes, 0x1A ends the data, an LF does not end a
// line and a CR right after an LF is data. A run whose list adds nothing
// changes no file; its passes alone show the rules for such a book too.
TEST(ImportRunWhole, CopiesFollowTheLineRules) {
  const std::string no_contact = "name,mail\r\n";
  const std::string ann_list = "name,mail\r\nAnn,ann.home\r\n";
  const std::string ann = Entry("Ann", "ann.home");
  struct Case {
    std::string name;
    std::string book;
    std::string list;
    std::string new_book;
    std::string work;
  };
  const std::vector<Case> cases = {
      {"empty book", "", ann_list, ann, ann},
      {"empty contact list", "a\r\nb\r\n", "", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"contact list of its first line only", "a\r\nb\r\n", no_contact, "a\r\nb\r\n", "a\r\nb\r\n"},
      {"CR LF book, no contact: the same bytes", "Type:Entry\r\nName:Old\r\n\r\n  x\t\r\n",
       no_contact, "Type:Entry\r\nName:Old\r\n\r\n  x\t\r\n",
       "Type:Entry\r\nName:Old\r\n\r\n  x\t\r\n"},
      {"CR LF book with a contact: old text, then the entry", "a\r\n\r\nb\r\n", ann_list,
       "a\r\n\r\nb\r\n" + ann, "a\r\n\r\nb\r\n" + ann},
      {"last line without a line end", "a\r\nb", ann_list, "a\r\nb\r\n" + ann, "a\r\nb\r\n" + ann},
      {"0x1A followed only by 0x1A: the marks go", "a\r\nb\x1A\x1A", ann_list, "a\r\nb\r\n" + ann,
       "a\r\nb\r\n" + ann},
      {"0x1A alone: nothing is copied", "\x1A", ann_list, ann, ann},
      {"LF-only book, no contact: its lines with CR LF", "a\nb\n", no_contact, "a\r\nb\r\n",
       "a\r\nb\r\n"},
      {"LF-only book with a contact: old lines, then the entry", "a\n\nb", ann_list,
       "a\r\n\r\nb\r\n" + ann, "a\r\n\r\nb\r\n" + ann},
      {"LF-only book up to its 0x1A", "a\nb\n\x1A", no_contact, "a\r\nb\r\n", "a\r\nb\r\n"},
      {"one CR keeps the CR rules: the LF run takes the CR along", "a\r\nb\n", no_contact,
       "a\r\nb\n\r\n\r\n", "a\r\nb\n\r\n"},
      {"bare CR line ends", "a\rb\r", no_contact, "a\r\nb\r\n", "a\r\nb\r\n"},
      {"CR CR LF: an empty line between", "a\r\r\nb", no_contact, "a\r\n\r\nb\r\n",
       "a\r\n\r\nb\r\n"},
      {"0x00 bytes vanish", "a\0b\r\n\0\r\n"s, no_contact, "ab\r\n\r\n", "ab\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, c.book);
    dos.PutFile(kContactListName, c.list);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.output, "");
    if (c.list == ann_list) {
      ExpectFiles(dos, {c.new_book, c.work, c.list});
      continue;
    }
    ExpectFiles(dos, {c.book, std::nullopt, c.list});
    RunThePassesAlone(dos);
    ExpectFiles(dos, {c.new_book, c.work, c.list});
  }
}

// A book that holds data after its first 0x1A would lose them: it is left
// as it is before anything is written, with a line saying where the mark
// is. A contact list goes on, read up to its mark, with a note.
TEST(ImportRunWhole, DataAfterAnEndMarkIsNeverLost) {
  const std::string list = "name,mail\r\nAnn,ann.home\r\n";
  {
    SimulatedDos dos;
    Redirect(dos);
    const std::string book = "a\r\nb\x1Az\r\n\x1A";
    dos.PutFile(kAddressBookName, book);
    dos.PutFile(kContactListName, list);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output, Report(error::kPathFileAccessError, CallSite::kOpenBookForCopy));
    EXPECT_EQ(dos.StandardError(),
              "trovelin: addrbook.nv: an end-of-file mark (0x1A) at offset 4 hides the 4 bytes "
              "after it, which the write-back would lose; the book is left as it is. Remove the "
              "mark: tr -d '\\032' < addrbook.nv > addrbook.new && cat addrbook.new > "
              "addrbook.nv && rm addrbook.new\n");
    ExpectFiles(dos, {book, std::nullopt, list});
    EXPECT_EQ(dos.CountCalls(DosCall::kWrite), 0);
  }
  {
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, "a\nb\n");
    dos.PutFile(kContactListName, list +
                                      "\x1A"
                                      "Bob,bob.home\r\n");
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(dos.StandardError(),
              "trovelin: addrbook.nv: LF line ends (a Unix text file); read with LF as the line "
              "end and written back with CR LF\n"
              "trovelin: address.csv: an end-of-file mark (0x1A) at offset 25; the 14 bytes after "
              "it are not read\n");
    const std::string merged = "a\r\nb\r\n" + Entry("Ann", "ann.home");
    ExpectFiles(dos, {merged, merged,
                      list + "\x1A"
                             "Bob,bob.home\r\n"});
  }
}

TEST(ImportRunWhole, AnOldWorkingFileIsReplacedAndNeverRead) {
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, "a\r\n");
  dos.PutFile(kContactListName, "name,mail\r\nAnn,ann.home\r\n");
  // Longer than the new text, with a mark and lines that would change it.
  dos.PutFile(kWorkingFileName, "stale\r\nName:Zed\r\n\x1Amore stale\r\n" + std::string(2000, 'z'));

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  const std::string merged = "a\r\n" + Entry("Ann", "ann.home");
  ExpectFiles(dos, {merged, merged, "name,mail\r\nAnn,ann.home\r\n"});
  // Before the working file is opened for appending (pass 2) nothing reads it.
  const std::vector<DosCallRecord>& log = dos.Calls();
  for (const DosCallRecord& r : log) {
    if (r.call == DosCall::kOpen && OnFile(r, kContactListName)) break;
    EXPECT_FALSE(r.call == DosCall::kRead && OnFile(r, kWorkingFileName))
        << "tmpaddr.txt read in pass 1";
  }
}

TEST(ImportRunWhole, RunningTwiceAppendsTwice) {
  SimulatedDos dos;
  Redirect(dos);
  const std::string list = "name,mail\r\nAnn,ann.home\r\nBob,bob.work\r\n";
  dos.PutFile(kAddressBookName, "a\r\n");
  dos.PutFile(kContactListName, list);
  const std::string entries = Entry("Ann", "ann.home") + Entry("Bob", "bob.work");

  EXPECT_EQ(RunOn(dos).exit_status, 0);
  ExpectFiles(dos, {"a\r\n" + entries, "a\r\n" + entries, list});

  const RunOutcome second = RunOn(dos);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, "");
  ExpectFiles(dos, {"a\r\n" + entries + entries, "a\r\n" + entries + entries, list});
}

// The replacement has one name. A plain file of that name is an
// interrupted run's leftover: under the folder's lock it is removed, with a
// line on standard error; files of other names are not the program's and
// stay.
TEST(ImportRunWhole, ALeftoverReplacementIsRemovedUnderTheLock) {
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, "a\r\n");
  dos.PutFile(kContactListName, "name,mail\r\nAnn,ann.home\r\n");
  dos.PutFile(kTemporaryName, "an interrupted run's\r\n");
  dos.PutFile("addrbook.nv.new", "someone else's\r\n");

  EXPECT_EQ(RunOn(dos).exit_status, 0);

  const std::string merged = "a\r\n" + Entry("Ann", "ann.home");
  EXPECT_EQ(dos.FileBytes(kAddressBookName), merged);
  EXPECT_EQ(dos.FileBytes(kWorkingFileName), merged);
  EXPECT_EQ(dos.FileBytes("addrbook.nv.new"), "someone else's\r\n");
  EXPECT_EQ(dos.AllFiles(),
            (std::vector<std::string>{kBookPath, "C:\\ADDRBOOK.NV.NEW", kListPath, kWorkPath}));
  EXPECT_EQ(dos.StandardError(),
            "trovelin: .addrbook.nv.trovelin-new: removed, left by an interrupted run\n");
}

// A leftover that cannot be taken for an interrupted run's, or that cannot
// be removed, stops the run before anything is written: 75 at 0112.
TEST(ImportRunWhole, ALeftoverThatStaysStopsTheWriteBack) {
  struct Case {
    const char* name;
    std::function<void(SimulatedDos&)> set_up;
  };
  const std::vector<Case> cases = {
      {"a folder", [](SimulatedDos& d) { d.MakeDirectory(kTemporaryName); }},
      {"a link",
       [](SimulatedDos& d) {
         d.PutFile(kTemporaryName, "x");
         d.SetFileKind(kTemporaryName, FileKind::kSymbolicLink);
       }},
      {"a plain file without the lock",
       [](SimulatedDos& d) {
         d.PutFile(kTemporaryName, "x");
         for (int nth = 1; nth <= 3; ++nth) {
           d.Fail(DosCall::kLockFolder, "", nth, DosFailure::Refusal(dos_error::kGeneralFailure));
         }
       }},
      {"a plain file that cannot be removed",
       [](SimulatedDos& d) {
         d.PutFile(kTemporaryName, "x");
         d.SetReadOnly(kTemporaryName, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kAddressBookName, "a\r\n");
    dos.PutFile(kContactListName, "name,mail\r\nAnn,ann.home\r\n");
    c.set_up(dos);
    const RunOutcome outcome = RunOn(dos);
    EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
    EXPECT_EQ(outcome.output, Report(error::kPathFileAccessError, CallSite::kOpenBookForWriteBack));
    EXPECT_EQ(dos.FileBytes(kAddressBookName), "a\r\n");
    EXPECT_NE(dos.StandardError().find("trovelin: .addrbook.nv.trovelin-new: "), std::string::npos)
        << dos.StandardError();
    EXPECT_TRUE(dos.Exists(kTemporaryName));
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

TEST(ImportRunWhole, ABookOfManyEmptyLinesImports) {
  SimulatedDos dos;
  Redirect(dos);
  std::string book = "first\r\n";
  for (int i = 0; i < 10000; ++i) book += "\r\n";
  book += "last\r\n";
  dos.PutFile(kAddressBookName, book);
  dos.PutFile(kContactListName, "name,mail\r\nAnn,ann.home\r\n");

  const RunOutcome outcome = RunOn(dos);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  const std::string merged = book + Entry("Ann", "ann.home");
  ExpectFiles(dos, {merged, merged, "name,mail\r\nAnn,ann.home\r\n"});
}

}  // namespace
}  // namespace trovelin
