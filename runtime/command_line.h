// The command line: what the words after the program's name ask for.
//
// The run takes no operand. Accepted alone: "--help" or "-h" (the usage
// text on standard output, status 0), "--version" or "-V" ("trovelin
// X.Y.Z" on standard output, status 0). Accepted for a run, in any order,
// each at most once or more: "--check" (or "-n", "--dry-run"),
// "--new-only", "--backup", "-C DIR",
// "--directory=DIR" and "--directory DIR" (the last one given counts), and
// "--" after them, which ends the options. Anything else, an abbreviation
// included, is a usage error: one line on standard error naming the first
// word not accepted and pointing at --help, status 2: "unknown option" for
// a word that begins with "-" where an option may stand, "unexpected
// argument" for any other word, for every word after "--", "--help" or
// "--version" and for those two after a run's option; "-C" or
// "--directory" without a folder after it: "option '-C' needs a folder".
// Every text ends its lines with LF.
//
// The prepare step (exports/prepare_run.h): "--prepare EXPORT" and its
// options, in any order: "-o FILE" or "--output=FILE", "--input-encoding=
// NAME", "--encoding=NAME" (CP1252, CP850, CP437 or UTF-8),
// "--name-column=H", "--email-column=H", "--all-addresses"; a value may
// also be the next word ("--output FILE"). "-" is an operand, and after
// "--" every word is one. A usage error names what is wrong: no export, a
// second export, an option without its value, an unknown encoding, an
// option of the step without "--prepare". "-C DIR" and "--directory=DIR"
// work there too: the step then works in DIR, and EXPORT and FILE are
// names from there.
//
// The export (runtime/export_run.h): "--export" or "--export=FORMAT" (vcard,
// csv, list or ldif, case ignored; vcard when not given) and its options,
// in any order: "-o FILE", "--output=FILE" or "--output FILE" ("-":
// standard output, the default), "--force" or "-f" (replace an export made
// before), "-C DIR" and "--directory=DIR". It takes no operand. A usage
// error names what is wrong: an unknown format, an option without its
// value, an option of a run or of --prepare, --export with --prepare.
//
// Reading the command line touches nothing: no file, no platform state.
// Only a kRun outcome goes on to StartRun.
#ifndef TROVELIN_RUNTIME_COMMAND_LINE_H_
#define TROVELIN_RUNTIME_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exports/book_export.h"
#include "exports/prepare_run.h"

namespace trovelin {

// The status of a run stopped by a usage error.
inline constexpr int kUsageErrorStatus = 2;
// The status of a help or version text that could not be written.
inline constexpr int kTextNotShownStatus = 1;

// What the words ask of a run.
struct RunOptions {
  bool check = false;     // --check: tell what a run would do, change nothing
  bool new_only = false;  // --new-only: leave out contacts already imported
  bool quiet = false;     // -q: no notes on standard error, only a failure's lines
  bool verbose = false;   // -v: a summary line on standard error after success
  bool backup = false;    // --backup[=CONTROL] or --suffix: keep the book replaced
  std::optional<std::string> backup_control{};  // CONTROL, a word that names a kind
  std::optional<std::string> backup_suffix{};   // --suffix=SUFFIX
  // -C: the folder to run in, as if started there.
  std::optional<std::string> directory{};
};

struct CommandLineOutcome {
  enum class Action { kRun, kShowText, kUsageError, kPrepare, kExport };

  Action action = Action::kRun;
  // For kShowText, the text for standard output; for kUsageError, the line
  // for standard error.
  std::string text;
  // The status to end with when the action is not kRun.
  int status = 0;
  // For kRun, and the folder (-C) for kPrepare and kExport too.
  RunOptions run;
  // For kPrepare, what the step is asked to do.
  PrepareRequest prepare;
  // For kExport, what the export is asked to write.
  ExportRequest book_export;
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
