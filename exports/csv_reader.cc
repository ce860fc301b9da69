/*
 * Reads CSV records out of text that arrives in blocks, by two ways that share at_, line_ and
 * after_cr_. Next first tries the block scan, which copies the fields of a record lying whole in
 * the current block. When the scan meets irregular bytes, an overlong field or the block's end,
 * at_ still stands at the record's first byte, and the same record is read again byte by byte,
 * with its state held in members so that it can cross blocks. Both ways pass over records without
 * data but count their lines.
 */
#include "exports/csv_reader.h"

#include <algorithm>

namespace trovelin {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';

// Through unsigned char, since a byte from 0x80 up may be a negative char and would index before
// the table.
std::size_t Index(char c) { return static_cast<unsigned char>(c); }

// A quoted field whose bytes the block scan found, quotes and all, into
// `kept`.
[[gnu::noinline]] void KeepQuoted(std::string_view bytes, std::string& kept) {
  // The scan gives a quoted field only when it ends in its closing quote;
  // each '""' inside is one '"'.
  bytes = bytes.substr(1, bytes.size() - 2);
  kept.clear();
  for (std::size_t quote = bytes.find(kQuote); quote != std::string_view::npos;
       quote = bytes.find(kQuote)) {
    // With `a""b` left between the outer quotes, the first turn appends `a"` and drops three
    // bytes; the `b` is appended after the loop.
    kept.append(bytes.data(), quote + 1);
    bytes.remove_prefix(quote + 2);
  }
  kept.append(bytes);
}

// Any field whose bytes the block scan found into `kept` (a call of its
// own: inlined into the reader's loop, it costs more than the call).
[[gnu::noinline]] void Keep(std::string_view bytes, std::string& kept) {
  if (bytes.empty() || bytes.front() != kQuote) {
    kept.assign(bytes);
  } else {
    KeepQuoted(bytes, kept);
  }
}

}  // namespace

CsvReader::CsvReader(TextBlocks& blocks, char separator, CsvByteSorting sorting)
    : blocks_(blocks), separator_(separator), sorting_(sorting) {
  for (const char stop : {separator_, '\r', '\n', kEndOfFileMark})
    stops_outside_[Index(stop)] = true;
  // A separator is plain text inside quotes. Outside, a quote is no stop: StepOutside looks for an
  // opening one at the field's start, and a later one belongs to the field.
  for (const char stop : {kQuote, '\r', '\n', kEndOfFileMark}) stops_inside_[Index(stop)] = true;
}

bool CsvReader::Refill() {
  if (at_ < block_.size()) return true;
  // A scan is of one block: the next may reuse its bytes' place.
  scan_.Forget();
  return RefillBlock(blocks_, block_, at_, ended_);
}

// after_cr_ is not reset here: it belongs to the line end before this record, whose LF may still
// come.
void CsvReader::StartRecord(CsvRecord& record) {
  record.field_count = 0;
  record.line = line_;
  field_ = 0;
  has_data_ = false;
  in_quotes_ = false;
  after_quote_ = false;
  cr_in_quotes_ = false;
  StartField(record);
}

void CsvReader::StartField(CsvRecord& record) {
  if (record.fields.size() <= field_) record.fields.emplace_back();
  // Taken only after the growth above, which may move the strings.
  into_ = &record.fields[field_];
  into_->clear();
  // An empty wanted_ keeps every field; otherwise columns past its end are unwanted too, and Put
  // drops their bytes.
  if (!wanted_.empty() && (field_ >= wanted_.size() || !wanted_[field_])) into_ = nullptr;
  at_field_start_ = true;
}

void CsvReader::Put(const char* bytes, std::size_t count) {
  if (into_ != nullptr && into_->size() < kLongestKeptField) {
    into_->append(bytes, std::min(count, kLongestKeptField - into_->size()));
  }
}

void CsvReader::SetWanted(std::vector<bool> wanted) {
  wanted_ = std::move(wanted);
  cleared_ = nullptr;
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    if (wanted_[i]) columns.push_back(i);
  }
  columns_ = CsvColumns(std::move(columns));
}

void CsvReader::PassLineEnd(std::size_t stop_at) {
  // A CR LF ends a record as one.
  at_ = stop_at + 1;
  if (block_[stop_at] != '\r') return;
  // Only the next block's first byte tells whether an LF belongs to this CR; Next drops it there.
  if (at_ == block_.size()) {
    after_cr_ = true;
  } else if (block_[at_] == '\n') {
    ++at_;
    scan_.SkipTo(at_);
  }
}

void CsvReader::HoldFields(CsvRecord& record, std::size_t field_count) {
  record.field_count = field_count;
  if (record.fields.size() < field_count) record.fields.resize(field_count);
  // The scan writes no unwanted field, so one clearing per record object lasts until SetWanted
  // resets cleared_. Strings at or past field_count may still hold an earlier record's text.
  if (cleared_ == &record) return;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!IsWanted(i)) record.fields[i].clear();
  }
  cleared_ = &record;
}

CsvBlockScan::Stop CsvReader::ScanEveryField(CsvRecord& record, std::size_t& field,
                                             std::size_t& stop_at) {
  for (std::size_t from = at_;; ++field) {
    const CsvBlockScan::Stop stop = scan_.Next(stop_at);
    if (stop != CsvBlockScan::Stop::kSeparator && stop != CsvBlockScan::Stop::kLineEnd) return stop;
    if (stop_at - from > kLongestKeptField) return CsvBlockScan::Stop::kIrregular;
    if (record.fields.size() <= field) record.fields.resize(field + 1);
    Keep(block_.substr(from, stop_at - from), record.fields[field]);
    if (stop == CsvBlockScan::Stop::kLineEnd) return stop;
    from = stop_at + 1;
  }
}

CsvBlockScan::Stop CsvReader::ScanWantedFields(CsvRecord& record, std::size_t& field,
                                               std::size_t& stop_at) {
  const CsvBlockScan::Stop stop = scan_.Record(columns_, field, stop_at);
  if (stop != CsvBlockScan::Stop::kLineEnd) return stop;
  const std::vector<std::size_t>& columns = columns_.columns();
  // Grown before the pointer below is taken, and up to the last column, the highest since they
  // rise.
  if (!columns.empty() && record.fields.size() <= columns.back()) {
    record.fields.resize(columns.back() + 1);
  }
  std::string* const fields = record.fields.data();
  const std::size_t count = columns.size();
  // The first missing column ends the loop, as those after it are higher still: `a,b,c` has 2
  // separators, so column 4 is not there.
  for (std::size_t i = 0; i < count && columns_.Has(i); ++i) {
    const CsvColumns::Span span = columns_.span(i);
    // A field too long to keep whole: the byte-at-a-time reading keeps its
    // first kLongestKeptField bytes.
    if (span.to - span.from > kLongestKeptField) return CsvBlockScan::Stop::kIrregular;
    Keep({block_.data() + span.from, span.to - span.from}, fields[columns[i]]);
  }
  return stop;
}

CsvReader::InBlock CsvReader::ReadInBlock(CsvRecord& record) {
  if (!scan_.Continues(block_, at_)) scan_.Start(block_, at_, separator_, sorting_);
  const std::size_t start = at_;
  const std::size_t breaks_before = scan_.quoted_line_breaks();
  std::size_t field = 0;  // the record's last
  std::size_t stop_at = 0;
  const CsvBlockScan::Stop stop = wanted_.empty() ? ScanEveryField(record, field, stop_at)
                                                  : ScanWantedFields(record, field, stop_at);
  if (stop != CsvBlockScan::Stop::kLineEnd) {
    // The scan has run ahead of at_. The byte-by-byte reading moves at_ on its own, so the next
    // record in a block needs a fresh scan.
    scan_.Forget();
    return InBlock::kNotWhole;
  }
  PassLineEnd(stop_at);
  // Saved first because line_ moves on even for an empty record. One line break inside quotes
  // moves it by 2.
  const std::size_t record_line = line_;
  line_ += scan_.quoted_line_breaks() - breaks_before + 1;
  // Separators alone are no data.
  if (stop_at - start <= field) return InBlock::kEmpty;
  // `,,` is 2 bytes with 2 separators, so it was passed over above; `""` is 2 bytes with none and
  // counts as data, as in StepOutside.
  record.line = record_line;
  HoldFields(record, field + 1);
  return InBlock::kRecord;
}

CsvReader::Outcome CsvReader::Next(CsvRecord& record) {
  for (;;) {
    if (after_cr_ && pending_marks_ == 0 && Refill()) {
      // The LF of a CR LF that a block cut in two.
      after_cr_ = false;
      if (block_[at_] == '\n') ++at_;
    }
    // Refill is asked again because the LF just dropped may have been the block's last byte.
    if (!after_cr_ && pending_marks_ == 0 && Refill()) {
      const InBlock read = ReadInBlock(record);
      if (read == InBlock::kRecord) return Outcome::kRecord;
      if (read == InBlock::kEmpty) continue;
    }
    StartRecord(record);
    const Outcome outcome = ReadRecord(record);
    // A record of no data at all (an empty line, separators alone) is
    // passed over.
    if (outcome != Outcome::kRecord || has_data_) return outcome;
  }
}

CsvReader::Outcome CsvReader::AtEndOfData(CsvRecord& record) {
  pending_marks_ = 0;  // the marks that end the data are dropped
  record.field_count = field_ + 1;
  // in_quotes_ is cleared only by the byte after a closing quote, so `"a"` at the end of the data
  // still has it set; after_quote_ tells it from the unclosed `"a`.
  if (in_quotes_ && !after_quote_) return Outcome::kDamaged;
  return has_data_ ? Outcome::kRecord : Outcome::kEnd;
}

CsvReader::Outcome CsvReader::ReadRecord(CsvRecord& record) {
  for (;;) {
    if (!Refill()) return AtEndOfData(record);
    const char c = block_[at_];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') {
        ++at_;
        continue;
      }
    }
    // Marks are counted, not stored, until the next byte shows whether data follows them.
    if (c == kEndOfFileMark) {
      ++pending_marks_;
      ++at_;
      continue;
    }
    if (pending_marks_ > 0) {
      // Marks with data after them are bytes of the data.
      has_data_ = true;
      // A quote after a mark no longer opens a field.
      at_field_start_ = false;
      for (; pending_marks_ > 0; --pending_marks_) Put(&kEndOfFileMark, 1);
    }
    if (in_quotes_) {
      StepInQuotes(c);
    } else if (StepOutside(c, record)) {
      record.field_count = field_ + 1;
      return Outcome::kRecord;
    }
  }
}

void CsvReader::StepInQuotes(char c) {
  // The LF of a quoted CR LF is kept in the field but not counted, as the CR already moved line_.
  if (cr_in_quotes_) {
    cr_in_quotes_ = false;
    if (c == '\n') {
      Put("\n", 1);
      ++at_;
      return;
    }
  }
  if (after_quote_) {
    after_quote_ = false;
    if (c == kQuote) {
      Put(&kQuote, 1);
      ++at_;
    } else {
      // at_field_start_ stays false, so `"a"b` reads as `ab`.
      in_quotes_ = false;  // the quote closed the field; `c` is read outside
    }
    return;
  }
  const std::size_t start = at_;
  while (at_ < block_.size() && !stops_inside_[Index(block_[at_])]) ++at_;
  Put(block_.data() + start, at_ - start);
  // A mark is left at at_ for ReadRecord to count.
  if (at_ >= block_.size() || block_[at_] == kEndOfFileMark) return;
  const char stop = block_[at_++];
  if (stop == kQuote) {
    after_quote_ = true;
    return;
  }
  Put(&stop, 1);
  ++line_;
  cr_in_quotes_ = stop == '\r';
}

bool CsvReader::StepOutside(char c, CsvRecord& record) {
  if (at_field_start_ && c == kQuote) {
    in_quotes_ = true;
    at_field_start_ = false;
    has_data_ = true;
    ++at_;
    return false;
  }
  if (c == separator_) {
    ++field_;
    ++at_;
    StartField(record);
    return false;
  }
  if (c == '\r' || c == '\n') {
    ++at_;
    ++line_;
    after_cr_ = c == '\r';
    return true;
  }
  // ReadRecord takes marks first and the other stops are handled above, so `c` itself is passed
  // and the loop moves forward.
  const std::size_t start = at_;
  while (at_ < block_.size() && !stops_outside_[Index(block_[at_])]) ++at_;
  Put(block_.data() + start, at_ - start);
  has_data_ = true;
  at_field_start_ = false;
  return false;
}

}  // namespace trovelin
