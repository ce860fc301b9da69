// Quoting of bytes that came from outside (a file, a name, the command
// line) for a line that a user reads on a terminal.
//
// Printable UTF-8 is kept as it is. Every control byte (0x00 to 0x1F and
// 0x7F), every control character of the C1 range (U+0080 to U+009F), and
// every byte that is not part of a valid UTF-8 sequence (a stray
// continuation byte, a cut or overlong sequence, a surrogate, a code point
// beyond U+10FFFF) is written as an escape: \a \b \t \n \v \f \r and \e for
// those that have a letter, \xHH (two lower-case hexadecimal digits) for
// the others. What comes out is printable: one line, and no byte that a
// terminal takes as a command. A backslash is kept as it is (paths under
// Windows are full of them), so quoting text that holds only printable
// characters changes nothing, and quoting twice gives what quoting once
// gave.
#ifndef TROVELIN_ERRORS_QUOTED_TEXT_H_
#define TROVELIN_ERRORS_QUOTED_TEXT_H_

#include <string>
#include <string_view>

namespace trovelin {

std::string QuotedText(std::string_view bytes);

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_QUOTED_TEXT_H_
