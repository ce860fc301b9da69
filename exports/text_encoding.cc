#include "exports/text_encoding.h"

#include <array>
#include <cstring>

namespace trovelin {
namespace {

using HighHalf = std::array<std::uint16_t, 128>;

// The letters of the bytes 0x80 to 0xFF; U+FFFD where the code page has none.
constexpr HighHalf kWindows1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
constexpr HighHalf kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
constexpr HighHalf kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::uint32_t kReplacement = 0xFFFD;

const HighHalf& HighHalfOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kCp850: return kCp850;
    case TextEncoding::kCp437: return kCp437;
    default: return kWindows1252;
  }
}

bool IsDosCodePageByte(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The length of the UTF-8 sequence that `lead` begins: 0 for a byte that
// begins none.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the `length` bytes at `bytes` are one valid UTF-8 sequence
// (no overlong form, no surrogate, nothing beyond U+10FFFF).
bool IsValidSequence(const unsigned char* bytes, int length) {
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return false;
  }
  if (length == 3) {
    if (bytes[0] == 0xE0 && bytes[1] < 0xA0) return false;
    if (bytes[0] == 0xED && bytes[1] >= 0xA0) return false;
  }
  if (length == 4) {
    if (bytes[0] == 0xF0 && bytes[1] < 0x90) return false;
    if (bytes[0] == 0xF4 && bytes[1] >= 0x90) return false;
  }
  return true;
}

// True when the `left` bytes at `at` are the start of a sequence that the
// next block may finish: continuation bytes after the lead.
bool IsCutSequence(const unsigned char* at, std::size_t left) {
  for (std::size_t j = 1; j < left; ++j) {
    if ((at[j] & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<TextEncoding> EncodingByName(std::string_view name) {
  struct Named {
    std::string_view name;
    TextEncoding encoding;
  };
  constexpr Named kNames[] = {
      {"UTF-8", TextEncoding::kUtf8},         {"UTF8", TextEncoding::kUtf8},
      {"UTF-16LE", TextEncoding::kUtf16Le},   {"UTF-16BE", TextEncoding::kUtf16Be},
      {"CP1252", TextEncoding::kWindows1252}, {"WINDOWS-1252", TextEncoding::kWindows1252},
      {"CP850", TextEncoding::kCp850},        {"CP437", TextEncoding::kCp437},
  };
  for (const Named& named : kNames) {
    if (SameName(name, named.name)) return named.encoding;
  }
  return std::nullopt;
}

std::string_view EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kUtf16Le: return "UTF-16 LE";
    case TextEncoding::kUtf16Be: return "UTF-16 BE";
    case TextEncoding::kWindows1252: return "Windows-1252";
    case TextEncoding::kCp850: return "CP850";
    case TextEncoding::kCp437: return "CP437";
  }
  return "?";
}

std::size_t EncodingEvidence::LookAtSequence(const unsigned char* at, std::size_t left) {
  const int length = SequenceLength(at[0]);
  if (length == 0) {
    is_utf8_ = false;
    return 0;
  }
  const auto whole = static_cast<std::size_t>(length);
  if (whole <= left) {
    if (!IsValidSequence(at, length)) {
      is_utf8_ = false;
      return 0;
    }
    return whole - 1;
  }
  // Cut at the block's end: the next block's first bytes finish it.
  for (std::size_t j = 1; j < left; ++j) {
    if ((at[j] & 0xC0) != 0x80) is_utf8_ = false;
  }
  continuation_ = static_cast<int>(whole - left);
  return left - 1;
}

void EncodingEvidence::Look(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; continuation_ > 0 && i < size; ++i, --continuation_) {
    if ((data[i] & 0xC0) != 0x80) {
      is_utf8_ = false;
      continuation_ = 0;
      break;
    }
  }
  for (; i < size; ++i) {
    if (data[i] < 0x80) continue;
    if (IsDosCodePageByte(data[i])) has_dos_byte_ = true;
    if (is_utf8_) i += LookAtSequence(data + i, size - i);
  }
}

EncodingGuess GuessEncoding(std::string_view start, const EncodingEvidence& whole) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") return {TextEncoding::kUtf8, 3};
  if (start.substr(0, 2) == "\xFF\xFE") return {TextEncoding::kUtf16Le, 2};
  if (start.substr(0, 2) == "\xFE\xFF") return {TextEncoding::kUtf16Be, 2};
  // UTF-16 without a mark: the first line, a letter of it at least, has a
  // 0 in every other byte.
  std::size_t line = 0;
  while (line + 1 < start.size() && !(start[line] == '\n' && start[line + 1] == '\0') &&
         !(start[line] == '\0' && start[line + 1] == '\n')) {
    line += 2;
  }
  if (line >= 2) {
    bool odd_zero = true;
    bool even_zero = true;
    for (std::size_t i = 0; i < line && i + 1 < start.size(); i += 2) {
      if (start[i] != '\0') even_zero = false;
      if (start[i + 1] != '\0') odd_zero = false;
    }
    if (odd_zero && !even_zero) return {TextEncoding::kUtf16Le, 0};
    if (even_zero && !odd_zero) return {TextEncoding::kUtf16Be, 0};
  }
  return {EightBitEncoding(whole), 0};
}

bool IsWholeUtf8(std::string_view bytes) {
  EncodingEvidence evidence;
  evidence.Look(bytes);
  // An ASCII byte after them ends a sequence cut at their end as invalid.
  evidence.Look("\n");
  return evidence.IsUtf8();
}

TextEncoding EightBitEncoding(const EncodingEvidence& whole) {
  if (whole.IsUtf8()) return TextEncoding::kUtf8;
  if (whole.HasDosCodePageByte()) return TextEncoding::kCp850;
  return TextEncoding::kWindows1252;
}

void AppendUtf8(std::uint32_t letter, std::string& text) {
  if (letter < 0x80) {
    text.push_back(static_cast<char>(letter));
  } else if (letter < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (letter >> 6)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  } else if (letter < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (letter >> 12)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (letter >> 18)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  }
}

void TextDecoder::Decode(std::string_view bytes, std::string& text) {
  switch (encoding_) {
    case TextEncoding::kUtf8: DecodeUtf8(bytes, text); return;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be: DecodeUtf16(bytes, text); return;
    case TextEncoding::kWindows1252:
    case TextEncoding::kCp850:
    case TextEncoding::kCp437: {
      const HighHalf& high = HighHalfOf(encoding_);
      for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
          text.push_back(c);
        } else {
          AppendUtf8(high[byte - 0x80], text);
        }
      }
      return;
    }
  }
}

bool TextDecoder::CompletePending(std::string_view& bytes, std::string& text) {
  const auto wanted =
      static_cast<std::size_t>(SequenceLength(static_cast<unsigned char>(pending_[0])));
  while (pending_.size() < wanted && !bytes.empty() &&
         (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80) {
    pending_.push_back(bytes.front());
    bytes.remove_prefix(1);
  }
  if (pending_.size() < wanted && bytes.empty()) return false;
  std::string sequence;
  sequence.swap(pending_);
  const auto* data = reinterpret_cast<const unsigned char*>(sequence.data());
  if (sequence.size() == wanted && IsValidSequence(data, static_cast<int>(wanted))) {
    text += sequence;
  } else {
    for (const char byte : sequence) {
      AppendUtf8(kWindows1252[static_cast<unsigned char>(byte) - 0x80], text);
    }
  }
  return true;
}

void TextDecoder::DecodeUtf8(std::string_view bytes, std::string& text) {
  if (!pending_.empty() && !CompletePending(bytes, text)) return;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII go across as they are.
    std::size_t run = i;
    while (run < size && data[run] < 0x80) ++run;
    text.append(bytes.data() + i, run - i);
    i = run;
    if (i >= size) break;
    const int length = SequenceLength(data[i]);
    const auto whole = static_cast<std::size_t>(length);
    if (length > 0 && i + whole > size && IsCutSequence(data + i, size - i)) {
      pending_.assign(bytes.data() + i, size - i);
      return;
    }
    if (length > 0 && i + whole <= size && IsValidSequence(data + i, length)) {
      text.append(bytes.data() + i, whole);
      i += whole;
    } else {
      AppendUtf8(kWindows1252[data[i] - 0x80], text);
      ++i;
    }
  }
}

void TextDecoder::DecodeUtf16(std::string_view bytes, std::string& text) {
  std::size_t i = 0;
  auto unit_at = [&](unsigned char first, unsigned char second) -> std::uint32_t {
    return encoding_ == TextEncoding::kUtf16Le ? (static_cast<std::uint32_t>(second) << 8) | first
                                               : (static_cast<std::uint32_t>(first) << 8) | second;
  };
  auto take = [&](std::uint32_t unit) {
    if (high_surrogate_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00), text);
        high_surrogate_ = 0;
        return;
      }
      AppendUtf8(kReplacement, text);
      high_surrogate_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(kReplacement, text);
    } else {
      AppendUtf8(unit, text);
    }
  };
  if (!pending_.empty() && !bytes.empty()) {
    take(unit_at(static_cast<unsigned char>(pending_[0]), static_cast<unsigned char>(bytes[0])));
    pending_.clear();
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    take(unit_at(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
  }
  if (i < bytes.size()) pending_.assign(1, bytes[i]);
}

void TextDecoder::Finish(std::string& text) {
  if (!pending_.empty() || high_surrogate_ != 0) AppendUtf8(kReplacement, text);
  pending_.clear();
  high_surrogate_ = 0;
}

std::size_t EncodeText(std::string_view text, TextEncoding encoding, std::string& out) {
  if (encoding == TextEncoding::kUtf8 || encoding == TextEncoding::kUtf16Le ||
      encoding == TextEncoding::kUtf16Be) {
    out += text;
    return 0;
  }
  const HighHalf& high = HighHalfOf(encoding);
  std::size_t lacking = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    if (data[i] < 0x80) {
      out.push_back(static_cast<char>(data[i++]));
      continue;
    }
    // The text is UTF-8 as the decoder made it.
    const int length = SequenceLength(data[i]);
    std::uint32_t letter = kReplacement;
    if (length > 1 && i + static_cast<std::size_t>(length) <= text.size()) {
      letter = data[i] & (0x7F >> length);
      for (int j = 1; j < length; ++j)
        letter = (letter << 6) | (data[i + static_cast<std::size_t>(j)] & 0x3F);
      i += static_cast<std::size_t>(length);
    } else {
      ++i;
    }
    std::size_t found = high.size();
    for (std::size_t b = 0; b < high.size(); ++b) {
      if (high[b] == letter && letter != kReplacement) {
        found = b;
        break;
      }
    }
    if (found == high.size()) {
      out.push_back('?');
      ++lacking;
    } else {
      out.push_back(static_cast<char>(0x80 + found));
    }
  }
  return lacking;
}

}  // namespace trovelin
