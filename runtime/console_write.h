// ConsoleWrite: bytes to standard output, one console-output call per byte,
// so that they follow any redirection of standard output. Nothing that DOS
// does with a byte is looked at: the output cannot fail visibly.
#ifndef TROVELIN_RUNTIME_CONSOLE_WRITE_H_
#define TROVELIN_RUNTIME_CONSOLE_WRITE_H_

#include <string_view>

#include "platform/dos.h"

namespace trovelin {

void ConsoleWrite(Dos& dos, std::string_view bytes);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_CONSOLE_WRITE_H_
