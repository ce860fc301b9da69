#include "exports/vcard_writer.h"

namespace trovelin {
namespace {

// The longest line, in bytes, its line end not counted.
constexpr std::size_t kLineBytes = 75;

// `text` as a text value: a backslash, a comma, a semicolon and a line
// break escaped; a CR of a CR LF inside the text goes with its LF.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ',' || c == ';') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n' || c == '\r') {
      escaped += "\\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends `line` and its line end, folded: no line longer than kLineBytes,
// each further line beginning with a blank, never inside a letter.
void AppendFolded(std::string_view line, std::string& out) {
  std::size_t room = kLineBytes;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && IsContinuationByte(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kLineBytes - 1;
  }
  out.append(line);
  out += "\r\n";
}

}  // namespace

bool AppendVcard(const ExportEntry& entry, std::string& out) {
  out += kVcardStart;
  AppendFolded("FN:" + Escaped(entry.name), out);
  const auto [given, family] = SplitAtLastBlank(entry.name);
  AppendFolded("N:" + Escaped(family) + ";" + Escaped(given) + ";;;", out);
  if (!entry.address.empty()) AppendFolded("EMAIL:" + Escaped(entry.address), out);
  if (!entry.alias.empty()) AppendFolded("NICKNAME:" + Escaped(entry.alias), out);
  out += "END:VCARD\r\n";
  return true;
}

}  // namespace trovelin
