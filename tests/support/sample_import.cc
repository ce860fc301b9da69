/*
 * Builds the sample book entry by entry, and the text for the three sample contacts through Entry.
 */
#include "tests/support/sample_import.h"

#include <cstdio>

#include "tests/support/expected_texts.h"

namespace trovelin {
namespace {

std::string TwoDigits(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", value);
  return digits;
}

}  // namespace

std::string SampleBook(int entries) {
  std::string book;
  for (int i = 1; i <= entries; ++i) {
    const std::string n = TwoDigits(i);
    // The empty line goes before an entry, not after it, so 16 entries have 15 of them: 16 * 67 +
    // 15 * 2 = 1102 bytes.
    if (i > 1) book += "\r\n";
    book.append("Type:Entry\r\nName:Member ").append(n);
    book.append("\r\nEmail:member").append(n).append("@example.org\r\nAlias:m").append(n);
    book.append("\r\n");
  }
  return book;
}

std::string SampleEntries() {
  return Entry("Ann Archer", "ann@example.org") + Entry("Bo Brand", "bo.brand@example.net") +
         Entry("Cy Cole", "cy@example.com");
}

}  // namespace trovelin
