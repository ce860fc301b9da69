#include "exports/csv_writer.h"

namespace trovelin {
namespace {

// Appends `field`, in quotes with each quote doubled when it holds a
// comma, a quote, CR or LF.
void AppendField(std::string_view field, std::string& out) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

bool AppendCsvRecord(const ExportEntry& entry, std::string& out) {
  AppendField(entry.name, out);
  out += ',';
  AppendField(entry.address, out);
  out += ',';
  AppendField(entry.alias, out);
  out += "\r\n";
  return true;
}

}  // namespace trovelin
