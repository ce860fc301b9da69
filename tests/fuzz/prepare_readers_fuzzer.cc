// Fuzzes the readers of the prepare step: the CSV reader must give the same
// records whole (where the block scan reads them, with either way of sorting
// bytes, and with some fields wanted, by either way) and in small blocks
// (read a byte at a time); the vCard reader (on text, and on the bytes of a code page) the
// same cards whole and in small blocks, and the LDIF reader the same
// records (and refusals); the check of UTF-8 the same length on its fast
// path and on its portable one; every decoder must give the same
// valid UTF-8 whole and in small blocks; the evidence of the encoding must
// be the same gathered whole and in small blocks, and must find UTF-8 where
// the check of UTF-8 as it streams does; an address read from a value holds
// an "@", and a header's normal form only small ASCII letters. Any
// disagreement aborts.
//
// Input: byte 0 picks the size of the small blocks (its low six bits, plus
// 1); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/address_value.h"
#include "exports/column_table.h"
#include "exports/csv_reader.h"
#include "exports/encoding_guess.h"
#include "exports/ldif_reader.h"
#include "exports/prepare_refusal.h"
#include "exports/text_encoding.h"
#include "exports/vcard_reader.h"
#include "tests/support/small_blocks.h"

namespace {

using trovelin::SmallBlocks;

void Require(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> CsvRecords(
    std::string_view text, char separator, std::size_t block,
    trovelin::CsvByteSorting sorting = trovelin::CsvByteSorting::kFastest,
    const std::vector<bool>& wanted = {}) {
  SmallBlocks blocks(text, block);
  trovelin::CsvReader reader(blocks, separator, sorting);
  reader.SetWanted(wanted);
  trovelin::CsvRecord record;
  std::vector<std::string> shown;
  for (;;) {
    const trovelin::CsvReader::Outcome outcome = reader.Next(record);
    std::string line =
        std::to_string(record.line) + ":" + std::to_string(static_cast<int>(outcome)) + ":";
    for (std::size_t i = 0; i < record.field_count; ++i) line += record.fields[i] + '\x1F';
    shown.push_back(line);
    if (outcome != trovelin::CsvReader::Outcome::kRecord) return shown;
  }
}

std::vector<std::string> Cards(std::string_view text, std::size_t block,
                               std::optional<trovelin::TextEncoding> file_bytes) {
  SmallBlocks blocks(text, block);
  trovelin::VcardReader reader(blocks, file_bytes);
  trovelin::ContactRecord contact;
  std::vector<std::string> shown;
  for (;;) {
    const trovelin::ContactSource::Outcome outcome = reader.Next(contact);
    std::string line = std::to_string(contact.line) + ":" + contact.name;
    for (const std::string& address : contact.addresses) line += '\x1F' + address;
    shown.push_back(line);
    if (outcome != trovelin::ContactSource::Outcome::kRecord) return shown;
  }
}

std::vector<std::string> LdifRecords(std::string_view text, std::size_t block) {
  SmallBlocks blocks(text, block);
  trovelin::LdifReader reader(blocks, "EXP.LDIF", trovelin::TextEncoding::kWindows1252);
  trovelin::ContactRecord record;
  std::vector<std::string> shown;
  try {
    while (reader.Next(record) == trovelin::ContactSource::Outcome::kRecord) {
      std::string line = std::to_string(record.line) + ":" +
                         std::to_string(static_cast<int>(record.kind)) + ":" + record.name;
      for (const std::string& address : record.addresses) line += '\x1F' + address;
      shown.push_back(line);
    }
  } catch (const trovelin::PrepareRefusal& refusal) {
    shown.push_back(refusal.text);
  }
  return shown;
}

std::string Decoded(std::string_view bytes, trovelin::TextEncoding encoding, std::size_t block) {
  trovelin::TextDecoder decoder(encoding);
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    decoder.Decode(bytes.substr(at, block), text);
  }
  decoder.Finish(text);
  return text;
}

// Both ways of the UTF-8 check give the same length, from every start of
// the text's first step, whole and cut at the size of the small blocks.
void RequireOneUtf8Length(std::string_view text, std::size_t block) {
  for (std::size_t from = 0; from < 16 && from <= text.size(); ++from) {
    const std::string_view part = text.substr(from);
    Require(trovelin::ValidUtf8Length(part, trovelin::Utf8Checking::kFastest) ==
            trovelin::ValidUtf8Length(part, trovelin::Utf8Checking::kPortable));
    const std::string_view cut = part.substr(0, block);
    Require(trovelin::ValidUtf8Length(cut, trovelin::Utf8Checking::kFastest) ==
            trovelin::ValidUtf8Length(cut, trovelin::Utf8Checking::kPortable));
  }
}

// The CSV records are the same however the text comes in blocks and the
// bytes are sorted, every field kept or some (by the block size's bits:
// the others passed over).
void RequireOneCsvReading(std::string_view text, std::size_t block) {
  std::vector<bool> wanted;
  for (std::size_t bits = block; bits != 0; bits >>= 1) wanted.push_back((bits & 1) != 0);
  for (const char separator : {',', ';', '\t'}) {
    const std::vector<std::string> whole = CsvRecords(text, separator, text.size() + 1);
    Require(whole == CsvRecords(text, separator, block));
    Require(whole ==
            CsvRecords(text, separator, text.size() + 1, trovelin::CsvByteSorting::kPortable));
    const std::vector<std::string> wanted_whole =
        CsvRecords(text, separator, text.size() + 1, trovelin::CsvByteSorting::kFastest, wanted);
    Require(wanted_whole ==
            CsvRecords(text, separator, block, trovelin::CsvByteSorting::kPortable, wanted));
    Require(wanted_whole == CsvRecords(text, separator, text.size() + 1,
                                       trovelin::CsvByteSorting::kPortable, wanted));
  }
}

// The look at the encoding is the same whole and in blocks, and agrees
// with the UTF-8 check.
void RequireOneEncodingLook(std::string_view text, std::size_t block) {
  trovelin::EncodingEvidence whole;
  whole.Look(text);
  trovelin::EncodingEvidence pieces;
  for (std::size_t at = 0; at < text.size(); at += block) pieces.Look(text.substr(at, block));
  Require(whole.IsUtf8() == pieces.IsUtf8());
  // What the check as it streams passes, the look takes for UTF-8 (which
  // also lets a sequence cut by a folded line pass).
  const std::size_t valid = trovelin::ValidUtf8Length(text);
  RequireOneUtf8Length(text, block);
  if (valid == text.size() || trovelin::IsCutUtf8Sequence(text.substr(valid))) {
    Require(whole.IsUtf8());
  }
  for (std::size_t page = 0; page < trovelin::kCodePageCount; page += 7) {
    Require(whole.Score(trovelin::kCodePageTables[page]) ==
            pieces.Score(trovelin::kCodePageTables[page]));
  }
  const trovelin::EncodingGuess guess = trovelin::GuessEncoding(text, whole);
  if (guess.runner_up) {
    Require(!trovelin::CloseCallNote(text, guess.encoding, *guess.runner_up).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = (data[0] & 0x3F) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  RequireOneCsvReading(text, block);
  for (const std::optional<trovelin::TextEncoding> file_bytes :
       {std::optional(trovelin::TextEncoding::kUtf8),
        std::optional(trovelin::TextEncoding::kWindows1250),
        std::optional<trovelin::TextEncoding>()}) {
    Require(Cards(text, text.size() + 1, file_bytes) == Cards(text, block, file_bytes));
  }
  Require(LdifRecords(text, text.size() + 1) == LdifRecords(text, block));
  RequireOneEncodingLook(text, block);
  const std::string_view value = text.substr(0, 512);
  if (const std::optional<trovelin::AddressValue> found = trovelin::ReadAddressValue(value)) {
    Require(found->address.find('@') != std::string::npos);
  }
  for (const char c : trovelin::NormalizeHeader(value).letters) Require(c >= 'a' && c <= 'z');
  for (const trovelin::TextEncoding encoding :
       {trovelin::TextEncoding::kUtf8, trovelin::TextEncoding::kUtf16Le,
        trovelin::TextEncoding::kUtf16Be, trovelin::TextEncoding::kWindows1252,
        trovelin::TextEncoding::kCp850, trovelin::TextEncoding::kKoi8U,
        trovelin::TextEncoding::kIso8859_11}) {
    const std::string decoded = Decoded(text, encoding, text.size() + 1);
    Require(decoded == Decoded(text, encoding, block));
    Require(trovelin::IsWholeUtf8(decoded));
  }
  return 0;
}
