#include "errors/quoted_text.h"

#include <cstddef>
#include <cstdint>

namespace trovelin {
namespace {

// The length of the valid UTF-8 sequence at the start of `rest` that
// stands for a printable character, or 0 when there is none there.
std::size_t PrintableSequence(std::string_view rest) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(rest[at]); };
  const std::uint8_t lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;  // ASCII controls, continuation bytes, C0, C1, F5 to FF
  }
  if (rest.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at) & 0x3Fu);
  }
  constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF) return 0;  // overlong, too high
  if (code >= 0xD800 && code <= 0xDFFF) return 0;             // a surrogate
  if (code >= 0x80 && code <= 0x9F) return 0;                 // a C1 control
  return length;
}

char EscapeLetter(std::uint8_t byte) {
  switch (byte) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    case 0x1B: return 'e';
    default: return '\0';
  }
}

}  // namespace

std::string QuotedText(std::string_view bytes) {
  std::string quoted;
  quoted.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (const std::size_t length = PrintableSequence(bytes.substr(at))) {
      quoted.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    quoted += '\\';
    if (const char letter = EscapeLetter(byte)) {
      quoted += letter;
      continue;
    }
    constexpr char kDigits[] = "0123456789abcdef";
    quoted += 'x';
    quoted += kDigits[byte >> 4];
    quoted += kDigits[byte & 0x0F];
  }
  return quoted;
}

}  // namespace trovelin
