// Conversions between the UTF-8 that the program speaks and the UTF-16 of
// the Win32 API's wide-character calls, for the Win32 host. Never through
// the ANSI code page, which turns the letters it lacks into "?".
#ifndef TROVELIN_PLATFORM_WIN32_TEXT_H_
#define TROVELIN_PLATFORM_WIN32_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The system's text for the Win32 error `error`, in UTF-8, on one line and
// without its closing full stop, as it stands after a colon.
std::string Win32ErrorText(std::uint32_t error);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_TEXT_H_
