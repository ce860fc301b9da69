/*
 * Turns bytes into base64 text and back, both by way of a 24-bit group held in a 32-bit number:
 * three bytes on one side, four 6-bit letters on the other. Encoding appends to the caller's
 * string. Decoding gathers letters until a group is full, writes its three bytes, and settles a
 * short last group after the loop.
 */
#include "exports/base64.h"

#include <cstdint>

namespace trovelin {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// By way of unsigned char, so that a byte from 0x80 up is not sign-extended over the other bytes
// of the group.
std::uint32_t Byte(char c) { return static_cast<unsigned char>(c); }

// The value of one letter of the alphabet, or -1.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (Byte(bytes[i]) << 16) | (Byte(bytes[i + 1]) << 8) | Byte(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  // One or two bytes remain, set at the top of the group with zeros below: "Ma" gives 0x4D6100,
  // the letters 19, 22 and 4, so "TWE=".
  std::uint32_t group = Byte(bytes[i]) << 16;
  if (rest == 2) group |= Byte(bytes[i + 1]) << 8;
  out += kAlphabet[(group >> 18) & 63];
  out += kAlphabet[(group >> 12) & 63];
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string bytes;
  std::uint32_t group = 0;
  int letters = 0;  // in the group being read
  int padding = 0;  // "=" met
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding only ends a group of two or three letters.
      if (letters + padding < 2) return std::nullopt;
      ++padding;
      if (letters + padding > 4) return std::nullopt;
      continue;
    }
    const int value = ValueOf(c);
    // Once a "=" is met no letter may follow, so two padded texts joined together are refused.
    if (value < 0 || padding > 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++letters == 4) {
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      letters = 0;
    }
  }
  if (letters == 0) return padding == 0 ? std::optional<std::string>(bytes) : std::nullopt;
  // Some encoders leave the padding out.
  if (letters == 1 || (padding != 0 && letters + padding != 4)) return std::nullopt;
  // Moves the letters to where a full group would hold them: "TQ" is 19 and 16, together 1232,
  // shifted by 12 to 0x4D0000, whose top byte is "M".
  group <<= 6 * (4 - letters);
  bytes += static_cast<char>((group >> 16) & 0xFF);
  if (letters == 3) bytes += static_cast<char>((group >> 8) & 0xFF);
  return bytes;
}

}  // namespace trovelin
