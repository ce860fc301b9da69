// RunProgram: one whole run of a built program, as a user's shell starts
// it, for the tests of the real binary.
//
// The run goes through std::system and one generated shell line: it enters
// the given directory, adds and removes environment variables, puts
// standard input on /dev/null or a file, standard output on a capture file
// or closes it, puts standard error on a capture file, optionally drops to
// another user (setpriv, util-linux), optionally bounds the address space
// of its processes, and bounds the run by `timeout`. The
// capture files live in a directory of their own, so that the run's
// directory holds only what the program made.
#ifndef TROVELIN_TESTS_SUPPORT_PROGRAM_RUN_H_
#define TROVELIN_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovelin {

// The user and group that a run as another user takes (nobody, nogroup).
inline constexpr int kOtherUserId = 65534;

// The status that `timeout` gives a run that it had to end.
inline constexpr int kTimedOutStatus = 124;

struct ProgramRunOptions {
  // The words after the program's name, each passed as it stands.
  std::vector<std::string> arguments;
  // "NAME", "value" pairs put into the run's environment.
  std::vector<std::pair<std::string, std::string>> added_environment;
  // Names taken out of the run's environment.
  std::vector<std::string> removed_environment;
  // Standard input from this file; from /dev/null when not given.
  std::optional<std::filesystem::path> standard_input_file;
  // Standard output closed (">&-") instead of captured.
  bool standard_output_is_closed = false;
  // Standard output to this file (such as /dev/full) instead of captured.
  std::optional<std::filesystem::path> standard_output_file;
  // The run as kOtherUserId with no supplementary groups. The caller makes
  // the directory and its files reachable for that user.
  bool runs_as_other_user = false;
  // The run is ended after this many seconds (status kTimedOutStatus).
  int timeout_seconds = 10;
  // The file mode creation mask of the run, e.g. 022.
  int umask = 022;
  // The address space of each process of the run bounded to this many KiB
  // (ulimit -v).
  std::optional<int> address_space_kib;
};

struct ProgramRunResult {
  // The exit status; kTimedOutStatus when the time ran out, 127 when the
  // program could not be started, -1 when the shell line itself failed.
  int exit_status = -1;
  std::string standard_output;  // empty when it was closed or sent to a file
  std::string standard_error;
};

// Runs `program` (an absolute path) with `directory` as its current
// directory, and gives back its status and what it wrote.
ProgramRunResult RunProgram(const std::filesystem::path& program,
                            const std::filesystem::path& directory,
                            const ProgramRunOptions& options = {});

// True when setpriv is there and kOtherUserId may execute `program`: the
// condition for a run with runs_as_other_user.
bool OtherUserCanRun(const std::filesystem::path& program);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_PROGRAM_RUN_H_
