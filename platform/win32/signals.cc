/*
 * Keeps one locked list of temporary files, which the run edits and the console's handler thread
 * deletes on a break. The first call that sets the line or guards a file installs the handler. A
 * successful move takes its file off the list; if that entry puts the result in place, later
 * breaks no longer stop the run.
 */
#include "platform/win32/signals.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/standard_streams.h"
#include "platform/win32/dos.h"

namespace trovelin {
namespace {

// The exit status of a process that a break ended.
constexpr UINT kEndedByBreak = 0xC000013A;

struct Guarded {
  std::wstring path;
  bool puts_in_place = false;
};

// What the handler's thread and the run share, under `lock`.
struct BreakState {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<Guarded> files;
  std::string stopped = "the run stopped";
  // Never goes back to false once a move has set it.
  bool in_place = false;
  bool installed = false;
};

BreakState& State() {
  static BreakState state;
  return state;
}

// Holds the state's lock for its lifetime.
class Held {
 public:
  explicit Held(BreakState& state) : state_(state) { ::AcquireSRWLockExclusive(&state_.lock); }
  ~Held() { ::ReleaseSRWLockExclusive(&state_.lock); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  BreakState& state_;
};

// The caller holds the lock. An empty string means that the run goes on; otherwise the line is
// never empty, as it has fixed words around `stopped`. Clearing the list keeps a second call from
// deleting the same paths again.
std::string StopForBreakLocked(BreakState& state) {
  if (state.in_place) return {};
  for (const Guarded& file : state.files) ::DeleteFileW(file.path.c_str());
  state.files.clear();
  return "trovelin: Ctrl-C: " + state.stopped + "\n";
}

BOOL WINAPI EndOnBreak(DWORD type) {
  // FALSE hands other events to the next handler.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  BreakState& state = State();
  // Held to the end of the process: no rename may come after the removal.
  ::AcquireSRWLockExclusive(&state.lock);
  const std::string line = StopForBreakLocked(state);
  if (line.empty()) {
    ::ReleaseSRWLockExclusive(&state.lock);
    return TRUE;  // the result is in place: the run goes on to its end
  }
  WriteStandardStream(StandardStream::kError, line);
  ::ExitProcess(kEndedByBreak);
}

// Called with the lock held, so two threads cannot both find `installed` false.
void InstallOnce(BreakState& state) {
  if (state.installed) return;
  state.installed = true;
  ::SetConsoleCtrlHandler(EndOnBreak, TRUE);
}

}  // namespace

void SetBreakStoppedLine(std::string_view line) {
  BreakState& state = State();
  const Held held(state);
  InstallOnce(state);
  if (!line.empty()) state.stopped = std::string(line);
}

void GuardNativeFile(const std::wstring& path, bool puts_in_place) {
  BreakState& state = State();
  const Held held(state);
  InstallOnce(state);
  // One entry per path: guarding a path again replaces its flag.
  std::erase_if(state.files, [&](const Guarded& file) { return file.path == path; });
  state.files.push_back({path, puts_in_place});
}

void UnguardNativeFile(const std::wstring& path) {
  BreakState& state = State();
  const Held held(state);
  std::erase_if(state.files, [&](const Guarded& file) { return file.path == path; });
}

// The lock is held while `move` runs, which keeps `file` valid. `move` must not call the guard
// functions here: an SRW lock is not recursive, and the thread would wait for itself. After a
// failed move the guard stays, so a break still removes the file.
std::uint32_t MoveGuarded(const std::wstring& from, const std::function<std::uint32_t()>& move) {
  BreakState& state = State();
  const Held held(state);
  const auto file = std::find_if(state.files.begin(), state.files.end(),
                                 [&](const Guarded& guarded) { return guarded.path == from; });
  const std::uint32_t error = move();
  if (error == 0 && file != state.files.end()) {
    if (file->puts_in_place) state.in_place = true;
    state.files.erase(file);
  }
  return error;
}

std::string StopForBreak() {
  BreakState& state = State();
  const Held held(state);
  return StopForBreakLocked(state);
}

void Win32Dos::GuardTemporaryFile(const TemporaryGuard& guard) {
  // Comes before the checks of the path, so a guard with an empty path still sets the line.
  SetBreakStoppedLine(guard.stopped);
  if (guard.path.empty()) return;
  const std::wstring path = NativePath(guard.path);
  if (path.empty()) return;
  if (guard.release) {
    UnguardNativeFile(path);
    return;
  }
  GuardNativeFile(path, guard.puts_in_place);
}

}  // namespace trovelin
