/*
 * Turns the words of the command line into one CommandLineOutcome: a run, a prepare step, an
 * export, a text to show or a usage error. ReadCommandLine looks for --export and then --prepare
 * anywhere before "--", and hands all the words to the reader of that mode. A reader goes from
 * left to right and stops at the first word it refuses. The Take helpers fill the request and
 * return the text of a refusal, or nothing when the word is accepted; those that are given `i` by
 * reference move it past a value in the next word.
 */
#include "runtime/command_line.h"

#include <optional>
#include <string>
#include <string_view>

#include "errors/diagnostic.h"
#include "linefile/backup_name.h"
#include "platform/standard_streams.h"

#ifndef TROVELIN_VERSION
#error "the build sets TROVELIN_VERSION"
#endif

namespace trovelin {
namespace {

// --help shows this text as it stands. Nothing ties it to the option table and the readers below,
// so a change to an option has to be made in both places.
constexpr std::string_view kUsage =
    "Usage: trovelin [--help | --version]\n"
    "       trovelin [-n | --check] [--new-only] [--backup[=CONTROL]] [-q | -v]\n"
    "                [-C DIR]\n"
    "       trovelin --prepare EXPORT [-o FILE] [options] [-C DIR]\n"
    "       trovelin --export[=FORMAT] [-o FILE] [--force] [-C DIR]\n"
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
    "  -n, --check, --dry-run\n"
    "                 read the book and the list as a run would and change\n"
    "                 nothing: every finding on standard output, one a line,\n"
    "                 then what the run would do or the failure it would end\n"
    "                 with; the status is the run's error number, else 1 when\n"
    "                 a finding means wrong entries (a whole export, a name\n"
    "                 cut at a comma, a line break in a line, no @, no name),\n"
    "                 else 0. A full disk, a failing write, a folder in which\n"
    "                 no file may be made, or a file changed before the run\n"
    "                 cannot be foreseen\n"
    "  --new-only     leave out the contacts already in the book (a Name:\n"
    "                 line with the name, then an Email: line with the\n"
    "                 address; the address in any case, the name's words in\n"
    "                 any case and order) and the list's repeats; say which\n"
    "  --backup[=CONTROL]\n"
    "                 keep the book that the run replaces: CONTROL is none\n"
    "                 or off (no backup), simple or never (addrbook.nv~),\n"
    "                 numbered or t (addrbook.nv.~N~), existing or nil\n"
    "                 (numbered if there are numbered backups, else simple);\n"
    "                 without it VERSION_CONTROL, else existing\n"
    "  --suffix=SUFFIX\n"
    "                 a simple backup is addrbook.nv + SUFFIX (default\n"
    "                 SIMPLE_BACKUP_SUFFIX, else ~); implies --backup\n"
    "  -q, --quiet    no notes on standard error, only the lines of a failure\n"
    "  -v, --verbose  after a run that went through, one line on standard\n"
    "                 error: the contacts imported, those already there, the\n"
    "                 book's entries and how much of the string space it took\n"
    "  -C DIR, --directory=DIR\n"
    "                 work in the folder DIR, as if started there\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options; no word may follow\n"
    "\n"
    "--prepare EXPORT reads a CSV, vCard or LDIF export ('-': standard input)\n"
    "and writes the two-column list that a run imports, address.csv of the\n"
    "current folder (never over an existing file):\n"
    "  -o, --output=FILE      write FILE instead ('-': standard output)\n"
    "  --input-encoding=NAME  read the export as UTF-8, UTF-16LE, UTF-16BE or a\n"
    "                         code page: ISO-8859-1 to -16, CP1250 to CP1258,\n"
    "                         CP437, CP850, CP852, CP866, MAC-ROMAN, KOI8-R,\n"
    "                         KOI8-U (guessed otherwise)\n"
    "  --encoding=NAME        write the list in UTF-8 or a code page (by default\n"
    "                         as the address book beside it is, else UTF-8)\n"
    "  --name-column=H        the name from column H (a header, or a number;\n"
    "                         given again, the columns joined by a blank)\n"
    "  --email-column=H       the address from column H\n"
    "  --all-addresses        one line per address of a contact\n"
    "  -q, --quiet            no notes, only the lines of a failure\n"
    "  -f, --force            replace a list that --prepare made before (its\n"
    "                         first line Name,E-mail); no other file\n"
    "\n"
    "--export[=FORMAT] reads addrbook.nv as a run does, changing nothing, and\n"
    "writes its entries in UTF-8 to standard output, as FORMAT:\n"
    "  vcard   vCard 4.0 (the default)\n"
    "  csv     CSV for spreadsheets: Name,E-mail,Alias\n"
    "  list    the two-column list that a run imports\n"
    "  ldif    LDIF, for directories and mail clients\n"
    "  -o, --output=FILE  write FILE instead (never over an existing file)\n"
    "  -f, --force        replace FILE when it is an export made before\n"
    "\n"
    "The manual: man trovelin (the error numbers, the text format, limits).\n";

// A usage error whose line is `text` as it stands.
CommandLineOutcome UsageLine(std::string_view text) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::kUsageError;
  // `text` goes in without a line end or program name of its own; DiagnosticLine gives it the form
  // of the other diagnostics.
  outcome.text = DiagnosticLine(text);
  outcome.status = kUsageErrorStatus;
  return outcome;
}

// These prefixes include the "=", so what follows their length is the value: "--suffix=.bak" gives
// ".bak". Nothing may follow, and then the value is empty.
constexpr std::string_view kDirectoryIs = "--directory=";
constexpr std::string_view kBackupIs = "--backup=";
constexpr std::string_view kSuffixIs = "--suffix=";

// Knows the forms whose folder is the next word. "--directory=DIR" is matched apart by its prefix,
// and "-CDIR" in one word is not recognised.
bool IsDirectoryOption(std::string_view word) { return word == "-C" || word == "--directory"; }

CommandLineOutcome DirectoryWithoutFolder(std::string_view word) {
  return UsageLine("option '" + std::string(word) + "' needs a folder (see trovelin --help)");
}

// A usage error that points at --help.
CommandLineOutcome UsageError(std::string_view text) {
  return UsageLine(std::string(text) + " (see trovelin --help)");
}

// The options of the prepare step that take a value.
enum class PrepareValue { kNone, kOutput, kInputEncoding, kEncoding, kNameColumn, kEmailColumn };

// `value` says what the option's value sets. kNone marks an option without a value, and TakeValue
// then tells such options apart by the word itself.
struct PrepareOption {
  std::string_view name;
  PrepareValue value;
};

// The export reader and Refused search this table too, to say that an option belongs to another
// step. --prepare is listed so that its own reader accepts it at any place; it sets nothing.
constexpr PrepareOption kPrepareOptions[] = {
    {"--output", PrepareValue::kOutput},
    {"-o", PrepareValue::kOutput},
    {"--input-encoding", PrepareValue::kInputEncoding},
    {"--encoding", PrepareValue::kEncoding},
    {"--name-column", PrepareValue::kNameColumn},
    {"--email-column", PrepareValue::kEmailColumn},
    {"--all-addresses", PrepareValue::kNone},
    {"--force", PrepareValue::kNone},
    {"-f", PrepareValue::kNone},
    {"--quiet", PrepareValue::kNone},
    {"-q", PrepareValue::kNone},
    {"--prepare", PrepareValue::kNone},
};

// The option that `word` is (with its value after "=", if any), or null.
const PrepareOption* PrepareOptionOf(std::string_view word,
                                     std::optional<std::string_view>& value) {
  for (const PrepareOption& option : kPrepareOptions) {
    // On a whole match `value` stays unset, which tells the caller to look for the value in the
    // next word.
    if (word == option.name) return &option;
    // Only long options with a value take "=". "--output=list.csv" matches "--output" with '=' at
    // index 8 and yields "list.csv"; "--encoding=" yields a value that is set but empty. "-o=x"
    // and "--force=1" match nothing and end as unknown options.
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
    // Words after "--" are operands, so a --prepare among them does not choose the mode.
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
      // The member is set before it is tested; that does no harm, because a refusal makes the
      // caller drop the whole request.
      request.input_encoding = EncodingByName(text);
      if (!request.input_encoding) {
        return "unknown encoding '" + text + "' (UTF-8, UTF-16LE, UTF-16BE or a code page: " +
               std::string(CodePageOptionsShown()) + ")";
      }
      break;
    case PrepareValue::kEncoding: {
      const std::optional<TextEncoding> encoding = EncodingByName(text);
      // UTF-16 is known by name and accepted for reading an export, but not for writing the list.
      if (!encoding || *encoding == TextEncoding::kUtf16Le || *encoding == TextEncoding::kUtf16Be) {
        return "unknown list encoding '" + text +
               "' (UTF-8 or a code page: " + std::string(CodePageOptionsShown()) + ")";
      }
      request.output_encoding = *encoding;
      break;
    }
    // Name columns add up in the order given, while a repeated --email-column, like the other
    // options with a value, replaces the earlier one.
    case PrepareValue::kNameColumn: request.columns.name_columns.push_back(text); break;
    case PrepareValue::kEmailColumn: request.columns.email_column = text; break;
    case PrepareValue::kNone:
      // `text` is empty for these options. "--prepare" passes through here as well and matches
      // none of the tests.
      if (word == "--all-addresses") request.all_addresses = true;
      if (word == "--force" || word == "-f") request.force = true;
      if (word == "--quiet" || word == "-q") request.quiet = true;
      break;
  }
  return std::nullopt;
}

bool IsCheck(std::string_view word) {
  return word == "--check" || word == "-n" || word == "--dry-run";
}

// The options of a run, which --prepare knows but does not take.
bool IsRunOption(std::string_view word) {
  // Serves only to word a refusal better than "unknown option". -q and --quiet are not listed
  // because --prepare takes them itself.
  return IsCheck(word) || word == "--new-only" || word == "-v" || word == "--verbose" ||
         word == "--backup" || word.starts_with("--backup=") || word == "--suffix" ||
         word.starts_with("--suffix=");
}

// Takes `word` as the export: the usage error's text when it is refused.
std::optional<std::string> TakeOperand(PrepareRequest& request, bool& has_export,
                                       std::string_view word, bool operands_only) {
  // A lone "-" is an operand, and so is any word once "--" has been seen, even one that begins
  // with '-'.
  if (!operands_only && word.size() > 1 && word.front() == '-') {
    // The options of a run are known, only not here.
    if (IsRunOption(word)) {
      return "'" + std::string(word) + "' is an option of a run, not of --prepare";
    }
    return "unknown option '" + std::string(word) + "'";
  }
  // Exactly one export is taken: a second is refused here, and a missing one after the loop in
  // ReadPrepareLine.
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
    // After "--" the table is not searched, so every later word reaches TakeOperand.
    const PrepareOption* option =
        operands_only || word == "-" ? nullptr : PrepareOptionOf(word, value);
    std::optional<std::string> refused;
    // Only the first "--" ends the options. A second one is an operand, which names an export
    // called "--".
    if (option == nullptr && !operands_only && word == "--") {
      operands_only = true;
    } else if (!operands_only && IsDirectoryOption(word)) {
      if (i + 1 == arguments.size()) return DirectoryWithoutFolder(word);
      // The next word is taken as the folder whatever it looks like, even if it begins with '-'.
      outcome.run.directory = std::string(arguments[++i]);
    } else if (!operands_only && word.starts_with(kDirectoryIs)) {
      outcome.run.directory = std::string(word.substr(kDirectoryIs.size()));
    } else if (option == nullptr) {
      refused = TakeOperand(request, has_export, word, operands_only);
    } else if (option->value != PrepareValue::kNone && !value && i + 1 >= arguments.size()) {
      refused = "'" + std::string(word) + "' needs a value";
    } else {
      // The next word is the value even when it begins with '-', which is what lets "-o -"
      // through. The branch above has made sure that there is a next word.
      if (option->value != PrepareValue::kNone && !value) value = arguments[++i];
      refused = TakeValue(request, option->value, word, std::string(value.value_or("")));
    }
    if (refused) return UsageError(*refused);
  }
  // This can be told only after the last word, since the export may stand anywhere on the line.
  if (!has_export) return UsageError("--prepare needs an export: trovelin --prepare EXPORT");
  return outcome;
}

constexpr std::string_view kExportIs = "--export=";

// Matches the whole word or the prefix with its "=", so "--exports" does not choose the export
// mode.
bool IsExport(std::string_view word) { return word == "--export" || word.starts_with(kExportIs); }
bool IsForce(std::string_view word) { return word == "--force" || word == "-f"; }

bool MentionsExport(std::span<const std::string_view> arguments) {
  for (const std::string_view word : arguments) {
    // As with --prepare, the search ends at "--".
    if (word == "--") return false;
    if (IsExport(word)) return true;
  }
  return false;
}

// Takes "--export" or "--export=FORMAT": the usage error's text when the
// format is refused.
std::optional<std::string> TakeFormat(ExportRequest& request, std::string_view word) {
  if (word == "--export") {
    // Set explicitly because the last --export counts: "--export=csv --export" gives vCard.
    request.format = ExportFormat::kVcard;
    return std::nullopt;
  }
  const std::string_view name = word.substr(kExportIs.size());
  const BookFormat* format = BookFormatByName(name);
  if (format == nullptr) {
    return "unknown export format '" + std::string(name) + "' (" + BookFormatNames() + ")";
  }
  request.format = format->format;
  return std::nullopt;
}

// Takes the file of -o, --output=FILE or --output FILE (`arguments[i]`,
// `value` after its "="), moving `i` past a value in the next word: the
// usage error's text when it is refused.
std::optional<std::string> TakeOutput(ExportRequest& request,
                                      std::span<const std::string_view> arguments, std::size_t& i,
                                      std::optional<std::string_view> value) {
  // The option's word is copied before `i` moves, so that the message about an empty file name
  // still names the option and not its value.
  const std::string word(arguments[i]);
  if (!value && i + 1 == arguments.size()) return "'" + word + "' needs a value";
  if (!value) value = arguments[++i];
  // Catches both "--output=" and an empty word after "-o".
  if (value->empty()) return "'" + word + "' needs a file name";
  request.output_name = std::string(*value);
  return std::nullopt;
}

// The usage error's text for a word that an export does not take.
std::string NotOfExport(std::string_view word, const PrepareOption* option) {
  // The order of the tests matters: --prepare is in the option table too, and would otherwise be
  // called an option of --prepare by the next test.
  if (word == "--prepare") return "--prepare and --export are two steps: give one of them";
  if (option != nullptr)
    return "'" + std::string(word) + "' is an option of --prepare, not of --export";
  if (IsRunOption(word))
    return "'" + std::string(word) + "' is an option of a run, not of --export";
  // A lone "-" is not an option and falls through to the last message.
  if (word.size() > 1 && word.front() == '-') return "unknown option '" + std::string(word) + "'";
  return "unexpected argument '" + std::string(word) + "' (--export takes no operand)";
}

// The words of an export: --export, its options, -C, and "--" last.
CommandLineOutcome ReadExportLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::kExport;
  ExportRequest& request = outcome.book_export;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    std::optional<std::string_view> value;
    // Looked up for every word but used only after the export's own words have been tried. --force
    // is in the table without a value, and would be refused if the table came first.
    const PrepareOption* option = PrepareOptionOf(word, value);
    std::optional<std::string> refused;
    if (word == "--") {
      // After "--" every word is an operand, and the export takes none.
      if (i + 1 == arguments.size()) break;
      refused =
          "unexpected argument '" + std::string(arguments[i + 1]) + "' (--export takes no operand)";
    } else if (IsExport(word)) {
      refused = TakeFormat(request, word);
    } else if (IsForce(word)) {
      request.force = true;
    } else if (IsDirectoryOption(word)) {
      if (i + 1 == arguments.size()) return DirectoryWithoutFolder(word);
      outcome.run.directory = std::string(arguments[++i]);
    } else if (word.starts_with(kDirectoryIs)) {
      outcome.run.directory = std::string(word.substr(kDirectoryIs.size()));
    } else if (option == nullptr || option->value != PrepareValue::kOutput) {
      // Of the options in the table that reach this branch, only --output and -o are shared with
      // an export; NotOfExport words the refusal of the rest.
      refused = NotOfExport(word, option);
    } else {
      refused = TakeOutput(request, arguments, i, value);
    }
    if (refused) return UsageError(*refused);
  }
  return outcome;
}

// Words the refusal of `word` for a run. With `is_option` false the table is not searched, so
// "--force" after "--" is an unexpected argument and not an option of --prepare.
CommandLineOutcome Refused(std::string_view word, bool is_option) {
  std::optional<std::string_view> value;
  if (const PrepareOption* option = is_option ? PrepareOptionOf(word, value) : nullptr) {
    // The output and force options belong to both other steps, and the message then names both.
    return UsageError(
        "'" + std::string(word) + "' is an option of --prepare" +
        (option->value == PrepareValue::kOutput || IsForce(word) ? " and --export" : ""));
  }
  // A run takes no operand; --prepare and -C take theirs as options do.
  std::string text = is_option ? "unknown option '" : "unexpected argument '";
  text += word;
  text += is_option ? "' (see trovelin --help)" : "' (a run takes no operand; see trovelin --help)";
  // The text already points at --help inside its brackets, so it goes to UsageLine; UsageError
  // would add the hint a second time.
  return UsageLine(text);
}

bool IsHelp(std::string_view word) { return word == "--help" || word == "-h"; }
bool IsVersion(std::string_view word) { return word == "--version" || word == "-V"; }

bool IsBackupOption(std::string_view word) {
  return word == "--backup" || word.starts_with(kBackupIs) || word == "--suffix" ||
         word.starts_with(kSuffixIs);
}

// Takes the backup option at `i` (and its value after it, moving `i`):
// the usage error's text when it is refused.
std::optional<std::string> TakeBackupOption(RunOptions& run,
                                            std::span<const std::string_view> arguments,
                                            std::size_t& i) {
  const std::string_view word = arguments[i];
  // Every backup option asks for a backup, so --suffix alone is enough to keep one.
  run.backup = true;
  // Leaves a kind given earlier in place: "--backup=simple --backup" still means simple.
  if (word == "--backup") return std::nullopt;
  if (word.starts_with(kBackupIs)) {
    const std::string control(word.substr(kBackupIs.size()));
    // The kind is tested here but kept as a word; ChooseBackup looks it up again with the same
    // function when the run's backup is decided.
    if (!BackupControlByWord(control)) {
      return "unknown backup kind '" + control + "' (" + std::string(kBackupControlWords) + ")";
    }
    run.backup_control = control;
    return std::nullopt;
  }
  if (word == "--suffix" && i + 1 == arguments.size()) return "option '--suffix' needs a suffix";
  // `i` moves only for "--suffix SUFFIX". With "--suffix=SUFFIX" the value is in the same word,
  // and the next one is still to be read.
  const std::string suffix(word == "--suffix" ? arguments[++i] : word.substr(kSuffixIs.size()));
  if (!IsBackupSuffix(suffix)) {
    return "a backup suffix is not empty and holds no '/' or '\\': '" + suffix + "'";
  }
  run.backup_suffix = suffix;
  return std::nullopt;
}

// The words of a run: its options, and "--" after them.
CommandLineOutcome ReadRunLine(std::span<const std::string_view> arguments) {
  // The default action of the outcome stands for a run, so this reader sets only the run's
  // options, and a refusal returns an outcome of its own.
  CommandLineOutcome outcome;
  RunOptions& run = outcome.run;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "--") {
      // After "--" every word is an operand, and the run takes none.
      if (i + 1 < arguments.size()) return Refused(arguments[i + 1], false);
      break;
    }
    if (IsCheck(word)) {
      run.check = true;
    } else if (word == "--new-only") {
      run.new_only = true;
    } else if (word == "-q" || word == "--quiet") {
      run.quiet = true;
    } else if (word == "-v" || word == "--verbose") {
      run.verbose = true;
    } else if (IsBackupOption(word)) {
      // TakeBackupOption may move `i` onto the suffix, and the loop's own step then goes on to the
      // word after it.
      if (std::optional<std::string> refused = TakeBackupOption(run, arguments, i)) {
        return UsageError(*refused);
      }
    } else if (IsDirectoryOption(word)) {
      if (i + 1 == arguments.size()) return DirectoryWithoutFolder(word);
      run.directory = std::string(arguments[++i]);
    } else if (word.starts_with(kDirectoryIs)) {
      run.directory = std::string(word.substr(kDirectoryIs.size()));
    } else {
      // Help and version words get here only when they are not first on the line. They exist but
      // must stand alone, so "-n --help" reports '--help' as an unexpected argument rather than as
      // an unknown option.
      const bool is_option =
          word.size() > 1 && word.front() == '-' && !IsHelp(word) && !IsVersion(word);
      return Refused(word, is_option);
    }
  }
  return outcome;
}

}  // namespace

std::string_view ProgramVersion() { return TROVELIN_VERSION; }

CommandLineOutcome ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLineOutcome outcome;
  // No words at all means a plain run with the default options.
  if (arguments.empty()) return outcome;
  // --export is looked for first, so a line with both --export and --prepare reaches the export
  // reader, whose refusal says that they are two steps.
  if (MentionsExport(arguments)) return ReadExportLine(arguments);
  if (MentionsPrepare(arguments)) return ReadPrepareLine(arguments);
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
  return ReadRunLine(arguments);
}

// Returns the exit status: 0 when the text was written, else kTextNotShownStatus, so that a failed
// write of the help or version text does not pass for success.
int ShowText(std::string_view text) {
  const std::optional<std::string> failure = WriteStandardStream(StandardStream::kOutput, text);
  if (!failure) return 0;
  // The result of this write is ignored: if standard error fails as well, the status alone tells
  // of the failure.
  WriteStandardStream(StandardStream::kError, DiagnosticLine("standard output: " + *failure));
  return kTextNotShownStatus;
}

}  // namespace trovelin
