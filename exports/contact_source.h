// ContactSource: what every reader of an export kind gives, one record at a
// time, for the one loop that drives a reader into the ContactSink
// (exports/prepare_run.cc).
//
// A reader is made by its kind's entry in exports/export_kinds.h, which may
// refuse the export there (PrepareRefusal) before the list is made; then
// Next is called until it gives kEnd or kDamaged.
#ifndef TROVELIN_EXPORTS_CONTACT_SOURCE_H_
#define TROVELIN_EXPORTS_CONTACT_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

// A list of strings that keeps the room of its strings when it is cleared:
// a reader that fills one record after another into the same list
// allocates nothing once the list has held as many strings as long.
class StringList {
 public:
  using const_iterator = const std::string*;
  using iterator = const_iterator;
  using value_type = std::string;

  void push_back(std::string_view value) {
    if (size_ == items_.size()) items_.emplace_back();
    items_[size_++].assign(value);
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string& operator[](std::size_t index) const { return items_[index]; }
  const std::string& front() const { return items_[0]; }
  const_iterator begin() const { return items_.data(); }
  const_iterator end() const { return items_.data() + size_; }

  friend bool operator==(const StringList& list, const std::vector<std::string>& values) {
    return std::equal(list.begin(), list.end(), values.begin(), values.end());
  }

 private:
  std::vector<std::string> items_;  // [0, size_) hold the list
  std::size_t size_ = 0;
};

// One record of an export as the list needs it. A reader clears it
// (Clear) before it fills it: the strings keep their room.
struct ContactRecord {
  enum class Kind : std::uint8_t {
    kContact,         // a person or an organisation
    kRepeatedHeader,  // the header line again (files joined together)
    kGroup,           // a group or list card: no contact of its own
  };
  Kind kind = Kind::kContact;
  std::string name;      // cleaned; may be empty
  StringList addresses;  // in the order taken, each an address
  // The name given beside the first address that had one ("Name <addr>"),
  // for a record without a name of its own.
  std::string name_beside_address;
  // The values of e-mail fields passed over as no address, in order.
  StringList not_addresses;
  std::size_t line = 0;  // where the record begins, from 1

  void Clear() {
    kind = Kind::kContact;
    name.clear();
    addresses.clear();
    name_beside_address.clear();
    not_addresses.clear();
    line = 0;
  }
};

class ContactSource {
 public:
  enum class Outcome : std::uint8_t {
    kRecord,   // `record` holds the next record
    kEnd,      // no more records
    kDamaged,  // the data ended inside the record that begins on record.line
  };

  virtual ~ContactSource() = default;

  // The next record into `record`, which is cleared first.
  virtual Outcome Next(ContactRecord& record) = 0;

  // What a damaged end is, after "EXPORT:LINE: " (kDamaged).
  virtual std::string_view DamageText() const = 0;
  // What an export that gave no record at all holds, after "EXPORT: ".
  virtual std::string_view NoRecordText() const = 0;
  // What the reader chose by itself that the user should know, after
  // "EXPORT: ", said before the records are read: empty for nothing.
  virtual std::string StartNote() const { return {}; }
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CONTACT_SOURCE_H_
