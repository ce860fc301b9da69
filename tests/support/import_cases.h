// The cases of whole import runs on the simulated DOS: files made of
// numbered lines and contacts, the three files of a run and how to check
// them, the pick of one call of a rehearsal run to fail, and the table of
// failing runs with their reports (the tests of the import run and of its
// call sites).
#ifndef TROVELIN_TESTS_SUPPORT_IMPORT_CASES_H_
#define TROVELIN_TESTS_SUPPORT_IMPORT_CASES_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_number.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "tests/support/byte_comparison.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"

namespace trovelin {

inline constexpr char kBookPath[] = "C:\\ADDRBOOK.NV";
inline constexpr char kWorkPath[] = "C:\\TMPADDR.TXT";
inline constexpr char kListPath[] = "C:\\ADDRESS.CSV";

inline std::uint16_t Offset(CallSite site) { return static_cast<std::uint16_t>(site); }

inline std::string Report(ErrorNumber number, CallSite site) {
  return ReportFor(number, Offset(site));
}

// `count` lines of `width` bytes ("line 001" padded with dots), each ending
// in CR LF.
inline std::string LinesOf(int count, std::size_t width) {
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
inline std::vector<Contact> NumberedContacts(int count) {
  std::vector<Contact> contacts;
  for (int i = 1; i <= count; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    contacts.push_back({"Contact " + digits, "contact" + digits + "@example.org"});
  }
  return contacts;
}

inline std::string ListOf(const std::vector<Contact>& contacts) {
  std::string list = "name,email\r\n";
  for (const Contact& c : contacts) list += c.name + "," + c.email + "\r\n";
  return list;
}

inline std::string EntriesOf(const std::vector<Contact>& contacts) {
  std::string entries;
  for (const Contact& c : contacts) entries += Entry(c.name, c.email);
  return entries;
}

inline void Redirect(SimulatedDos& dos) { dos.SetStandardOutputIsConsole(false); }

// Makes the string space `capacity` bytes by granting less memory.
inline void GrantStringSpace(SimulatedDos& dos, std::uint32_t capacity) {
  dos.SetGrantedDataBytes(kFullDataAreaBytes - (kFullStringSpaceBytes - capacity));
}

// What the three files hold; nothing for a file that must not exist.
struct Files {
  std::optional<std::string> book;
  std::optional<std::string> work;
  std::optional<std::string> list;
};

// The three files hold `expected`, and no other file exists.
inline void ExpectFiles(const SimulatedDos& dos, const Files& expected) {
  EXPECT_TRUE(SameBytes(kAddressBookName, dos.FileBytes(kAddressBookName), expected.book));
  EXPECT_TRUE(SameBytes(kWorkingFileName, dos.FileBytes(kWorkingFileName), expected.work));
  EXPECT_TRUE(SameBytes(kContactListName, dos.FileBytes(kContactListName), expected.list));
  std::vector<std::string> paths;
  if (expected.book) paths.emplace_back(kBookPath);
  if (expected.list) paths.emplace_back(kListPath);
  if (expected.work) paths.emplace_back(kWorkPath);
  EXPECT_EQ(dos.AllFiles(), paths) << "the files of the drive";
}

inline Files FilesOf(std::optional<std::string> book, std::optional<std::string> work,
                     std::optional<std::string> list) {
  return {std::move(book), std::move(work), std::move(list)};
}

inline void PutFiles(SimulatedDos& dos, const Files& files) {
  if (files.book) dos.PutFile(kAddressBookName, *files.book);
  if (files.work) dos.PutFile(kWorkingFileName, *files.work);
  if (files.list) dos.PutFile(kContactListName, *files.list);
}

inline bool OnFile(const DosCallRecord& record, std::string_view file) {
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

inline std::size_t Locate(const std::vector<DosCallRecord>& log, const CallPick& pick) {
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
inline constexpr char kTemporaryName[] = ".addrbook.nv.trovelin-new";

inline CallPick Pick(DosCall call, std::string file, int nth = 1) {
  return {call, std::move(file), nth, std::nullopt, ""};
}

// A call on the book or the contact list once the look through it at its
// opening is done: counted from the look's move back to the file's start.
inline CallPick AfterTheLook(DosCall call, std::string file, int nth = 1) {
  std::string after_file = file;
  return {call, std::move(file), nth, DosCall::kMoveFilePointer, std::move(after_file)};
}

// A call of pass 3: counted from the creation of the temporary file.
inline CallPick InWriteBack(DosCall call, std::string file, int nth = 1) {
  return {call, std::move(file), nth, DosCall::kCreateNew, kTemporaryName};
}

// A call after the new address book has taken the old one's place.
inline CallPick AfterTheRename(DosCall call, std::string file) {
  return {call, std::move(file), 1, DosCall::kReplace, kTemporaryName};
}

// How a case makes its run fail: limits set before the run, and the one call
// that fails (picked from a rehearsal of the same run without the fault).
struct Trouble {
  std::function<void(SimulatedDos&)> limits;  // may be empty
  std::optional<CallPick> pick;
  DosFailure failure;
  // Whether reading the files can tell the failure (not a full disk).
  bool foreseeable = true;
};

// The files alone make the run fail.
inline Trouble FilesAlone() { return {}; }

inline Trouble Limit(std::function<void(SimulatedDos&)> limits) {
  return {std::move(limits), std::nullopt, DosFailure{}};
}

inline Trouble Fault(CallPick pick, DosFailure failure) {
  return {nullptr, std::move(pick), failure};
}

// A limit that no reading of the files can tell: the room on the disk or
// in the folder.
inline Trouble Unforeseeable(Trouble trouble) {
  trouble.foreseeable = false;
  return trouble;
}

inline Trouble DiskRoom(std::uint64_t bytes) {
  return Unforeseeable(Limit([bytes](SimulatedDos& dos) { dos.SetDiskRoom('C', bytes); }));
}

inline Trouble StringSpaceOf(std::uint32_t capacity) {
  return Limit([capacity](SimulatedDos& dos) { GrantStringSpace(dos, capacity); });
}

inline Trouble ReadOnly(const std::string& name) {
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

inline RunOutcome RunFailureCase(SimulatedDos& dos, const FailureCase& c) {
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

// Every file of `dos` with its bytes.
inline std::vector<std::pair<std::string, std::optional<std::string>>> FolderOf(
    const SimulatedDos& dos) {
  std::vector<std::pair<std::string, std::optional<std::string>>> folder;
  for (const std::string& path : dos.AllFiles()) folder.emplace_back(path, dos.FileBytes(path));
  return folder;
}

// For a case that the files and limits alone make fail: `trovelin --check`
// on the same files ends with the case's error, names it and its address
// on its last line, and leaves every file as it was, no handle open.
inline void ExpectTheCheckForesees(const FailureCase& c) {
  SimulatedDos dos;
  Redirect(dos);
  PutFiles(dos, c.files);
  if (c.trouble.limits) c.trouble.limits(dos);
  const auto before = FolderOf(dos);
  const RunOutcome outcome = RunOn(dos, {.check = true});
  EXPECT_EQ(outcome.exit_status, c.error) << "the status the check foresees: " << outcome.output;
  // "1C4F:00E6", from the report that the test expects of the run.
  const std::string report = Report(c.error, c.site);
  const std::string address = report.substr(report.size() - 11, 9);
  const std::string foreseen = "trovelin: the run would end with " + std::to_string(c.error) +
                               " \"" + std::string(ExpectedMessage(c.error)) + "\" at " + address;
  EXPECT_NE(outcome.output.find(foreseen), std::string::npos) << outcome.output;
  EXPECT_EQ(before, FolderOf(dos)) << "the check changed a file";
  EXPECT_EQ(dos.OpenHandleCount(), 0) << "handles left open by the check";
}

// Runs each case on a fresh simulated DOS and checks its report, exit
// status, files and that no handle is left open; and where no reading
// could miss the failure (no fault injected, no full disk), that the check
// foresees it.
inline void ExpectFailureCases(const std::vector<FailureCase>& cases) {
  std::size_t foreseen = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    const RunOutcome outcome = RunFailureCase(dos, c);
    EXPECT_EQ(outcome.output, Report(c.error, c.site));
    EXPECT_EQ(outcome.exit_status, c.error);
    ExpectFiles(dos, c.after);
    EXPECT_EQ(dos.OpenHandleCount(), 0) << "handles left open";
    if (!c.trouble.pick && c.trouble.foreseeable) {
      ExpectTheCheckForesees(c);
      ++foreseen;
    }
  }
  std::cout << "[ check    ] foreseen by --check: " << foreseen << " of " << cases.size()
            << " cases\n";
}

// The files of the failure table: a book of 20 lines of 60 bytes (1240
// bytes, three blocks) and a header with 20 contacts (1400 bytes of entries).
inline const std::string kBook = LinesOf(20, 60);
inline const std::vector<Contact> kContacts = NumberedContacts(20);
inline const std::string kList = ListOf(kContacts);
inline const std::string kEntries = EntriesOf(kContacts);
inline const std::string kMerged = kBook + kEntries;

// String space taken by the texts of these files (L + 2, rounded up to even).
inline constexpr std::uint32_t kBlocks = 2 * 550;                    // two open channels
inline constexpr std::uint32_t kBookCost = 20 * 62;                  // 60-byte lines
inline constexpr std::uint32_t kListCost = 12 + 20 * 36;             // "name,email", 34-byte lines
inline constexpr std::uint32_t kPartsCost = 6 + 8 + 20 * (14 + 24);  // names of 11, e-mails of 22
inline constexpr std::uint32_t kEntryLinesCost = 20 * (12 + 18 + 30 + 8);

// Pass 1 holds the first 3 lines and fails on the 4th.
inline constexpr std::uint32_t kSpaceForThreeLines = kBlocks + 3 * 62 + 10;
// Pass 1 and the load of pass 2 fit; the split does not.
inline constexpr std::uint32_t kSpaceBeforeTheSplit = kBookCost + kBlocks + kListCost + 30;
static_assert(kSpaceBeforeTheSplit < kBookCost + kBlocks + kListCost + kPartsCost);
// Pass 2 fits; pass 3 does not.
inline constexpr std::uint32_t kSpaceForPassTwo =
    kBookCost + kBlocks + kListCost + kPartsCost + 1000;
static_assert(kSpaceForPassTwo <
              kBookCost + kBlocks + kListCost + kPartsCost + kBookCost + kEntryLinesCost);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_IMPORT_CASES_H_
