#include "platform/posix/signals.h"

#include "platform/posix/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace trovelin {
namespace {

// What the handler reads. It runs on the run's one thread, at any point: it
// touches only these. A slot's path is written while the slot is not in
// use, then the slot taken in one store, so that the handler always finds
// whole paths without the requests being blocked; the line said works the
// same way with two buffers, the one in use and the next.
enum State : int { kRunning, kInPlace };
constexpr int kSlots = 4;
constexpr std::size_t kLineBytes = 512;
volatile std::sig_atomic_t state = kRunning;
volatile std::sig_atomic_t held = 0;  // the signal held once in place
// Per slot: 0 free, 1 guarded, 2 guarded and its rename puts the run's
// result in place.
volatile std::sig_atomic_t slot_use[kSlots] = {};
char paths[kSlots][PATH_MAX] = {};
// The slot whose rename is under way, and the name it goes to: a request
// then looks whether the rename is done.
volatile std::sig_atomic_t renaming = -1;
char renamed_to[PATH_MAX] = {};
volatile std::sig_atomic_t line_in_use = -1;  // the buffer of the line said
char lines[2][kLineBytes] = {};
constexpr char kNoLine[] = "the run stopped";

struct sigaction saved_terminate {};
struct sigaction saved_hang_up {};

sigset_t Requests() {
  sigset_t requests;
  sigemptyset(&requests);
  sigaddset(&requests, SIGTERM);
  sigaddset(&requests, SIGHUP);
  return requests;
}

void Say(const char* text) {
  [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Whether the rename under way has put the result in place: the temporary
// name is gone, or (the second-name way of a rename that never replaces)
// the new name is that same file already.
bool RenameDone() {
  const int slot = renaming;
  if (slot < 0) return false;
  struct stat temporary {};
  if (::lstat(paths[slot], &temporary) != 0) return errno == ENOENT;
  struct stat target {};
  return ::lstat(renamed_to, &target) == 0 && target.st_dev == temporary.st_dev &&
         target.st_ino == temporary.st_ino;
}

// Only async-signal-safe calls: lstat, unlink, write, sigaction,
// sigprocmask, raise.
void OnRequest(int signal) {
  const int saved_errno = errno;
  if (state == kInPlace || RenameDone()) {
    state = kInPlace;
    if (held == 0) held = signal;
    errno = saved_errno;
    return;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_use[slot] != 0) ::unlink(paths[slot]);
  }
  Say(signal == SIGTERM ? "trovelin: SIGTERM: " : "trovelin: SIGHUP: ");
  Say(line_in_use >= 0 ? lines[line_in_use] : kNoLine);
  Say("\n");
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // The default action ends the process here.
  ::raise(signal);
}

// The slot that guards `path`, or -1.
int SlotOf(const std::string& path) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_use[slot] != 0 && path == static_cast<const char*>(paths[slot])) return slot;
  }
  return -1;
}

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnRequest;
  action.sa_mask = Requests();
  // A request never breaks a call off: the run's calls are not retried.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &saved_terminate);
  ::sigaction(SIGHUP, &action, &saved_hang_up);
}

void RestoreTerminationHandlers() {
  ::sigaction(SIGTERM, &saved_terminate, nullptr);
  ::sigaction(SIGHUP, &saved_hang_up, nullptr);
  for (volatile std::sig_atomic_t& use : slot_use) use = 0;
  line_in_use = -1;
  state = kRunning;
  held = 0;
}

void SetStoppedLine(std::string_view line) {
  if (line.empty()) return;
  const int next = line_in_use == 0 ? 1 : 0;
  const std::size_t size = std::min(line.size(), kLineBytes - 1);
  std::memcpy(lines[next], line.data(), size);
  lines[next][size] = '\0';
  line_in_use = next;
}

void GuardFile(const std::string& path, bool puts_in_place) {
  if (path.empty() || path.size() >= sizeof paths[0]) return;
  UnguardFile(path);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_use[slot] != 0) continue;
    std::memcpy(paths[slot], path.c_str(), path.size() + 1);
    slot_use[slot] = puts_in_place ? 2 : 1;
    return;
  }
}

void UnguardFile(const std::string& path) {
  if (const int slot = SlotOf(path); slot >= 0) slot_use[slot] = 0;
}

bool GuardsFile(const std::string& path) { return SlotOf(path) >= 0; }

int RenameGuarded(const std::string& from, const std::string& to,
                  const std::function<int()>& rename) {
  const int slot = SlotOf(from);
  if (slot < 0) return rename();
  if (slot_use[slot] == 1 || to.size() >= sizeof renamed_to) {
    // A step before the result: a request just after the rename finds the
    // old name gone, and what it says is still true.
    const int error = rename();
    if (error == 0) slot_use[slot] = 0;
    return error;
  }
  // The result: a request during the rename looks whether it is done
  // (RenameDone), so that it is either before it (the file removed) or
  // after it (held), with no call to hold the requests back.
  std::memcpy(renamed_to, to.c_str(), to.size() + 1);
  renaming = slot;
  const int error = rename();
  if (error == 0) {
    state = kInPlace;
    slot_use[slot] = 0;
  }
  renaming = -1;
  return error;
}

std::string HeldTermination() {
  if (held == SIGTERM) return "SIGTERM";
  if (held == SIGHUP) return "SIGHUP";
  return {};
}

void PosixHost::GuardTemporaryFile(const TemporaryGuard& guard) {
  if (guard.path.empty()) {
    SetStoppedLine(guard.stopped);
    return;
  }
  const std::string path = HostPath(guard.path);
  if (guard.release) {
    UnguardFile(path);
    return;
  }
  SetStoppedLine(guard.stopped);
  GuardFile(path, guard.puts_in_place);
}

std::vector<std::string> PosixHost::HeldSignals() {
  std::vector<std::string> signals;
  sigset_t pending;
  sigemptyset(&pending);
  // A break key waits, blocked, while break checking is off.
  if (break_signals_blocked_ && ::sigpending(&pending) == 0) {
    if (sigismember(&pending, SIGINT) == 1) signals.emplace_back("SIGINT");
    if (sigismember(&pending, SIGQUIT) == 1) signals.emplace_back("SIGQUIT");
  }
  if (std::string request = HeldTermination(); !request.empty()) {
    signals.push_back(std::move(request));
  }
  return signals;
}

}  // namespace trovelin
