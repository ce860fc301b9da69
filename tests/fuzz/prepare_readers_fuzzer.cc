// Fuzzes the readers of the prepare step: the CSV, vCard and LDIF readers
// must give the same records (and refusals) whole and in small blocks, and every
// decoder must give the same valid UTF-8 whole and in small blocks; any
// disagreement aborts.
//
// Input: byte 0 picks the size of the small blocks (its low six bits, plus
// 1); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv_reader.h"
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

std::vector<std::string> CsvRecords(std::string_view text, char separator, std::size_t block) {
  SmallBlocks blocks(text, block);
  trovelin::CsvReader reader(blocks, separator);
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

std::vector<std::string> Cards(std::string_view text, std::size_t block) {
  SmallBlocks blocks(text, block);
  trovelin::VcardReader reader(blocks);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = (data[0] & 0x3F) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char separator : {',', ';', '\t'}) {
    Require(CsvRecords(text, separator, text.size() + 1) == CsvRecords(text, separator, block));
  }
  Require(Cards(text, text.size() + 1) == Cards(text, block));
  Require(LdifRecords(text, text.size() + 1) == LdifRecords(text, block));
  for (const trovelin::TextEncoding encoding :
       {trovelin::TextEncoding::kUtf8, trovelin::TextEncoding::kUtf16Le,
        trovelin::TextEncoding::kUtf16Be, trovelin::TextEncoding::kWindows1252,
        trovelin::TextEncoding::kCp850}) {
    const std::string whole = Decoded(text, encoding, text.size() + 1);
    Require(whole == Decoded(text, encoding, block));
    trovelin::EncodingEvidence evidence;
    evidence.Look(whole);
    Require(evidence.IsUtf8());
  }
  return 0;
}
