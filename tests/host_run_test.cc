// Whole runs of the built program, each in a fresh temporary directory: the
// three files' bytes afterwards, the exact bytes on standard output and
// standard error, and the exit status.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/contact_list_cases.h"
#include "tests/support/expected_report.h"
#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/sample_import.h"
#include "tests/support/scoped_temp_dir.h"

namespace trovelin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kBook[] = "addrbook.nv";
constexpr char kWork[] = "tmpaddr.txt";
constexpr char kContacts[] = "address.csv";

const std::set<std::string> kThreeFiles = {kBook, kContacts, kWork};

// A failure that a run must end with: status, message and call-site offset.
struct Failure {
  int status;
  const char* message;
  std::uint16_t offset;
};

// No temporary file of the write-back is left anywhere below `dir`.
void ExpectNoTemporaryFile(const ScopedTempDir& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(std::string::npos, name.find(".nv.new")) << "left behind: " << entry.path();
    EXPECT_EQ(std::string::npos, name.find("trovelin-new")) << "left behind: " << entry.path();
  }
}

// The line of a run in `dir` that finds no address book.
std::string MissingBookLine(const ScopedTempDir& dir) {
  return "trovelin: addrbook.nv: cannot open for reading in " + dir.path().string() +
         ": No such file or directory; to start a first book, make an empty one: touch "
         "addrbook.nv (in a Windows command prompt: if not exist addrbook.nv type nul > "
         "addrbook.nv)\n";
}

// The line of a run in `dir` that finds no contact list.
std::string MissingListLine(const ScopedTempDir& dir) {
  return "trovelin: address.csv: cannot open for reading in " + dir.path().string() +
         ": No such file or directory; make it from an export of your contacts (CSV or vCard) "
         "with trovelin --prepare EXPORT\n";
}

// Runs the program in `dir`, with NO87 out of its environment unless the
// options set it.
ProgramRunResult RunIn(const ScopedTempDir& dir, ProgramRunOptions options = {}) {
  bool sets_no87 = false;
  for (const auto& [name, value] : options.added_environment) sets_no87 |= name == "NO87";
  if (!sets_no87) options.removed_environment.emplace_back("NO87");
  ProgramRunResult result = RunProgram(TROVELIN_BINARY, dir.path(), options);
  EXPECT_NE(kTimedOutStatus, result.exit_status) << "the run did not end";
  ExpectNoTemporaryFile(dir);
  return result;
}

const std::string kOneLineBook = "x\r\n";
const std::string kAnnContacts = "name,mail\r\nAnn,ann.home\r\n";

TEST(HostRunTest, WholeRunAppendsTheEntryAndSaysNothing) {
  const std::string expected = kOneLineBook + Entry("Ann", "ann.home");
  ASSERT_EQ(51u, expected.size());
  struct Case {
    const char* what;
    std::optional<std::string> old_work;
  };
  const std::vector<Case> cases = {
      {"no working file yet", std::nullopt},
      {"a longer working file from an earlier run", std::string(2000, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    if (c.old_work) dir.Put(kWork, *c.old_work);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    EXPECT_EQ("", run.standard_error);
    EXPECT_EQ(expected, dir.Bytes(kBook));
    EXPECT_EQ(expected, dir.Bytes(kWork));
    EXPECT_EQ(kAnnContacts, dir.Bytes(kContacts));
    EXPECT_EQ(kThreeFiles, dir.Names());
  }
}

TEST(HostRunTest, MissingBookEndsTheRunAndMakesNoFile) {
  ScopedTempDir dir;
  dir.Put(kContacts, kAnnContacts);
  const ProgramRunResult run = RunIn(dir);
  EXPECT_EQ(53, run.exit_status);
  EXPECT_EQ("\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n", run.standard_output);
  EXPECT_EQ(MissingBookLine(dir), run.standard_error);
  EXPECT_EQ((std::set<std::string>{kContacts}), dir.Names());
}

TEST(HostRunTest, FailuresBeforeTheWriteBackLeaveTheBookAndTheCopy) {
  const std::string book = "one\r\ntwo\r\n";
  struct Case {
    const char* what;
    std::optional<std::string> contacts;  // none: no contact list
    Failure failure;
    std::string standard_error;
  };
  const std::vector<Case> cases = {
      {"missing contact list",
       std::nullopt,
       {53, "File not found", 0x009D},
       ""},  // MissingListLine
      {"a contact line without comma",
       "h,e\r\nAnn,a.x\r\nBob\r\nCid,c.x\r\n",
       {5, "Illegal function call", 0x00E6},
       "trovelin: address.csv:3: no comma in the line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, book);
    if (c.contacts) dir.Put(kContacts, *c.contacts);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(c.failure.status, run.exit_status);
    EXPECT_EQ(ExpectedReport(c.failure.message, c.failure.offset), run.standard_output);
    EXPECT_EQ(c.contacts ? c.standard_error : MissingListLine(dir), run.standard_error);
    EXPECT_EQ(book, dir.Bytes(kBook));
    EXPECT_EQ(book, dir.Bytes(kWork)) << "the copy, nothing appended";
  }
}

TEST(HostRunTest, ClosedStandardOutputNeitherStopsTheRunNorLandsInAFile) {
  struct Case {
    const char* what;
    bool has_contacts;
    int status;
    std::string book;
    std::string work;
  };
  const std::vector<Case> cases = {
      {"a whole run", true, 0, kOneLineBook + Entry("Ann", "ann.home"),
       kOneLineBook + Entry("Ann", "ann.home")},
      {"a failed run", false, 53, kOneLineBook, kOneLineBook},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    if (c.has_contacts) dir.Put(kContacts, kAnnContacts);
    ProgramRunOptions options;
    options.standard_output_is_closed = true;
    const ProgramRunResult run = RunIn(dir, options);
    EXPECT_EQ(c.status, run.exit_status);
    EXPECT_EQ(c.status == 0 ? "" : MissingListLine(dir), run.standard_error);
    EXPECT_EQ(c.book, dir.Bytes(kBook));
    EXPECT_EQ(c.work, dir.Bytes(kWork)) << "the report must not reach a file of the run";
  }
}

TEST(HostRunTest, ReportGoesToTheRedirectedOutputAndTheRunEndsAtOnce) {
  ScopedTempDir input;
  input.Put("keys", "yyyy\r\n");
  struct Case {
    const char* what;
    std::optional<fs::path> standard_input;
  };
  const std::vector<Case> cases = {
      {"input from /dev/null", std::nullopt},
      {"input from a file", input.PathOf("keys")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    ProgramRunOptions options;
    options.standard_input_file = c.standard_input;
    options.timeout_seconds = 10;
    const ProgramRunResult run = RunIn(dir, options);
    EXPECT_EQ(53, run.exit_status);
    EXPECT_EQ(ExpectedReport("File not found", 0x009D), run.standard_output) << "no key prompt";
    EXPECT_EQ(MissingListLine(dir), run.standard_error);
  }
}

TEST(HostRunTest, No87ValueIsWrittenFirst) {
  struct Case {
    const char* what;
    std::string value;
    bool has_book;
    int status;
    std::string standard_output;
  };
  const std::vector<Case> cases = {
      {"leading blanks dropped, trailing kept", "  hello ", true, 0, "hello \r\n"},
      {"blanks alone", "   ", true, 0, ""},
      {"empty", "", true, 0, ""},
      {"before the report of a failure", "  hello ", false, 53,
       "hello \r\n" + ExpectedReport("File not found", 0x0025)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    if (c.has_book) dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    ProgramRunOptions options;
    options.added_environment = {{"NO87", c.value}};
    const ProgramRunResult run = RunIn(dir, options);
    EXPECT_EQ(c.status, run.exit_status);
    EXPECT_EQ(c.standard_output, run.standard_output);
    EXPECT_EQ(c.has_book ? "" : MissingBookLine(dir), run.standard_error);
    if (c.has_book) {
      EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
    }
  }
}

// The contact list's rules, as the whole run applies them: a contact with an
// empty e-mail part is passed over and the next ones are imported.
TEST(HostRunTest, ContactListsBecomeEntries) {
  for (const ContactListCase& c : ContactListCases()) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, c.list);
    const ProgramRunResult run = RunIn(dir);
    if (c.standard_error) {
      EXPECT_EQ(*c.standard_error, run.standard_error);
    }
    if (c.error != 0) {
      EXPECT_EQ(c.error, run.exit_status);
      EXPECT_EQ(ReportFor(c.error, 0x00E6), run.standard_output);
      EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
      EXPECT_EQ(kOneLineBook, dir.Bytes(kWork));
    } else {
      EXPECT_EQ(0, run.exit_status);
      EXPECT_EQ("", run.standard_output);
      EXPECT_EQ(kOneLineBook + EntriesOf(c.entries), dir.Bytes(kBook));
      if (c.entries.empty()) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / kWork)) << "nothing to add";
      } else {
        EXPECT_EQ(kOneLineBook + EntriesOf(c.entries), dir.Bytes(kWork));
      }
    }
    EXPECT_EQ(c.list, dir.Bytes(kContacts));
  }
}

// A run that adds nothing changes nothing: an empty list, a header alone,
// contacts without an address, or (with --new-only) contacts all in the
// book. The book (with LF line ends, which a rewrite would change), its
// backup and an old working file keep their bytes, modes and times, and no
// file is added; the status is 0, and the last line says so.
TEST(HostRunTest, ARunThatAddsNothingLeavesTheFolderAsItWas) {
  const std::string book = "x\nType:Entry\nName:Ann\nEmail:ann@home\nAlias:\n";
  const std::string note =
      "trovelin: address.csv: nothing to add; addrbook.nv and tmpaddr.txt are left as they are";
  struct Case {
    const char* what;
    std::string contacts;
    std::vector<std::string> arguments;
    std::string standard_error;  // before the note
  };
  const std::vector<Case> cases = {
      {"an empty list", "", {}, ""},
      {"a header alone, with --backup", "name,mail\r\n", {"--backup"}, ""},
      {"no contact with an address",
       "name,mail\r\nBob,\r\n",
       {},
       "trovelin: address.csv: 1 contact without an e-mail part skipped (line 2)\n"},
      {"--new-only --backup, every contact in the book",
       "name,mail\r\nAnn,ann@home\r\n",
       {"--new-only", "--backup"},
       "trovelin: address.csv: 1 contact already in the book left out (line 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, book);
    dir.Put(kContacts, c.contacts);
    dir.Put(kWork, "an old working file\r\n");
    dir.Put("addrbook.nv~", "the backup of the last run\r\n");
    // Times well in the past, so that a rewrite shows even within a second.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      fs::last_write_time(entry.path(), long_ago);
    }
    struct State {
      std::string bytes;
      fs::perms mode;
      fs::file_time_type time;
      bool operator==(const State&) const = default;
    };
    const auto state = [&dir] {
      std::map<std::string, State> files;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        files[name] = {dir.Bytes(name), entry.status().permissions(),
                       fs::last_write_time(entry.path())};
      }
      return files;
    };
    const auto before = state();
    ProgramRunOptions options;
    options.arguments = c.arguments;
    const ProgramRunResult run = RunIn(dir, options);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    const bool backup =
        std::find(c.arguments.begin(), c.arguments.end(), "--backup") != c.arguments.end();
    EXPECT_EQ(c.standard_error + note + (backup ? ", and no backup is made" : "") + "\n",
              run.standard_error);
    EXPECT_TRUE(before == state()) << "a file changed";
  }
}

// What the two copies do to the address book's text.
TEST(HostRunTest, CopiesRewriteTheBookByTheLineRules) {
  const std::string ann = "h,e\r\nAnn,a.x\r\n";
  const std::string ann_entry = Entry("Ann", "a.x");
  struct Case {
    const char* what;
    std::string book;
    std::string contacts;
    std::string new_book;
    std::optional<std::string> work;  // none: the same as the new book
  };
  const std::vector<Case> cases = {
      {"CR LF lines stay as they are", "one\r\ntwo\r\n", ann, "one\r\ntwo\r\n" + ann_entry, {}},
      {"bare CR line ends become CR LF", "a\rb\r", ann, "a\r\nb\r\n" + ann_entry, {}},
      {"a last line gets its line end", "a\r\nb", ann, "a\r\nb\r\n" + ann_entry, {}},
      {"NUL bytes vanish", "a\0b\r\nc\0\r\n"s, ann, "ab\r\nc\r\n" + ann_entry, {}},
      {"marks at the end go", "a\r\nb\r\n\x1A\x1A", ann, "a\r\nb\r\n" + ann_entry, {}},
      {"an LF-only book gets CR LF", "a\nb\n", ann, "a\r\nb\r\n" + ann_entry, {}},
      {"an empty book", "", ann, ann_entry, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, c.book);
    dir.Put(kContacts, c.contacts);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    EXPECT_EQ(c.new_book, dir.Bytes(kBook));
    EXPECT_EQ(c.work.value_or(c.new_book), dir.Bytes(kWork));
  }
}

// A book whose lines end with LF alone gives the new book of its CR LF
// twin, byte for byte, and says so; one CR anywhere keeps the CR rules,
// under which an LF is data.
TEST(HostRunTest, LineFeedBooksGiveTheNewBooksOfTheirCarriageReturnTwins) {
  const std::string contacts = "h,e\r\nAnn,a.x\r\n";
  const std::string lf_note =
      "trovelin: addrbook.nv: LF line ends (a Unix text file); read with LF as the line end and "
      "written back with CR LF\n";
  auto run_on = [&](const std::string& book, std::string& standard_error) {
    ScopedTempDir dir;
    dir.Put(kBook, book);
    dir.Put(kContacts, contacts);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    EXPECT_EQ(dir.Bytes(kBook), dir.Bytes(kWork));
    standard_error = run.standard_error;
    return dir.Bytes(kBook);
  };
  for (const int entries : {1, 3, 100}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    const std::string twin = SampleBook(entries);
    std::string line_feed_book;
    for (const char c : twin) {
      if (c != '\r') line_feed_book += c;
    }
    std::string twin_error;
    std::string line_feed_error;
    const std::string from_twin = run_on(twin, twin_error);
    EXPECT_EQ(twin + Entry("Ann", "a.x"), from_twin);
    EXPECT_EQ("", twin_error);
    EXPECT_EQ(from_twin, run_on(line_feed_book, line_feed_error));
    EXPECT_EQ(lf_note, line_feed_error);
  }
  std::string standard_error;
  // The old last line takes the CR LF of its copy and the entry's empty line.
  EXPECT_EQ(
      "Type:Entry\nName:A\r\nAlias:\n\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:a.x\r\nAlias:\r\n",
      run_on("Type:Entry\nName:A\r\nAlias:\n", standard_error));
  EXPECT_EQ("", standard_error);
}

TEST(HostRunTest, LinkedBookStaysALinkAndItsFileGetsTheNewText) {
  const std::string expected = kOneLineBook + Entry("Ann", "ann.home");
  struct Case {
    const char* what;
    bool absolute;
  };
  for (const Case& c : std::vector<Case>{{"relative link", false}, {"absolute link", true}}) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    fs::create_directory(dir.PathOf("real"));
    dir.Put("real/book.nv", kOneLineBook);
    const fs::path target = c.absolute ? dir.PathOf("real/book.nv") : fs::path("real/book.nv");
    fs::create_symlink(target, dir.PathOf(kBook));
    dir.Put(kContacts, kAnnContacts);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    ASSERT_TRUE(fs::is_symlink(dir.PathOf(kBook)));
    EXPECT_EQ(target, fs::read_symlink(dir.PathOf(kBook)));
    EXPECT_EQ(expected, dir.Bytes("real/book.nv"));
    EXPECT_EQ(expected, dir.Bytes(kWork));
    EXPECT_EQ((std::set<std::string>{kBook, kContacts, kWork, "real"}), dir.Names());
    std::set<std::string> in_real;
    for (const auto& entry : fs::directory_iterator(dir.PathOf("real"))) {
      in_real.insert(entry.path().filename().string());
    }
    EXPECT_EQ((std::set<std::string>{"book.nv"}), in_real);
  }
}

// The folder of a book reached through a link is locked before the book is
// read: while another run holds it, the run ends 70 at 1C4F:0025 with the
// real folder named as it is, and nothing changes; once free, the real book
// is replaced.
TEST(HostRunTest, ALinkedBooksFolderIsLockedBeforeTheBookIsRead) {
  ScopedTempDir dir;
  fs::create_directory(dir.PathOf("work"));
  fs::create_directory(dir.PathOf("real"));
  dir.Put("real/book.nv", kOneLineBook);
  fs::create_symlink("../real/book.nv", dir.PathOf("work/addrbook.nv"));
  dir.Put("work/address.csv", kAnnContacts);
  ProgramRunOptions in_work;
  in_work.arguments = {"-C", "work"};
  // Another run's lock on the real folder, held while the run starts.
  const int holder = ::open(dir.PathOf("real").c_str(), O_RDONLY | O_DIRECTORY);
  const bool locked = holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0;
  const ProgramRunResult held = locked ? RunIn(dir, in_work) : ProgramRunResult{};
  if (holder >= 0) ::close(holder);
  ASSERT_TRUE(locked) << "the folder could not be locked for the test";
  EXPECT_EQ(70, held.exit_status);
  EXPECT_EQ(ReportFor(70, 0x0025), held.standard_output);
  EXPECT_EQ(
      "trovelin: " + fs::canonical(dir.PathOf("real")).string() +
          "/book.nv: another run is working in its folder; wait for it to end, then run again\n",
      held.standard_error);
  EXPECT_EQ(kOneLineBook, dir.Bytes("real/book.nv"));
  EXPECT_FALSE(fs::exists(dir.PathOf("work/tmpaddr.txt")));

  const ProgramRunResult free = RunIn(dir, in_work);
  EXPECT_EQ(0, free.exit_status);
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("work/addrbook.nv")));
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes("real/book.nv"));
}

// A working file that is another name of the address book (a symbolic or a
// hard link) is refused as already open, before anything is written through
// it: the copy would otherwise cut the book while it is being read.
TEST(HostRunTest, WorkingFileThatIsAnotherNameOfAnOpenFileIsRefused) {
  struct Case {
    const char* what;
    const char* linked_to;
    bool hard;
    std::uint16_t offset;
  };
  for (const Case& c : std::vector<Case>{{"symbolic link to the book", kBook, false, 0x0037},
                                         {"hard link to the book", kBook, true, 0x0037}}) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    if (c.hard) {
      fs::create_hard_link(dir.PathOf(c.linked_to), dir.PathOf(kWork));
    } else {
      fs::create_symlink(c.linked_to, dir.PathOf(kWork));
    }
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(55, run.exit_status);
    EXPECT_EQ(ExpectedReport("File already open", c.offset), run.standard_output);
    EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
    EXPECT_EQ(kAnnContacts, dir.Bytes(kContacts));
  }
}

TEST(HostRunTest, PermissionBitsOfTheBookSurviveTheRun) {
  for (fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0664)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    fs::permissions(dir.PathOf(kBook), mode);
    dir.Put(kContacts, kAnnContacts);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
    EXPECT_EQ(mode, fs::status(dir.PathOf(kBook)).permissions() & fs::perms::mask);
  }
}

// A working file that the run makes is no more open than the book whose
// copy it holds: the book's reading bits for the group and the others (never
// their writing), reading and writing for its owner, under the umask.
TEST(HostRunTest, NewWorkingFileIsNoWiderThanTheBook) {
  struct Case {
    int book_mode;
    int mask;
    int expected;
  };
  for (const Case& c : {Case{0666, 022, 0644}, Case{0666, 002, 0644}, Case{0666, 077, 0600},
                        Case{0600, 022, 0600}, Case{0640, 002, 0640}, Case{0444, 022, 0644}}) {
    SCOPED_TRACE(std::to_string(c.book_mode) + " " + std::to_string(c.mask));
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    fs::permissions(dir.PathOf(kBook), fs::perms(c.book_mode));
    dir.Put(kContacts, kAnnContacts);
    ProgramRunOptions options;
    options.umask = c.mask;
    const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
    // A book that no one may write stops the run at the write-back.
    EXPECT_EQ((c.book_mode & 0222) == 0 ? 75 : 0, run.exit_status);
    EXPECT_EQ(fs::perms(c.expected), fs::status(dir.PathOf(kWork)).permissions() & fs::perms::mask);
  }
}

// A working file left by an earlier run keeps only the bits that the book
// has too (its owner's reading and writing excepted).
TEST(HostRunTest, ExistingWorkingFileIsNarrowedToTheBook) {
  for (int book_mode : {0600, 0640, 0444}) {
    SCOPED_TRACE(book_mode);
    ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    fs::permissions(dir.PathOf(kBook), fs::perms(book_mode));
    dir.Put(kContacts, kAnnContacts);
    dir.Put(kWork, "stale\r\n");
    fs::permissions(dir.PathOf(kWork), fs::perms(0666));
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ((book_mode & 0222) == 0 ? 75 : 0, run.exit_status);
    EXPECT_EQ(fs::perms(0666 & (book_mode | 0600)),
              fs::status(dir.PathOf(kWork)).permissions() & fs::perms::mask);
  }
}

// A book, a list or a working file of 2 GiB that is all hole but for its
// first lines: the run and the check read no file whole into memory (the
// address space is bounded to 8 MiB) and end as a small file would, in
// far less time than the bound (a read of every byte took 12 s).
TEST(HostRunTest, AHugeSparseFileIsReadInBoundedMemory) {
#if defined(TROVELIN_SANITIZED)
  GTEST_SKIP() << "a sanitized program needs more address space than any bound";
#endif
  constexpr std::uintmax_t kHugeBytes = std::uintmax_t{2} << 30;
  const std::string list = "Name,E-mail\r\nAnn,ann@example.org\r\n";
  struct Case {
    const char* file;
    std::string book_after;
  };
  const Case cases[] = {
      {kBook, "Book\r\n\r\n" + Entry("Ann", "ann@example.org")},
      {kContacts, "Book\r\n" + Entry("Ann", "ann@example.org")},
      {kWork, "Book\r\n" + Entry("Ann", "ann@example.org")},
  };
  for (const Case& c : cases) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (check ? ", --check" : ""));
      ScopedTempDir dir;
      dir.Put(kBook, "Book\r\n");
      dir.Put(kContacts, list);
      if (std::string_view(c.file) == kWork) dir.Put(kWork, "");
      fs::resize_file(dir.PathOf(c.file), kHugeBytes);
      ProgramRunOptions options;
      options.address_space_kib = 8192;
      if (check) options.arguments = {"--check"};
      const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
      EXPECT_EQ(0, run.exit_status) << run.standard_output << run.standard_error;
      if (check) {
        EXPECT_EQ(
            "trovelin: address.csv: 1 contact would be imported into addrbook.nv (0 skipped, "
            "0 already in the book)\n",
            run.standard_output);
        if (std::string_view(c.file) != kBook) {
          EXPECT_EQ("Book\r\n", dir.Bytes(kBook));
        }
      } else {
        EXPECT_EQ(c.book_after, dir.Bytes(kBook));
        EXPECT_EQ(c.book_after, dir.Bytes(kWork));
      }
    }
  }
}

TEST(HostRunTest, FilesTooLargeForTheStringSpaceFailInTheWriteBack) {
  std::string book;
  for (int i = 0; i < 300; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(100, 'b');
    book += line + "\r\n";
  }
  ScopedTempDir dir;
  dir.Put(kBook, book);
  dir.Put(kContacts, "h,e\r\nAnn,a.x\r\nBob,b.x\r\n");
  const ProgramRunResult run = RunIn(dir);
  EXPECT_EQ(14, run.exit_status);
  const std::string prefix = "\r\nOut of string space in module TROVELIN at address 1C4F:";
  ASSERT_EQ(prefix.size() + 6, run.standard_output.size()) << run.standard_output;
  EXPECT_EQ(prefix, run.standard_output.substr(0, prefix.size()));
  EXPECT_EQ("\r\n", run.standard_output.substr(prefix.size() + 4));
  const std::string offset = run.standard_output.substr(prefix.size(), 4);
  EXPECT_TRUE(offset == "0136" || offset == "014B" || offset == "015E")
      << "not a write-back site: " << offset;
  // Its 300 lines of 100 bytes take 102 bytes each, twice; each contact
  // takes 64 (its line 10, its parts 6 and 6, its entry 12, 10, 12 and 8).
  EXPECT_EQ(
      "trovelin: out of string space while copying addrbook.nv back; the book is unchanged\n"
      "trovelin: the book needs 61,200 of the 58,090 bytes of string space a run has (its lines "
      "twice: the copy and the write-back); no entry of this list's size (64 bytes each) fits "
      "beside it: start a new book\n",
      run.standard_error);
  EXPECT_EQ(book, dir.Bytes(kBook));
  EXPECT_EQ(book + Entry("Ann", "a.x") + Entry("Bob", "b.x"), dir.Bytes(kWork));
  EXPECT_EQ(kThreeFiles, dir.Names());
}

// The note of a run out of string space says how many more entries of the
// list's size fit in the book: a list of that many imports, one more does
// not.
TEST(HostRunTest, TheStringSpaceNoteSaysHowManyEntriesStillFit) {
  std::string book;
  for (int i = 0; i < 270; ++i) book += std::string(98, static_cast<char>('a' + i % 26)) + "\r\n";
  auto list_of = [](int contacts) {
    std::string list = "Name,E-mail\r\n";
    for (int i = 0; i < contacts; ++i) {
      list += "Person " + std::to_string(i) + ",p" + std::to_string(i) + "@example.org\r\n";
    }
    return list;
  };
  auto run_with = [&](int contacts) {
    ScopedTempDir dir;
    dir.Put(kBook, book);
    dir.Put(kContacts, list_of(contacts));
    return RunIn(dir);
  };
  const ProgramRunResult sixty = run_with(60);
  EXPECT_EQ(14, sixty.exit_status);
  EXPECT_EQ(
      "trovelin: out of string space while copying addrbook.nv back; the book is unchanged\n"
      "trovelin: the book needs 54,000 of the 58,090 bytes of string space a run has (its lines "
      "twice: the copy and the write-back); about 25 more entries of this list's size (117 bytes "
      "each) fit in this book, then it is full: start a new book for the rest\n",
      sixty.standard_error);
  EXPECT_EQ(0, run_with(25).exit_status);
  EXPECT_EQ(14, run_with(26).exit_status);
}

// Empty lines take no room in the string space, so files of millions of them
// import: the run's memory must not grow with them. Two million empty lines
// of the book, each copied twice, and a million after the list's first
// empty line, in 8 MiB of address space.
TEST(HostRunTest, MillionsOfEmptyLinesImportInBoundedMemory) {
#if defined(TROVELIN_SANITIZED)
  GTEST_SKIP() << "a sanitized program needs more address space than any bound";
#endif
  std::string book;
  for (int i = 0; i < 1000000; ++i) book += "\r\n\r";
  std::string contacts = kAnnContacts;
  for (int i = 0; i < 1000000; ++i) contacts += "\r\n";
  contacts += "Bob,b.x\r\n";
  ScopedTempDir dir;
  dir.Put(kBook, book);
  dir.Put(kContacts, contacts);
  ProgramRunOptions options;
  options.address_space_kib = 8192;
  const ProgramRunResult run = RunIn(dir, options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.standard_output);
  EXPECT_EQ(
      "trovelin: address.csv: 1000000 lines after the empty line 3 not read (an empty line ends "
      "the list)\n",
      run.standard_error);
  std::string rewritten;
  for (int i = 0; i < 2000000; ++i) rewritten += "\r\n";
  const std::string expected = rewritten + Entry("Ann", "ann.home");
  EXPECT_TRUE(dir.Bytes(kBook) == expected) << "the book is not the rewritten book and Ann's entry";
  EXPECT_TRUE(dir.Bytes(kWork) == expected) << "the working file is not the new book";
}

// A book that no one may write is read-only for every user, root too (as
// the read-only attribute is on Windows for an administrator): refused at
// the write-back, the book as it was.
TEST(HostRunTest, ReadOnlyBookIsRefusedAtTheWriteBackForEveryUser) {
  for (const bool other_user : {false, true}) {
    SCOPED_TRACE(other_user ? "as another user" : "as the tests' user");
    if (other_user && !OtherUserCanRun(TROVELIN_BINARY)) {
      GTEST_SKIP() << "setpriv is missing, or uid " << kOtherUserId
                   << " may not run the program (the tests need root for it)";
    }
    ScopedTempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    dir.Put(kBook, kOneLineBook);
    fs::permissions(dir.PathOf(kBook), fs::perms(0444));
    dir.Put(kContacts, kAnnContacts);
    fs::permissions(dir.PathOf(kContacts), fs::perms(0644));
    ProgramRunOptions options;
    options.runs_as_other_user = other_user;
    const ProgramRunResult run = RunIn(dir, options);
    EXPECT_EQ(75, run.exit_status);
    EXPECT_EQ(ExpectedReport("Path/File access error", 0x0112), run.standard_output);
    EXPECT_EQ(
        "trovelin: addrbook.nv: cannot open for the write-back: read-only: no one has the write "
        "bit (chmod u+w makes it writable)\n",
        run.standard_error);
    EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
    EXPECT_EQ(fs::perms(0444), fs::status(dir.PathOf(kBook)).permissions() & fs::perms::mask);
    EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kWork));
    EXPECT_EQ(kThreeFiles, dir.Names());
  }
}

// A folder in which the working file may not be made: the line names the
// folder by its path, where the user can look.
TEST(HostRunTest, AFolderThatRefusesTheWorkingFileIsNamedByItsPath) {
  if (!OtherUserCanRun(TROVELIN_BINARY)) {
    GTEST_SKIP() << "setpriv is missing, or uid " << kOtherUserId
                 << " may not run the program (the tests need root for it)";
  }
  ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  fs::permissions(dir.PathOf(kBook), fs::perms(0644));
  fs::permissions(dir.PathOf(kContacts), fs::perms(0644));
  fs::permissions(dir.path(), fs::perms(0555));
  ProgramRunOptions options;
  options.runs_as_other_user = true;
  const ProgramRunResult run = RunIn(dir, options);
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(75, run.exit_status);
  EXPECT_EQ(ExpectedReport("Path/File access error", 0x0037), run.standard_output);
  EXPECT_EQ("trovelin: tmpaddr.txt: cannot open for writing in " +
                fs::canonical(dir.path()).string() + ": Permission denied\n",
            run.standard_error);
  EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
}

}  // namespace
}  // namespace trovelin

namespace trovelin {
namespace {

// The failures of the error table that a folder can be set up for, each
// with its report, its status, and its line on standard error, which names
// the file (or the folder) and gives the host's reason.
TEST(HostRunTest, EachFailureSaysOnStandardErrorWhichFileAndWhy) {
  struct Case {
    const char* what;
    std::function<void(const ScopedTempDir&)> set_up;
    Failure failure;
    std::string standard_error;
  };
  auto book_and_list = [](const ScopedTempDir& dir) {
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
  };
  const std::vector<Case> cases = {
      {"the working file is a folder",
       [&](const ScopedTempDir& dir) {
         book_and_list(dir);
         fs::create_directory(dir.PathOf(kWork));
       },
       {75, "Path/File access error", 0x0037},
       "trovelin: tmpaddr.txt: cannot open for writing: Is a directory\n"},
      {"the working file is a link into a folder that does not exist",
       [&](const ScopedTempDir& dir) {
         book_and_list(dir);
         fs::create_symlink("missing/tmpaddr.txt", dir.PathOf(kWork));
       },
       {75, "Path/File access error", 0x0037},
       "trovelin: tmpaddr.txt: a symbolic link; not written through\n"},
      {"the contact list is a folder",
       [&](const ScopedTempDir& dir) {
         dir.Put(kBook, kOneLineBook);
         fs::create_directory(dir.PathOf(kContacts));
       },
       {75, "Path/File access error", 0x009D},
       "trovelin: address.csv: cannot open for reading: Is a directory\n"},
      {"the book is a link through a file",
       [&](const ScopedTempDir& dir) {
         dir.Put(kContacts, kAnnContacts);
         fs::create_symlink("address.csv/addrbook.nv", dir.PathOf(kBook));
       },
       {76, "Path not found", 0x0025},
       "trovelin: addrbook.nv: cannot open for reading: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    c.set_up(dir);
    const ProgramRunResult run = RunIn(dir);
    EXPECT_EQ(c.failure.status, run.exit_status);
    EXPECT_EQ(ExpectedReport(c.failure.message, c.failure.offset), run.standard_output);
    EXPECT_EQ(c.standard_error, run.standard_error);
  }
}

// A run in a folder that was removed under it: nothing can be opened.
TEST(HostRunTest, RemovedFolderIsNamedAsTheCause) {
  ScopedTempDir dir;
  ProgramRunOptions options;
  options.removed_environment = {"NO87"};
  options.arguments = {"-c", R"(rmdir "$PWD" && exec "$0")", TROVELIN_BINARY};
  fs::create_directory(dir.PathOf("gone"));
  const ProgramRunResult removed = RunProgram("/bin/sh", dir.PathOf("gone"), options);
  EXPECT_EQ(68, removed.exit_status);
  EXPECT_EQ(ExpectedReport("Device unavailable", 0x0025), removed.standard_output);
  EXPECT_EQ(
      "trovelin: the current folder cannot be found (was it removed?): No such file or "
      "directory\n",
      removed.standard_error);
}

}  // namespace
}  // namespace trovelin

namespace trovelin {
namespace {

// A list with LF line ends imports exactly as its CR LF twin: the same book,
// working file, report and status; standard error adds the note on the line
// ends first.
TEST(HostRunTest, ListWithLineFeedEndsImportsAsItsCrLfTwin) {
  const std::string lf_note =
      "trovelin: address.csv: LF line ends (a Unix text file); read with LF as the line end\n";
  for (const int contacts : {3, 100, 1000}) {
    SCOPED_TRACE(std::to_string(contacts) + " contacts");
    std::string lf_list = "First Name,E-mail Address\n";
    for (int i = 1; i <= contacts; ++i) {
      lf_list += "Person " + std::to_string(i) + ",p" + std::to_string(i) + "@example.org\n";
    }
    std::string crlf_list;
    for (const char c : lf_list) crlf_list += c == '\n' ? std::string("\r\n") : std::string(1, c);

    ProgramRunResult runs[2];
    std::string books[2];
    std::string works[2];
    const std::string* lists[2] = {&crlf_list, &lf_list};
    for (int twin = 0; twin < 2; ++twin) {
      ScopedTempDir dir;
      dir.Put(kBook, kOneLineBook);
      dir.Put(kContacts, *lists[twin]);
      runs[twin] = RunIn(dir);
      books[twin] = dir.Bytes(kBook);
      works[twin] = dir.Bytes(kWork);
      EXPECT_EQ(*lists[twin], dir.Bytes(kContacts));
    }
    EXPECT_EQ(runs[0].exit_status, runs[1].exit_status);
    EXPECT_EQ(runs[0].standard_output, runs[1].standard_output);
    EXPECT_EQ(books[0], books[1]);
    EXPECT_EQ(works[0], works[1]);
    EXPECT_EQ(lf_note + runs[0].standard_error, runs[1].standard_error);
    if (contacts <= 100) {
      EXPECT_EQ(0, runs[1].exit_status);
      std::size_t entries = 0;
      for (std::size_t at = books[1].find("Type:Entry"); at != std::string::npos;
           at = books[1].find("Type:Entry", at + 1)) {
        ++entries;
      }
      EXPECT_EQ(static_cast<std::size_t>(contacts), entries);
      EXPECT_NE(std::string::npos,
                books[1].find("Name:Person " + std::to_string(contacts) + "\r\n"));
    } else {
      EXPECT_EQ(9, runs[1].exit_status);
      EXPECT_EQ(ExpectedReport("Subscript out of range", 0x00E6), runs[1].standard_output);
      EXPECT_EQ(lf_note +
                    "trovelin: address.csv: 1000 contacts; one run takes 100: import it in "
                    "parts under another name (mv -n address.csv all-contacts.csv && "
                    "trovelin-import-in-parts all-contacts.csv)\n",
                runs[1].standard_error);
      EXPECT_EQ(kOneLineBook, books[1]);
    }
  }
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

TEST(HostRunTest, PosixHostOnly) {
  GTEST_SKIP() << "whole runs through a POSIX shell (std::system, setpriv, timeout); under "
                  "Windows they run through CreateProcessW in win32_run_test.cc";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
