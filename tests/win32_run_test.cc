// Whole runs of the built trovelin.exe on Windows (and under Wine), each in
// a fresh temporary directory, started with CreateProcessW: the three
// files' bytes afterwards, the exact bytes on standard output, nothing on
// standard error, and the exit status. The rows of the failure tables that
// can arise on Windows; files that another program holds open; the hidden
// book; names in another case; a folder of 200 non-ASCII characters.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/win32_program_run.h"

namespace trovelin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kBook[] = "addrbook.nv";
constexpr char kWork[] = "tmpaddr.txt";
constexpr char kContacts[] = "address.csv";
// The listing of a folder in which a run has got as far as the working file. As a set it compares
// with dir.Names() whatever order the folder is listed in, and one extra name, such as a leftover
// temporary copy, makes the comparison fail.
const std::set<std::string> kThreeFiles = {kBook, kContacts, kWork};

const std::string kOneLineBook = "x\r\n";
// The first line is a header and yields no entry: a run over this list adds one entry, for Ann,
// and nothing for "name,mail".
const std::string kAnnContacts = "name,mail\r\nAnn,ann.home\r\n";

// The failure report for `message` at offset `offset` (four hex digits).
std::string Report(std::string_view message, std::string_view offset) {
  // The report begins and ends with CR LF. The offset tells apart equal messages from different
  // steps: "File not found" ends in 1C4F:0025 for a missing book and in 1C4F:009D for a missing
  // contact list.
  return "\r\n"s + std::string(message) +
         " in module TROVELIN at address 1C4F:" + std::string(offset) + "\r\n";
}

// Starts the built program in `directory` and waits for its result. Removing NO87 changes the
// environment of this test process itself and is not undone, so later runs in the same process
// start without it too.
WindowsRunResult RunIn(const fs::path& directory, WindowsRunOptions options = {}) {
  // The runs see no NO87 value of the test's own environment.
  ::SetEnvironmentVariableW(L"NO87", nullptr);
  WindowsRunResult result = RunWindowsProgram(BuiltProgram(), directory, options);
  // These are EXPECT and not ASSERT because a fatal assertion returns without a value, which a
  // function with a result cannot do. After a timeout or a failed start the caller still gets the
  // result and goes on to its own checks.
  EXPECT_NE(kWindowsTimedOutStatus, result.exit_status) << "the run did not end";
  EXPECT_NE(-1, result.exit_status) << "the program did not start: " << BuiltProgram();
  return result;
}

// A failed query gives INVALID_FILE_ATTRIBUTES, which has every bit set, so testing one bit of the
// answer means something only for a path that exists. Both callers pass paths that a directory
// listing has just given.
DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.wstring().c_str()); }

// Replaces the whole set of attributes rather than adding to it, so a caller names each one the
// file is to have. The ASSERT leaves only this helper when it fails; the calling test runs on,
// marked as failed.
void SetAttributes(const fs::path& path, DWORD attributes) {
  ASSERT_NE(0, ::SetFileAttributesW(path.wstring().c_str(), attributes));
}

// A file held open by "another program" (this test process) with the given
// access and sharing, for as long as the object lives.
class HeldFile {
 public:
  // OPEN_EXISTING means that the file must be in place before the object is made. `share` says
  // what others may still do while the handle is open: 0 refuses every other open for reading,
  // writing or deleting, also from this process.
  HeldFile(const fs::path& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(INVALID_HANDLE_VALUE, handle_) << path;
  }
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  // A copy would hold the same handle, and the second destructor would close it again.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE handle_;
};

TEST(Win32RunTest, TheFiftyOneByteExampleGivesExactlyThoseBytes) {
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  const WindowsRunResult run = RunIn(dir.path());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.standard_output);
  EXPECT_EQ("", run.standard_error);
  // Spelled out in full here, where the other tests build the same text with Entry. The 51 bytes
  // are the 3 of the old book, then 2 for the blank line, 12 for Type, 10 for Name, 16 for Email
  // and 8 for Alias, each with its CR LF.
  const std::string expected = "x\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n";
  ASSERT_EQ(51u, expected.size());
  EXPECT_EQ(expected, dir.Bytes(kBook));
  EXPECT_EQ(expected, dir.Bytes(kWork));
  EXPECT_EQ(kAnnContacts, dir.Bytes(kContacts));
  EXPECT_EQ(kThreeFiles, dir.Names());
}

TEST(Win32RunTest, EachFailureGivesItsNumberReportAndStatus) {
  std::string hundred_and_one = "name,mail\r\n";
  // Counts from n0 to n100, which makes 101 records after the header line.
  for (int i = 0; i < 101; ++i) hundred_and_one += "n" + std::to_string(i) + ",e\r\n";
  // Each line is 62 bytes with its CR LF. 645 lines make 39990 bytes, still under the bound, so
  // the loop stops after 646 lines with 40052 bytes.
  std::string big_book;
  while (big_book.size() < 40000) big_book += std::string(60, 'b') + "\r\n";
  struct Case {
    const char* what;
    // For the book and the contact list, nullopt means that the file is not made at all. An empty
    // string would make an empty file, which is a different case.
    std::optional<std::string> book;
    std::optional<std::string> contacts;
    std::function<void(const ScopedTempDir&)> prepare;  // may be empty
    int status;
    std::string report;
    // The book's bytes are compared only if a book was put and this is true. The row with a folder
    // in the book's place has neither, since there are no bytes to read there.
    bool book_kept;
  };
  // Runs after the book and the contacts are put, so an existing file keeps its text and only
  // gains the attribute. The working file does not exist yet and is made empty first. The lambda
  // keeps just the pointer, which stays good because the names are constants at namespace scope.
  const auto read_only = [](const char* name) {
    return [name](const ScopedTempDir& dir) {
      if (!dir.Has(name)) dir.Put(name, "");
      SetAttributes(dir.PathOf(name), FILE_ATTRIBUTE_READONLY);
    };
  };
  const auto directory = [](const char* name) {
    return [name](const ScopedTempDir& dir) { fs::create_directory(dir.PathOf(name)); };
  };
  // The offset shows how far each run got. A folder in the book's place fails at 0025, where the
  // book is first opened, but a read-only book fails only at 0112: reading it is allowed, and the
  // refusal comes when it is to be written.
  const std::vector<Case> cases = {
      {"no book", std::nullopt, kAnnContacts, {}, 53, Report("File not found", "0025"), true},
      {"no contact list",
       kOneLineBook,
       std::nullopt,
       {},
       53,
       Report("File not found", "009D"),
       true},
      {"a contact line without a comma",
       kOneLineBook,
       "name,mail\r\nAnn\r\n",
       {},
       5,
       Report("Illegal function call", "00E6"),
       true},
      {"101 contacts",
       kOneLineBook,
       hundred_and_one,
       {},
       9,
       Report("Subscript out of range", "00E6"),
       true},
      {"a book too large for the string space",
       big_book,
       kAnnContacts,
       {},
       14,
       Report("Out of string space", "014B"),
       true},
      {"a read-only book", kOneLineBook, kAnnContacts, read_only(kBook), 75,
       Report("Path/File access error", "0112"), true},
      {"a read-only working file", kOneLineBook, kAnnContacts, read_only(kWork), 75,
       Report("Path/File access error", "0037"), true},
      {"a folder as the working file", kOneLineBook, kAnnContacts, directory(kWork), 75,
       Report("Path/File access error", "0037"), true},
      {"a folder as the book", std::nullopt, kAnnContacts, directory(kBook), 75,
       Report("Path/File access error", "0025"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so that no attribute, folder or working file from one row reaches
    // the next.
    const ScopedTempDir dir;
    if (c.book) dir.Put(kBook, *c.book);
    if (c.contacts) dir.Put(kContacts, *c.contacts);
    if (c.prepare) c.prepare(dir);
    // Taken after `prepare`, so that what it made counts as already there.
    const std::set<std::string> before = dir.Names();
    const WindowsRunResult run = RunIn(dir.path());
    EXPECT_EQ(c.status, run.exit_status);
    EXPECT_EQ(c.report, run.standard_output);
    // One line on standard error, in the form trovelin: FILE: reason (and,
    // out of string space, the note of how much the book needs).
    EXPECT_EQ("trovelin: ", run.standard_error.substr(0, 10));
    EXPECT_EQ(c.status == 14 ? 2 : 1,
              std::count(run.standard_error.begin(), run.standard_error.end(), '\n'))
        << run.standard_error;
    if (c.book && c.book_kept) {
      EXPECT_EQ(*c.book, dir.Bytes(kBook));
    }
    if (c.contacts) {
      EXPECT_EQ(*c.contacts, dir.Bytes(kContacts));
    }
    // Whether a working file exists at the end depends on the step at which the run stopped, so
    // its name is dropped from both listings before they are compared.
    std::set<std::string> after = dir.Names();
    after.erase(kWork);
    std::set<std::string> expected = before;
    expected.erase(kWork);
    EXPECT_EQ(expected, after) << "no file beyond the working file is made or removed";
    // DeleteFileW refuses a file marked read-only, so the attributes go back to normal before
    // `dir` leaves scope.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

TEST(Win32RunTest, AFileThatAnotherProgramHoldsIsPermissionDenied) {
  struct Case {
    const char* what;
    const char* held;
    DWORD access;
    DWORD share;
    std::string report;
  };
  // Windows checks sharing in both directions: the new open must be allowed by the holder's share
  // mode, and must itself share what the holder has open. The last row lets others read, so the
  // run passes 0025 and is refused at 0112, when it wants to write. The other three are refused at
  // the first open of the held file.
  const std::vector<Case> cases = {
      {"the book, shared with nobody", kBook, GENERIC_READ, 0, Report("Permission denied", "0025")},
      {"the working file, written by another", kWork, GENERIC_WRITE, FILE_SHARE_READ,
       Report("Permission denied", "0037")},
      {"the contact list, shared with nobody", kContacts, GENERIC_READ, 0,
       Report("Permission denied", "009D")},
      {"the book, read by another who lets nobody write", kBook, GENERIC_READ, FILE_SHARE_READ,
       Report("Permission denied", "0112")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    // Put in every row, so that the listing at the end is the same three names wherever the run
    // stopped. Its bytes are not compared, since runs that get past 0037 have replaced them.
    dir.Put(kWork, "old work\r\n");
    // Declared outside the block so that the hold ends before the checks. A file shared with
    // nobody could not be read by dir.Bytes either, although the holder is this same process.
    WindowsRunResult run;
    {
      const HeldFile held(dir.PathOf(c.held), c.access, c.share);
      run = RunIn(dir.path());
    }
    EXPECT_EQ(70, run.exit_status);
    EXPECT_EQ(c.report, run.standard_output);
    EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
    EXPECT_EQ(kAnnContacts, dir.Bytes(kContacts));
    EXPECT_EQ(kThreeFiles, dir.Names());
  }
}

// Windows will not put a file in the place of one that a handle is open on,
// however that handle shares it: the book stays as it was, the replacement
// goes.
TEST(Win32RunTest, ABookThatAnotherProgramHoldsOpenIsNotReplaced) {
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  WindowsRunResult run;
  {
    // With all three share flags the run can open the book for reading and for writing, so it
    // passes 0025 and 0112 and stops only at the replacement, at 0170.
    const HeldFile held(dir.PathOf(kBook), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    run = RunIn(dir.path());
  }
  // 75 and not 70: the refused replacement is not reported as a sharing violation, which the
  // failure table answers with extended error 32 and so with 70.
  EXPECT_EQ(75, run.exit_status);
  EXPECT_EQ(Report("Path/File access error", "0170"), run.standard_output);
  EXPECT_EQ("trovelin: ", run.standard_error.substr(0, 10));
  EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
  // The working file already holds the complete new text when the replacement fails. The old book
  // and the new one are then both on disk.
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kWork));
  EXPECT_EQ(kThreeFiles, dir.Names());
}

// The copy goes into a new file of its own, renamed over tmpaddr.txt: a
// program that holds the old one open reads what it held, never the book
// (Windows may refuse to replace a file that is open, which stops the run
// at 0037 with the book unchanged).
TEST(Win32RunTest, AWorkingFileThatAnotherProgramHoldsOpenGetsNoByteOfTheBook) {
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  dir.Put(kWork, "old\r\n");
  // Opened by hand and not as a HeldFile because the test reads through this handle after the run.
  // The handle stays with the file it was opened on, even if the name tmpaddr.txt has passed to
  // another file since.
  const HANDLE held = ::CreateFileW(dir.PathOf(kWork).wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const WindowsRunResult run = RunIn(dir.path());
  // Larger than the 51 bytes of the finished book, so that if the run had written into the held
  // file, the whole text would show up in the comparison and not just its start.
  char bytes[256];
  DWORD got = 0;
  const BOOL read = ::ReadFile(held, bytes, sizeof bytes, &got, nullptr);
  ::CloseHandle(held);
  ASSERT_NE(FALSE, read);
  EXPECT_EQ("old\r\n", std::string(bytes, got));
  if (run.exit_status == 0) {
    EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
    EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kWork));
  } else {
    EXPECT_EQ(Report("Path/File access error", "0037"), run.standard_output);
    EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
  }
  // Holds for both outcomes: a refused rename must not leave the new copy behind under its
  // temporary name.
  EXPECT_EQ(kThreeFiles, dir.Names());
}

TEST(Win32RunTest, AListThatASpreadsheetHoldsOpenIsStillRead) {
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  WindowsRunResult run;
  {
    // The holder has the file open for writing, so the run's own open succeeds only if it shares
    // writing as well. An open that shared reading alone would fail here with a sharing violation,
    // though the run only wants to read.
    const HeldFile held(dir.PathOf(kContacts), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE);
    run = RunIn(dir.path());
  }
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
}

TEST(Win32RunTest, AHiddenBookStaysHiddenAndNamesInAnotherCaseAreTheFiles) {
  const ScopedTempDir dir;
  dir.Put("AddrBook.NV", kOneLineBook);
  dir.Put("ADDRESS.CSV", kAnnContacts);
  // The book is replaced by another file, so it stays hidden only if the mark is carried over to
  // that one.
  SetAttributes(dir.PathOf("AddrBook.NV"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  const WindowsRunResult run = RunIn(dir.path());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.standard_output);
  // One book, whatever the case of its name, holding the new text.
  std::vector<fs::path> books;
  // Accepts the book under any case of its name but counts the matches, so a second file beside
  // the old one would be noticed.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == kBook) books.push_back(entry.path());
  }
  ASSERT_EQ(1u, books.size());
  const std::string expected = kOneLineBook + Entry("Ann", "ann.home");
  EXPECT_EQ(expected, dir.Bytes(books.front().filename().string()));
  EXPECT_NE(0u, Attributes(books.front()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(3u, dir.Names().size());
}

TEST(Win32RunTest, AClosedStandardOutputNeitherStopsTheRunNorLandsInAFile) {
  // A whole run prints nothing, so the failed run is the one that has a report to write with
  // nowhere to put it. It must still end with 53 and keep its line on standard error. In the whole
  // run the exact comparison of the book would show any stray output.
  for (const bool has_book : {true, false}) {
    SCOPED_TRACE(has_book ? "a whole run" : "a failed run");
    const ScopedTempDir dir;
    if (has_book) dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    WindowsRunOptions options;
    options.standard_output_is_closed = true;
    const WindowsRunResult run = RunIn(dir.path(), options);
    EXPECT_EQ(has_book ? 0 : 53, run.exit_status);
    if (has_book) {
      EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
      EXPECT_EQ("", run.standard_error);
    } else {
      // The prefix is 23 characters long: 10 for "trovelin: " and 13 for "addrbook.nv: ". The
      // reason after it is left open.
      EXPECT_EQ("trovelin: addrbook.nv: ", run.standard_error.substr(0, 23));
    }
  }
}

TEST(Win32RunTest, AFolderOfTwoHundredNonAsciiCharactersWorks) {
  const ScopedTempDir dir;
  std::wstring name;
  const std::wstring_view letters = L"\u00c4\u00df\u0107\u0161\u03bb\u0436\u05d0\u4e2d\u00e9e";
  while (name.size() < 200) name.push_back(letters[name.size() % letters.size()]);
  const fs::path folder = dir.path() / name;
  ASSERT_TRUE(fs::create_directory(folder));
  // Through wide paths only: a narrow one would go through the ANSI code
  // page, which has no room for these letters.
  const auto put = [](const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // A file that cannot be opened reads as an empty string, so a missing file fails the comparison.
  // Both lambdas close their stream on return, which leaves no handle open on a file when the
  // program starts.
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  put(folder / kBook, kOneLineBook);
  put(folder / kContacts, kAnnContacts);
  const WindowsRunResult run = RunIn(folder);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.standard_output);
  EXPECT_EQ("", run.standard_error);
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), bytes(folder / kBook));
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), bytes(folder / kWork));
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().wstring());
  }
  EXPECT_EQ((std::set<std::wstring>{L"addrbook.nv", L"address.csv", L"tmpaddr.txt"}), names);
}

// Everything in a folder that a listing shows: names, bytes, attributes.
std::map<std::wstring, std::pair<std::string, DWORD>> StateOf(const fs::path& folder) {
  // Keyed by name, so two states compare equal whatever order the folder was listed in. Times are
  // not recorded, so a file rewritten with the same bytes and attributes would count as unchanged.
  std::map<std::wstring, std::pair<std::string, DWORD>> state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    state[entry.path().filename().wstring()] = {
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        Attributes(entry.path())};
  }
  return state;
}

TEST(Win32RunTest, AFolderWhoseLockIsHeldIsLeftAsItWas) {
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  dir.Put(kWork, "old work\r\n");
  const auto before = StateOf(dir.path());
  WindowsRunResult run;
  {
    // The lock as a run takes it: the folder opened for adding files,
    // shared for reading and deleting only.
    HANDLE lock = ::CreateFileW(dir.path().wstring().c_str(), FILE_ADD_FILE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The lock works by its share
    // mode: adding files counts as write access and FILE_SHARE_WRITE is left out, so a second open
    // of the same kind is refused while this handle lives.
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    run = RunIn(dir.path());
    ::CloseHandle(lock);
  }
  // Offset 0000 lies before the first open of the book at 0025: the run is refused before it
  // touches a file, so even the old working file keeps its text.
  EXPECT_EQ(70, run.exit_status);
  EXPECT_EQ(Report("Permission denied", "0000"), run.standard_output);
  EXPECT_EQ(
      "trovelin: .: another run is working in this folder; wait for it to end, then run again\n",
      run.standard_error);
  EXPECT_EQ(before, StateOf(dir.path()));
  // Once the lock is gone, the run goes ahead.
  EXPECT_EQ(0, RunIn(dir.path()).exit_status);
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
}

TEST(Win32RunTest, TwentyRunsStartedTogetherEachEndZeroOrSeventy) {
  const ScopedTempDir dir;
  const ScopedTempDir capture;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  ::SetEnvironmentVariableW(L"NO87", nullptr);
  std::vector<PROCESS_INFORMATION> processes;
  // The children can use the NUL handle only if the handle itself is inheritable, set by TRUE
  // here, and CreateProcessW is told to pass handles on, the TRUE among its arguments.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nothing =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, nothing);
  const std::wstring program = BuiltProgram().wstring();
  // All twenty are started before any is waited for, so that their runs can overlap.
  for (int i = 0; i < 20; ++i) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
    // Built anew for each process because CreateProcessW may write into the command line buffer.
    // The quotes keep a program path with spaces together as one argument.
    std::wstring command = L"\"" + program + L"\"";
    PROCESS_INFORMATION process{};
    ASSERT_NE(0, ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, dir.path().wstring().c_str(), &startup, &process));
    processes.push_back(process);
  }
  ::CloseHandle(nothing);
  int imports = 0;
  for (const PROCESS_INFORMATION& process : processes) {
    // The runs are waited for in the order of their start, with up to 60 seconds for each. A
    // refused run ends at once with 70, so the number that succeed varies with the timing.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.hProcess, 60000));
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_TRUE(code == 0 || code == 70) << code;
    if (code == 0) ++imports;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  EXPECT_GE(imports, 1);
  std::string expected = kOneLineBook;
  // Each run that ended with 0 must have added exactly one entry, and each refused run none. With
  // three successes the book is 3 + 3 * 48 = 147 bytes; two runs that read the same old book would
  // leave fewer entries than successes.
  for (int i = 0; i < imports; ++i) expected += Entry("Ann", "ann.home");
  EXPECT_EQ(expected, dir.Bytes(kBook));
  EXPECT_EQ(kThreeFiles, dir.Names());
}

// The command line as on the POSIX host, plus "/?" for the usage text; no
// form but the run itself looks at a file.
TEST(Win32RunTest, TheCommandLineAsOnPosixPlusSlashQuestionMark) {
  const std::string usage_start = "Usage: trovelin [--help | --version]\n";
  const std::string version = "trovelin " TROVELIN_VERSION "\n";
  // `on_output` chooses the stream that must carry `text`; the other must stay empty. With
  // `text_is_start` only the beginning is compared, so the rest of the usage text can change
  // without touching this table.
  struct Form {
    std::vector<std::wstring> arguments;
    int status;
    bool on_output;
    std::string text;
    bool text_is_start;
  };
  // An extra argument is an error even after a form that is valid alone: "/?" with "x" ends with 2
  // and prints no usage text. In the last row the wide argument must come back as UTF-8, U+00E4 as
  // C3 A4 and U+4E2D as E4 B8 AD.
  const std::vector<Form> forms = {
      {{L"/?"}, 0, true, usage_start, true},
      {{L"--help"}, 0, true, usage_start, true},
      {{L"-h"}, 0, true, usage_start, true},
      {{L"--version"}, 0, true, version, false},
      {{L"-V"}, 0, true, version, false},
      {{L"--frob"}, 2, false, "trovelin: unknown option '--frob' (see trovelin --help)\n", false},
      {{L"friends.csv"},
       2,
       false,
       "trovelin: unexpected argument 'friends.csv' (a run takes no operand; see "
       "trovelin --help)\n",
       false},
      {{L"/?", L"x"},
       2,
       false,
       "trovelin: unexpected argument 'x' (a run takes no operand; see trovelin "
       "--help)\n",
       false},
      {{L"\u00e4\u4e2d.csv"},
       2,
       false,
       "trovelin: unexpected argument '\xc3\xa4\xe4\xb8\xad.csv' (a run takes no "
       "operand; see trovelin --help)\n",
       false},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.text);
    const ScopedTempDir dir;
    dir.Put(kBook, kOneLineBook);
    dir.Put(kContacts, kAnnContacts);
    WindowsRunOptions options;
    options.arguments = form.arguments;
    const WindowsRunResult run = RunIn(dir.path(), options);
    EXPECT_EQ(form.status, run.exit_status);
    const std::string& text = form.on_output ? run.standard_output : run.standard_error;
    const std::string& other = form.on_output ? run.standard_error : run.standard_output;
    EXPECT_EQ(form.text, form.text_is_start ? text.substr(0, form.text.size()) : text);
    EXPECT_EQ("", other);
    EXPECT_EQ(std::string::npos, text.find('\r')) << "lines end with LF alone";
    EXPECT_EQ(kOneLineBook, dir.Bytes(kBook));
    // The missing working file shows that no run was begun, not just that the book came out the
    // same.
    EXPECT_EQ((std::set<std::string>{kBook, kContacts}), dir.Names());
  }
  const ScopedTempDir dir;
  dir.Put(kBook, kOneLineBook);
  dir.Put(kContacts, kAnnContacts);
  WindowsRunOptions options;
  // A lone "--" ends the options and leaves no operand, so it counts as a plain run and adds the
  // entry.
  options.arguments = {L"--"};
  EXPECT_EQ(0, RunIn(dir.path(), options).exit_status);
  EXPECT_EQ(kOneLineBook + Entry("Ann", "ann.home"), dir.Bytes(kBook));
}

// Kept as a skipped test so that the case and the reason it is not covered appear in the test
// output.
TEST(Win32RunTest, ARemovedCurrentFolderCannotBeMadeHere) {
  GTEST_SKIP() << "Windows will not remove a folder that a process has as its current folder, "
                  "and under Wine a removed one is not seen gone: the 68 for it is not reached";
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

// Gives the other hosts one test under the same suite name, reported as skipped, where the file
// would otherwise add no test at all.
TEST(Win32RunTest, WindowsProgramOnly) {
  GTEST_SKIP() << "runs the Windows program (cmake --workflow --preset windows runs it under "
                  "Wine)";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
