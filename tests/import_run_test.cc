// Whole import runs on the simulated DOS: the bytes that the three passes
// leave in "addrbook.nv", "tmpaddr.txt" and "address.csv", the failure of
// every step with its report, its exit status and the files it leaves, and
// the address that each call site gives to a report.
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
#include "tests/support/byte_comparison.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

constexpr char kBookPath[] = "C:\\ADDRBOOK.NV";
constexpr char kWorkPath[] = "C:\\TMPADDR.TXT";
constexpr char kListPath[] = "C:\\ADDRESS.CSV";

std::uint16_t Offset(CallSite site) { return static_cast<std::uint16_t>(site); }

std::string Report(ErrorNumber number, CallSite site) { return ReportFor(number, Offset(site)); }

// `count` lines of `width` bytes ("line 001" padded with dots), each ending
// in CR LF.
std::string LinesOf(int count, std::size_t width) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(1000 + i).substr(1);
    line.resize(width, '.');
    text += line + "\r\n";
  }
  return text;
}

struct Contact {
  std::string name;
  std::string email;
};

// Contacts "Contact 001", "contact001@example.org" and on.
std::vector<Contact> NumberedContacts(int count) {
  std::vector<Contact> contacts;
  for (int i = 1; i <= count; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    contacts.push_back({"Contact " + digits, "contact" + digits + "@example.org"});
  }
  return contacts;
}

std::string ListOf(const std::vector<Contact>& contacts) {
  std::string list = "name,email\r\n";
  for (const Contact& c : contacts) list += c.name + "," + c.email + "\r\n";
  return list;
}

std::string EntriesOf(const std::vector<Contact>& contacts) {
  std::string entries;
  for (const Contact& c : contacts) entries += Entry(c.name, c.email);
  return entries;
}

void Redirect(SimulatedDos& dos) { dos.SetStandardOutputIsConsole(false); }

// Makes the string space `capacity` bytes by granting less memory.
void GrantStringSpace(SimulatedDos& dos, std::uint32_t capacity) {
  dos.SetGrantedDataBytes(kFullDataAreaBytes - (kFullStringSpaceBytes - capacity));
}

// What the three files hold; nothing for a file that must not exist.
struct Files {
  std::optional<std::string> book;
  std::optional<std::string> work;
  std::optional<std::string> list;
};

// The three files hold `expected`, and no other file exists.
void ExpectFiles(const SimulatedDos& dos, const Files& expected) {
  EXPECT_TRUE(SameBytes(kAddressBookName, dos.FileBytes(kAddressBookName), expected.book));
  EXPECT_TRUE(SameBytes(kWorkingFileName, dos.FileBytes(kWorkingFileName), expected.work));
  EXPECT_TRUE(SameBytes(kContactListName, dos.FileBytes(kContactListName), expected.list));
  std::vector<std::string> paths;
  if (expected.book) paths.push_back(kBookPath);
  if (expected.list) paths.push_back(kListPath);
  if (expected.work) paths.push_back(kWorkPath);
  EXPECT_EQ(dos.AllFiles(), paths) << "the files of the drive";
}

Files FilesOf(std::optional<std::string> book, std::optional<std::string> work,
              std::optional<std::string> list) {
  return {std::move(book), std::move(work), std::move(list)};
}

void PutFiles(SimulatedDos& dos, const Files& files) {
  if (files.book) dos.PutFile(kAddressBookName, *files.book);
  if (files.work) dos.PutFile(kWorkingFileName, *files.work);
  if (files.list) dos.PutFile(kContactListName, *files.list);
}

bool OnFile(const DosCallRecord& record, std::string_view file) {
  const std::size_t cut = record.path.find_last_of("\\/");
  const std::string_view last = cut == std::string::npos
                                    ? std::string_view(record.path)
                                    : std::string_view(record.path).substr(cut + 1);
  if (last.size() != file.size()) return false;
  for (std::size_t i = 0; i < last.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(last[i]) != upper(file[i])) return false;
  }
  return true;
}

// One call of a run, picked out of the log of a run without faults: the
// `nth` call of `call` on `file`, counted after the first call of `after` on
// `after_file` when that is given. Writes of no bytes (cuts) are not counted.
struct CallPick {
  DosCall call = DosCall::kOpen;
  std::string file;
  int nth = 1;
  std::optional<DosCall> after;
  std::string after_file;
};

std::size_t Locate(const std::vector<DosCallRecord>& log, const CallPick& pick) {
  std::size_t i = 0;
  if (pick.after) {
    while (i < log.size() && !(log[i].call == *pick.after && OnFile(log[i], pick.after_file))) ++i;
    ++i;
  }
  int seen = 0;
  for (; i < log.size(); ++i) {
    const DosCallRecord& r = log[i];
    if (r.call != pick.call || !OnFile(r, pick.file)) continue;
    if (r.call == DosCall::kWrite && r.requested == 0) continue;
    if (++seen == pick.nth) return i;
  }
  ADD_FAILURE() << "no call " << DosCallName(pick.call) << " on " << pick.file;
  return log.size() + 1000;
}

// The temporary file of the write-back.
constexpr char kTemporaryName[] = ".addrbook.nv.trovelin-new";

CallPick Pick(DosCall call, std::string file, int nth = 1) {
  return {call, std::move(file), nth, std::nullopt, ""};
}

// A call of pass 3: counted from the creation of the temporary file.
CallPick InWriteBack(DosCall call, std::string file, int nth = 1) {
  return {call, std::move(file), nth, DosCall::kCreateNew, kTemporaryName};
}

// A call after the new address book has taken the old one's place.
CallPick AfterTheRename(DosCall call, std::string file) {
  return {call, std::move(file), 1, DosCall::kReplace, kTemporaryName};
}

// How a case makes its run fail: limits set before the run, and the one call
// that fails (picked from a rehearsal of the same run without the fault).
struct Trouble {
  std::function<void(SimulatedDos&)> limits;  // may be empty
  std::optional<CallPick> pick;
  DosFailure failure;
};

// The files alone make the run fail.
Trouble FilesAlone() { return {}; }

Trouble Limit(std::function<void(SimulatedDos&)> limits) {
  return {std::move(limits), std::nullopt, DosFailure{}};
}

Trouble Fault(CallPick pick, DosFailure failure) { return {nullptr, std::move(pick), failure}; }

Trouble DiskRoom(std::uint64_t bytes) {
  return Limit([bytes](SimulatedDos& dos) { dos.SetDiskRoom('C', bytes); });
}

Trouble StringSpaceOf(std::uint32_t capacity) {
  return Limit([capacity](SimulatedDos& dos) { GrantStringSpace(dos, capacity); });
}

Trouble ReadOnly(std::string name) {
  return Limit([name](SimulatedDos& dos) { dos.SetReadOnly(name, true); });
}

// A failing run: its files, its trouble, the report it must give and the
// files it must leave (address.csv always unchanged).
struct FailureCase {
  std::string name;
  Files files;
  Trouble trouble;
  ErrorNumber error = 0;
  CallSite site = CallSite::kOpenBookForCopy;
  Files after;
};

RunOutcome RunFailureCase(SimulatedDos& dos, const FailureCase& c) {
  const Trouble& trouble = c.trouble;
  Redirect(dos);
  PutFiles(dos, c.files);
  if (trouble.limits) trouble.limits(dos);
  if (trouble.pick) {
    SimulatedDos rehearsal;
    Redirect(rehearsal);
    PutFiles(rehearsal, c.files);
    if (trouble.limits) trouble.limits(rehearsal);
    const RunOutcome clean = RunOn(rehearsal);
    EXPECT_EQ(clean.exit_status, 0) << "the rehearsal without the fault";
    dos.FailCallAt(Locate(rehearsal.Calls(), *trouble.pick), trouble.failure);
  }
  return RunOn(dos);
}

// Runs each case on a fresh simulated DOS and checks its report, exit
// status, files and that no handle is left open.
void ExpectFailureCases(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
    ExpectFiles(dos, c.after);
    EXPECT_EQ(dos.OpenHandleCount(), 0) << "handles left open";
  }
}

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

// The copies of pass 1 and pass 3 follow the line rules: every line goes
// back with CR LF, 0x00 vanishes, 0x1A ends the data, an LF does not end a
// line and a CR right after an LF is data.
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
      {"0x1A in the middle: the rest is gone", "a\r\nb\x1Az\r\nd\r\n", ann_list, "a\r\nb\r\n" + ann,
       "a\r\nb\r\n" + ann},
      {"0x1A first: nothing is copied", "\x1Aq\r\n", ann_list, ann, ann},
      {"LF-only book, no contact: CR LF CR LF at the end", "a\nb\n", no_contact, "a\nb\n\r\n\r\n",
       "a\nb\n\r\n"},
      {"LF-only book with a contact: the LF run takes the CR along", "a\nb\n", ann_list,
       "a\nb\n\r\n" + ann, "a\nb\n\r\n" + ann},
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
    ExpectFiles(dos, {c.new_book, c.work, c.list});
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
      {"a link", [](SimulatedDos& d) {
         d.PutFile(kTemporaryName, "x");
         d.SetFileKind(kTemporaryName, FileKind::kSymbolicLink);
       }},
      {"a plain file without the lock", [](SimulatedDos& d) {
         d.PutFile(kTemporaryName, "x");
         d.Fail(DosCall::kLockFolder, "", 1, DosFailure::Refusal(dos_error::kAccessDenied));
         d.Fail(DosCall::kLockFolder, "", 2, DosFailure::Refusal(dos_error::kAccessDenied));
       }},
      {"a plain file that cannot be removed", [](SimulatedDos& d) {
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

// The files of the failure table: a book of 20 lines of 60 bytes (1240
// bytes, three blocks) and a header with 20 contacts (1400 bytes of entries).
const std::string kBook = LinesOf(20, 60);
const std::vector<Contact> kContacts = NumberedContacts(20);
const std::string kList = ListOf(kContacts);
const std::string kEntries = EntriesOf(kContacts);
const std::string kMerged = kBook + kEntries;

// String space taken by the texts of these files (L + 2, rounded up to even).
constexpr std::uint32_t kBlocks = 2 * 550;                    // two open channels
constexpr std::uint32_t kBookCost = 20 * 62;                  // 60-byte lines
constexpr std::uint32_t kListCost = 12 + 20 * 36;             // "name,email", 34-byte lines
constexpr std::uint32_t kPartsCost = 6 + 8 + 20 * (14 + 24);  // names of 11, e-mails of 22
constexpr std::uint32_t kEntryLinesCost = 20 * (12 + 18 + 30 + 8);

// Pass 1 holds the first 3 lines and fails on the 4th.
constexpr std::uint32_t kSpaceForThreeLines = kBlocks + 3 * 62 + 10;
// Pass 1 and the load of pass 2 fit; the split does not.
constexpr std::uint32_t kSpaceBeforeTheSplit = kBookCost + kBlocks + kListCost + 30;
static_assert(kSpaceBeforeTheSplit < kBookCost + kBlocks + kListCost + kPartsCost);
// Pass 2 fits; pass 3 does not.
constexpr std::uint32_t kSpaceForPassTwo = kBookCost + kBlocks + kListCost + kPartsCost + 1000;
static_assert(kSpaceForPassTwo <
              kBookCost + kBlocks + kListCost + kPartsCost + kBookCost + kEntryLinesCost);

// The failure table of the import run, row by row. Whatever fails in the
// write-back leaves the address book as it was, the working file complete,
// and no temporary file.
TEST(ImportRunFailures, EachStepLeavesItsFiles) {
  const Files all{kBook, std::nullopt, kList};
  const Files copied{kBook, kBook, kList};
  const Files merged{kBook, kMerged, kList};
  const std::string no_comma = "name,email\r\nAnn,a.x\r\nBob\r\n";
  const std::vector<FailureCase> cases = {
      // Step 1.
      {"address book missing: nothing created", FilesOf(std::nullopt, std::nullopt, kList),
       FilesAlone(), error::kFileNotFound, CallSite::kOpenBookForCopy,
       FilesOf(std::nullopt, std::nullopt, kList)},
      {"address book missing: an old working file untouched",
       FilesOf(std::nullopt, "old\r\n", kList), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenBookForCopy, FilesOf(std::nullopt, "old\r\n", kList)},
      // Step 2.
      {"working file read-only", FilesOf(kBook, "old\r\n", kList), ReadOnly(kWorkingFileName),
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy, FilesOf(kBook, "old\r\n", kList)},
      // Pass 1.
      {"disk full in the copy", all, DiskRoom(100), error::kDiskFull, CallSite::kCopyWrite,
       FilesOf(kBook, kBook.substr(0, 100), kList)},
      {"short write in the copy", all,
       Fault(Pick(DosCall::kWrite, kWorkingFileName), DosFailure::ShortWrite(10)), error::kDiskFull,
       CallSite::kCopyWrite, FilesOf(kBook, kBook.substr(0, 10), kList)},
      {"disk full at the close of the copy", all, DiskRoom(1100), error::kDiskFull,
       CallSite::kCloseWorkAfterCopy, FilesOf(kBook, kBook.substr(0, 1100), kList)},
      {"string space in the copy", all, StringSpaceOf(kSpaceForThreeLines),
       error::kOutOfStringSpace, CallSite::kCopyRead, FilesOf(kBook, LinesOf(3, 60), kList)},
      // Step 6.
      {"contact list missing", FilesOf(kBook, std::nullopt, std::nullopt), FilesAlone(),
       error::kFileNotFound, CallSite::kOpenContacts, FilesOf(kBook, kBook, std::nullopt)},
      // Steps 8 and 9.
      {"a line without a comma", FilesOf(kBook, std::nullopt, no_comma), FilesAlone(),
       error::kIllegalFunctionCall, CallSite::kSplit, FilesOf(kBook, kBook, no_comma)},
      {"string space at the split", all, StringSpaceOf(kSpaceBeforeTheSplit),
       error::kOutOfStringSpace, CallSite::kSplit, copied},
      // The look through the list for its line ends belongs to its opening.
      {"the contact list cannot be read", all,
       Fault(Pick(DosCall::kRead, kContactListName), DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kOpenContacts, copied},
      {"the contact list cannot be read from its start again", all,
       Fault(Pick(DosCall::kMoveFilePointer, kContactListName), DosFailure::Refusal(1)),
       error::kBadRecordNumber, CallSite::kOpenContacts, copied},
      {"the contact list cannot be read after the look", all,
       Fault(Pick(DosCall::kRead, kContactListName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kLoadAtEnd, copied},
      // Step 10.
      {"disk full while the entries are written", all, DiskRoom(kBook.size() + 100),
       error::kDiskFull, CallSite::kWriteEntries,
       FilesOf(kBook, kMerged.substr(0, kBook.size() + 100), kList)},
      {"disk full at the close of the append", all, DiskRoom(kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseWorkAfterAppend,
       FilesOf(kBook, kMerged.substr(0, kMerged.size() - 1), kList)},
      // Step 12.
      {"address book read-only", all, ReadOnly(kAddressBookName), error::kPathFileAccessError,
       CallSite::kOpenBookForWriteBack, merged},
      {"no directory entry left for the temporary file", all,
       Limit([](SimulatedDos& dos) { dos.SetDirectoryEntryLimit("C:\\", 3); }),
       error::kTooManyFiles, CallSite::kOpenBookForWriteBack, merged},
      // Steps 13 to 15.
      {"string space in the write-back", all, StringSpaceOf(kSpaceForPassTwo),
       error::kOutOfStringSpace, CallSite::kWriteBackRead, merged},
      {"the working file cannot be read back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kWriteBackAtEnd, merged},
      {"a lock violation in the middle of the write-back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kLockViolation)),
       error::kPermissionDenied, CallSite::kWriteBackRead, merged},
      {"drive not ready while the working file is read back", all,
       Fault(InWriteBack(DosCall::kRead, kWorkingFileName),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kWriteBackAtEnd, merged},
      {"short write into the temporary file", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName), DosFailure::ShortWrite(100)),
       error::kDiskFull, CallSite::kWriteBackWrite, merged},
      {"write fault on the temporary file", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName),
             DosFailure::Critical(device_error::kWriteFault)),
       error::kDeviceFault, CallSite::kWriteBackWrite, merged},
      // Step 16: the commit of the new address book.
      {"disk full at the last block of the temporary file", all,
       DiskRoom(kMerged.size() + kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseBookAfterWriteBack, merged},
      {"commit refused", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"drive not ready at the commit", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kCloseBookAfterWriteBack, merged},
      {"access rights cannot be copied", all,
       Fault(InWriteBack(DosCall::kCopyAccessRights, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"the temporary file cannot be closed", all,
       Fault(InWriteBack(DosCall::kClose, kTemporaryName),
             DosFailure::Refusal(dos_error::kInvalidHandle)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"rename refused: sharing violation", all,
       Fault(InWriteBack(DosCall::kReplace, kTemporaryName),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)),
       error::kPermissionDenied, CallSite::kCloseBookAfterWriteBack, merged},
      {"rename on a write-protected disk", all,
       Fault(InWriteBack(DosCall::kReplace, kTemporaryName),
             DosFailure::Critical(device_error::kWriteProtected)),
       error::kPermissionDenied, CallSite::kCloseBookAfterWriteBack, merged},
  };
  ExpectFailureCases(cases);
}

// The two failures of pass 3 that come after the new address book has
// taken the old one's place: the flush of the directory, and the close of
// the working file at step 16. There is no old book left to keep by then:
// the failure is still reported, and the book holds the complete new text.
TEST(ImportRunFailures, AFailureAfterTheRenameLeavesTheCompleteNewBook) {
  const Files all{kBook, std::nullopt, kList};
  const Files merged{kMerged, kMerged, kList};
  const std::vector<FailureCase> cases = {
      {"directory flush refused", all,
       Fault(InWriteBack(DosCall::kCommitDirectory, kAddressBookName),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCloseBookAfterWriteBack, merged},
      {"the working file cannot be closed after the write-back", all,
       Fault(AfterTheRename(DosCall::kClose, kWorkingFileName),
             DosFailure::Refusal(dos_error::kInvalidHandle)),
       error::kPathFileAccessError, CallSite::kCloseWorkAfterWriteBack, merged},
  };
  ExpectFailureCases(cases);
}

// A failing call at each of the 22 call sites: each report names its own
// site, and no two sites share an address.
TEST(ImportRunCallSites, EachSiteGivesItsOwnAddress) {
  const Files all{kBook, std::nullopt, kList};
  const Files no_comma{kBook, std::nullopt, "h,e\r\nBob\r\n"};
  const DosFailure refused = DosFailure::Refusal(dos_error::kAccessDenied);
  const DosFailure bad_handle = DosFailure::Refusal(dos_error::kInvalidHandle);
  const std::vector<FailureCase> cases = {
      {"step 1", FilesOf(std::nullopt, std::nullopt, kList), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenBookForCopy, Files()},
      {"step 2", FilesOf(kBook, "old\r\n", kList), ReadOnly(kWorkingFileName),
       error::kPathFileAccessError, CallSite::kOpenWorkForCopy, Files()},
      {"step 3, end test", all, Fault(Pick(DosCall::kRead, kAddressBookName), refused),
       error::kPathFileAccessError, CallSite::kCopyAtEnd, Files()},
      // Line 9 of the book runs across the end of the first block.
      {"step 3, read", all,
       Fault(Pick(DosCall::kRead, kAddressBookName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kLockViolation)),
       error::kPermissionDenied, CallSite::kCopyRead, Files()},
      {"step 3, write", all, DiskRoom(100), error::kDiskFull, CallSite::kCopyWrite, Files()},
      {"step 4, close of tmpaddr.txt", all, DiskRoom(1100), error::kDiskFull,
       CallSite::kCloseWorkAfterCopy, Files()},
      {"step 4, close of addrbook.nv", all,
       Fault(Pick(DosCall::kClose, kAddressBookName), bad_handle), error::kPathFileAccessError,
       CallSite::kCloseBookAfterCopy, Files()},
      {"step 6", FilesOf(kBook, std::nullopt, std::nullopt), FilesAlone(), error::kFileNotFound,
       CallSite::kOpenContacts, Files()},
      {"step 7", all,
       Fault(Pick(DosCall::kMoveFilePointer, kWorkingFileName), DosFailure::Refusal(1)),
       error::kBadRecordNumber, CallSite::kOpenWorkForAppend, Files()},
      // The first read of the list is the look for its line ends (step 6).
      {"step 8, end test", all, Fault(Pick(DosCall::kRead, kContactListName, 2), refused),
       error::kPathFileAccessError, CallSite::kLoadAtEnd, Files()},
      // Line 15 of the list runs across the end of the first block.
      {"step 8, read", all, Fault(Pick(DosCall::kRead, kContactListName, 3), refused),
       error::kPathFileAccessError, CallSite::kLoadRead, Files()},
      {"step 9", no_comma, FilesAlone(), error::kIllegalFunctionCall, CallSite::kSplit, Files()},
      {"step 10", all, DiskRoom(kBook.size() + 100), error::kDiskFull, CallSite::kWriteEntries,
       Files()},
      {"step 11, close of address.csv", all,
       Fault(Pick(DosCall::kClose, kContactListName), bad_handle), error::kPathFileAccessError,
       CallSite::kCloseContacts, Files()},
      {"step 11, close of tmpaddr.txt", all, DiskRoom(kMerged.size() - 1), error::kDiskFull,
       CallSite::kCloseWorkAfterAppend, Files()},
      {"step 12", all, ReadOnly(kAddressBookName), error::kPathFileAccessError,
       CallSite::kOpenBookForWriteBack, Files()},
      {"step 13", all,
       Fault(InWriteBack(DosCall::kOpen, kWorkingFileName),
             DosFailure::Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)),
       error::kPermissionDenied, CallSite::kOpenWorkForWriteBack, Files()},
      {"step 15, end test", all, Fault(InWriteBack(DosCall::kRead, kWorkingFileName), refused),
       error::kPathFileAccessError, CallSite::kWriteBackAtEnd, Files()},
      {"step 15, read", all, Fault(InWriteBack(DosCall::kRead, kWorkingFileName, 2), refused),
       error::kPathFileAccessError, CallSite::kWriteBackRead, Files()},
      {"step 15, write", all,
       Fault(InWriteBack(DosCall::kWrite, kTemporaryName), DosFailure::ShortWrite(0)),
       error::kDiskFull, CallSite::kWriteBackWrite, Files()},
      {"step 16, close of addrbook.nv", all,
       Fault(InWriteBack(DosCall::kCommit, kTemporaryName), refused), error::kPathFileAccessError,
       CallSite::kCloseBookAfterWriteBack, Files()},
      {"step 16, close of tmpaddr.txt", all,
       Fault(AfterTheRename(DosCall::kClose, kWorkingFileName), bad_handle),
       error::kPathFileAccessError, CallSite::kCloseWorkAfterWriteBack, Files()},
  };
  ASSERT_EQ(cases.size(), kCallSites.size());
  std::set<std::string> addresses;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(dos.FileBytes(kContactListName), c.files.list) << "address.csv changed";
    const std::size_t at = outcome.output.rfind(" at address ");
    if (at != std::string::npos) addresses.insert(outcome.output.substr(at));
  }
  EXPECT_EQ(addresses.size(), kCallSites.size()) << "two call sites share an address";
}

// The address names the call site alone: not the error, not the line, not
// the folder the run is in; it stays in force for a failure while the run's
// end closes the files.
TEST(ImportRunCallSites, TheSameSiteGivesTheSameAddress) {
  {
    SimulatedDos dos;
    Redirect(dos);
    dos.PutFile(kContactListName, kList);
    EXPECT_EQ(RunOn(dos).output, "\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n");
  }
  for (const char* folder : {"C:\\DATA", "C:\\A\\B\\C\\D\\E", "D:\\"}) {
    SCOPED_TRACE(folder);
    SimulatedDos dos;
    Redirect(dos);
    dos.AddDrive('D');
    dos.MakeDirectory(folder);
    dos.SetCurrentDirectory(folder);
    dos.PutFile(kContactListName, kList);
    EXPECT_EQ(RunOn(dos).output, Report(error::kFileNotFound, CallSite::kOpenBookForCopy));
  }

  // Three failures of the copy's read, on different lines and of different
  // kinds.
  const Files all{kBook, std::nullopt, kList};
  const std::vector<FailureCase> reads = {
      {"string space on line 4", all, StringSpaceOf(kSpaceForThreeLines), error::kOutOfStringSpace,
       CallSite::kCopyRead, Files()},
      {"refused read on line 9", all,
       Fault(Pick(DosCall::kRead, kAddressBookName, 2),
             DosFailure::Refusal(dos_error::kAccessDenied)),
       error::kPathFileAccessError, CallSite::kCopyRead, Files()},
      {"not ready on line 17", all,
       Fault(Pick(DosCall::kRead, kAddressBookName, 3),
             DosFailure::Critical(device_error::kNotReady)),
       error::kDiskNotReady, CallSite::kCopyRead, Files()},
  };
  for (const FailureCase& c : reads) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
  }

  // The split fails; then the close of address.csv at the end of the run
  // fails too: both reports name the split.
  SimulatedDos dos;
  Redirect(dos);
  dos.PutFile(kAddressBookName, kBook);
  dos.PutFile(kContactListName, "h,e\r\nBob\r\n");
  dos.Fail(DosCall::kClose, kContactListName, 1, DosFailure::Refusal(dos_error::kInvalidHandle));
  const RunOutcome outcome = RunOn(dos);
  EXPECT_EQ(outcome.output, Report(error::kIllegalFunctionCall, CallSite::kSplit) +
                                Report(error::kPathFileAccessError, CallSite::kSplit));
  EXPECT_EQ(outcome.exit_status, error::kPathFileAccessError);
}

}  // namespace
}  // namespace trovelin
