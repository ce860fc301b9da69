#include "runtime/command_line.h"

#ifdef _WIN32
#include "platform/win32_process.h"
#include "platform/win32_text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <optional>

#include "errors/diagnostic.h"

#ifndef TROVELIN_VERSION
#error "the build sets TROVELIN_VERSION"
#endif

namespace trovelin {
namespace {

constexpr std::string_view kUsage =
    "Usage: trovelin [--help | --version]\n"
    "       trovelin --prepare EXPORT [-o FILE] [options]\n"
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
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "--prepare EXPORT reads a CSV or vCard export ('-': standard input) and\n"
    "writes the two-column list that a run imports, address.csv of the\n"
    "current folder (never over an existing file):\n"
    "  -o, --output=FILE      write FILE instead ('-': standard output)\n"
    "  --input-encoding=NAME  read the export as UTF-8, UTF-16LE, UTF-16BE,\n"
    "                         CP1252, CP850 or CP437 (guessed otherwise)\n"
    "  --encoding=NAME        write CP1252, CP850, CP437 or UTF-8 (the default)\n"
    "  --name-column=H        the name from column H (a header, or a number)\n"
    "  --email-column=H       the address from column H\n"
    "  --all-addresses        one line per address of a contact\n"
    "\n"
    "The manual: man trovelin (the error numbers, the text format, limits).\n";

CommandLineOutcome UsageError(std::string_view text) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::kUsageError;
  outcome.text = DiagnosticLine(std::string(text) + " (see trovelin --help)");
  outcome.status = kUsageErrorStatus;
  return outcome;
}

// The options of the prepare step that take a value.
enum class PrepareValue { kNone, kOutput, kInputEncoding, kEncoding, kNameColumn, kEmailColumn };

struct PrepareOption {
  std::string_view name;
  PrepareValue value;
};

constexpr PrepareOption kPrepareOptions[] = {
    {"--output", PrepareValue::kOutput},
    {"-o", PrepareValue::kOutput},
    {"--input-encoding", PrepareValue::kInputEncoding},
    {"--encoding", PrepareValue::kEncoding},
    {"--name-column", PrepareValue::kNameColumn},
    {"--email-column", PrepareValue::kEmailColumn},
    {"--all-addresses", PrepareValue::kNone},
    {"--prepare", PrepareValue::kNone},
};

// The option that `word` is (with its value after "=", if any), or null.
const PrepareOption* PrepareOptionOf(std::string_view word,
                                     std::optional<std::string_view>& value) {
  for (const PrepareOption& option : kPrepareOptions) {
    if (word == option.name) return &option;
    if (option.value != PrepareValue::kNone && word.size() > option.name.size() &&
        word.starts_with(option.name) && word[option.name.size()] == '=' &&
        option.name.starts_with("--")) {
      value = word.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

bool MentionsPrepare(std::span<const std::string_view> arguments) {
  for (const std::string_view word : arguments) {
    if (word == "--") return false;
    if (word == "--prepare") return true;
  }
  return false;
}

// Sets the value `text` of `option` (given as `word`) in `request`: the
// usage error's text when the value is refused.
std::optional<std::string> TakeValue(PrepareRequest& request, PrepareValue option,
                                     std::string_view word, const std::string& text) {
  switch (option) {
    case PrepareValue::kOutput:
      if (text.empty()) return "'" + std::string(word) + "' needs a file name";
      request.output_name = text;
      break;
    case PrepareValue::kInputEncoding:
      request.input_encoding = EncodingByName(text);
      if (!request.input_encoding) {
        return "unknown encoding '" + text +
               "' (UTF-8, UTF-16LE, UTF-16BE, CP1252, CP850 or CP437)";
      }
      break;
    case PrepareValue::kEncoding: {
      const std::optional<TextEncoding> encoding = EncodingByName(text);
      if (!encoding || *encoding == TextEncoding::kUtf16Le || *encoding == TextEncoding::kUtf16Be) {
        return "unknown list encoding '" + text + "' (CP1252, CP850, CP437 or UTF-8)";
      }
      request.output_encoding = *encoding;
      break;
    }
    case PrepareValue::kNameColumn: request.columns.name_column = text; break;
    case PrepareValue::kEmailColumn: request.columns.email_column = text; break;
    case PrepareValue::kNone:
      if (word == "--all-addresses") request.all_addresses = true;
      break;
  }
  return std::nullopt;
}

// Takes `word` as the export: the usage error's text when it is refused.
std::optional<std::string> TakeOperand(PrepareRequest& request, bool& has_export,
                                       std::string_view word, bool operands_only) {
  if (!operands_only && word.size() > 1 && word.front() == '-') {
    return "unknown option '" + std::string(word) + "'";
  }
  if (has_export) return "a second export '" + std::string(word) + "'";
  request.export_name = std::string(word);
  has_export = true;
  return std::nullopt;
}

CommandLineOutcome ReadPrepareLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::kPrepare;
  PrepareRequest& request = outcome.prepare;
  bool has_export = false;
  bool operands_only = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    std::optional<std::string_view> value;
    const PrepareOption* option =
        operands_only || word == "-" ? nullptr : PrepareOptionOf(word, value);
    std::optional<std::string> refused;
    if (option == nullptr && !operands_only && word == "--") {
      operands_only = true;
    } else if (option == nullptr) {
      refused = TakeOperand(request, has_export, word, operands_only);
    } else if (option->value != PrepareValue::kNone && !value && i + 1 >= arguments.size()) {
      refused = "'" + std::string(word) + "' needs a value";
    } else {
      if (option->value != PrepareValue::kNone && !value) value = arguments[++i];
      refused = TakeValue(request, option->value, word, std::string(value.value_or("")));
    }
    if (refused) return UsageError(*refused);
  }
  if (!has_export) return UsageError("--prepare needs an export: trovelin --prepare EXPORT");
  return outcome;
}

}  // namespace

std::string_view ProgramVersion() { return TROVELIN_VERSION; }

CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  if (arguments.empty()) return outcome;
  if (MentionsPrepare(arguments)) return ReadPrepareLine(arguments);
  const std::string_view first = arguments[0];
  if (arguments.size() == 1) {
    if (first == "--") return outcome;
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
  const bool first_accepted =
      first == "--" || first == "--help" || first == "-h" || first == "--version" || first == "-V";
  if (first_accepted && arguments.size() > 1) refused = arguments[1];
  const bool is_unknown_option = !first_accepted && refused.size() > 1 && refused.front() == '-';
  std::optional<std::string_view> value;
  if (is_unknown_option && PrepareOptionOf(refused, value) != nullptr) {
    return UsageError("'" + std::string(refused) + "' is an option of --prepare");
  }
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
