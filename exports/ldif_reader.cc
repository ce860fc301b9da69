#include "exports/ldif_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "exports/base64.h"
#include "exports/column_table.h"
#include "exports/prepare_refusal.h"

namespace trovelin {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// What a record's attribute is to the reader.
enum class Role : std::uint8_t {
  kOther,
  kCommonName,
  kGivenName,
  kSurname,
  kDisplayName,
  kMail,
  kSecondMail,
  kObjectClass,
  kMember,
  kChangeType,
};

struct AttributeRole {
  std::string_view name;  // lower case
  Role role;
};

constexpr AttributeRole kRoles[] = {
    {"cn", Role::kCommonName},
    {"commonname", Role::kCommonName},
    {"givenname", Role::kGivenName},
    {"gn", Role::kGivenName},
    {"sn", Role::kSurname},
    {"surname", Role::kSurname},
    {"displayname", Role::kDisplayName},
    {"mail", Role::kMail},
    {"rfc822mailbox", Role::kMail},
    {"email", Role::kMail},
    {"emailaddress", Role::kMail},
    {"mozillasecondemail", Role::kSecondMail},
    {"mailalternateaddress", Role::kSecondMail},
    {"objectclass", Role::kObjectClass},
    {"member", Role::kMember},
    {"uniquemember", Role::kMember},
    {"changetype", Role::kChangeType},
};

Role RoleOf(std::string_view attribute) {
  const std::string lower = Lower(attribute.substr(0, attribute.find(';')));
  for (const AttributeRole& known : kRoles) {
    if (lower == known.name) return known.role;
  }
  return Role::kOther;
}

// A name or an address is taken from it: its value must be read right.
bool IsTaken(Role role) {
  return role == Role::kCommonName || role == Role::kGivenName || role == Role::kSurname ||
         role == Role::kDisplayName || role == Role::kMail || role == Role::kSecondMail;
}

// The values of one record that the reader looks at.
struct RecordValues {
  std::vector<std::string> common, given, surname, display, mail, second_mail;
  bool group = false;
  bool change_other_than_add = false;
};

std::string FirstOf(const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

bool IsLdif(std::string_view text) {
  for (;;) {
    const std::string_view line = FirstLineOf(text);
    if (line.empty()) return false;
    if (line.front() != '#') {
      const std::string lower = Lower(line.substr(0, 8));
      return lower.starts_with("dn:") || lower.starts_with("version:");
    }
    text.remove_prefix(static_cast<std::size_t>(line.data() - text.data()) + line.size());
  }
}

std::unique_ptr<ContactSource> OpenLdifSource(ExportInput& input,
                                              const SourceOptions& /*options*/) {
  // Values are read by their own bytes: the reader takes the file's bytes,
  // unless they are UTF-16 (then UTF-8 text). Bytes of a value that are
  // not UTF-8 are read in the file's code page, or in Windows-1252 when the
  // file was judged UTF-8 or UTF-16.
  const std::optional<TextEncoding> file_bytes = input.TakeBytes();
  const TextEncoding code_page =
      file_bytes && *file_bytes != TextEncoding::kUtf8 ? *file_bytes : TextEncoding::kWindows1252;
  return std::make_unique<LdifReader>(input, input.shown(), code_page);
}

bool LdifReader::NextPhysicalLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (!RefillBlock(blocks_, block_, at_, ended_)) {
      if (any) ++line_;  // a last line without its end
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return any;
    }
    const std::size_t start = at_;
    while (at_ < block_.size() && block_[at_] != '\n') ++at_;
    if (line.size() < kLongestLdifLine) {
      line.append(block_.data() + start, std::min(at_ - start, kLongestLdifLine - line.size()));
    }
    any = true;
    if (at_ < block_.size()) {
      ++at_;
      ++line_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool LdifReader::NextLogicalLine(std::string& line, std::size_t& line_number) {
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
    if (!lookahead_.empty() && lookahead_[0] == ' ') {
      if (line.size() < kLongestLdifLine) {
        line.append(lookahead_, 1, kLongestLdifLine - line.size());
      }
      continue;
    }
    has_lookahead_ = true;
    return true;
  }
}

namespace {

// Where an attribute line is: the export and its line, for a refusal.
struct LineAt {
  const std::string& shown;
  std::size_t number;
};

// The value of an attribute line: `rest` after the attribute's ':', read
// as UTF-8 or in `code_page`. Nothing for a value that is not read.
// Refuses a URL or a bad base64 of an attribute that a name or an address
// is taken from.
std::optional<std::string> ReadValue(std::string_view attribute, Role role, std::string_view rest,
                                     TextEncoding code_page, const LineAt& where) {
  std::string at = where.shown;
  at += ":" + std::to_string(where.number) + ": ";
  if (!rest.empty() && rest.front() == '<') {
    if (IsTaken(role)) {
      RefusePrepare(at + "the value of " + std::string(attribute) +
                    " is given by a URL (\":<\"), which is never read; export the values into "
                    "the file itself");
    }
    return std::nullopt;
  }
  if (role == Role::kOther) return std::nullopt;
  std::string bytes;
  if (!rest.empty() && rest.front() == ':') {
    std::optional<std::string> decoded = DecodeBase64(rest.substr(1));
    if (!decoded && IsTaken(role)) {
      RefusePrepare(at + "the base64 value of " + std::string(attribute) + " does not decode");
    }
    if (!decoded) return std::nullopt;
    bytes = std::move(*decoded);
  } else {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    bytes.assign(rest);
  }
  if (IsWholeUtf8(bytes)) return CleanField(bytes);
  std::string value;
  TextDecoder decoder(code_page);
  decoder.Decode(bytes, value);
  decoder.Finish(value);
  return CleanField(value);
}

// Keeps `value` of an attribute of `role` in `values`.
void Keep(RecordValues& values, Role role, std::string value) {
  switch (role) {
    case Role::kCommonName: values.common.push_back(std::move(value)); break;
    case Role::kGivenName: values.given.push_back(std::move(value)); break;
    case Role::kSurname: values.surname.push_back(std::move(value)); break;
    case Role::kDisplayName: values.display.push_back(std::move(value)); break;
    case Role::kMail: values.mail.push_back(std::move(value)); break;
    case Role::kSecondMail: values.second_mail.push_back(std::move(value)); break;
    case Role::kObjectClass: {
      const std::string kind = Lower(value);
      if (kind == "groupofnames" || kind == "groupofuniquenames") values.group = true;
      break;
    }
    case Role::kMember: values.group = true; break;
    case Role::kChangeType: values.change_other_than_add = Lower(value) != "add"; break;
    case Role::kOther: break;
  }
}

// The contact of a record's values: its name and its addresses.
void TakeContact(RecordValues& values, ContactRecord& record) {
  record.name = FirstOf(values.common);
  if (record.name.empty()) {
    const std::string given = FirstOf(values.given);
    const std::string surname = FirstOf(values.surname);
    record.name = given;
    if (!given.empty() && !surname.empty()) record.name += ' ';
    record.name += surname;
  }
  if (record.name.empty()) record.name = FirstOf(values.display);
  for (std::vector<std::string>* addresses : {&values.mail, &values.second_mail}) {
    for (const std::string& address : *addresses) {
      if (!address.empty()) record.addresses.push_back(address);
    }
  }
}

}  // namespace

LdifReader::Outcome LdifReader::Next(ContactRecord& record) {
  std::string line;
  std::size_t number = 0;
  for (;;) {
    // Up to the record's first line.
    do {
      if (!NextLogicalLine(line, number)) return Outcome::kEnd;
    } while (line.empty() || line.front() == '#' || Lower(line.substr(0, 8)) == "version:");
    record.Clear();
    record.line = number;
    RecordValues values;
    for (bool more = true; more && !line.empty(); more = NextLogicalLine(line, number)) {
      const std::size_t colon = line.find(':');
      // A comment, or the "-" of a change.
      if (line.front() == '#' || colon == std::string::npos) continue;
      const std::string_view attribute = std::string_view(line).substr(0, colon);
      const Role role = RoleOf(attribute);
      std::optional<std::string> value = ReadValue(
          attribute, role, std::string_view(line).substr(colon + 1), code_page_, {shown_, number});
      if (value) Keep(values, role, std::move(*value));
    }
    if (values.change_other_than_add) continue;
    TakeContact(values, record);
    // A group is named as a contact is, and gives no contact.
    if (values.group) {
      record.kind = ContactRecord::Kind::kGroup;
      record.addresses.clear();
    }
    return Outcome::kRecord;
  }
}

}  // namespace trovelin
