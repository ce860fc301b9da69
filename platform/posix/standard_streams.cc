/*
 * Copies main's arguments into strings and sends text straight to descriptor 1 or 2 with write,
 * repeating after a partial write.
 */
#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovelin {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

std::optional<std::string> WriteStandardStream(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO;
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    // errno has a meaning only after -1; a write of 0 leaves it stale, so ENOSPC stands in and the
    // loop ends.
    if (put <= 0) return std::string(std::strerror(put < 0 ? errno : ENOSPC));
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return std::nullopt;
}

}  // namespace trovelin
