#include "exports/ldif_writer.h"

#include "exports/base64.h"

namespace trovelin {
namespace {

// True when `value` may stand after ": " as it is (RFC 2849's SAFE-STRING:
// ASCII without NUL, CR or LF, not beginning with a blank, ":" or "<"),
// and does not end in a blank (which the RFC asks to be base64 too).
bool IsSafe(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.front() == ':' || value.front() == '<') return false;
  if (value.back() == ' ') return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || c == '\r' || c == '\n' || byte >= 0x80) return false;
  }
  return true;
}

void AppendLine(std::string_view attribute, std::string_view value, std::string& out) {
  out += attribute;
  if (IsSafe(value)) {
    out += ": ";
    out += value;
  } else {
    out += ":: ";
    AppendBase64(value, out);
  }
  out += "\r\n";
}

// `value` as the value of a distinguished name's part (RFC 4514): the
// special characters, a leading "#" or blank and a trailing blank escaped
// by a backslash, NUL as "\00".
std::string DnValue(std::string_view value) {
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' ||
                         c == '\\' || c == '=';
    const bool edge = (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
    if (c == '\0') {
      escaped += "\\00";
      continue;
    }
    if (special || edge) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

bool AppendLdifRecord(const ExportEntry& entry, std::string& out) {
  if (entry.name.empty() && entry.address.empty()) return false;
  std::string dn;
  if (!entry.name.empty()) dn = "cn=" + DnValue(entry.name);
  if (!entry.address.empty()) dn += (dn.empty() ? "mail=" : ",mail=") + DnValue(entry.address);
  out += "\r\n";
  AppendLine("dn", dn, out);
  for (const std::string_view objectclass :
       {"top", "person", "organizationalPerson", "inetOrgPerson"}) {
    AppendLine("objectclass", objectclass, out);
  }
  if (!entry.name.empty()) {
    const auto [given, family] = SplitAtLastBlank(entry.name);
    AppendLine("cn", entry.name, out);
    if (!family.empty()) AppendLine("sn", family, out);
    if (!given.empty()) AppendLine("givenName", given, out);
  }
  if (!entry.address.empty()) AppendLine("mail", entry.address, out);
  return true;
}

}  // namespace trovelin
