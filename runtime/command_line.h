// The command line: what the words after the program's name ask for.
//
// The run takes no operand. Accepted, each alone: nothing or "--" (the
// import run), "--help" or "-h" (the usage text on standard output, status
// 0), "--version" or "-V" ("trovelin X.Y.Z" on standard output, status 0).
// Anything else, an abbreviation or a second word included, is a usage
// error: one line on standard error naming the first word not accepted and
// pointing at --help, status 2. Every text ends its lines with LF.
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

struct CommandLineOutcome {
  enum class Action { kRun, kShowText, kUsageError };

  Action action = Action::kRun;
  // For kShowText, the text for standard output; for kUsageError, the line
  // for standard error.
  std::string text;
  // The status to end with when the action is not kRun.
  int status = 0;
};

// The outcome of the words `arguments` (argv[1] onwards).
CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments);

// The version the build sets, "X.Y.Z".
std::string_view ProgramVersion();

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_COMMAND_LINE_H_
