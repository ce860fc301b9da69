// Counts the records and fields of a CSV export as the prepare step's own
// reader (exports/csv_reader.h) reads them, every field kept: the figures
// that bench/prepare.sh checks bench/csv_floor.cc's counts against.
//
// Usage: reader_count FILE [SEPARATOR [COLUMNS]]; prints "RECORDS records,
// FIELDS fields". COLUMNS (numbers from 0, joined by commas) keeps only
// those fields, as the prepare step keeps the columns it reads: the time of
// the reader alone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv_reader.h"

namespace {

// The file in blocks of the size the prepare step reads.
class FileBlocks : public trovelin::TextBlocks {
 public:
  explicit FileBlocks(std::FILE* file) : file_(file), block_(std::size_t{60} * 1024, '\0') {}
  std::string_view Next() override {
    const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    return {block_.data(), got};
  }

 private:
  std::FILE* file_;
  std::string block_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: reader_count FILE [SEPARATOR [COLUMNS]]\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  FileBlocks blocks(file);
  trovelin::CsvReader reader(blocks, argc >= 3 ? argv[2][0] : ',');
  if (argc == 4) {
    std::vector<bool> wanted;
    for (const char* at = argv[3];;) {
      char* end = nullptr;
      const auto column = static_cast<std::size_t>(std::strtoul(at, &end, 10));
      if (end == at) break;
      if (wanted.size() <= column) wanted.resize(column + 1, false);
      wanted[column] = true;
      if (*end != ',') break;
      at = end + 1;
    }
    reader.SetWanted(wanted);
  }
  trovelin::CsvRecord record;
  std::size_t records = 0;
  std::size_t fields = 0;
  for (;;) {
    const trovelin::CsvReader::Outcome outcome = reader.Next(record);
    if (outcome == trovelin::CsvReader::Outcome::kEnd) break;
    ++records;
    fields += record.field_count;
    if (outcome == trovelin::CsvReader::Outcome::kDamaged) break;
  }
  std::fclose(file);
  std::printf("%zu records, %zu fields\n", records, fields);
  return 0;
}
