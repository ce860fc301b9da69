/*
 * Hands the bytes over in order; an empty text makes no call.
 */
#include "runtime/console_write.h"

namespace trovelin {

void ConsoleWrite(Dos& dos, std::string_view bytes) {
  for (char c : bytes) dos.ConsoleOutput(static_cast<std::uint8_t>(c));
}

}  // namespace trovelin
