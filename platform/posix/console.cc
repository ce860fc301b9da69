// PosixHost: the console, the environment, the end of the process, and the
// signals that the break keys send (their blocking is the host's only
// process-wide state besides the signals that PrepareHostProcess blocks,
// platform/posix/process.h).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix/host.h"

extern char** environ;

namespace trovelin {

void PosixHost::ConsoleOutput(std::uint8_t byte) {
  ssize_t put = 0;
  do {
    put = ::write(STDOUT_FILENO, &byte, 1);
  } while (put < 0 && errno == EINTR);
}

void PosixHost::DiagnosticOutput(std::string_view text) {
  // Best effort: a closed or full standard error loses the text.
  while (!text.empty()) {
    const ssize_t put = ::write(STDERR_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::uint8_t PosixHost::FlushAndReadKey() {
  SettleBreakSignals();
  // A run in the background of its terminal would be stopped by the
  // terminal for touching it; it waits for no key instead.
  if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return 0;
  termios saved{};
  const bool is_terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH discards the keys typed before the prompt.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (is_terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return got == 1 ? key : 0;
}

bool PosixHost::BreakCheck() { return break_check_; }

namespace {

sigset_t BreakSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  return signals;
}

// Unblocks SIGINT and SIGQUIT, dropping any that came while they were
// blocked: a break key pressed while break checking was off has no effect,
// then or later.
void UnblockBreakSignals() {
  const sigset_t signals = BreakSignals();
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) == 0 &&
      (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGQUIT) == 1)) {
    // A pending signal whose action is to be ignored is discarded.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved_interrupt {};
    struct sigaction saved_quit {};
    ::sigaction(SIGINT, &ignore, &saved_interrupt);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    ::sigaction(SIGINT, &saved_interrupt, nullptr);
    ::sigaction(SIGQUIT, &saved_quit, nullptr);
    return;
  }
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace

void PosixHost::SetBreakCheck(bool on) {
  // With break checking off, the break keys do not end the run: SIGINT and
  // SIGQUIT are blocked (they are from the host's start) until it is
  // switched on again. Switching it on takes effect before the next wait for
  // the console, or when the host goes away: at a run's end only the end of
  // the process follows, and the process takes its signal settings with it.
  if (on == break_check_) return;
  if (!on) {
    if (!break_signals_blocked_) {
      const sigset_t signals = BreakSignals();
      ::sigprocmask(SIG_BLOCK, &signals, nullptr);
      break_signals_blocked_ = true;
    }
  }
  break_check_ = on;
}

void PosixHost::SettleBreakSignals() {
  if (break_check_ && break_signals_blocked_) {
    UnblockBreakSignals();
    break_signals_blocked_ = false;
  }
}

std::vector<std::string> PosixHost::Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::uint32_t PosixHost::GrantedDataBytes() { return 65536; }

void PosixHost::Terminate(std::uint8_t return_code) { std::exit(return_code); }

}  // namespace trovelin
