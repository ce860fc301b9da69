// The key prompt of the built program in a real terminal: the program runs
// in a tmux pane, the screen is read with capture-pane and keys are typed
// with send-keys. A failed run at the console shows its report, an empty
// line and "Hit any key to return to system"; keys typed before the prompt
// do not end the wait, the next key does (Ctrl-C too); the exit status is
// the report's number and the terminal's settings are as they were.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef TROVELIN_BINARY
#error "TROVELIN_BINARY must name the built program"
#endif

namespace trovelin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view kReport = "File not found in module TROVELIN at address 1C4F:0025";
constexpr std::string_view kPrompt = "Hit any key to return to system";
constexpr milliseconds kPatience{10000};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool WaitFor(const std::function<bool()>& condition, milliseconds timeout = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A tmux server of its own (its own socket) with one detached session
// running the program; the server is killed when the object goes, whatever
// the test's outcome, and the scratch directories are removed.
class TerminalRun {
 public:
  TerminalRun() {
    std::random_device random;
    const std::string unique = std::to_string(random()) + std::to_string(random());
    control_ = fs::temp_directory_path() / ("trovelin-prompt-control-" + unique);
    work_ = fs::temp_directory_path() / ("trovelin-prompt-work-" + unique);
    fs::create_directories(control_);
    // The server's socket lives with the control files, so that nothing of
    // it is left once they are removed.
    socket_ = control_ / "tmux";
    fs::create_directories(work_);  // no address book in it
  }
  ~TerminalRun() {
    Tmux("kill-server >/dev/null 2>&1");
    std::error_code ignored;
    fs::remove_all(control_, ignored);
    fs::remove_all(work_, ignored);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Starts the program in the pane, after a pause during which keys can be
  // typed before the program runs. The shell line notes the terminal
  // settings before and after and the program's exit status.
  bool Start(std::string_view arguments = "") {
    const fs::path script = control_ / "run.sh";
    std::ofstream out(script);
    out << "cd " << Quoted(work_) << " || exit 99\n"
        << "stty -g > " << Quoted(control_ / "stty-before") << "\n"
        << "sleep 1\n"
        << Quoted(TROVELIN_BINARY) << " " << arguments << "\n"
        << "status=$?\n"
        << "stty -g > " << Quoted(control_ / "stty-after") << "\n"
        << "echo $status > " << Quoted(control_ / "status.tmp") << "\n"
        << "mv " << Quoted(control_ / "status.tmp") << " " << Quoted(control_ / "status") << "\n"
        << "sleep 60\n";
    out.close();
    return Tmux("-f /dev/null new-session -d -s prompt -x 100 -y 20 \"sh " + Quoted(script) +
                "\"") == 0;
  }

  // The visible lines of the pane.
  std::vector<std::string> Screen() {
    const fs::path capture = control_ / "screen";
    if (Tmux("capture-pane -p -t prompt > " + Quoted(capture) + " 2>/dev/null") != 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(capture).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
    return lines;
  }

  bool ScreenShowsPrompt() {
    for (const std::string& line : Screen()) {
      if (line == kPrompt) return true;
    }
    return false;
  }

  void SendKeys(std::string_view keys) { Tmux("send-keys -t prompt " + std::string(keys)); }

  std::optional<std::string> Control(std::string_view name) const {
    const std::optional<std::string> bytes = ReadFile(control_ / name);
    if (!bytes) return std::nullopt;
    return Trimmed(*bytes);
  }

 private:
  int Tmux(const std::string& arguments) {
    return std::system(("tmux -S " + Quoted(socket_) + " " + arguments).c_str());
  }

  fs::path control_;
  fs::path socket_;
  fs::path work_;
};

// The report line, the line on standard error (wrapped across the rows of
// the pane), then an empty line, then the prompt, with nothing after the
// prompt on its line (the key is not echoed).
void ExpectReportEmptyLineAndPrompt(const std::vector<std::string>& screen) {
  std::size_t report = 0;
  while (report < screen.size() && screen[report] != kReport) ++report;
  std::size_t empty = report + 1;
  std::string line;
  // The pane drops a blank at the end of a row: the rows are compared
  // without their blanks.
  while (empty < screen.size() && !screen[empty].empty()) {
    for (const char c : screen[empty++]) {
      if (c != ' ') line += c;
    }
  }
  ASSERT_LT(empty + 1, screen.size()) << "no report line and empty line on the screen";
  EXPECT_EQ(line.rfind("trovelin:addrbook.nv:cannotopenforreadingin", 0), 0u) << line;
  EXPECT_NE(line.find(":Nosuchfileordirectory;tostartafirstbook"), std::string::npos) << line;
  EXPECT_EQ(screen[empty + 1], kPrompt);
}

TEST(TerminalPromptTest, KeyTypedBeforeThePromptIsDiscardedAndTheNextEndsTheWait) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not on PATH: no real terminal to test the prompt in";
  TerminalRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitFor([&] { return run.Control("stty-before").has_value(); }))
      << "the pane's shell did not start";
  // Typed while the program is about to start, long before its prompt.
  run.SendKeys("x");
  ASSERT_TRUE(WaitFor([&] { return run.ScreenShowsPrompt(); })) << "no prompt on the screen";
  ExpectReportEmptyLineAndPrompt(run.Screen());
  // The early key did not end the wait.
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_FALSE(run.Control("status").has_value()) << "the program ended without a key";

  run.SendKeys("k");
  ASSERT_TRUE(WaitFor([&] { return run.Control("status").has_value(); }))
      << "the key did not end the wait";
  EXPECT_EQ(run.Control("status"), "53");
  ExpectReportEmptyLineAndPrompt(run.Screen());
  EXPECT_EQ(run.Control("stty-after"), run.Control("stty-before"));
}

// At the console, in a folder without the files, the help, the version and a
// usage error end at once: no report, no key awaited.
TEST(TerminalPromptTest, CommandLineFormsEndWithoutAwaitingAKey) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not on PATH: no real terminal to test the prompt in";
  struct Case {
    const char* arguments;
    const char* status;
  };
  for (const Case& c : {Case{"--help", "0"}, Case{"-V", "0"}, Case{"--frob", "2"}}) {
    SCOPED_TRACE(c.arguments);
    TerminalRun run;
    ASSERT_TRUE(run.Start(c.arguments));
    ASSERT_TRUE(WaitFor([&] { return run.Control("status").has_value(); }))
        << "the program did not end by itself";
    EXPECT_EQ(run.Control("status"), c.status);
    EXPECT_FALSE(run.ScreenShowsPrompt());
  }
}

TEST(TerminalPromptTest, CtrlCIsReadAsAKey) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not on PATH: no real terminal to test the prompt in";
  TerminalRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitFor([&] { return run.ScreenShowsPrompt(); })) << "no prompt on the screen";
  // A moment for the program to go from the prompt's text to the wait.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_FALSE(run.Control("status").has_value());

  run.SendKeys("C-c");
  ASSERT_TRUE(WaitFor([&] { return run.Control("status").has_value(); }))
      << "Ctrl-C did not end the wait";
  EXPECT_EQ(run.Control("status"), "53");
  ExpectReportEmptyLineAndPrompt(run.Screen());
  EXPECT_EQ(run.Control("stty-after"), run.Control("stty-before"));
}

}  // namespace
}  // namespace trovelin

#else  // _WIN32

#include <gtest/gtest.h>

namespace trovelin {
namespace {

TEST(TerminalPromptTest, PosixHostOnly) {
  GTEST_SKIP() << "drives a POSIX terminal through tmux; the Windows console is tested "
                  "by tests/wine/console_prompt_test.sh";
}

}  // namespace
}  // namespace trovelin

#endif  // _WIN32
