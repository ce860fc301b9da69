#include "runtime/command_line.h"

#include <optional>
#include <string>
#include <string_view>

#include "errors/diagnostic.h"
#include "platform/standard_streams.h"

#ifndef TROVELIN_VERSION
#error "the build sets TROVELIN_VERSION"
#endif

namespace trovelin {
namespace {

constexpr std::string_view kUsage =
    "Usage: trovelin [--help | --version]\n"
    "       trovelin [--check] [--new-only] [-C DIR]\n"
    "\n"
    "Imports the contact list address.csv of the current folder into the\n"
    "address book addrbook.nv, one five-line entry per contact, through the\n"
    "working file tmpaddr.txt:\n"
    "  addrbook.nv  read, then replaced in one step by the book with the new\n"
    "               entries; after a failure it is unchanged\n"
    "  address.csv  read, never changed: a header line, then one contact a\n"
    "               line, name and e-mail address split at the first comma;\n"
    "               at most 100 contacts a run\n"
    "  tmpaddr.txt  created or overwritten; left on disk\n"
    "\n"
    "On success nothing is written to standard output and the status is 0.\n"
    "A failure writes one report line to standard output and ends with the\n"
    "error number of the report as the status. Notes and the reason of a\n"
    "failure go to standard error.\n"
    "\n"
    "  --check        read the book and the list as a run would and change\n"
    "                 nothing: every finding on standard output, one a line,\n"
    "                 then what the run would do or the failure it would end\n"
    "                 with; the status is the one the run would end with. A\n"
    "                 full disk, a failing write, a folder in which no file\n"
    "                 may be made, or a file changed before the run cannot\n"
    "                 be foreseen\n"
    "  --new-only     leave out the contacts already in the book (a Name:\n"
    "                 line with the name, then an Email: line with the\n"
    "                 address) and the list's repeats; say which\n"
    "  -C DIR, --directory=DIR\n"
    "                 work in the folder DIR, as if started there\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "The manual: man trovelin (the error numbers, the text format, limits).\n";

}  // namespace

std::string_view ProgramVersion() { return TROVELIN_VERSION; }

namespace {

CommandLineOutcome UsageError(std::string_view text) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::kUsageError;
  outcome.text = DiagnosticLine(text);
  outcome.status = kUsageErrorStatus;
  return outcome;
}

CommandLineOutcome Refused(std::string_view word, bool is_option) {
  std::string text = is_option ? "unknown option '" : "unexpected argument '";
  text += word;
  text += "' (the program takes no argument; see trovelin --help)";
  return UsageError(text);
}

bool IsHelp(std::string_view word) { return word == "--help" || word == "-h"; }
bool IsVersion(std::string_view word) { return word == "--version" || word == "-V"; }

}  // namespace

CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  if (arguments.empty()) return outcome;
  const std::string_view first = arguments[0];
  if (IsHelp(first) || IsVersion(first)) {
    // Each stands alone: a second word is unexpected whatever it is.
    if (arguments.size() > 1) return Refused(arguments[1], false);
    outcome.action = CommandLineOutcome::Action::kShowText;
    if (IsHelp(first)) {
      outcome.text = kUsage;
    } else {
      outcome.text = "trovelin ";
      outcome.text += ProgramVersion();
      outcome.text += '\n';
    }
    return outcome;
  }
  RunOptions& run = outcome.run;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    constexpr std::string_view kDirectoryIs = "--directory=";
    if (word == "--") {
      // After "--" every word is an operand, and the run takes none.
      if (i + 1 < arguments.size()) return Refused(arguments[i + 1], false);
      break;
    }
    if (word == "--check") {
      run.check = true;
    } else if (word == "--new-only") {
      run.new_only = true;
    } else if (word == "-C" || word == "--directory") {
      if (i + 1 == arguments.size()) {
        return UsageError("option '" + std::string(word) +
                          "' needs a folder (see trovelin --help)");
      }
      run.directory = std::string(arguments[++i]);
    } else if (word.starts_with(kDirectoryIs)) {
      run.directory = std::string(word.substr(kDirectoryIs.size()));
    } else {
      const bool is_option =
          word.size() > 1 && word.front() == '-' && !IsHelp(word) && !IsVersion(word);
      return Refused(word, is_option);
    }
  }
  return outcome;
}

int ShowText(std::string_view text) {
  const std::optional<std::string> failure = WriteStandardStream(StandardStream::kOutput, text);
  if (!failure) return 0;
  WriteStandardStream(StandardStream::kError, DiagnosticLine("standard output: " + *failure));
  return kTextNotShownStatus;
}

}  // namespace trovelin
