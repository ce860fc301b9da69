// The process's own command line and standard streams, for the program's
// entry before any Dos exists: the words it was started with, and whole
// texts written to standard output or standard error (the usage text, the
// version, a usage error). Each host implements them; nothing above this
// layer needs a system header for them.
#ifndef TROVELIN_PLATFORM_STANDARD_STREAMS_H_
#define TROVELIN_PLATFORM_STANDARD_STREAMS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

// The words after the program's name, as bytes (UTF-8 on Windows, where they
// come from the wide command line and never through the ANSI code page; "/?"
// there comes back as "--help"). `argc` and `argv` are main's; the Windows
// host reads the process's own command line instead.
std::vector<std::string> CommandLineWords(int argc, char** argv);

enum class StandardStream { kOutput, kError };

// Writes all of `text` to `stream` as it stands (no line-end translation),
// going on after an interrupted write. Gives nothing when every byte went
// out; otherwise the reason the write stopped, in the system's words ("No
// space left on device"), and the rest of the text is dropped. A write that
// takes nothing and gives no reason counts as a full device; a stream that is
// not there is refused as a bad handle.
std::optional<std::string> WriteStandardStream(StandardStream stream, std::string_view text);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_STANDARD_STREAMS_H_
