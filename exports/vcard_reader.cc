#include "exports/vcard_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "exports/address_value.h"
#include "exports/column_table.h"
#include "exports/text_encoding.h"

namespace trovelin {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `text` is `upper` (in upper case), case ignored.
bool IsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperLetter(text[i]) != upper[i]) return false;
  }
  return true;
}

bool StartsWithUpper(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && IsUpper(text.substr(0, start.size()), start);
}

// The property part of a line (before the first ':'), in upper case.
std::string PropertyPart(std::string_view line) {
  return Upper(line.substr(0, std::min(line.find(':'), line.size())));
}

bool IsQuotedPrintable(std::string_view line) {
  return PropertyPart(line).find("QUOTED-PRINTABLE") != std::string::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '=' && i + 2 < value.size() + 0 && HexValue(value[i + 1]) >= 0 &&
        HexValue(value[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
      i += 2;
    } else {
      bytes.push_back(value[i]);
    }
  }
  return bytes;
}

// `bytes` as UTF-8 text: in `charset` when it names a code page; else as
// they are when they are UTF-8, or in `fallback` (a code page, or UTF-8 for
// none: then Windows-1252).
std::string AsText(const std::string& bytes, std::string_view charset, TextEncoding fallback) {
  // Most values name no charset: no name to look up.
  std::optional<TextEncoding> encoding = charset.empty() ? std::nullopt : EncodingByName(charset);
  if (!encoding || *encoding == TextEncoding::kUtf8) {
    if (IsWholeUtf8(bytes)) return bytes;
    encoding = fallback == TextEncoding::kUtf8 ? TextEncoding::kWindows1252 : fallback;
  }
  std::string text;
  TextDecoder decoder(*encoding);
  decoder.Decode(bytes, text);
  decoder.Finish(text);
  return text;
}

// The parts of a value split at each ';' that no backslash escapes, each
// with its escapes read.
std::vector<std::string> ValueParts(std::string_view value) {
  std::vector<std::string> parts(1);
  std::size_t i = 0;
  while (i < value.size()) {
    // The bytes up to the next backslash or ';' go across in one.
    std::size_t run = i;
    while (run < value.size() && value[run] != '\\' && value[run] != ';') ++run;
    parts.back().append(value.data() + i, run - i);
    i = run;
    if (i >= value.size()) break;
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      parts.back().push_back(next == 'n' || next == 'N' ? '\n' : next);
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back().push_back(value[i]);  // a backslash that ends the value
    }
    ++i;
  }
  return parts;
}

// One property of a card.
struct Property {
  std::string name;   // upper case, without its group
  std::string value;  // the bytes read (quoted-printable and charset)
  bool preferred = false;
  int preference = INT_MAX;  // PREF=n: lower first
};

// What the parameters of a property say about its value.
struct Parameters {
  bool quoted_printable = false;
  std::string charset;
};

// Whether the list of TYPE values `list` (comma-separated, perhaps
// quoted) holds PREF.
bool TypesHoldPref(std::string_view list) {
  for (;;) {
    const std::size_t comma = list.find(',');
    std::string_view type = list.substr(0, comma);
    if (!type.empty() && type.front() == '"') type.remove_prefix(1);
    if (!type.empty() && type.back() == '"') type.remove_suffix(1);
    if (type == "PREF") return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

int Preference(std::string_view digits) {
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || number > 1000) break;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Reads one parameter (`piece`, as written) into `property` and `found`.
void ReadParameter(std::string_view piece, Property& property, Parameters& found) {
  const std::string parameter = Upper(piece);
  const std::size_t equals = parameter.find('=');
  if (equals == std::string::npos) {
    // 2.1's bare words: a type, an encoding.
    if (parameter == "PREF") property.preferred = true;
    if (parameter == "QUOTED-PRINTABLE") found.quoted_printable = true;
    return;
  }
  const std::string key = parameter.substr(0, equals);
  const std::string_view values = std::string_view(parameter).substr(equals + 1);
  if (key == "ENCODING" && values == "QUOTED-PRINTABLE") found.quoted_printable = true;
  if (key == "CHARSET") found.charset = std::string(piece.substr(equals + 1));
  if (key == "TYPE" && TypesHoldPref(values)) property.preferred = true;
  if (key == "PREF") {
    property.preferred = true;
    property.preference = Preference(values);
  }
}

Property ParseProperty(std::string_view line, std::optional<TextEncoding> file_bytes) {
  Property property;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return property;
  std::string_view head = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  Parameters found;
  for (bool first = true;; first = false) {
    const std::size_t semicolon = head.find(';');
    const std::string_view piece = head.substr(0, semicolon);
    if (first) {
      property.name = Upper(piece);
      const std::size_t dot = property.name.rfind('.');
      if (dot != std::string::npos) property.name.erase(0, dot + 1);
    } else {
      ReadParameter(piece, property, found);
    }
    if (semicolon == std::string_view::npos) break;
    head.remove_prefix(semicolon + 1);
  }
  // The bytes of the value are read once: in the charset that the
  // property names, else as UTF-8 or in the file's code page. Text that the
  // input has read already (UTF-16) is not read again, but bytes that
  // quoted-printable gives are bytes.
  const TextEncoding fallback = file_bytes.value_or(TextEncoding::kUtf8);
  if (found.quoted_printable) {
    property.value = AsText(DecodeQuotedPrintable(value), found.charset, fallback);
  } else if (file_bytes) {
    property.value = AsText(std::string(value), found.charset, fallback);
  } else {
    property.value = std::string(value);
  }
  return property;
}

// Where the first CR or LF of `block` from `at` is (its size if none):
// eight bytes a step.
std::size_t LineEndFrom(std::string_view block, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Some byte of `x` is 0 when (x - ones) & ~x & highs is not.
  auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  for (; at + 8 <= block.size(); at += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, block.data() + at, 8);
    if (has_zero(eight ^ (kOnes * '\r')) || has_zero(eight ^ (kOnes * '\n'))) break;
  }
  while (at < block.size() && block[at] != '\r' && block[at] != '\n') ++at;
  return at;
}

// True when the line is of a property that a card's contents take (the
// name as ParseProperty reads it): the others are passed over unread.
bool IsPropertyTaken(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, std::min(line.find(';'), colon));
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  // The names taken are of different lengths.
  switch (name.size()) {
    case 1: return IsUpper(name, "N");
    case 2: return IsUpper(name, "FN");
    case 3: return IsUpper(name, "ORG");
    case 4: return IsUpper(name, "KIND");
    case 5: return IsUpper(name, "EMAIL");
    case 24: return IsUpper(name, "X-ADDRESSBOOKSERVER-KIND");
    default: return false;
  }
}

// What one card has said so far.
class CardContents {
 public:
  void Take(Property property) {
    if (property.name == "FN" && formatted_.empty()) {
      std::string text;
      for (const std::string& part : ValueParts(property.value)) {
        if (!text.empty()) text += ';';
        text += part;
      }
      formatted_ = CleanField(text);
    } else if (property.name == "N" && from_parts_.empty()) {
      TakeNameParts(ValueParts(property.value));
    } else if (property.name == "ORG" && organisation_.empty()) {
      organisation_ = CleanField(ValueParts(property.value).front());
    } else if ((property.name == "KIND" || property.name == "X-ADDRESSBOOKSERVER-KIND") &&
               Upper(CleanField(property.value)) == "GROUP") {
      group_ = true;
    } else if (property.name == "EMAIL") {
      std::string address;
      for (const std::string& part : ValueParts(property.value)) address += part;
      property.value = CleanField(address);
      if (!property.value.empty()) emails_.push_back(std::move(property));
    }
  }

  void Finish(ContactRecord& contact) {
    contact.name = !formatted_.empty()    ? formatted_
                   : !from_parts_.empty() ? from_parts_
                                          : organisation_;
    std::stable_sort(emails_.begin(), emails_.end(), [](const Property& a, const Property& b) {
      if (a.preferred != b.preferred) return a.preferred;
      return a.preference < b.preference;
    });
    for (const Property& email : emails_) OfferAddress(email.value, contact);
    if (group_) contact.kind = ContactRecord::Kind::kGroup;
  }

 private:
  // N's given, additional and family names, in that order.
  void TakeNameParts(const std::vector<std::string>& parts) {
    for (const std::size_t index : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
      if (index >= parts.size()) continue;
      const std::string part = CleanField(parts[index]);
      if (part.empty()) continue;
      if (!from_parts_.empty()) from_parts_ += ' ';
      from_parts_ += part;
    }
  }

  std::string formatted_;
  std::string from_parts_;
  std::string organisation_;
  std::vector<Property> emails_;
  bool group_ = false;
};

}  // namespace

bool VcardReader::NextPhysicalLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (!RefillBlock(blocks_, block_, at_, ended_)) {
      if (any) ++line_;  // a last line without its end
      return any;
    }
    if (after_cr_) {
      after_cr_ = false;
      if (block_[at_] == '\n') {
        ++at_;
        continue;
      }
    }
    const std::size_t start = at_;
    at_ = LineEndFrom(block_, at_);
    if (line.size() < kLongestKeptLine) {
      line.append(block_.data() + start, std::min(at_ - start, kLongestKeptLine - line.size()));
    }
    any = true;
    if (at_ < block_.size()) {
      after_cr_ = block_[at_] == '\r';
      ++at_;
      ++line_;
      return true;
    }
  }
}

bool VcardReader::NextLogicalLine(std::string& line, std::size_t& line_number) {
  if (has_lookahead_) {
    line.swap(lookahead_);
    line_number = lookahead_line_;
    has_lookahead_ = false;
  } else {
    if (!NextPhysicalLine(line)) return false;
    line_number = line_;
  }
  for (;;) {
    if (!NextPhysicalLine(lookahead_)) return true;
    lookahead_line_ = line_;
    if (!lookahead_.empty() && (lookahead_[0] == ' ' || lookahead_[0] == '\t')) {
      if (line.size() < kLongestKeptLine) {
        line.append(lookahead_, 1, kLongestKeptLine - line.size());
      }
      continue;
    }
    if (!line.empty() && line.back() == '=' && IsQuotedPrintable(line)) {
      // A soft line break of quoted-printable.
      line.pop_back();
      if (line.size() < kLongestKeptLine)
        line.append(lookahead_, 0, kLongestKeptLine - line.size());
      continue;
    }
    has_lookahead_ = true;
    return true;
  }
}

bool IsVcard(std::string_view text) { return StartsWithUpper(FirstLineOf(text), "BEGIN:VCARD"); }

std::unique_ptr<ContactSource> OpenVcardSource(ExportInput& input,
                                               const SourceOptions& /*options*/) {
  // The cards' own CHARSET parameters say how their values are read: the
  // reader takes the file's bytes, unless they are UTF-16.
  const std::optional<TextEncoding> file_bytes = input.TakeBytes();
  return std::make_unique<VcardReader>(input, file_bytes);
}

VcardReader::Outcome VcardReader::Next(ContactRecord& contact) {
  std::string& line = line_text_;
  std::size_t number = 0;
  // Up to the next card.
  do {
    if (!NextLogicalLine(line, number)) return Outcome::kEnd;
  } while (!StartsWithUpper(line, "BEGIN:VCARD"));
  contact.Clear();
  contact.line = number;
  CardContents contents;
  int depth = 1;  // a card inside a card (2.1's AGENT) is passed over
  while (depth > 0) {
    if (!NextLogicalLine(line, number)) return Outcome::kDamaged;
    if (StartsWithUpper(line, "BEGIN:VCARD")) {
      ++depth;
    } else if (StartsWithUpper(line, "END:VCARD")) {
      --depth;
    } else if (depth == 1 && IsPropertyTaken(line)) {
      contents.Take(ParseProperty(line, file_bytes_));
    }
  }
  contents.Finish(contact);
  return Outcome::kRecord;
}

}  // namespace trovelin
