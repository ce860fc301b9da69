// Base64 (RFC 4648, the standard alphabet with "=" padding), as LDIF holds
// values after "::".
#ifndef TROVELIN_EXPORTS_BASE64_H_
#define TROVELIN_EXPORTS_BASE64_H_

#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// Appends the base64 of `bytes` to `out`.
void AppendBase64(std::string_view bytes, std::string& out);

// The bytes of `text`; blanks anywhere are passed over (a folded value
// keeps none, a hand-made one may), and the padding may be left out.
// Nothing when `text` holds another byte, or a length or padding that no
// encoder makes.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_BASE64_H_
