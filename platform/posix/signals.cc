#include "platform/posix/signals.h"

#include "platform/posix/host.h"

#include <unistd.h>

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
// touches only these. A new guarded path is written into the buffer that the
// handler does not read, then made the one it reads in one store, so that
// the handler always finds a whole path without the requests being blocked.
enum State : int { kRunning, kInPlace };
volatile std::sig_atomic_t state = kRunning;
volatile std::sig_atomic_t held = 0;      // the signal held once in place
volatile std::sig_atomic_t guarded = -1;  // the buffer of the guarded path
char paths[2][PATH_MAX] = {};

struct sigaction saved_terminate {};
struct sigaction saved_hang_up {};

sigset_t Requests() {
  sigset_t requests;
  sigemptyset(&requests);
  sigaddset(&requests, SIGTERM);
  sigaddset(&requests, SIGHUP);
  return requests;
}

// Only async-signal-safe calls: unlink, write, sigaction, sigprocmask,
// raise.
void OnRequest(int signal) {
  if (state == kInPlace) {
    if (held == 0) held = signal;
    return;
  }
  if (guarded >= 0) ::unlink(paths[guarded]);
  const char* line = signal == SIGTERM
                         ? "trovelin: SIGTERM: the run stopped before the new address book was in "
                           "place; addrbook.nv is as it was\n"
                         : "trovelin: SIGHUP: the run stopped before the new address book was in "
                           "place; addrbook.nv is as it was\n";
  [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, line, std::strlen(line));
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

// Runs `change` with the requests blocked.
template <typename Change>
auto WithRequestsHeld(Change change) {
  const sigset_t requests = Requests();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &requests, &before);
  auto result = change();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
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
  guarded = -1;
  state = kRunning;
  held = 0;
}

void GuardFile(const std::string& path) {
  if (path.empty() || path.size() >= sizeof paths[0]) {
    guarded = -1;
    return;
  }
  const int next = guarded == 0 ? 1 : 0;
  std::memcpy(paths[next], path.c_str(), path.size() + 1);
  guarded = next;
}

void UnguardFile() { guarded = -1; }

bool GuardsFile(const std::string& path) {
  return guarded >= 0 && path == static_cast<const char*>(paths[guarded]);
}

int RenameGuarded(const std::string& from, const std::function<int()>& rename) {
  if (!GuardsFile(from)) return rename();
  return WithRequestsHeld([&] {
    if (const int error = rename(); error != 0) return error;
    guarded = -1;
    state = kInPlace;
    return 0;
  });
}

std::string HeldTermination() {
  if (held == SIGTERM) return "SIGTERM";
  if (held == SIGHUP) return "SIGHUP";
  return {};
}

void PosixHost::GuardTemporaryFile(std::string_view path) { GuardFile(HostPath(path)); }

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
