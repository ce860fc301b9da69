// The command line of the built program: each form, its stream, its status
// and its text; every form that does not run the import leaves the folder
// exactly as it was (names, bytes, modes), also an empty folder.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scoped_temp_dir.h"

#ifndef TROVELIN_VERSION
#error "TROVELIN_VERSION must name the project's version"
#endif

namespace trovelin {
namespace {

namespace fs = std::filesystem;

// Each file of a folder with its bytes and its permission bits.
struct FileState {
  std::string bytes;
  fs::perms mode;
  friend bool operator==(const FileState&, const FileState&) = default;
};

std::map<std::string, FileState> StateOf(const ScopedTempDir& dir) {
  std::map<std::string, FileState> state;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    state[name] = {dir.Bytes(name), entry.status().permissions()};
  }
  return state;
}

enum class Stream { kNone, kOutput, kError };

struct Form {
  std::vector<std::string> arguments;
  int status;
  Stream stream;       // where the text goes; the other stream stays empty
  std::string text;    // the whole text, or for the usage text its start
  bool text_is_start;  // `text` is only the beginning
};

const std::string kUsageStart = "Usage: trovelin [--help | --version]\n";

std::string UsageLine(const std::string& refused, bool is_option) {
  return std::string("trovelin: ") + (is_option ? "unknown option '" : "unexpected argument '") +
         refused +
         (is_option ? "' (see trovelin --help)\n"
                    : "' (a run takes no operand; see trovelin --help)\n");
}

const std::vector<Form> kForms = {
    {{"--help"}, 0, Stream::kOutput, kUsageStart, true},
    {{"-h"}, 0, Stream::kOutput, kUsageStart, true},
    {{"--version"}, 0, Stream::kOutput, std::string("trovelin ") + TROVELIN_VERSION + "\n", false},
    {{"-V"}, 0, Stream::kOutput, std::string("trovelin ") + TROVELIN_VERSION + "\n", false},
    {{"--frob"}, 2, Stream::kError, UsageLine("--frob", true), false},
    {{"friends.csv"}, 2, Stream::kError, UsageLine("friends.csv", false), false},
    {{"--help", "x"}, 2, Stream::kError, UsageLine("x", false), false},
    {{"-hV"}, 2, Stream::kError, UsageLine("-hV", true), false},
    {{"--", "x"}, 2, Stream::kError, UsageLine("x", false), false},
    {{"--hel"}, 2, Stream::kError, UsageLine("--hel", true), false},
    {{"--version", "--help"}, 2, Stream::kError, UsageLine("--help", false), false},
    {{"-h", "-h"}, 2, Stream::kError, UsageLine("-h", false), false},
    {{"--", "--"}, 2, Stream::kError, UsageLine("--", false), false},
    {{"--", "--frob"}, 2, Stream::kError, UsageLine("--frob", false), false},
    {{"--frob", "x"}, 2, Stream::kError, UsageLine("--frob", true), false},
    // A word from the command line reaches the terminal quoted.
    {{"--fr\x1b[2Job\n"}, 2, Stream::kError, UsageLine("--fr\\e[2Job\\n", true), false},
    {{"--backup", "x"}, 2, Stream::kError, UsageLine("x", false), false},
    {{"--backu"}, 2, Stream::kError, UsageLine("--backu", true), false},
    {{"-"}, 2, Stream::kError, UsageLine("-", false), false},
    {{""}, 2, Stream::kError, UsageLine("", false), false},
    // The options of a run: help and version stand alone, -C needs its
    // folder, and one that cannot be entered stops the run before anything.
    {{"--check", "--help"}, 2, Stream::kError, UsageLine("--help", false), false},
    {{"--new-only", "-V"}, 2, Stream::kError, UsageLine("-V", false), false},
    {{"--check", "x"}, 2, Stream::kError, UsageLine("x", false), false},
    {{"--check", "--", "x"}, 2, Stream::kError, UsageLine("x", false), false},
    {{"--check", "--chek"}, 2, Stream::kError, UsageLine("--chek", true), false},
    {{"--check", "-C"},
     2,
     Stream::kError,
     "trovelin: option '-C' needs a folder (see trovelin --help)\n",
     false},
    {{"--directory"},
     2,
     Stream::kError,
     "trovelin: option '--directory' needs a folder (see trovelin --help)\n",
     false},
    {{"-C", "/no/such/folder", "--check"},
     2,
     Stream::kError,
     "trovelin: /no/such/folder: cannot work in this folder: No such file or directory\n",
     false},
    {{"--directory=/dev/null"},
     2,
     Stream::kError,
     "trovelin: /dev/null: cannot work in this folder: Not a directory\n",
     false},
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "[" + a + "]";
  return shown;
}

TEST(CommandLineTest, EachFormGivesItsStreamStatusAndTextAndTouchesNoFile) {
  for (const bool empty_folder : {false, true}) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(Shown(form.arguments) + (empty_folder ? " in an empty folder" : ""));
      ScopedTempDir dir;
      if (!empty_folder) {
        dir.Put("addrbook.nv", "x\r\n");
        dir.Put("address.csv", "name,mail\r\nAnn,ann.home\r\n");
        dir.Put("tmpaddr.txt", "old\r\n");
        fs::permissions(dir.PathOf("addrbook.nv"), fs::perms(0640));
      }
      const auto before = StateOf(dir);
      ProgramRunOptions options;
      options.arguments = form.arguments;
      options.added_environment = {{"NO87", "set"}};  // its value must not show
      const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
      EXPECT_EQ(form.status, run.exit_status);
      const std::string& text =
          form.stream == Stream::kOutput ? run.standard_output : run.standard_error;
      const std::string& other =
          form.stream == Stream::kOutput ? run.standard_error : run.standard_output;
      if (form.text_is_start) {
        EXPECT_EQ(form.text, text.substr(0, form.text.size()));
      } else {
        EXPECT_EQ(form.text, text);
      }
      EXPECT_EQ("", other);
      EXPECT_EQ(std::string::npos, text.find('\r')) << "lines end with LF alone";
      EXPECT_EQ(std::string::npos, text.find("set\r\n")) << "the NO87 value was written";
      EXPECT_EQ(before, StateOf(dir)) << "the folder changed";
    }
  }
}

// -C runs in the folder named, as if started there, with each option; the
// folder the program was started in is not touched. A check with --backup
// keeps no backup (its links are made in memory only).
TEST(CommandLineTest, DirectoryOptionWorksThereWithEachOption) {
  ScopedTempDir started;
  ScopedTempDir there;
  there.Put("addrbook.nv", "x\r\n");
  there.Put("address.csv", "name,mail\r\nAnn,ann.home\r\n");
  const std::string entry = "\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n";
  const std::string folder = there.path().string();
  struct Step {
    std::vector<std::string> arguments;
    std::string output;
    std::string error;
    std::string book;
  };
  const std::string would_import =
      "trovelin: address.csv: 1 contact would be imported into addrbook.nv (0 skipped, 0 "
      "already in the book)\n";
  const std::vector<Step> steps = {
      {{"-C", folder, "--check"}, would_import, "", "x\r\n"},
      {{"--backup", "-C", folder, "--check"}, would_import, "", "x\r\n"},
      {{"--directory=" + folder}, "", "", "x\r\n" + entry},
      {{"--new-only", "--directory", folder},
       "",
       "trovelin: address.csv: 1 contact already in the book left out (line 2)\n",
       "x\r\n" + entry},
      {{"-C", folder},
       "",
       "trovelin: address.csv: 1 of 1 contact was already in the book (imported before?): line 2\n",
       "x\r\n" + entry + entry},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Shown(step.arguments));
    ProgramRunOptions options;
    options.arguments = step.arguments;
    const ProgramRunResult run = RunProgram(TROVELIN_BINARY, started.path(), options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, step.output);
    EXPECT_EQ(run.standard_error, step.error);
    EXPECT_EQ(there.Bytes("addrbook.nv"), step.book);
    EXPECT_FALSE(fs::exists(there.path() / "addrbook.nv~"));
    EXPECT_TRUE(fs::is_empty(started.path())) << "a file in the folder started in";
  }
}

// -C with --prepare: the export is read in the folder named and the list
// written there, as if started there.
TEST(CommandLineTest, DirectoryOptionPreparesThere) {
  ScopedTempDir started;
  ScopedTempDir there;
  there.Put("export.csv", "First Name,Last Name,E-mail Address\r\nAnn,Lee,ann@x.org\r\n");
  ProgramRunOptions options;
  options.arguments = {"-C", there.path().string(), "--prepare", "export.csv"};
  const ProgramRunResult run = RunProgram(TROVELIN_BINARY, started.path(), options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error,
            "trovelin: export.csv: 1 contact written to address.csv; 0 changed\n");
  EXPECT_EQ(there.Bytes("address.csv"), "Name,E-mail\r\nAnn Lee,ann@x.org\r\n");
  EXPECT_TRUE(fs::is_empty(started.path())) << "a file in the folder started in";
}

// The usage text says what a run does to the three files, the exit status
// and where the manual is.
TEST(CommandLineTest, UsageTextNamesTheFilesTheStatusAndTheManual) {
  ScopedTempDir dir;
  ProgramRunOptions options;
  options.arguments = {"--help"};
  const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
  for (const char* part :
       {"address.csv", "addrbook.nv", "tmpaddr.txt", "status", "man trovelin", "standard error",
        "--check", "--new-only", "-C DIR", "--directory=DIR", "--help", "--version"}) {
    EXPECT_NE(std::string::npos, run.standard_output.find(part)) << part;
  }
  EXPECT_EQ('\n', run.standard_output.back());
}

// A help or version text that cannot be written is a failure, said on
// standard error, as careful tools do; the folder stays as it was.
TEST(CommandLineTest, TextThatCannotBeWrittenFailsWithTheReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* form : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(form);
    ScopedTempDir dir;
    dir.Put("address.csv", "name,mail\r\nAnn,ann.home\r\n");
    const auto before = StateOf(dir);
    ProgramRunOptions options;
    options.arguments = {form};
    options.standard_output_file = "/dev/full";
    const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
    EXPECT_EQ(1, run.exit_status);
    EXPECT_EQ("trovelin: standard output: No space left on device\n", run.standard_error);
    EXPECT_EQ(before, StateOf(dir));
  }
}

// --backup runs the import and keeps the book it replaced.
TEST(CommandLineTest, BackupRunsTheImportAndKeepsTheOldBook) {
  ScopedTempDir dir;
  dir.Put("addrbook.nv", "x\r\n");
  dir.Put("address.csv", "name,mail\r\nAnn,ann.home\r\n");
  ProgramRunOptions options;
  options.arguments = {"--backup"};
  const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.standard_error);
  EXPECT_EQ("x\r\n", dir.Bytes("addrbook.nv~"));
  EXPECT_EQ("x\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n",
            dir.Bytes("addrbook.nv"));
}

// No argument and "--" alone run the import as always.
TEST(CommandLineTest, NoArgumentAndDoubleDashRunTheImport) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    SCOPED_TRACE(Shown(arguments));
    ScopedTempDir dir;
    dir.Put("addrbook.nv", "x\r\n");
    dir.Put("address.csv", "name,mail\r\nAnn,ann.home\r\n");
    ProgramRunOptions options;
    options.arguments = arguments;
    options.removed_environment = {"NO87"};
    const ProgramRunResult run = RunProgram(TROVELIN_BINARY, dir.path(), options);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.standard_output);
    EXPECT_EQ("", run.standard_error);
    EXPECT_EQ("x\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n",
              dir.Bytes("addrbook.nv"));
  }
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

TEST(CommandLineTest, PosixHostOnly) {
  GTEST_SKIP() << "runs the program through a POSIX shell; under Windows the command line is "
                  "tested through CreateProcessW in win32_run_test.cc";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
