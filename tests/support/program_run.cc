/*
 * Runs a program by building one shell line, handing it to std::system and reading the results
 * back from files. RunProgram makes a directory for the captures, puts the options together in the
 * order in which the shell must meet them, and reads status and streams before that directory is
 * removed. OtherUserCanRun probes with the same user prefix that a run uses, so its answer fits
 * such a run.
 */
#include "tests/support/program_run.h"

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "tests/support/scoped_temp_dir.h"

namespace trovelin {
namespace {

// One word for the shell, taken literally: single quotes, and each single
// quote of `text` as '\''.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes: the word is closed, an escaped quote is added
      // and a new word part is opened, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string OtherUserPrefix() {
  const std::string id = std::to_string(kOtherUserId);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramRunResult RunProgram(const std::filesystem::path& program,
                            const std::filesystem::path& directory,
                            const ProgramRunOptions& options) {
  const ScopedTempDir capture;
  const std::filesystem::path output = capture.PathOf("stdout");
  const std::filesystem::path errors = capture.PathOf("stderr");
  const std::filesystem::path status = capture.PathOf("status");

  char mask[8];
  // The shell reads the mask as octal: 022, which is 18 in decimal, must be printed as "022".
  std::snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(options.umask) & 0777u);
  std::string line = "umask " + std::string(mask) + " && ";
  if (options.address_space_kib) {
    line += "ulimit -v " + std::to_string(*options.address_space_kib) + " && ";
  }
  line += "cd " + Quoted(directory.string()) + " && env";
  for (const std::string& name : options.removed_environment) line += " -u " + Quoted(name);
  for (const auto& [name, value] : options.added_environment) {
    std::string assignment = name + "=";
    assignment += value;
    line += " " + Quoted(assignment);
  }
  line += " timeout -k 5 " + std::to_string(options.timeout_seconds) + " ";
  // The shell opens the redirected files before setpriv changes the user, so the captures need no
  // rights for that user.
  if (options.runs_as_other_user) line += OtherUserPrefix();
  line += Quoted(program.string());
  for (const std::string& argument : options.arguments) line += " " + Quoted(argument);
  line += " <" + Quoted(options.standard_input_file ? options.standard_input_file->string()
                                                    : std::string("/dev/null"));
  if (options.standard_output_is_closed) {
    line += " >&-";
  } else {
    line += " >" + Quoted(options.standard_output_file ? options.standard_output_file->string()
                                                       : output.string());
  }
  line += " 2>" + Quoted(errors.string());
  // The status goes through a file: reading it from std::system's result
  // would need the POSIX wait macros.
  line += "; echo $? >" + Quoted(status.string());

  ProgramRunResult result;
  // -1 means that no shell could be started, and exit_status keeps its initial -1. It also keeps
  // it when the status file is missing or empty.
  if (std::system(line.c_str()) == -1) return result;
  const std::string status_text = ReadAll(status);
  if (!status_text.empty()) result.exit_status = std::atoi(status_text.c_str());
  result.standard_output = ReadAll(output);
  result.standard_error = ReadAll(errors);
  return result;
}

bool OtherUserCanRun(const std::filesystem::path& program) {
  const std::string line = "command -v setpriv >/dev/null 2>&1 && " + OtherUserPrefix() +
                           "test -x " + Quoted(program.string()) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace trovelin
