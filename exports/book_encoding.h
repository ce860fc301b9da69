// The encoding of the address book that a prepared list is for: the list
// that --prepare writes beside a book is best written as the book is, so
// that one book does not hold the same person in two encodings.
//
// The book is the plain file named kAddressBookName in the folder of the
// list (a FIFO or a device of that name is not read).
// Its first kBookBytesLooked bytes are read; a book that holds only ASCII
// (or none) says nothing of its encoding; else it is UTF-8 or the code page
// that the guess finds (exports/encoding_guess.h).
#ifndef TROVELIN_EXPORTS_BOOK_ENCODING_H_
#define TROVELIN_EXPORTS_BOOK_ENCODING_H_

#include <cstddef>
#include <optional>
#include <string>

#include "exports/text_encoding.h"
#include "platform/dos.h"

namespace trovelin {

inline constexpr std::size_t kBookBytesLooked = std::size_t{1} << 20;

// The encoding of the book beside `list_path` (a path as the DOS calls take
// it): nothing when there is no book, it cannot be read, or it holds only
// ASCII.
std::optional<TextEncoding> EncodingOfBookBeside(Dos& dos, const std::string& list_path);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_BOOK_ENCODING_H_
