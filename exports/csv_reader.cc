#include "exports/csv_reader.h"

#include <algorithm>
#include <array>

namespace trovelin {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

bool CsvReader::Refill() {
  while (at_ >= block_.size()) {
    if (ended_) return false;
    block_ = blocks_.Next();
    at_ = 0;
    if (block_.empty()) {
      ended_ = true;
      return false;
    }
  }
  return true;
}

CsvReader::Outcome CsvReader::Next(CsvRecord& record) {
  // The bytes that stop the copying of a run of field bytes: outside
  // quotes, and inside them.
  std::array<bool, 256> stops_outside{};
  stops_outside[static_cast<unsigned char>(separator_)] = true;
  stops_outside['\r'] = stops_outside['\n'] = true;
  stops_outside[static_cast<unsigned char>(kEndOfFileMark)] = true;
  std::array<bool, 256> stops_inside{};
  stops_inside['"'] = stops_inside['\r'] = stops_inside['\n'] = true;
  stops_inside[static_cast<unsigned char>(kEndOfFileMark)] = true;

  for (;;) {
    record.field_count = 0;
    record.line = line_;
    bool has_data = false;
    std::size_t field = 0;
    bool in_quotes = false;
    bool at_field_start = true;
    bool after_quote = false;  // a '"' inside quotes: closing, or half of '""'
    bool cr_in_quotes = false;
    std::string* into = nullptr;
    auto begin_field = [&]() {
      if (record.fields.size() <= field) record.fields.emplace_back();
      into = &record.fields[field];
      into->clear();
      if (!wanted_.empty() && (field >= wanted_.size() || !wanted_[field])) into = nullptr;
    };
    begin_field();
    auto put = [&](const char* bytes, std::size_t count) {
      if (into != nullptr && into->size() < kLongestKeptField) {
        into->append(bytes, std::min(count, kLongestKeptField - into->size()));
      }
    };
    bool record_ended = false;
    while (!record_ended) {
      if (!Refill()) {
        pending_marks_ = 0;  // the end of the data: its marks are dropped
        if (in_quotes && !after_quote) {
          record.field_count = field + 1;
          return Outcome::kDamaged;
        }
        if (!has_data) return Outcome::kEnd;
        break;
      }
      const char c = block_[at_];
      if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') {
          ++at_;
          continue;
        }
      }
      if (c == kEndOfFileMark) {
        ++pending_marks_;
        ++at_;
        continue;
      }
      if (pending_marks_ > 0) {
        // Marks with data after them are bytes of the data.
        has_data = true;
        for (; pending_marks_ > 0; --pending_marks_) put(&kEndOfFileMark, 1);
        pending_marks_ = 0;
        at_field_start = false;
      }
      if (cr_in_quotes) {
        cr_in_quotes = false;
        if (c == '\n') {
          put("\n", 1);
          ++at_;
          continue;
        }
      }
      if (in_quotes) {
        if (after_quote) {
          after_quote = false;
          if (c == kQuote) {
            put("\"", 1);
            ++at_;
            continue;
          }
          in_quotes = false;  // the quote closed the field; `c` is read below
        } else {
          const std::size_t start = at_;
          while (at_ < block_.size() && !stops_inside[static_cast<unsigned char>(block_[at_])])
            ++at_;
          put(block_.data() + start, at_ - start);
          if (at_ >= block_.size()) continue;
          const char stop = block_[at_];
          if (stop == kEndOfFileMark) continue;
          ++at_;
          if (stop == kQuote) {
            after_quote = true;
          } else {
            put(&stop, 1);
            ++line_;
            if (stop == '\r') cr_in_quotes = true;
          }
          continue;
        }
      }
      if (at_field_start && c == kQuote) {
        in_quotes = true;
        at_field_start = false;
        has_data = true;
        ++at_;
        continue;
      }
      if (c == separator_) {
        ++field;
        begin_field();
        at_field_start = true;
        ++at_;
        continue;
      }
      if (c == '\r' || c == '\n') {
        ++at_;
        ++line_;
        if (c == '\r') after_cr_ = true;
        record_ended = true;
        continue;
      }
      const std::size_t start = at_;
      while (at_ < block_.size() && !stops_outside[static_cast<unsigned char>(block_[at_])]) ++at_;
      put(block_.data() + start, at_ - start);
      has_data = true;
      at_field_start = false;
    }
    record.field_count = field + 1;
    if (has_data) return Outcome::kRecord;
  }
}

}  // namespace trovelin
