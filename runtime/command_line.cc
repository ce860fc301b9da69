#include "runtime/command_line.h"

#ifdef _WIN32
#include "platform/win32_process.h"
#include "platform/win32_text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "errors/diagnostic.h"

#ifndef TROVELIN_VERSION
#error "the build sets TROVELIN_VERSION"
#endif

namespace trovelin {
namespace {

constexpr std::string_view kUsage =
    "Usage: trovelin [--help | --version]\n"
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
    "The book must exist; a first book is an empty file: touch addrbook.nv\n"
    "(Windows: if not exist addrbook.nv type nul > addrbook.nv).\n"
    "\n"
    "On success nothing is written to standard output and the status is 0.\n"
    "A failure writes one report line to standard output and ends with the\n"
    "error number of the report as the status. Notes and the reason of a\n"
    "failure go to standard error.\n"
    "\n"
    "      --backup   keep the book that the run replaces as addrbook.nv~\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "The manual: man trovelin (the error numbers, the text format, limits).\n";

}  // namespace

std::string_view ProgramVersion() { return TROVELIN_VERSION; }

CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  if (arguments.empty()) return outcome;
  const std::string_view first = arguments[0];
  if (arguments.size() == 1) {
    if (first == "--") return outcome;
    if (first == "--backup") {
      outcome.keep_backup = true;
      return outcome;
    }
    if (first == "--help" || first == "-h") {
      outcome.action = CommandLineOutcome::Action::kShowText;
      outcome.text = kUsage;
      return outcome;
    }
    if (first == "--version" || first == "-V") {
      outcome.action = CommandLineOutcome::Action::kShowText;
      outcome.text = "trovelin ";
      outcome.text += ProgramVersion();
      outcome.text += '\n';
      return outcome;
    }
  }
  // The first word not accepted: a word of its own that is not one of the
  // above, or the second word after an accepted one. A second word is
  // unexpected whatever it is (a known option too, and after "--" every word
  // is an operand); a first word that looks like an option is unknown.
  std::string_view refused = first;
  const bool first_accepted = first == "--" || first == "--backup" || first == "--help" ||
                              first == "-h" || first == "--version" || first == "-V";
  if (first_accepted && arguments.size() > 1) refused = arguments[1];
  const bool is_unknown_option = !first_accepted && refused.size() > 1 && refused.front() == '-';
  std::string text;
  text += is_unknown_option ? "unknown option '" : "unexpected argument '";
  text += refused;
  text += "' (the program takes no argument; see trovelin --help)";
  outcome.action = CommandLineOutcome::Action::kUsageError;
  outcome.text = DiagnosticLine(text);
  outcome.status = kUsageErrorStatus;
  return outcome;
}

#ifdef _WIN32
int ShowText(std::string_view text) {
  // Through the standard handle, as the bytes stand: the C runtime's text
  // mode would put a CR before each LF.
  const std::uint32_t error = Win32WriteStandard(false, text);
  if (error == 0) return 0;
  Win32WriteStandard(true, DiagnosticLine("standard output: " + Win32ErrorText(error)));
  return kTextNotShownStatus;
}
#else
int ShowText(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing and gives no reason is a full device.
      const int reason = put < 0 ? errno : ENOSPC;
      const std::string line =
          DiagnosticLine(std::string("standard output: ") + std::strerror(reason));
      [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, line.data(), line.size());
      return kTextNotShownStatus;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}
#endif

}  // namespace trovelin
