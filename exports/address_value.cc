#include "exports/address_value.h"

#include <array>

namespace trovelin {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithLower(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (Lower(text[i]) != start[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name out of its quotes: "Lee, Ann" or 'Lee, Ann'.
std::string_view Unquoted(std::string_view name) {
  name = Trimmed(name);
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    name = Trimmed(name.substr(1, name.size() - 2));
  }
  return name;
}

std::string_view WithoutMailto(std::string_view address) {
  address = Trimmed(address);
  if (StartsWithLower(address, "mailto:")) address = Trimmed(address.substr(7));
  return address;
}

bool IsAddress(std::string_view address) {
  // One pass over the bytes (find_first_of would look through the set once
  // a byte).
  for (const char c : address) {
    switch (c) {
      case ' ':
      case '\t':
      case '<':
      case '>':
      case '(':
      case ')':
      case '"':
      case ',':
      case ';': return false;
      default: break;
    }
  }
  const std::size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::size_t dot = address.find('.', at + 2);
  return dot != std::string_view::npos && dot + 1 < address.size();
}

// The bytes that tell a value other than a bare address: what no address
// holds (IsAddress), and what may stand around one: MAILTO's colon, the
// brackets of a name beside it, an X.500 path's '='.
constexpr std::array<bool, 256> kNotBare = [] {
  std::array<bool, 256> not_bare{};
  for (const char c : {' ', '\t', '<', '>', '(', ')', '"', ',', ';', ':', '='}) {
    not_bare[static_cast<unsigned char>(c)] = true;
  }
  return not_bare;
}();

// A value of none of the bytes kNotBare, the common case, told without
// the full reading: true when it is an address as IsAddress says, false
// when not, nothing for a value that may give one another way.
std::optional<bool> IsBareAddress(std::string_view value) {
  bool not_bare = false;
  for (const char c : value) not_bare |= kNotBare[static_cast<unsigned char>(c)];
  if (not_bare) return std::nullopt;
  const std::size_t at = value.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::size_t dot = value.find('.', at + 2);
  return dot != std::string_view::npos && dot + 1 < value.size();
}

}  // namespace

std::optional<AddressValue> ReadAddressValue(std::string_view value) {
  if (const std::optional<bool> bare = IsBareAddress(value)) {
    if (!*bare) return std::nullopt;
    return AddressValue{value, {}};
  }
  value = WithoutMailto(value);
  if (value.starts_with('/') && value.find('=') != std::string_view::npos) return std::nullopt;
  AddressValue found;
  std::string_view address = value;
  const std::size_t open_angle = value.rfind('<');
  const std::size_t open_paren = value.find('(');
  if (value.ends_with('>') && open_angle != std::string_view::npos) {
    address = WithoutMailto(value.substr(open_angle + 1, value.size() - open_angle - 2));
    found.name = Unquoted(value.substr(0, open_angle));
  } else if (value.ends_with(')') && open_paren != std::string_view::npos && open_paren > 0) {
    address = Trimmed(value.substr(0, open_paren));
    found.name = Unquoted(value.substr(open_paren + 1, value.size() - open_paren - 2));
  }
  if (!IsAddress(address)) return std::nullopt;
  found.address = address;
  return found;
}

bool IsAddressValue(std::string_view value) { return ReadAddressValue(value).has_value(); }

void OfferAddress(std::string_view value, ContactRecord& record) {
  const std::optional<AddressValue> found = ReadAddressValue(value);
  if (!found) {
    record.not_addresses.push_back(value);
    return;
  }
  if (record.name_beside_address.empty()) record.name_beside_address = found->name;
  record.addresses.push_back(found->address);
}

}  // namespace trovelin
