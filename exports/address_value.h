// What a value of an e-mail field holds: an address, perhaps with a name
// beside it, or no address at all. One rule for every kind of export.
//
// An address holds an "@" with at least one byte before it and a "." after
// the byte after it, and no blank. A value may give it as "addr",
// "MAILTO:addr", "Name <addr>", "\"Name\" <addr>" or "addr (Name)"; the
// name is taken out of its quotes. A value that begins with "/" and holds
// "=" (an X.500 path of an Exchange account: /o=.../ou=.../cn=...) is no
// address, nor is any value without an address as said.
#ifndef TROVELIN_EXPORTS_ADDRESS_VALUE_H_
#define TROVELIN_EXPORTS_ADDRESS_VALUE_H_

#include <optional>
#include <string_view>

#include "exports/contact_source.h"

namespace trovelin {

// The parts of a value: views into the value read.
struct AddressValue {
  std::string_view address;
  std::string_view name;  // the name beside it, or empty
};

// `value` (cleaned) read as an address: nothing when it holds none.
std::optional<AddressValue> ReadAddressValue(std::string_view value);

// Offers the cleaned, non-empty `value` of an e-mail field to `record`: its
// address is appended to record.addresses (the name beside it kept in
// record.name_beside_address when none is kept yet), or the value to
// record.not_addresses.
void OfferAddress(std::string_view value, ContactRecord& record);

// True when `value` holds an address (ReadAddressValue).
bool IsAddressValue(std::string_view value);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_ADDRESS_VALUE_H_
