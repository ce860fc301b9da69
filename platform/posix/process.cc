// The process's start on a POSIX host: the signals it blocks and the
// standard handles it fills.
#include "platform/posix/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <optional>

namespace trovelin {

std::array<std::optional<struct stat>, 3> PrepareHostProcess() {
  // Blocked, SIGPIPE and SIGXFSZ stay pending and never act: the write that
  // raised them fails (EPIPE) or comes back short (EFBIG) all the same. The
  // break signals are blocked by the same call: a run switches break
  // checking off before its first file, and a break key pressed before that
  // waits for the next console call like one pressed a moment later.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGPIPE);
  sigaddset(&quiet, SIGXFSZ);
  sigaddset(&quiet, SIGINT);
  sigaddset(&quiet, SIGQUIT);
  ::sigprocmask(SIG_BLOCK, &quiet, nullptr);
  std::array<std::optional<struct stat>, 3> standard;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
      standard.at(static_cast<std::size_t>(fd)) = status;
    } else if (errno == EBADF) {
      const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  return standard;
}

}  // namespace trovelin
