#include "platform/standard_streams.h"

#include "platform/win32/process.h"
#include "platform/win32/text.h"

namespace trovelin {

std::vector<std::string> CommandLineWords(int, char**) { return Win32Arguments(); }

std::optional<std::string> WriteStandardStream(StandardStream stream, std::string_view text) {
  // Through the standard handle, as the bytes stand: the C runtime's text
  // mode would put a CR before each LF.
  const std::uint32_t error = Win32WriteStandard(stream == StandardStream::kError, text);
  if (error == 0) return std::nullopt;
  return Win32ErrorText(error);
}

}  // namespace trovelin
