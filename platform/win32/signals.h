// The break keys (Ctrl-C, Ctrl-Break) and the closing of the console window
// while break checking is on (the prepare step): they stop it cleanly
// before its new file is in place, and are held once it is. The twin of
// platform/posix/signals.h, whose SIGTERM and SIGHUP stand for them.
//
// Calling sequence: Win32Dos::GuardTemporaryFile sets the words and guards
// each temporary file once it is made (its first call installs the
// handler); MoveGuarded puts one in place; Delete of it (UnguardFile) ends
// its guard.
//
// The console calls the handler on a thread of its own. It takes the same
// lock as MoveGuarded, so that a break is either before a rename (the
// guarded files removed, one line on standard error, the process ended
// with the status of a break, 0xC000013A) or after it.
#ifndef TROVELIN_PLATFORM_WIN32_SIGNALS_H_
#define TROVELIN_PLATFORM_WIN32_SIGNALS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trovelin {

// The sentence said after "trovelin: Ctrl-C: "; until one is set, "the run
// stopped".
void SetBreakStoppedLine(std::string_view line);
// Guards the file at native path `path`; `puts_in_place`: once it is in
// place, breaks are held to the end of the run.
void GuardNativeFile(const std::wstring& path, bool puts_in_place);
void UnguardNativeFile(const std::wstring& path);
// Runs `move` (0, or the Win32 error of the failed move) for the file at
// `from`; for a guarded file under the handler's lock.
std::uint32_t MoveGuarded(const std::wstring& from, const std::function<std::uint32_t()>& move);

// What a break does now, but for ending the process: removes the guarded
// files and gives the line to say; empty (nothing removed) once the run's
// result is in place.
std::string StopForBreak();

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_SIGNALS_H_
