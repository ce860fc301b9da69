#include "exports/vcard_reader.h"

#include <algorithm>
#include <climits>
#include <optional>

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

bool StartsWithUpper(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && Upper(text.substr(0, start.size())) == start;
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

// The bytes of a value read in the charset that its property names.
std::string InCharset(const std::string& bytes, std::string_view charset) {
  const std::string name = Upper(charset);
  std::optional<TextEncoding> encoding;
  if (name == "ISO-8859-1" || name == "ISO-8859-15" || name == "WINDOWS-1252" || name == "CP1252" ||
      name == "LATIN1") {
    encoding = TextEncoding::kWindows1252;
  } else if (name == "IBM850" || name == "CP850") {
    encoding = TextEncoding::kCp850;
  } else if (name == "IBM437" || name == "CP437") {
    encoding = TextEncoding::kCp437;
  }
  if (!encoding) {
    EncodingEvidence evidence;
    evidence.Look(bytes);
    if (evidence.IsUtf8()) return bytes;
    encoding = TextEncoding::kWindows1252;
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
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      parts.back().push_back(next == 'n' || next == 'N' ? '\n' : next);
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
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

Property ParseProperty(std::string_view line) {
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
  if (found.quoted_printable) {
    property.value = InCharset(DecodeQuotedPrintable(value), found.charset);
  } else if (!found.charset.empty()) {
    property.value = InCharset(std::string(value), found.charset);
  } else {
    property.value = std::string(value);
  }
  return property;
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
    for (Property& email : emails_) contact.addresses.push_back(std::move(email.value));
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
    while (at_ < block_.size() && block_[at_] != '\r' && block_[at_] != '\n') ++at_;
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
  return std::make_unique<VcardReader>(input);
}

VcardReader::Outcome VcardReader::Next(ContactRecord& contact) {
  std::string line;
  std::size_t number = 0;
  // Up to the next card.
  do {
    if (!NextLogicalLine(line, number)) return Outcome::kEnd;
  } while (!StartsWithUpper(line, "BEGIN:VCARD"));
  contact = ContactRecord{};
  contact.line = number;
  CardContents contents;
  int depth = 1;  // a card inside a card (2.1's AGENT) is passed over
  while (depth > 0) {
    if (!NextLogicalLine(line, number)) return Outcome::kDamaged;
    if (StartsWithUpper(line, "BEGIN:VCARD")) {
      ++depth;
    } else if (StartsWithUpper(line, "END:VCARD")) {
      --depth;
    } else if (depth == 1) {
      contents.Take(ParseProperty(line));
    }
  }
  contents.Finish(contact);
  return Outcome::kRecord;
}

}  // namespace trovelin
