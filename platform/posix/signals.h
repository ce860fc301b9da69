// The requests to end the process (SIGTERM, SIGHUP) during a run of the POSIX
// host: they stop the run cleanly before the new file is in place, and are
// held once it is.
//
// Calling sequence: InstallTerminationHandlers once the process is set up;
// SetStoppedLine the run's words; GuardFile each temporary file once it is
// made; RenameGuarded to put it in place (or UnguardFile once it is removed); HeldTermination at
// the end of the run; RestoreTerminationHandlers when the host goes away.
//
// A request before the rename removes the guarded file (if any), writes one
// line on standard error, and ends the process by that same signal (its
// default action restored and the signal raised again, so that a shell sees
// 128 + N). A request that comes once the rename is done is held: the run
// ends as it would have, and HeldTermination names it.
#ifndef TROVELIN_PLATFORM_POSIX_SIGNALS_H_
#define TROVELIN_PLATFORM_POSIX_SIGNALS_H_

#include <functional>
#include <string>
#include <string_view>

namespace trovelin {

void InstallTerminationHandlers();
void RestoreTerminationHandlers();

// The sentence said after "trovelin: SIGNAL: " when a request ends the
// run; until one is set, "the run stopped". Longer ones are cut.
void SetStoppedLine(std::string_view line);
// Guards the file at host path `path` (it is copied), beside any others
// (up to four). `puts_in_place`: its rename puts the run's result in place,
// and requests are held from then on. A path longer than the system's
// longest is not guarded.
void GuardFile(const std::string& path, bool puts_in_place);
// The file at `path` is no longer guarded (removed, or never made).
void UnguardFile(const std::string& path);
// Whether `path` is a guarded file.
bool GuardsFile(const std::string& path);
// Runs `rename`, the rename of the file at host path `from` to `to` (0, or
// the errno of the failed rename), and gives its answer. For a guarded
// file whose rename puts the run's result in place, a request that comes
// during it looks whether the rename is done, so that it is either before
// it (the file removed) or after it (held from then on); once it succeeds
// its guard is over.
int RenameGuarded(const std::string& from, const std::string& to,
                  const std::function<int()>& rename);

// The request held once the file was in place: "SIGTERM" or "SIGHUP";
// empty when none came.
std::string HeldTermination();

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_SIGNALS_H_
