// CsvReader: the records of a CSV export, as the exports write them.
//
// - A field is quoted when it begins with '"'; inside quotes '""' is one
//   '"', and the separator and line breaks are bytes of the field. Bytes
//   after the closing quote up to the separator are kept (a lax export's
//   `"a"b`). A '"' inside an unquoted field is a byte of it.
// - A record ends at CR LF, LF or CR outside quotes; the line of a record
//   is the line it begins on, counted from 1 with each CR LF, LF or CR
//   (inside quotes too).
// - A record of one empty field (an empty line) is passed over.
// - A 0x1A that ends the data (DOS's end-of-file mark) is dropped; one
//   inside the data is a byte.
// - Data that end inside quotes: the record is damaged (Next says so).
//
// Fields that the caller does not want (SetWanted) are counted but not kept,
// so that a wide export costs only the columns used; of a field that is
// kept, the first kLongestKeptField bytes are (no name or address is
// longer), so that the memory a record takes is bounded whatever the file.
//
// A record that lies whole in one block of the text and follows the plain
// rules (exports/csv_blocks.h) is read by the block scan: a field not
// wanted is passed over without a look at its bytes, a kept one copied
// once. Any other record is read a byte at a time by the same rules.
#ifndef TROVELIN_EXPORTS_CSV_READER_H_
#define TROVELIN_EXPORTS_CSV_READER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv_blocks.h"
#include "exports/export_input.h"

namespace trovelin {

inline constexpr std::size_t kLongestKeptField = std::size_t{64} * 1024;

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t field_count = 0;  // fields[0 .. field_count) hold this record
  std::size_t line = 0;
};

class CsvReader {
 public:
  enum class Outcome { kRecord, kEnd, kDamaged };

  // `sorting`: the block scan's way of sorting bytes (the portable one for
  // tests of that path).
  CsvReader(TextBlocks& blocks, char separator, CsvByteSorting sorting = CsvByteSorting::kFastest);

  // The next record into `record` (its strings reused). kDamaged: the data
  // ended inside the quotes of the record that begins on record.line.
  Outcome Next(CsvRecord& record);

  // Only fields whose index has `wanted[index]` true are kept from now on
  // (the others are left empty); an empty vector keeps every field.
  void SetWanted(std::vector<bool> wanted);

 private:
  enum class InBlock : std::uint8_t { kRecord, kEmpty, kNotWhole };
  // Reads the record that begins at `at_` by the block scan when it lies
  // whole in the block: kEmpty for a record of no data (passed over),
  // kNotWhole when the scan cannot read it (nothing of the reader's state
  // changed then).
  [[gnu::always_inline]] inline InBlock ReadInBlock(CsvRecord& record);
  // The fields of the record at `at_` by the block scan, up to the stop
  // (at `stop_at`) that ends the record or the scan: every field kept, or
  // the wanted ones only, the others passed over by their count. `field`:
  // the record's last.
  CsvBlockScan::Stop ScanEveryField(CsvRecord& record, std::size_t& field, std::size_t& stop_at);
  [[gnu::always_inline]] inline CsvBlockScan::Stop ScanWantedFields(CsvRecord& record,
                                                                    std::size_t& field,
                                                                    std::size_t& stop_at);
  // Goes past the line end at `stop_at` (a CR LF as one).
  void PassLineEnd(std::size_t stop_at);
  // Makes `record` hold `field_count` fields, those not wanted empty.
  void HoldFields(CsvRecord& record, std::size_t field_count);
  bool IsWanted(std::size_t field) const {
    return wanted_.empty() || (field < wanted_.size() && wanted_[field]);
  }
  // Makes sure that the block holds a byte: false at the end of the data.
  bool Refill();
  void StartRecord(CsvRecord& record);
  void StartField(CsvRecord& record);
  // Appends bytes to the field being read, if it is kept.
  void Put(const char* bytes, std::size_t count);
  // Reads up to the end of one record (possibly empty).
  Outcome ReadRecord(CsvRecord& record);
  Outcome AtEndOfData(CsvRecord& record);
  // One step inside quotes at the byte `c`.
  void StepInQuotes(char c);
  // One step outside quotes at the byte `c`: true when the record ended.
  bool StepOutside(char c, CsvRecord& record);

  TextBlocks& blocks_;
  char separator_;
  CsvByteSorting sorting_;
  CsvBlockScan scan_;
  // The record whose unwanted fields are all empty since the last
  // SetWanted (the block scan leaves them as they are).
  const CsvRecord* cleared_ = nullptr;
  std::array<bool, 256> stops_outside_{};  // the bytes that end a run of field bytes
  std::array<bool, 256> stops_inside_{};
  std::vector<bool> wanted_;
  // The fields wanted, for the block scan.
  CsvColumns columns_;
  std::string_view block_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::size_t line_ = 1;
  std::size_t pending_marks_ = 0;  // 0x1A bytes that may end the data
  bool after_cr_ = false;          // a line end at a CR: an LF after it goes with it
  // The record being read.
  std::size_t field_ = 0;
  std::string* into_ = nullptr;  // the field's bytes, null when not kept
  bool has_data_ = false;
  bool in_quotes_ = false;
  bool at_field_start_ = true;
  bool after_quote_ = false;  // a '"' inside quotes: closing, or half of '""'
  bool cr_in_quotes_ = false;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_READER_H_
