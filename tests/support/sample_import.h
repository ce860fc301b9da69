// The files of a small whole import, for the tests that run the program from
// start to end: an address book of a few 512-byte blocks, a contact list of
// a header and three contacts, the text that the import appends for them,
// and what the key prompt writes.
#ifndef TROVELIN_TESTS_SUPPORT_SAMPLE_IMPORT_H_
#define TROVELIN_TESTS_SUPPORT_SAMPLE_IMPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace trovelin {

// An address book of `entries` entries of 67 bytes each, one empty line
// between two of them, every line ended by CR LF (16 entries: 1102 bytes).
std::string SampleBook(int entries);

// A header line and three contacts, each line ended by CR LF.
inline constexpr std::string_view kSampleContacts =
    "Name,E-mail Address\r\n"
    "Ann Archer,ann@example.org\r\n"
    "Bo Brand,bo.brand@example.net\r\n"
    "Cy Cole,cy@example.com\r\n";

// The three entry blocks that the import appends for kSampleContacts.
std::string SampleEntries();

// The reads that the look through the book or the contact list at its
// opening takes for a file of `file_bytes`: one for each block of 512 bytes
// or less, and the read of no byte at its end. The run's own reads of the
// file come after them.
constexpr int ReadsOfTheLook(std::size_t file_bytes) {
  return static_cast<int>((file_bytes + 511) / 512) + 1;
}

// What the key prompt writes.
inline constexpr std::string_view kKeyPrompt = "\r\nHit any key to return to system\r\n";

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SAMPLE_IMPORT_H_
