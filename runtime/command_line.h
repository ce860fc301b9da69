// The command line: what the words after the program's name ask for.
//
// The run takes no operand. Accepted, each alone: nothing or "--" (the
// import run), "--help" or "-h" (the usage text on standard output, status
// 0), "--version" or "-V" ("trovelin X.Y.Z" on standard output, status 0).
// Anything else, an abbreviation or a second word included, is a usage
// error: one line on standard error naming the first word not accepted and
// pointing at --help, status 2: "unknown option" for a first word that
// begins with "-", "unexpected argument" for any other word, and for every
// word after an accepted one. Every text ends its lines with LF.
//
// Reading the command line touches nothing: no file, no platform state.
// Only a kRun outcome goes on to StartRun.
#ifndef TROVELIN_RUNTIME_COMMAND_LINE_H_
#define TROVELIN_RUNTIME_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>

namespace trovelin {

// The status of a run stopped by a usage error.
inline constexpr int kUsageErrorStatus = 2;
// The status of a help or version text that could not be written.
inline constexpr int kTextNotShownStatus = 1;

struct CommandLineOutcome {
  enum class Action { kRun, kShowText, kUsageError };

  Action action = Action::kRun;
  // For kShowText, the text for standard output; for kUsageError, the line
  // for standard error.
  std::string text;
  // The status to end with when the action is not kRun.
  int status = 0;
  // For kRun: --backup.
  bool keep_backup = false;
};

// The outcome of the words `arguments` (argv[1] onwards).
CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments);

// Writes `text` (a kShowText outcome's) whole to standard output and gives
// 0; when the write fails (a full disk, a closed pipe), says so on standard
// error ("trovelin: standard output: No space left on device") and gives
// kTextNotShownStatus.
int ShowText(std::string_view text);

// The version the build sets, "X.Y.Z".
std::string_view ProgramVersion();

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_COMMAND_LINE_H_
